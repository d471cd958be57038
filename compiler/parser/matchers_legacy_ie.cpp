// Matchers for the legacy Internet Explorer syntax: filters and expressions.

#include "parser/matchers.hpp"

#include "parser/matchers_common.hpp"

namespace Sass {
namespace Prelexer {

  // The interpolated form comes before the plain one: on "a#{$b}=1" match_identifier would stop
  // after "a", and the "=" expected next would not be found.
  const char* match_ie_argument_name(const char* src)
  {
    return alternatives<match_variable, interpolated_identifier_not_percent, match_identifier>(src);
  }

  // The colour matchers count the whole run of hex digits, so 3, 4, 6 or 8 pass, while "#12345"
  // matches neither.
  const char* match_ie_simple_value(const char* src)
  {
    return alternatives<
      match_variable, interpolated_identifier_not_percent, match_identifier, match_quoted_string,
      match_number, hash_color_3_or_6, hash_color_4_or_8
    >(src);
  }

  const char* match_ie_value(const char* src)
  {
    return alternatives<match_ie_simple_value, sequence<exactly<'('>, match_until_closing_paren>>(src);
  }

  const char* match_ie_keyword_argument(const char* src)
  {
    return sequence<
      match_ie_argument_name, match_optional_spacing, exactly<'='>, match_optional_spacing, match_ie_value
    >(src);
  }

  // The comma leads each further argument, so a trailing one, as in "(a=1,)", makes the whole list
  // fail at the ")".
  const char* match_ie_next_argument(const char* src)
  {
    return sequence<
      match_optional_spacing, exactly<','>, match_optional_spacing, match_ie_argument_name,
      match_optional_spacing, exactly<'='>, match_optional_spacing, match_ie_simple_value
    >(src);
  }

  const char* match_ie_next_arguments(const char* src)
  {
    return zero_plus<match_ie_next_argument>(src);
  }

  // The first argument and those after it form one optional group, which lets "()" and "( )"
  // match.
  const char* match_ie_argument_list(const char* src)
  {
    return sequence<
      exactly<'('>,
      match_optional_spacing,
      optional<sequence<
        match_ie_argument_name, match_optional_spacing, exactly<'='>, match_optional_spacing,
        match_ie_simple_value, match_ie_next_arguments
      >>,
      match_optional_spacing,
      exactly<')'>
    >(src);
  }

  // Argument lists may be absent or repeated. In "progid:A.B(c=1)" the name takes "A", the tail
  // ".B", and one list the rest.
  const char* match_ie_progid(const char* src)
  {
    return sequence<
      match_progid_word, exactly<':'>, match_simple_or_interpolated_name, match_dotted_name_tail,
      zero_plus<match_ie_argument_list>
    >(src);
  }

  // The body of an expression is not parsed as arguments, only scanned to its closing parenthesis.
  const char* match_ie_function(const char* src)
  {
    return alternatives<
      sequence<match_expression_word, exactly<'('>, match_until_closing_paren>,
      match_ie_progid
    >(src);
  }

}
}
