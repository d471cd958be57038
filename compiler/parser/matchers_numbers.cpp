// Matchers for numbers, units, hex colours and the an+b binomial.

#include "parser/matchers.hpp"

#include "parser/matchers_common.hpp"

namespace Sass {
namespace Prelexer {

  namespace {

    // Recognises numeric text by position: a matcher takes a pointer into NUL-terminated text and
    // returns the place just after its match, or null when there is none. Plain digits and signs
    // feed match_number, which the percentage, unit, slash and look-ahead matchers build on; the
    // hex and binomial matchers stand apart. No state is shared, so a caller chains matchers by
    // passing on the returned pointer.
    constexpr char s_0x[] = "0x";
    constexpr char s_calc_open[] = "calc(";
    constexpr char set_signs[] = "-+";

    const char* sign(const char* src) { return char_of<set_signs>(src); }

  }

  const char* match_digits(const char* src)
  {
    if (!src || !is_digit_char(*src)) return nullptr;
    do ++src; while (is_digit_char(*src));
    return src;
  }

  const char* match_optional_digits(const char* src)
  {
    // Having no digits is still a match here and returns src itself; only a null src gives null.
    if (!src) return nullptr;
    while (is_digit_char(*src)) ++src;
    return src;
  }

  const char* match_number(const char* src)
  {
    if (!src) return nullptr;
    // One sign at most is stepped over before the unsigned part is read.
    const char* p = unsigned_number(*src == '+' || *src == '-' ? src + 1 : src);
    if (!p) return nullptr;
    // A failed exponent falls back to the plain number: in "1em" the "e" has no digits after it,
    // so the match ends after "1" and "em" is left as the unit.
    const char* exponent = match_exponent(p);
    return exponent ? exponent : p;
  }

  const char* match_exponent(const char* src)
  {
    if (!src || *src != 'e') return nullptr;
    const char* p = src + 1;
    return unsigned_number(*p == '+' || *p == '-' ? p + 1 : p);
  }

  const char* match_percentage(const char* src)
  {
    return sequence<match_number, exactly<'%'>>(src);
  }

  const char* match_dashes_and_letter(const char* src)
  {
    // The dashes must lead to a letter or word special character, so "-5" fails and a subtraction
    // after a unit is not swallowed.
    return sequence<
      exactly<'-'>, zero_plus<exactly<'-'>>, alternatives<letter, match_word_special_char>
    >(src);
  }

  const char* match_unit_chars(const char* src)
  {
    return zero_plus<alternatives<alnum, match_word_special_char, match_dashes_and_letter>>(src);
  }

  const char* match_unit(const char* src)
  {
    // Units may be multiplied, as in "px*em"; a "*" with no unit after it, as in "px*2", is left
    // unread.
    return sequence<
      optional<exactly<'-'>>,
      alternatives<letter, match_word_special_char>,
      match_unit_chars,
      zero_plus<sequence<
        exactly<'*'>,
        optional<exactly<'-'>>,
        alternatives<letter, match_word_special_char>,
        match_unit_chars
      >>
    >(src);
  }

  const char* match_not_calc_open(const char* src)
  {
    return negate<literal<s_calc_open>>(src);
  }

  const char* match_number_with_unit(const char* src)
  {
    // Without the calc check, "1px/calc(2)" would read "calc" as the divisor unit; with it the
    // match stops after "1px".
    return sequence<
      match_number,
      match_unit,
      optional<sequence<exactly<'/'>, match_not_calc_open, match_unit>>
    >(src);
  }

  const char* match_dimension_with_minus(const char* src)
  {
    // The trailing minus is taken only before whitespace: "1px- 2" ends after the minus, "1px-2"
    // before it.
    return sequence<
      match_number_with_unit,
      optional<sequence<exactly<'-'>, lookahead<match_whitespace_char>>>
    >(src);
  }

  const char* match_number_slash_number(const char* src)
  {
    return sequence<
      match_number, match_optional_whitespace, exactly<'/'>, match_optional_whitespace, match_number
    >(src);
  }

  const char* match_percentage_before_number(const char* src)
  {
    return sequence<match_number, exactly<'%'>, lookahead<match_number>>(src);
  }

  const char* match_sign_before_number(const char* src)
  {
    // match_number takes a sign of its own, so "+-5" passes as well as "+5".
    return lookahead<sequence<sign, match_number>>(src);
  }

  const char* match_number_before_signed_number(const char* src)
  {
    return sequence<match_number, match_sign_before_number>(src);
  }

  const char* match_spacing_or_sign(const char* src)
  {
    return alternatives<match_spacing, exactly<'-'>, exactly<'+'>>(src);
  }

  const char* match_signs_then_number(const char* src)
  {
    // The run takes all spacing, line comments and signs, and needs at least one of them: "- 5"
    // matches, a bare "5" does not.
    return sequence<one_plus<match_spacing_or_sign>, match_number>(src);
  }

  const char* match_hex_digits(const char* src) { return one_plus<hex_digit>(src); }

  const char* match_hex_digits_up_to_3(const char* src) { return between<hex_digit, 1, 3>(src); }

  const char* match_hex_escape_digits(const char* src) { return between<hex_digit, 1, 7>(src); }

  const char* match_hex_color_with_alpha(const char* src) { return hash_color_4_or_8(src); }

  const char* match_hex_color_or_0x(const char* src)
  {
    return alternatives<
      hash_color_3_or_6,
      sequence<literal<s_0x>, hex_run_after<3, 6>>
    >(src);
  }

  const char* match_hex_color_not_before_minus(const char* src)
  {
    return sequence<match_hex_color_or_0x, negate<exactly<'-'>>>(src);
  }

  const char* match_short_hex_color_not_before_minus(const char* src)
  {
    return sequence<hash_color_3_or_6, negate<exactly<'-'>>>(src);
  }

  const char* match_binomial(const char* src)
  {
    // Only the "n" is required, so "-n" matches, and offsets may repeat, as in "2n + 1-3".
    return sequence<
      optional<sign>, match_optional_digits, exactly<'n'>, zero_plus<match_binomial_offset>
    >(src);
  }

  const char* match_binomial_offset(const char* src)
  {
    // The sign is mandatory; in "2n 1" the offset fails and the binomial ends after "n".
    return sequence<match_optional_spacing, sign, match_optional_spacing, match_digits>(src);
  }

}
}
