// Matchers for punctuation and operators.

#include "parser/matchers.hpp"

#include "parser/matchers_common.hpp"

namespace Sass {
namespace Prelexer {

  namespace {

    // Recognises operators and punctuation at the current position, returning the place after the
    // match or null. Most matchers test one fixed literal or one character from a set; the rest
    // combine such tests with a check on what comes next, so that a minus or slash is accepted
    // only in the right surroundings. They hold no state, and where one operator is the beginning
    // of another, the order in which they are tried decides the result.
    constexpr char s_double_dash[] = "--";
    constexpr char s_equal[] = "==";
    constexpr char s_not_equal[] = "!=";
    constexpr char s_greater_equal[] = ">=";
    constexpr char s_less_equal[] = "<=";
    constexpr char s_tilde_equal[] = "~=";
    constexpr char s_pipe_equal[] = "|=";
    constexpr char s_caret_equal[] = "^=";
    constexpr char s_dollar_equal[] = "$=";
    constexpr char s_star_equal[] = "*=";
    constexpr char set_iI[] = "iI";
    constexpr char set_multiplicative[] = "*/%";
    constexpr char set_group_open[] = "([{";
    constexpr char set_percent_sign[] = "%-+";
    constexpr char set_comma_brace_semi[] = ",{;";
    constexpr char set_attribute_end[] = "]/";

  }

  const char* match_ellipsis(const char* src) { return literal<s_ellipsis>(src); }
  const char* match_double_dash(const char* src) { return literal<s_double_dash>(src); }
  // Takes a colon run of whatever length, while match_pseudo_prefix stops at two.
  const char* match_colons(const char* src) { return one_plus<exactly<':'>>(src); }
  const char* match_pseudo_prefix(const char* src) { return one_or_two_colons(src); }
  const char* match_equal(const char* src) { return literal<s_equal>(src); }
  const char* match_not_equal(const char* src) { return literal<s_not_equal>(src); }
  // Also matches the first character of ">=", so a caller that tells them apart must try
  // match_greater_equal first.
  const char* match_greater(const char* src) { return exactly<'>'>(src); }
  const char* match_greater_equal(const char* src) { return literal<s_greater_equal>(src); }
  const char* match_less(const char* src) { return exactly<'<'>(src); }
  const char* match_less_equal(const char* src) { return literal<s_less_equal>(src); }

  const char* match_comparison_operator(const char* src)
  {
    // The first alternative that matches wins, so the two-character forms come before their
    // prefixes; with ">" ahead of ">=", the text ">=" would leave "=" behind.
    return alternatives<
      match_equal, match_not_equal, match_greater_equal, match_greater, match_less_equal, match_less
    >(src);
  }

  const char* match_multiplicative_operator(const char* src) { return char_of<set_multiplicative>(src); }
  const char* match_opening_group_char(const char* src) { return char_of<set_group_open>(src); }
  const char* match_percent_or_sign(const char* src) { return char_of<set_percent_sign>(src); }
  const char* match_block_delimiter(const char* src) { return char_of<set_block_delims>(src); }
  const char* match_comma_brace_or_semicolon(const char* src) { return char_of<set_comma_brace_semi>(src); }

  const char* match_plus_or_double_minus(const char* src)
  {
    // The two minuses may have whitespace or line comments between them, so "- -" matches; a
    // single minus does not.
    return alternatives<exactly<'+'>, sequence<exactly<'-'>, match_optional_spacing, exactly<'-'>>>(src);
  }

  const char* match_minus_operator(const char* src) { return exactly<'-'>(src); }

  const char* match_minus_not_before_space(const char* src)
  {
    // The character after the minus is checked but not consumed: "-a" returns the place of "a", "-
    // a" gives null.
    return sequence<exactly<'-'>, negate<match_whitespace_char>>(src);
  }

  const char* match_minus_not_before_number(const char* src)
  {
    // The check looks for an unsigned number directly after the minus, so "-5" fails while "- 5"
    // and "--5" match the first minus.
    return sequence<exactly<'-'>, negate<unsigned_number>>(src);
  }

  const char* match_comment_start_free_slash(const char* src)
  {
    return sequence<exactly<'/'>, negate<exactly<'*'>>>(src);
  }

  const char* match_spaced_closing_brace(const char* src)
  {
    // Whitespace may precede the brace, but a comment there makes the match fail.
    return sequence<match_optional_whitespace, exactly<'}'>>(src);
  }

  const char* match_attribute_end(const char* src) { return char_of<set_attribute_end>(src); }

  const char* match_attribute_case_flag(const char* src)
  {
    // The end character is consumed with the flag: "i]" returns the place after "]", and "i ]"
    // fails because no space is allowed.
    return sequence<char_of<set_iI>, char_of<set_attribute_end>>(src);
  }

  const char* match_attribute_operator(const char* src)
  {
    // Each form starts with a different character, so the order is free here; on "==" only the
    // first "=" is taken.
    return alternatives<
      exactly<'='>, literal<s_tilde_equal>, literal<s_pipe_equal>, literal<s_caret_equal>,
      literal<s_dollar_equal>, literal<s_star_equal>
    >(src);
  }

}
}
