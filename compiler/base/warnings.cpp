/*
 * Turns a message and a source span into a warning on the error stream, with each printer laying
 * out its own wording. The span counts lines and columns from zero, so one is added when they are
 * written. Every piece goes through line(), which adds the newline, so a warning is a run of
 * separate writes in call order.
 */
#include "base/warnings.hpp"

#include "base/exceptions.hpp"
#include "base/paths.hpp"
#include "platform/platform.hpp"

namespace Sass {

  namespace {

    // The caller's path when it is absolute already or lies outside the
    // working directory, else the relative form.
    std::string shown_path(const Source_Span& span)
    {
      std::string path = span.path_text();
      try {
        std::string cwd = current_directory();
        return display_path(relative_path(path, cwd, cwd), absolute_path(path, cwd, cwd), path);
      }
      catch (const Exception::OperationError&) {
        // Without this, a failed directory lookup would turn a mere warning into an error.
        return path;
      }
    }

    void line(const std::string& text)
    {
      Platform::write_error_stream(text + "\n");
    }

    std::string number(size_t n) { return std::to_string(n); }

  }

  void print_warning_at(std::string message, Source_Span span)
  {
    line("WARNING on line " + number(span.position.line + 1) + ", column "
         + number(span.position.column + 1) + " of " + shown_path(span) + ":");
    line(message);
    line("");
  }

  void print_deprecation_notice(std::string message, Source_Span span)
  {
    line("DEPRECATION WARNING: " + message);
    line("will be an error in future versions of Sass.");
    line("        on line " + number(span.position.line + 1) + " of " + shown_path(span));
  }

  void print_deprecation_warning(std::string message, std::string second_message, bool with_column, Source_Span span)
  {
    std::string head = "DEPRECATION WARNING on line " + number(span.position.line + 1);
    // The span's offset is added here, unlike in print_warning_at: column 4 with an offset of 3
    // prints as 8.
    if (with_column) head += ", column " + number(span.position.column + span.offset.column + 1);
    std::string path = shown_path(span);
    // With an empty path the head gives the position alone.
    if (!path.empty()) head += " of " + path;
    line(head + ":");
    line(message);
    if (!second_message.empty()) line(second_message);
    line("");
  }

  void print_future_error_warning(std::string message, Source_Span span)
  {
    line("WARNING: " + message);
    line("        on line " + number(span.position.line + 1) + " of " + shown_path(span));
    line("This will be an error in future versions of Sass.");
  }

}
