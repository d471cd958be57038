// Matchers for the values of directives and for free text up to a delimiter.

#include "parser/matchers.hpp"

#include "parser/matchers_common.hpp"

namespace Sass {
namespace Prelexer {

  namespace {

    constexpr char set_slash_star[] = "/*";
    constexpr char set_plain_value_stop[] = "()[]{}\"'#/";
    constexpr char set_plain_value_stop_semi[] = "()[]{}\"'#/;";
    constexpr char set_directive_text_stop[] = "\"'#!;{}";

  }

  // Parentheses are tokens by themselves, so their pairing is not checked here. After "!" only the
  // word "optional" completes a token; "!default" ends the run.
  const char* match_directive_value_token(const char* src)
  {
    return sequence<
      match_optional_spacing_or_comments,
      alternatives<
        exactly<','>,
        sequence<exactly<'!'>, match_optional_spacing, match_optional_word>,
        exactly<'('>,
        exactly<')'>,
        match_quoted_string,
        match_interpolation,
        match_identifier,
        match_percentage,
        match_number_with_unit,
        match_variable,
        alnum,
        sequence<exactly<'\\'>, any_char>
      >
    >(src);
  }

  // The run of tokens may be empty, but it must reach ";", "}" or the end of input. The lookahead
  // consumes nothing: for "a, b ;" the result points just after "b", with the space and ";" left
  // to the caller. "a {" gives null.
  const char* match_directive_value(const char* src)
  {
    return sequence<
      zero_plus<match_directive_value_token>,
      lookahead<sequence<
        match_optional_spacing_or_comments,
        alternatives<exactly<';'>, exactly<'}'>, match_end_of_input>
      >>
    >(src);
  }

  const char* match_plain_value_chars(const char* src)
  {
    return one_plus<any_char_but<set_plain_value_stop>>(src);
  }

  const char* match_plain_value_text(const char* src)
  {
    // The url test is made once, at the start. A later "url(" still ends the run at its "(", which
    // is in the stop set.
    return sequence<match_not_url_open, match_plain_value_chars>(src);
  }

  const char* match_plain_value_chars_no_semicolon(const char* src)
  {
    return one_plus<any_char_but<set_plain_value_stop_semi>>(src);
  }

  const char* match_plain_value_text_no_semicolon(const char* src)
  {
    return sequence<match_not_url_open, match_plain_value_chars_no_semicolon>(src);
  }

  const char* match_special_value_piece(const char* src)
  {
    return alternatives<
      sequence<exactly<'#'>, negate<exactly<'{'>>>,
      sequence<exactly<'/'>, negate<exactly<'*'>>>,
      match_static_quoted_string,
      match_static_url,
      match_block_comment
    >(src);
  }

  const char* match_stray_special_char(const char* src)
  {
    return alternatives<
      sequence<exactly<'/'>, negate<char_of<set_slash_star>>>,
      sequence<exactly<'\\'>, exactly<'#'>, negate<exactly<'{'>>>,
      sequence<exactly<'!'>, negate<letter>>
    >(src);
  }

  // The escape comes first, so in "\;" the semicolon does not end the text. A "!" goes on only
  // when no letter follows: "a! b" is taken whole, "a!b" stops after "a".
  const char* match_directive_text(const char* src)
  {
    return one_plus<alternatives<
      sequence<exactly<'\\'>, any_char>,
      sequence<match_not_url_open, any_char_but<set_directive_text_stop>>,
      match_stray_special_char
    >>(src);
  }

  // Interpolations and parenthesised groups are passed over as units, so that braces and
  // semicolons inside them do not end the scan of match_until_block_delimiter.
  const char* match_skippable_token(const char* src)
  {
    return alternatives<
      match_block_comment,
      match_interpolation_then_string,
      match_identifier,
      match_variable,
      sequence<exactly<'('>, match_until_closing_paren, match_interpolation_then_string>
    >(src);
  }

  const char* match_until_block_delimiter(const char* src)
  {
    return until<match_skippable_token, char_of<set_block_delims>>(src);
  }

}
}
