// Matchers for values and expressions, and for static values that are
// copied without evaluation.

#include "parser/matchers.hpp"

#include "parser/matchers_common.hpp"

namespace Sass {
namespace Prelexer {

  namespace {

    constexpr char set_declaration_end[] = ";}";
    constexpr char set_slash_comma[] = "/,";
    constexpr char set_value_end[] = "})]{:";

  }

  // took_number carries state from call to call: a number sets it, a quoted string, identifier,
  // percentage or colour clears it, and a null result leaves it as it was.
  const char* match_value_piece(const char* src, bool& took_number)
  {
    if (!src) return nullptr;
    // Percentages are tried before the number forms below, because match_number would take the 50
    // of 50% and leave the "%" behind.
    if (const char* p = alternatives<match_quoted_string, match_identifier, match_percentage, hash_color_3_or_6>(src)) {
      took_number = false;
      return p;
    }
    // A number never directly follows a number, and "+" ends the run.
    if (took_number || *src == '+') return nullptr;
    const char* p = alternatives<match_number_with_unit, match_number>(src);
    if (p) took_number = true;
    return p;
  }

  // Zero pieces still count as a match: any non-null src gives a non-null result, so a value may
  // open directly with "#{".
  const char* match_value_pieces(const char* src)
  {
    if (!src) return nullptr;
    bool took_number = false;
    while (const char* p = match_value_piece(src, took_number)) src = p;
    return src;
  }

  // The pieces behind the interpolation belong to the same part, so a#{$b}c#{$d} splits into
  // a#{$b}c and #{$d}.
  const char* match_interpolated_value_part(const char* src)
  {
    return sequence<
      match_value_pieces, literal<s_interpolation_open>, interpolation_tail, match_value_pieces
    >(src);
  }

  const char* match_interpolated_value(const char* src)
  {
    return one_plus<match_interpolated_value_part>(src);
  }

  // The caller passes in pieces what match_value_pieces returned for src, which must not be null.
  // Two character tests then rule out most values without scanning the pieces again.
  const char* match_interpolated_value_after(const char* src, const char* pieces)
  {
    // The first part needs its "#{" right after the pieces.
    if (!src || pieces[0] != '#' || pieces[1] != '{') return nullptr;
    return match_interpolated_value(src);
  }

  const char* match_value_end(const char* src)
  {
    return alternatives<
      char_of<set_value_end>,
      match_end_of_input,
      literal<s_ellipsis>,
      sequence<exactly<'!'>, match_optional_spacing, alternatives<match_default_word, match_global_word>>
    >(src);
  }

  const char* match_comma_list_end(const char* src)
  {
    return alternatives<exactly<';'>, match_value_end>(src);
  }

  // Differs from match_comma_list_end just by the comma, which ends one space list but not the
  // comma list around it.
  const char* match_space_list_end(const char* src)
  {
    return alternatives<exactly<','>, exactly<';'>, match_value_end>(src);
  }

  // The name must follow "$" directly, while spacing and comments may stand before the colon.
  const char* match_variable_colon(const char* src)
  {
    return sequence<exactly<'$'>, match_identifier, match_optional_spacing_or_comments, exactly<':'>>(src);
  }

  const char* match_token_then_word(const char* src)
  {
    return sequence<alternatives<match_identifier, match_static_component>, match_word_run>(src);
  }

  const char* match_static_component(const char* src)
  {
    return alternatives<
      match_static_quoted_string,
      match_percentage,
      hash_color_3_or_6,
      hash_color_4_or_8,
      exactly<'|'>,
      match_number_with_unit,
      match_number,
      sequence<exactly<'!'>, match_important_word>
    >(src);
  }

  const char* match_static_value_head(const char* src)
  {
    return sequence<alternatives<match_identifier, match_static_component>, zero_plus<match_identifier>>(src);
  }

  const char* match_static_value_continuation(const char* src)
  {
    // Both separators start with spacing, "/" or ",".
    if (!src || !(is_whitespace_char(*src) || *src == '/' || *src == ',')) return nullptr;
    // The "/" or "," separator comes before plain whitespace: in "a / b" the whitespace form would
    // take the first space and then find "/" where a component must start.
    return sequence<
      alternatives<
        sequence<match_optional_whitespace, char_of<set_slash_comma>, match_optional_whitespace>,
        match_whitespace
      >,
      alternatives<match_identifier, match_static_component>
    >(src);
  }

  // The closing ";" or "}" is part of the match, and a value without one gives null. For "1px
  // solid red;" the head takes 1px, two continuations take " solid" and " red", and the last step
  // takes the ";".
  const char* match_static_value(const char* src)
  {
    return sequence<
      match_static_value_head,
      zero_plus<match_static_value_continuation>,
      match_optional_whitespace_runs,
      char_of<set_declaration_end>
    >(src);
  }

}
}
