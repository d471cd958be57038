/*
 * Turns stylesheet text nested by indentation into text with braces and semicolons.
 * indented_to_scss feeds one line at a time to convert_indented_line, and both share one state
 * object. How a line ends is known only once the next one is seen, so its ";", " {" or " {}" is
 * written at the start of the next call, while its line break and trailing comment wait in
 * pending. classify_line rewrites shorthand and records whether the line needs a block. A last
 * call with at_end set settles the final line and closes the open blocks.
 */
#include "parser/indented.hpp"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <sstream>
#include <stdexcept>
#include <string>

#include "platform/platform.hpp"

namespace Sass {

  namespace {

    const char* const WHITESPACE = " \t\n\v\f\r";

    // The converter always runs with the brace layout " {" ... " }" and
    // keeps "//" comments as they are; line breaks and indentation stay.
    struct Indented_Converter_State {
      // The last code line opens a block; closed with " {}" when nothing nests.
      bool needs_block = false;
      // The last code line ended with "," and continues on the next one.
      bool ends_with_comma = false;
      // A code line was seen since the last comment line started.
      bool has_statement = false;
      // The line brought its own ";", so no second one is added.
      bool ends_with_semicolon = false;
      // The comment the current line belongs to: "", "/*" or "//".
      std::string comment;
      // Set for the closing call, whose empty line must settle the state instead of counting as a
      // blank line.
      bool at_end = false;
      // Line breaks, blank lines and trailing comments not yet written.
      std::string pending;
      // Indentation of each open block, innermost last.
      std::deque<std::string> indents{std::string()};
    };

    const char* const pseudo_class_names[] = {
      ":link", ":visited", ":active", ":lang", ":first-child", ":hover", ":focus", ":first",
      ":target", ":root", ":nth-child", ":nth-last-of-child", ":nth-of-type",
      ":nth-last-of-type", ":last-child", ":first-of-type", ":last-of-type", ":only-child",
      ":only-of-type", ":empty", ":not", ":default", ":valid", ":invalid", ":in-range",
      ":out-of-range", ":required", ":optional", ":read-only", ":read-write", ":dir",
      ":enabled", ":disabled", ":checked", ":indeterminate", ":nth-last-child", ":any-link",
      ":local-link", ":scope", ":active-drop-target", ":valid-drop-target",
      ":invalid-drop-target", ":current", ":past", ":future", ":placeholder-shown",
      ":user-error", ":blank", ":nth-match", ":nth-last-match", ":nth-column",
      ":nth-last-column", ":matches", ":fullscreen",
    };

    // strchr also finds the terminating NUL of the list, so a zero byte is ruled out separately.
    bool is_space(char c) { return std::strchr(WHITESPACE, c) != nullptr && c != 0; }

    // The position may equal the text's size but not pass it, or compare throws.
    bool starts_with(const std::string& text, size_t at, const char* prefix)
    {
      return text.compare(at, std::strlen(prefix), prefix) == 0;
    }

    // Only the leading letters and hyphens count, whatever their case: ":Nth-child(2)" is cut to
    // ":Nth-child", lowered and found in the list.
    bool is_pseudo_class_name(const std::string& word)
    {
      if (word.empty()) return false;
      size_t cut = word.find_first_not_of(
        "abcdefghijklmnopqrstuvwxyz-ABCDEFGHIJKLMNOPQRSTUVWXYZ", 1);
      std::string name = word.substr(0, cut);
      for (char& c : name) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      }
      for (const char* known : pseudo_class_names) {
        if (name == known) return true;
      }
      return false;
    }

    bool has_code_outside_comments(const std::string& line)
    {
      size_t i = 0;
      while (i < line.size()) {
        if (is_space(line[i])) {
          ++i;
        } else if (starts_with(line, i, "/*")) {
          size_t close = line.find("*/", i + 2);
          if (close == std::string::npos) return false;
          i = close + 2;
        } else {
          return true;
        }
      }
      return false;
    }

    // The first "//" outside quotes, block comments and parentheses.
    size_t find_line_comment(const std::string& line)
    {
      bool in_dquote = false;
      bool in_squote = false;
      bool in_comment = false;
      // Open parentheses are counted so that the slashes in "url(//a)" do not start a comment.
      long depth = 0;
      for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        char next = i + 1 < line.size() ? line[i + 1] : '\0';
        bool quoted = in_dquote || in_squote;
        // Skips the escaped character, so an escaped quote does not end the string.
        if (c == '\\' && quoted) {
          ++i;
        } else if (c == '"' && !in_squote && !in_comment) {
          in_dquote = !in_dquote;
        } else if (c == '\'' && !in_dquote && !in_comment) {
          in_squote = !in_squote;
        } else if (c == '*' && next == '/') {
          in_comment = false;
          ++i;
        } else if (quoted) {
          continue;
        } else if (c == '(') {
          ++depth;
        } else if (c == ')') {
          --depth;
        } else if (c == '/' && next == '*') {
          in_comment = true;
          ++i;
        } else if (c == '/' && next == '/' && !in_comment && depth == 0) {
          return i;
        }
      }
      return std::string::npos;
    }

    std::string indented_opening_brace() { return " {"; }
    std::string indented_closing_brace() { return " }"; }

    // LF, CR LF or CR ends a line; false once nothing is left to read.
    bool read_line_any_ending(std::istream& in, std::string& line)
    {
      line.clear();
      bool read_any = false;
      for (;;) {
        int c = in.get();
        // A last line without a line break still counts as a line; a break at the very end does
        // not add an empty one.
        if (c == std::char_traits<char>::eof()) return read_any;
        read_any = true;
        if (c == '\n') return true;
        if (c == '\r') {
          if (in.peek() == '\n') in.get();
          return true;
        }
        line.push_back(static_cast<char>(c));
      }
    }

    // The pending text, then the line's code; a trailing comment and the
    // line break go to `pending`, so a ";" or " {" added by the next line
    // lands directly after the code.
    std::string flush_indented_line(std::string& line, Indented_Converter_State& state)
    {
      std::string result;
      result.swap(state.pending);
      // The closing call passes an empty line, so only the text still waiting goes out.
      if (line.find_first_not_of("\r\n") == std::string::npos) return result;
      size_t breaks_at = line.find_last_not_of("\r\n") + 1;
      std::string breaks = line.substr(breaks_at);
      line.erase(breaks_at);
      size_t comment_at = find_line_comment(line);
      if (comment_at != std::string::npos) {
        size_t cut = comment_at;
        while (cut > 0 && is_space(line[cut - 1])) --cut;
        // For "color: red // note" the code "color: red" is returned and " // note" waits with the
        // line break. The next call writes ";" before it, which gives "color: red; // note". The
        // spaces before the comment move along with it.
        state.pending += line.substr(cut);
        line.erase(cut);
      }
      state.pending += breaks + "\n";
      return result + line;
    }

    // ":color red" becomes "color: red"; ":font" (also ":hover a") becomes the
    // property namespace "font:".
    void convert_old_property(std::string& line, size_t indent, Indented_Converter_State& state)
    {
      state.needs_block = true;
      size_t space = line.find_first_of(WHITESPACE, indent);
      if (space != std::string::npos) {
        size_t next = line.find_first_not_of(WHITESPACE, space);
        std::string word = line.substr(indent, space - indent);
        // A known pseudo-class followed by a space may be a selector, so it is not read as a
        // property with a value.
        if (next != std::string::npos && line[next] != ':' && !is_pseudo_class_name(word)) {
          // For ":color red" the word loses its colon and gains one at the end, while the rest
          // keeps its leading space.
          line = line.substr(0, indent) + word.substr(1) + ":" + line.substr(space);
          // Another colon after the name shows that this is now a declaration, which ends with ";"
          // and not with a block.
          size_t first = line.find_first_not_of(':', indent);
          if (first != std::string::npos && line.find(':', first + 1) != std::string::npos) {
            state.needs_block = false;
          }
        }
      }
      if (line.compare(indent, 1, ":") == 0 && state.needs_block) {
        size_t name_end = line.find_first_of(WHITESPACE, indent + 1);
        // Without whitespace after the name, name_end is npos and the name runs to the end of the
        // line.
        line = line.substr(0, indent) + line.substr(indent + 1, name_end - (indent + 1)) + ":";
      }
    }

    // Quotes an unquoted import path: "@import foo, bar" gives one quoted path.
    void quote_import_path(std::string& line, size_t indent, const Indented_Converter_State& state)
    {
      // The search starts after the seven characters of "@import".
      size_t space = line.find_first_of(WHITESPACE, indent + 7);
      size_t target = space == std::string::npos
        ? std::string::npos : line.find_first_not_of(WHITESPACE, space);
      if (target == std::string::npos) {
        // Inside a comment the line is only text.
        if (!state.comment.empty()) return;
        throw std::out_of_range("invalid string position");
      }
      if (starts_with(line, target, "url(") || line[target] == '"' || line[target] == '\'') return;
      size_t last = line.find_last_not_of(WHITESPACE);
      // "@import foo" has its target at 8 and its last character at 10, so the quotes go round
      // "foo".
      line = line.substr(0, target) + "\"" + line.substr(target, last + 1 - target) + "\"" +
             line.substr(last + 1);
    }

    // Rewrites shorthand in place and sets needs_block, which the next call reads if nothing nests
    // under this line. The previous line's flag is lost here, so it must have been used before.
    void classify_line(std::string& line, size_t indent, Indented_Converter_State& state)
    {
      state.needs_block = false;
      // A leading backslash marks the line as a selector even if it looks like a declaration. It
      // becomes a space, so the line keeps its length, and the last branch below never clears the
      // flag.
      if (line.compare(indent, 1, "\\") == 0) {
        line[indent] = ' ';
        state.needs_block = true;
      }
      // A line starting with "::" is left to the last branch, which treats it as a selector.
      if (line.compare(indent, 1, ":") == 0 && line.compare(indent, 2, "::") != 0) {
        convert_old_property(line, indent, state);
      } else if (starts_with(line, indent, "@warn") || starts_with(line, indent, "@debug") ||
                 starts_with(line, indent, "@error") || starts_with(line, indent, "@charset") ||
                 starts_with(line, indent, "@namespace")) {
        // Returning early keeps these statements from being taken for selectors because they lack
        // a colon followed by a space.
        return;
      } else if (line.compare(indent, 1, "=") == 0) {
        line = line.substr(0, indent) + "@mixin " + line.substr(indent + 1);
      } else if (line.compare(indent, 1, "+") == 0 && indent + 1 < line.size() &&
                 line[indent + 1] != ' ' && line[indent + 1] != '\t') {
        line = line.substr(0, indent) + "@include " + line.substr(indent + 1);
      } else if (starts_with(line, indent, "@import")) {
        quote_import_path(line, indent, state);
      } else if (starts_with(line, indent, "@return") || starts_with(line, indent, "@extend") ||
                 starts_with(line, indent, "@include") || starts_with(line, indent, "@content")) {
        return;
      } else {
        size_t colon = line.find(':', indent);
        // A space or tab after the first colon makes a declaration: "color: red" is one, while
        // "a:hover" and "font:" need a block.
        bool declaration = colon != std::string::npos && colon + 1 < line.size() &&
                           (line[colon + 1] == ' ' || line[colon + 1] == '\t');
        if (!declaration) state.needs_block = true;
      }
    }

    // Settles the previous line, then converts this one. For "a" followed by "  color: red", the
    // first call returns "a", the second " {", the waiting line break and the declaration, and the
    // closing call ";", " }" and the last break.
    std::string convert_indented_line(std::string line, Indented_Converter_State& state)
    {
      size_t last = line.find_last_not_of(WHITESPACE);
      line.erase(last == std::string::npos ? 0 : last + 1);
      // Blank lines only wait in pending, so they neither end a statement nor close a block.
      if (line.empty() && !state.at_end) {
        state.pending += "\n";
        return std::string();
      }
      size_t indent_len = state.at_end ? 0 : line.find_first_not_of(WHITESPACE);
      const std::string indent = line.substr(0, indent_len);
      // Copied, because the loop below may remove the entry while the old level is still needed.
      const std::string level = state.indents.back();
      const std::string start = line.substr(indent_len, 2);
      // Depth is compared by the number of characters, so a tab counts the same as one space.
      const bool deeper = indent.size() > level.size();
      std::string out;

      // A line that is not deeper ends what came before: an open block comment is closed, and a
      // statement gets " {}" or ";". After a trailing comma nothing is added, since the selector
      // or list goes on.
      if (!deeper) {
        if (state.comment == "/*") {
          out += " */";
        } else if (state.comment.empty() && state.has_statement && !state.ends_with_comma) {
          if (state.needs_block) out += " {}";
          else if (!state.ends_with_semicolon) out += ";";
        }
        state.comment.clear();
      }
      // Leaving two levels at once writes " } }". The bottom entry is the empty indentation, so
      // the loop stops before the list runs out.
      while (indent.size() < state.indents.back().size()) {
        state.indents.pop_back();
        out += indented_closing_brace();
      }

      // Must come after the previous line was ended above, because it overwrites needs_block.
      classify_line(line, indent_len, state);

      if (indent.size() >= level.size() && state.comment.empty() && has_code_outside_comments(line)) {
        state.has_statement = true;
      }
      if (deeper) {
        // Only a deeper line that follows code opens a block; text nested under a comment stays
        // part of that comment.
        if (state.comment.empty() && state.has_statement) {
          out += indented_opening_brace();
          state.indents.push_back(indent);
        } else if (state.comment == "//") {
          // A continuation of a line comment becomes a line comment itself.
          line.replace(level.size(), 2, "//");
        }
      }
      // Uses the start of the line as it was read. Clearing has_statement keeps the next line from
      // adding ";" after a comment.
      if (start == "/*" || start == "//") {
        state.has_statement = false;
        if (state.comment == "/*") out += " */";
        state.comment = start;
      }

      // What was added to out belongs to the previous line, so it has to stand before the waiting
      // comment and line break that this call returns first.
      out += flush_indented_line(line, state);

      size_t tail = line.find_last_not_of(WHITESPACE);
      // A line that was only a "//" comment is empty by now, so the flags of the last code line
      // stay in force.
      if (tail != std::string::npos) {
        state.ends_with_comma = state.comment.empty() && line[tail] == ',';
        state.ends_with_semicolon = state.comment.empty() && line[tail] == ';';
        if (tail > 0 && line[tail - 1] == '*' && line[tail] == '/') state.comment.clear();
      }
      return out;
    }

  }

  // The result is a malloc'd copy that the caller frees. It ends with a NUL that out_length does
  // not count.
  char* indented_to_scss(const char* text, size_t length, size_t* out_length)
  {
    if (!text) text = "";
    // A length of SIZE_MAX means the text is read up to its NUL.
    std::istringstream in(length == SIZE_MAX ? std::string(text) : std::string(text, length));
    Indented_Converter_State state;
    std::string output;
    std::string line;
    while (read_line_any_ending(in, line)) {
      output += convert_indented_line(line, state);
    }
    // The closing call acts like a line with no indentation: it ends the last statement, closes
    // the blocks still open and writes what is pending.
    state.at_end = true;
    output += convert_indented_line(std::string(), state);

    size_t size = output.size();
    char* copy = static_cast<char*>(std::malloc(size + 1));
    if (!copy) Platform::out_of_memory();
    std::memcpy(copy, output.c_str(), size);
    copy[size] = '\0';
    if (out_length) *out_length = size;
    return copy;
  }

}
