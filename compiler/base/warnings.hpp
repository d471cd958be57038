#ifndef VELMORA_BASE_WARNINGS_HPP
#define VELMORA_BASE_WARNINGS_HPP

#include <string>

#include "base/position.hpp"

// Warnings written to the standard error stream, one flushed line at a time.
// None of them throws: without a working directory the path is shown as given.

namespace Sass {

  void print_warning_at(std::string message, Source_Span span);
  void print_deprecation_notice(std::string message, Source_Span span);
  void print_deprecation_warning(std::string message, std::string second_message, bool with_column, Source_Span span);
  void print_future_error_warning(std::string message, Source_Span span);

}

#endif
