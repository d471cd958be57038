// Turns the exception being handled into the error fields of a compile
// context: a status, a JSON report, the bare message and a formatted text.

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>

#include <utf8.h>

#include "base/backtrace.hpp"
#include "base/exceptions.hpp"
#include "base/paths.hpp"
#include "context/context.hpp"
#include "driver/error_report.hpp"
#include "json/json.hpp"

namespace Sass {

  namespace {

    constexpr uint32_t unset_position = UINT32_MAX;
    // Columns kept left of the caret, and the width of the excerpt window.
    constexpr size_t excerpt_left_allowance = 42;
    constexpr size_t excerpt_width = 76;

    // Paths on POSIX are bytes and need not be UTF-8; JSON and the formatted
    // text must be, so invalid sequences become U+FFFD there.
    std::string valid_utf8(const std::string& text)
    {
      std::string out;
      utf8::replace_invalid(text.begin(), text.end(), std::back_inserter(out));
      return out;
    }

    // Turns a zero-based position into a one-based one. The limit is UINT32_MAX - 1 because adding
    // one to that value would give the mark for "unset".
    uint32_t one_based(size_t value)
    {
      if (value == SIZE_MAX || value >= UINT32_MAX - 1) return unset_position;
      return static_cast<uint32_t>(value + 1);
    }

    // Steps over one UTF-8 character; a malformed byte counts as one.
    size_t next_char(const std::string& text, size_t at)
    {
      // Bytes of the form 10xxxxxx continue a character, so from the start of a two-byte "é" the
      // step is two.
      size_t next = at + 1;
      while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
      return next;
    }

    // The caller must pass an index above floor, as at - 1 would otherwise leave the range. The
    // result never falls below floor, even in the middle of a character.
    size_t previous_char(const std::string& text, size_t at, size_t floor)
    {
      size_t previous = at - 1;
      while (previous > floor && (static_cast<unsigned char>(text[previous]) & 0xC0) == 0x80) --previous;
      return previous;
    }

    // The error line with its own line break, if it has one.
    std::string error_line(const char* source, size_t line)
    {
      // The line number is zero-based. If the source has fewer lines, the walk ends on the
      // terminator and the result is empty.
      const char* at = source;
      for (size_t skipped = 0; skipped < line && *at; ++at) {
        if (*at == '\n') ++skipped;
      }
      const char* end = at;
      while (*end && *end != '\n' && *end != '\r') ++end;
      if (*end) ++end;
      return std::string(at, end);
    }

    // The cuts are measured in bytes and applied in characters; they are
    // held inside the line so that multi-byte text cannot make them run off.
    void write_excerpt(std::ostream& out, const char* source, size_t line, size_t column)
    {
      std::string text = error_line(source, line);
      size_t len = text.size();
      // For column 60 in a line of 200 bytes the allowance is 42, so 18 characters go at the front
      // and 200 - 18 - 76 = 106 at the back, and the caret follows 42 dashes. A column past the
      // end of the line makes the allowance equal to the column, so nothing is cut at the front.
      size_t allowance = column > len ? column : excerpt_left_allowance;
      size_t front_cut = column > allowance ? column - allowance : 0;
      size_t back_cut = len > front_cut + excerpt_width ? len - front_cut - excerpt_width : 0;

      size_t begin = 0;
      // The front is cut first, since begin is then the floor that the back cut may not pass.
      for (size_t i = 0; i < front_cut && begin < text.size(); ++i) begin = next_char(text, begin);
      size_t end = text.size();
      for (size_t i = 0; i < back_cut && end > begin; ++i) end = previous_char(text, end, begin);

      out << ">> " << valid_utf8(text.substr(begin, end - begin)) << "\n";
      out << "   " << std::string(column - front_cut, '-') << "^\n";
    }

    // Continuation lines of the message align under its first character.
    void write_message(std::ostream& out, const std::string& message, size_t label_length)
    {
      bool after_break = false;
      for (char c : message) {
        bool is_break = c == '\n' || c == '\r';
        // The indent waits for the first character that is not a break, so blank lines stay empty
        // and "\r\n" counts as one break. The 2 covers the ": " after the label: "Error" gives 7
        // spaces.
        if (after_break && !is_break) out << std::string(label_length + 2, ' ');
        out << c;
        after_break = is_break;
      }
      // Ends the message with a break unless it brings its own; an empty message gets one too.
      if (message.empty() || (message.back() != '\n' && message.back() != '\r')) out << "\n";
    }

    // The defaults are the complete report for an exception of unknown type, and classify returns
    // them unchanged in that case.
    struct Report {
      int32_t status = 5;
      std::string message = "unknown";
      std::string formatted = "Unknown error occurred\n";
      bool has_position = false;
      std::string file;
      uint32_t line = unset_position;
      uint32_t column = unset_position;
      // Borrowed from the exception's span and not freed here; store makes the copy that lasts.
      const char* source = nullptr;
    };

    Report positioned_report(const Exception::Base& e)
    {
      std::string cwd = current_directory();
      std::string label = e.error_type();
      const Source_Span& span = e.span;
      std::string path = span.path_text();

      std::ostringstream out;
      out << label << ": ";
      write_message(out, e.message, label.size());
      // Backtraces, where there are some, replace the single "on line" entry.
      if (!e.backtraces.empty()) {
        out << format_backtraces(e.backtraces, std::string(8, ' '));
      }
      else {
        out << std::string(label.size() + 2, ' ') << " on line " << one_based(span.line()) << " of "
            << relative_path(path, cwd, cwd) << "\n";
      }
      // The excerpt needs a known line, a known column and the source text; if one is missing, the
      // report ends after the location.
      if (span.line() != SIZE_MAX && span.column() != SIZE_MAX && span.source) {
        write_excerpt(out, span.source, span.line(), span.column());
      }

      Report report;
      report.status = 1;
      report.message = e.message;
      report.formatted = out.str();
      report.has_position = true;
      report.file = path;
      report.line = one_based(span.line());
      report.column = one_based(span.column());
      report.source = span.source;
      return report;
    }

    // Leaves has_position false and the source null, so these reports carry no file, line, column
    // or excerpt.
    Report plain_report(int32_t status, const std::string& prefix, const std::string& text)
    {
      Report report;
      report.status = status;
      report.message = text;
      report.formatted = prefix + text + "\n";
      return report;
    }

    // Must run inside a catch block: it rethrows the exception being handled.
    Report classify()
    {
      // The first matching handler wins. bad_alloc derives from std::exception and so must stand
      // before it, or running out of memory would be reported with status 3 instead of 2.
      try {
        throw;
      }
      catch (const Exception::Base& e) {
        return positioned_report(e);
      }
      catch (const std::bad_alloc& e) {
        return plain_report(2, "Unable to allocate memory: ", e.what());
      }
      catch (const std::exception& e) {
        return plain_report(3, "Internal Error: ", e.what());
      }
      catch (const std::string& text) {
        return plain_report(4, "Internal Error: ", text);
      }
      catch (const char* text) {
        // Building a std::string from a null pointer is undefined, so a thrown null becomes an
        // empty message.
        return plain_report(4, "Internal Error: ", text ? text : "");
      }
      catch (...) {
        return Report();
      }
    }

    // Returns null if building the text throws, so a failed JSON report does not cost the caller
    // the other error fields. The tree is freed on both paths.
    char* json_report(const Report& report)
    {
      Json_Tree_Node* json = json_new_object();
      char* text = nullptr;
      try {
        json_add_member(json, "status", json_new_number(report.status));
        if (report.has_position) {
          json_add_member(json, "file", json_new_string(valid_utf8(report.file).c_str()));
          json_add_member(json, "line", json_new_number(report.line));
          json_add_member(json, "column", json_new_number(report.column));
        }
        json_add_member(json, "message", json_new_string(valid_utf8(report.message).c_str()));
        // The report of an unknown exception has only a status and a message in JSON; its
        // formatted text still reaches the error_text field.
        if (report.status != 5) {
          json_add_member(json, "formatted", json_new_string(valid_utf8(report.formatted).c_str()));
        }
        text = json_to_text(json, "  ");
      }
      catch (...) {
        text = nullptr;
      }
      json_free_tree(json);
      return text;
    }

    // Clearing the pointers after the free keeps a later release of the context from freeing them
    // again.
    void drop_outputs(Sass_Compile_Context& c)
    {
      std::free(c.output_text);
      c.output_text = nullptr;
      std::free(c.source_map_text);
      c.source_map_text = nullptr;
    }

    // Takes over the new text, which must come from the heap or be null, and frees the old one.
    // The field holds a valid pointer after each call, so store can be run again after failing
    // halfway.
    void replace_text(char*& field, char* text)
    {
      std::free(field);
      field = text;
    }

    int32_t store(Sass_Compile_Context& c, const Report& report)
    {
      char* json = json_report(report);
      replace_text(c.error_json, json);
      replace_text(c.error_text, heap_copy_of_string(valid_utf8(report.formatted).c_str()));
      replace_text(c.error_message, heap_copy_of_string(valid_utf8(report.message).c_str()));
      // The path keeps its own bytes here, unlike in the JSON report, so that it still names the
      // file on disk.
      replace_text(c.error_file, report.has_position ? heap_copy_of_string(report.file.c_str()) : nullptr);
      // The source dies with the Context; the field outlives it.
      replace_text(c.error_source, report.source ? heap_copy_of_string(report.source) : nullptr);
      c.error_line = report.line;
      c.error_column = report.column;
      c.error_status = report.status;
      // A failed compile leaves no CSS or map behind, even if one was already written.
      drop_outputs(c);
      return report.status;
    }

    // Last resort when reporting failed twice: nothing is allocated.
    int32_t store_unknown(Sass_Compile_Context& c)
    {
      for (char** field : { &c.error_json, &c.error_text, &c.error_message, &c.error_file, &c.error_source }) {
        std::free(*field);
        *field = nullptr;
      }
      c.error_line = unset_position;
      c.error_column = unset_position;
      c.error_status = 5;
      drop_outputs(c);
      return 5;
    }

  }

  // Must be called from a catch block, because classify rethrows the exception in flight. It
  // returns the status that it stored.
  int32_t record_compile_error(Sass_Compile_Context& compile_context)
  {
    try {
      return store(compile_context, classify());
    }
    catch (...) {
      try {
        // Inside this handler the current exception is the one that broke the first attempt, so
        // the second report describes that failure: if copying a text ran out of memory with
        // bad_alloc, the status becomes 2.
        return store(compile_context, classify());
      }
      catch (...) {
        return store_unknown(compile_context);
      }
    }
  }

}
