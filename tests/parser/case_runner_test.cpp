// Turns the case files of tests/parser/cases into tests. A file holds cases:
//
//   === name [escaped]
//   input text
//   --- tree            (or: value, tree+calls)
//   expected output
//
// "tree" parses the input as a stylesheet and dumps the root block;
// "tree+calls" adds the calls the parser made into the compile context;
// "value" parses it as a value (a declaration's value, delayed flag set).
// A syntax error prints as "error: <message> @ <line>:<column>" (from 1).
// With [escaped], the input may hold \xHH, \n, \t and \\.
#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/exceptions.hpp"
#include "least_context.hpp"
#include "parser/parser.hpp"
#include "tree_dump.hpp"

namespace {

  using namespace Sass;

  // One case as load_cases fills it. The file lacks its ".cases" ending and the name lacks "
  // [escaped]"; the input has lost its last newline, while the expected text keeps one after each
  // line.
  struct Case {
    std::string file;
    std::string name;
    std::string input;
    std::string mode;
    std::string expected;
  };

  // GoogleTest finds this by argument-dependent lookup and prints it for a failing parameter;
  // without it the raw bytes of the struct would be shown.
  void PrintTo(const Case& c, std::ostream* os) { *os << c.file << ".cases: " << c.name; }

  // Turns "\x41" into "A". An unknown escape yields the character after the backslash, and so does
  // \x with fewer than two characters behind it. Those two must be hex digits: stoi throws when it
  // can read no number there.
  std::string unescape(const std::string& text)
  {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
      // A backslash at the very end has nothing to escape and is kept as it is.
      if (text[i] != '\\' || i + 1 == text.size()) {
        out += text[i];
        continue;
      }
      char next = text[++i];
      if (next == 'n') out += '\n';
      else if (next == 't') out += '\t';
      else if (next == 'x' && i + 2 < text.size()) {
        out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else out += next;
    }
    return out;
  }

  // Strips newlines and spaces, but no tabs. The expected and the actual text both pass through
  // it, so blank lines between two cases don't matter.
  std::string trim_end(std::string text)
  {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
  }

  // Reads the files line by line: a "=== " line opens a case, the first "--- " line after it
  // switches from input to expected output. A folder that can't be opened yields no cases.
  std::vector<Case> load_cases()
  {
    std::vector<Case> cases;
    std::vector<std::string> files;
    if (DIR* dir = opendir(VELMORA_PARSER_CASES)) {
      while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name.size() > 6 && name.compare(name.size() - 6, 6, ".cases") == 0) files.push_back(name);
      }
      closedir(dir);
    }
    // The order of readdir is unspecified; sorting keeps the order of the tests the same on each
    // machine.
    std::sort(files.begin(), files.end());
    for (const std::string& file : files) {
      std::ifstream in(std::string(VELMORA_PARSER_CASES) + "/" + file);
      std::string line;
      Case* current = nullptr;
      bool in_expected = false;
      bool escaped = false;
      while (std::getline(in, line)) {
        if (line.compare(0, 4, "=== ") == 0) {
          // The previous case is complete only now. This must come before the push_back, which may
          // move the vector's storage and leave current dangling.
          if (current && escaped) current->input = unescape(current->input);
          cases.push_back(Case{file.substr(0, file.size() - 6), line.substr(4), "", "", ""});
          current = &cases.back();
          // The suffix is 10 characters long, so a name must have at least one more to count as
          // escaped.
          escaped = current->name.size() > 10 &&
                    current->name.compare(current->name.size() - 10, 10, " [escaped]") == 0;
          if (escaped) current->name.resize(current->name.size() - 10);
          in_expected = false;
        } else if (current && line.compare(0, 4, "--- ") == 0 && !in_expected) {
          current->mode = line.substr(4);
          // Drops the newline added after the last input line, so "a\nb\n" becomes "a\nb". Escapes
          // are decoded later, so a written \n at the end survives.
          if (!current->input.empty()) current->input.pop_back();
          in_expected = true;
        } else if (current && in_expected) {
          current->expected += line + "\n";
        } else if (current) {
          current->input += line + "\n";
        }
      }
      // The last case of a file has no header after it to trigger its decoding.
      if (current && escaped) current->input = unescape(current->input);
    }
    return cases;
  }

  std::string error_text(const Exception::Base& error)
  {
    return "error: " + error.message + " @ " + std::to_string(error.span.position.line + 1) + ":" +
           std::to_string(error.span.position.column + 1);
  }

  std::string run(const Case& c)
  {
    velmora_test::Least_Context context;
    Source_Span span("stdin", c.input.c_str());
    // The length is passed along because an escaped \x00 puts a NUL byte inside the input.
    Parser parser = Parser::for_text(c.input.c_str(), &context, Backtraces(), span, nullptr,
                                     c.input.size());
    std::string out;
    try {
      if (c.mode == "value") {
        out = velmora_test::dump(parser.parse_list(true).ptr());
        // A value parse may stop early; what it left unread is shown unless it is blank.
        std::string rest(parser.position, parser.end);
        if (rest.find_first_not_of(" \n\t") != std::string::npos) out += "\nrest: " + rest;
      } else {
        out = velmora_test::dump_block(parser.parse_stylesheet().ptr());
      }
    } catch (const Exception::Base& error) {
      out += error_text(error);
    } catch (const std::exception& error) {
      out += std::string("error: ") + error.what();
    }
    out = trim_end(out);
    // The calls are listed after a failed parse too, below its error line.
    if (c.mode == "tree+calls") {
      for (const std::string& call : context.registered_paths) out += "\n> " + call;
    }
    return trim_end(out);
  }

  class ParserCase : public ::testing::TestWithParam<Case> {};

  TEST_P(ParserCase, Output)
  {
    const Case& c = GetParam();
    // A misspelt mode, or the empty one of a case without a "--- " line, would otherwise run as
    // "tree".
    ASSERT_TRUE(c.mode == "tree" || c.mode == "value" || c.mode == "tree+calls")
      << "unknown mode '" << c.mode << "'";
    EXPECT_EQ(trim_end(c.expected), run(c)) << "case file " << c.file << ".cases, case: " << c.name;
  }

  // GoogleTest takes only letters, digits and underscores here, so "a + b" in file "values"
  // becomes "values_a___b". Names must stay unique after this: "a-b" and "a b" in one file would
  // collide.
  std::string test_name(const ::testing::TestParamInfo<Case>& info)
  {
    std::string name = info.param.file + "_" + info.param.name;
    for (char& ch : name) {
      if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    }
    return name;
  }

  INSTANTIATE_TEST_SUITE_P(Cases, ParserCase, ::testing::ValuesIn(load_cases()), test_name);

}
