// Runs every case file under this folder through the flat interface.
//
// A case file holds one or more cases; lines before the first "===" are
// comments:
//
//   === name of the case
//   key: value             options, directly after the name or in an
//   --- options            "--- options" section (see apply_option)
//   --- file: _part.scss   a file written beside the input (repeatable)
//   --- input              the stylesheet; "--- input: name.scss" names it
//   --- output             the exact CSS
//   --- error              the exact formatted error text
//   --- error-json         the exact JSON report
//   --- status             the status of the run
//   --- message            the bare error message
//   --- error-file         the file of the error
//   --- position           "line column" of the error
//   --- included           the included files, one a line
//   --- stderr             the exact warnings and debug output
//   --- map                the exact source-map JSON
//   --- map-contains       lines that must all occur in the map
//
// Section texts are taken line by line, each line ending in "\n". Blank lines
// at the end of a section only separate cases, unless the section ends with a
// line "\", which keeps it as written and drops the line break before it (the
// lines after it, up to the next section, are ignored).
//
// The working directory of a run: the folder "dir" names, relative to the
// case file ("{dir}" in options and expected texts stands for its absolute
// path); else, for a case with files or "mode: file", a fresh temporary
// folder; else the test's own. "file: path" compiles that file instead of the
// input text.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "velmora.h"

namespace fs = std::filesystem;

namespace {

struct Case {
  std::string name;
  std::string file;
  fs::path folder;
  std::vector<std::pair<std::string, std::string>> options;
  std::vector<std::pair<std::string, std::string>> files;
  std::string input_name = "stdin";
  std::string input;
  std::map<std::string, std::string> expect;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.file << ": " << c.name; }

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

void add_option(Case& c, const std::string& line) {
  size_t colon = line.find(':');
  if (colon != std::string::npos) c.options.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
}

std::vector<Case> read_cases(const fs::path& path) {
  std::vector<Case> cases;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  std::string* target = nullptr;
  bool in_options = false;
  std::vector<std::string*> verbatim;
  while (std::getline(in, line)) {
    if (line.rfind("=== ", 0) == 0) {
      Case c;
      c.name = trim(line.substr(4));
      c.file = path.filename().string();
      c.folder = path.parent_path();
      cases.push_back(c);
      target = nullptr;
      in_options = true;
      continue;
    }
    if (cases.empty()) continue;
    Case& c = cases.back();
    if (line.rfind("--- ", 0) == 0) {
      std::string section = trim(line.substr(4));
      in_options = section == "options";
      target = nullptr;
      if (in_options) continue;
      if (section.rfind("file:", 0) == 0) {
        c.files.emplace_back(trim(section.substr(5)), "");
        target = &c.files.back().second;
      } else if (section.rfind("input", 0) == 0) {
        if (section.size() > 5 && section[5] == ':') c.input_name = trim(section.substr(6));
        target = &c.input;
      } else {
        target = &c.expect[section];
      }
      continue;
    }
    if (in_options) {
      add_option(c, line);
    } else if (target && line == "\\") {
      if (!target->empty()) target->pop_back();
      verbatim.push_back(target);
      target = nullptr;
    } else if (target) {
      *target += line + "\n";
    }
  }
  auto drop_trailing_blank_lines = [&](std::string& text) {
    if (std::find(verbatim.begin(), verbatim.end(), &text) != verbatim.end()) return;
    while (text.size() >= 2 && text.compare(text.size() - 2, 2, "\n\n") == 0) text.pop_back();
  };
  for (Case& c : cases) {
    drop_trailing_blank_lines(c.input);
    for (auto& file : c.files) drop_trailing_blank_lines(file.second);
    for (auto& section : c.expect) drop_trailing_blank_lines(section.second);
  }
  return cases;
}

std::vector<Case> all_cases() {
  std::vector<Case> cases;
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(VELMORA_CASES_DIR)) {
    if (entry.is_regular_file() && entry.path().extension() == ".cases") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    for (auto& c : read_cases(f)) cases.push_back(std::move(c));
  }
  return cases;
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

bool truthy(const std::string& v) { return v == "true" || v == "yes" || v == "1"; }

int style_code(const std::string& v) {
  static const std::map<std::string, int> styles = {
      {"nested", 0}, {"expanded", 1}, {"compact", 2}, {"compressed", 3}};
  auto it = styles.find(v);
  return it == styles.end() ? std::atoi(v.c_str()) : it->second;
}

std::string option(const Case& c, const std::string& key) {
  for (const auto& [k, v] : c.options) if (k == key) return v;
  return "";
}

// Texts the options block borrows must outlive the run.
struct Borrowed {
  std::string indent, linefeed;
};

// Option keys name the flat interface's setters.
void apply_option(Sass_Compile_Options* o, const std::string& key, const std::string& value,
                  Borrowed& keep) {
  const char* v = value.c_str();
  if (key == "style") assign_output_style(o, static_cast<Sass_Output_Style>(style_code(value)));
  else if (key == "precision") assign_precision(o, std::atoi(v));
  else if (key == "source_comments") assign_source_comments(o, truthy(value));
  else if (key == "source_map_embed") assign_source_map_embed(o, truthy(value));
  else if (key == "source_map_contents") assign_source_map_contents(o, truthy(value));
  else if (key == "source_map_file_urls") assign_source_map_file_urls(o, truthy(value));
  else if (key == "omit_source_map_url") assign_omit_source_map_url(o, truthy(value));
  else if (key == "indented_syntax") assign_indented_syntax(o, truthy(value));
  else if (key == "source_map_file") assign_source_map_file(o, v);
  else if (key == "source_map_root") assign_source_map_root(o, v);
  else if (key == "output_path") assign_output_path(o, v);
  else if (key == "input_path") assign_input_path(o, v);
  else if (key == "include_path") assign_include_path(o, v);
  else if (key == "include_entry") add_include_path_entry(o, v);
  else if (key == "indent") {
    // A number of spaces, "tab", or the text itself.
    bool digits = !value.empty() && std::all_of(value.begin(), value.end(), ::isdigit);
    keep.indent = digits ? std::string(static_cast<size_t>(std::atoi(v)), ' ') : value == "tab" ? "\t" : value;
    assign_indent_text(o, keep.indent.c_str());
  } else if (key == "linefeed") {
    keep.linefeed = value == "crlf" ? "\r\n" : value == "cr" ? "\r" : value == "lfcr" ? "\n\r" : "\n";
    assign_linefeed_text(o, keep.linefeed.c_str());
  } else if (key != "mode" && key != "dir" && key != "file") {
    ADD_FAILURE() << "unknown option " << key;
  }
}

// Captures what the compiler writes to file descriptor 2.
class Stderr_Capture {
 public:
  Stderr_Capture() {
    std::fflush(stderr);
    file_ = std::tmpfile();
    saved_ = dup(2);
    dup2(fileno(file_), 2);
  }
  std::string finish() {
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    std::string text;
    std::rewind(file_);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) text.append(buf, n);
    std::fclose(file_);
    return text;
  }

 private:
  FILE* file_;
  int saved_;
};

struct Outcome {
  int status = 0;
  std::map<std::string, std::string> got;
};

std::string text_or_null(const char* s) { return s ? std::string(s) : std::string("(null)"); }

Outcome compile(const Case& c, std::string& dir_text) {
  Outcome out;
  std::string input_file = option(c, "file");
  bool write_input = option(c, "mode") == "file";
  fs::path old_cwd = fs::current_path();
  fs::path temp;
  if (!option(c, "dir").empty()) {
    fs::path dir = fs::absolute(c.folder / option(c, "dir"));
    dir_text = dir.string();
    fs::current_path(dir);
  } else if (write_input || !c.files.empty()) {
    temp = fs::temp_directory_path() / ("velmora-case-" + std::to_string(getpid()));
    fs::remove_all(temp);
    fs::create_directories(temp);
    for (const auto& [name, text] : c.files) {
      fs::create_directories((temp / name).parent_path());
      std::ofstream(temp / name, std::ios::binary) << text;
    }
    if (write_input) std::ofstream(temp / c.input_name, std::ios::binary) << c.input;
    dir_text = temp.string();
    fs::current_path(temp);
  }
  auto expand = [&](const std::string& text) { return replace_all(text, "{dir}", dir_text); };
  if (write_input) input_file = c.input_name;

  Borrowed keep;
  Stderr_Capture capture;
  Sass_File_Compile_Context* file_ctx = nullptr;
  Sass_Data_Compile_Context* data_ctx = nullptr;
  Sass_Compile_Context* ctx;
  if (!input_file.empty()) {
    file_ctx = new_file_compile_context(expand(input_file).c_str());
    ctx = file_compile_context_base(file_ctx);
  } else {
    data_ctx = new_data_compile_context(strdup(c.input.c_str()));
    ctx = data_compile_context_base(data_ctx);
    if (c.input_name != "stdin") assign_input_path(compile_context_options(ctx), c.input_name.c_str());
  }
  for (const auto& [k, v] : c.options) apply_option(compile_context_options(ctx), k, expand(v), keep);
  out.status = file_ctx ? run_file_compilation(file_ctx) : run_data_compilation(data_ctx);

  out.got["output"] = text_or_null(compile_context_output_text(ctx));
  out.got["error"] = text_or_null(compile_context_error_text(ctx));
  out.got["error-json"] = text_or_null(compile_context_error_json(ctx)) + "\n";
  out.got["map"] = text_or_null(compile_context_source_map_text(ctx)) + "\n";
  out.got["status"] = std::to_string(out.status) + "\n";
  out.got["message"] = text_or_null(compile_context_error_message(ctx)) + "\n";
  out.got["error-file"] = text_or_null(compile_context_error_file(ctx)) + "\n";
  out.got["position"] = std::to_string(compile_context_error_line(ctx)) + " " +
                        std::to_string(compile_context_error_column(ctx)) + "\n";
  std::string listed;
  if (char** files = compile_context_included_files(ctx)) {
    for (char** it = files; *it; ++it) listed += std::string(*it) + "\n";
  }
  out.got["included"] = listed;
  if (file_ctx) delete_file_compile_context(file_ctx);
  else delete_data_compile_context(data_ctx);
  out.got["stderr"] = capture.finish();

  fs::current_path(old_cwd);
  if (!temp.empty()) fs::remove_all(temp);
  return out;
}

class Cases : public ::testing::TestWithParam<Case> {};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Cases);

TEST_P(Cases, Compiles) {
  const Case& c = GetParam();
  SCOPED_TRACE(c.file + ": " + c.name);
  std::string dir;
  Outcome run = compile(c, dir);
  if (c.expect.count("output")) {
    EXPECT_EQ(run.status, 0) << run.got["error"];
  }
  if (c.expect.count("error")) {
    EXPECT_NE(run.status, 0) << "compiled to:\n" << run.got["output"];
  }
  for (const auto& [section, wanted] : c.expect) {
    std::string expected = replace_all(wanted, "{dir}", dir);
    if (section == "map-contains") {
      std::istringstream lines(expected);
      for (std::string line; std::getline(lines, line);) {
        EXPECT_NE(run.got["map"].find(line), std::string::npos) << line << "\nnot in\n" << run.got["map"];
      }
    } else if (run.got.count(section)) {
      EXPECT_EQ(run.got[section], expected) << "section " << section;
    } else {
      ADD_FAILURE() << "unknown section " << section;
    }
  }
}

std::string test_name(const ::testing::TestParamInfo<Case>& info) {
  std::string name = info.param.file.substr(0, info.param.file.find('.')) + "_" + info.param.name;
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Files, Cases, ::testing::ValuesIn(all_cases()), test_name);

}  // namespace
