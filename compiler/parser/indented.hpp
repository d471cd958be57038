#ifndef VELMORA_PARSER_INDENTED_HPP
#define VELMORA_PARSER_INDENTED_HPP

namespace Sass {

  // Rewrites a stylesheet in the indented syntax, line by line, into SCSS
  // text for the stylesheet parser. The result is a NUL-terminated block from
  // malloc that the caller releases with free. A bare "@import" line fails
  // with std::out_of_range("invalid string position").
  char* indented_to_scss(const char* text);

}

#endif
