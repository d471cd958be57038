#ifndef VELMORA_PARSER_INDENTED_HPP
#define VELMORA_PARSER_INDENTED_HPP

#include <cstddef>
#include <cstdint>

namespace Sass {

  // Rewrites a stylesheet in the indented syntax, line by line, into SCSS
  // text for the stylesheet parser. The result is a NUL-terminated block from
  // malloc that the caller releases with free. A bare "@import" line fails
  // with std::out_of_range("invalid string position").
  // With a `length` the text may hold NUL bytes; they are kept, for the
  // stylesheet parser to report, and `out_length` receives the result's length.
  char* indented_to_scss(const char* text, size_t length = SIZE_MAX, size_t* out_length = nullptr);

}

#endif
