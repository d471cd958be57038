#ifndef VELMORA_BASE_CONSTANTS_HPP
#define VELMORA_BASE_CONSTANTS_HPP

// Texts shared by every unit of the library. Plain constant arrays: they have
// no destructors, so they outlive any compile still running at process exit.

namespace Sass {

  // Tried in this order when an import is resolved.
  constexpr const char* const import_extensions[] = { ".scss", ".sass", ".css" };

  constexpr const char invalid_sass_message[] = "Invalid sass detected";
  constexpr const char undefined_operation_message[] = "Undefined operation";
  constexpr const char null_operation_message[] = "Invalid null operation";
  constexpr const char nesting_limit_message[] = "Code too deeply neested";

  // Space, tab, line feed, vertical tab, form feed, carriage return.
  constexpr const char whitespace_chars[] = " \t\n\v\f\r";

}

#endif
