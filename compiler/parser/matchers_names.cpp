// Matchers for identifiers, variables, property and function names, with
// and without interpolation.

#include "parser/matchers.hpp"

#include "parser/matchers_common.hpp"

namespace Sass {
namespace Prelexer {

  namespace {

    constexpr char s_at_warn[] = "@warn";
    constexpr char s_at_error[] = "@error";
    constexpr char s_at_debug[] = "@debug";

    bool is_lower_char(char c) { return c >= 'a' && c <= 'z'; }
    bool is_whitespace_test(char c) { return is_whitespace_char(c); }
    bool is_printable_test(char c) { return is_printable_char(c); }

    const char* lower_letter(const char* src) { return char_class<is_lower_char>(src); }

    const char* hex_escape(const char* src)
    {
      return sequence<
        exactly<'\\'>,
        between<hex_digit, 1, 7>,
        zero_plus<char_class<is_whitespace_test>>
      >(src);
    }

    const char* printable_escape(const char* src)
    {
      return sequence<
        exactly<'\\'>,
        alternatives<char_class<is_printable_test>, nonascii>
      >(src);
    }

  }

  const char* match_identifier_escape_char(const char* src)
  {
    return alternatives<
      exactly<'-'>, exactly<'_'>, nonascii, hex_escape, printable_escape, short_escape
    >(src);
  }

  namespace {

    // One unit of an identifier at `p` (a "u+" range, a letter, a digit when
    // allowed, a non-ASCII byte, "-", "_" or an escape), or null. Written out
    // for speed; the alternatives are tried in the order of the definitions
    // of match_identifier_start and match_identifier_char.
    template <bool digits>
    const char* identifier_unit(const char* p)
    {
      char c = *p;
      if ((c == 'u' || c == 'U') && p[1] == '+') {
        if (const char* range = match_unicode_range_digits(p + 2)) return range;
        return p + 1;
      }
      if (is_letter_char(c) || (digits && is_digit_char(c)) || is_nonascii_char(c) || c == '-' || c == '_') {
        return p + 1;
      }
      if (c == '\\') return match_identifier_escape_char(p);
      return nullptr;
    }

  }

  const char* match_identifier_start(const char* src)
  {
    return src ? identifier_unit<false>(src) : nullptr;
  }

  const char* match_identifier_char(const char* src)
  {
    return src ? identifier_unit<true>(src) : nullptr;
  }

  namespace {

    // The bytes that are a whole identifier unit by themselves wherever they
    // stand: letters but "u" and "U" (which may open a range), digits,
    // non-ASCII bytes, "-" and "_".
    constexpr Byte_Set plain_units = byte_set_where([](char byte) {
      return (is_alnum_char(byte) || is_nonascii_char(byte) || byte == '-' || byte == '_') && byte != 'u' &&
             byte != 'U';
    });

  }

  // Leading dashes, a start unit, then any units (a start unit is also a
  // character unit of the same length, so one run covers both repetitions).
  // Most units are single plain bytes, taken by the table without the tests
  // for ranges and escapes.
  const char* match_identifier(const char* src)
  {
    if (!src) return nullptr;
    while (*src == '-') ++src;
    const char* p = src;
    char first = *p;
    if (plain_units.member[static_cast<unsigned char>(first)] && !is_digit_char(first)) {
      ++p;
    } else if (first != 'u' && first != 'U' && first != '\\') {
      // Any other byte but those three is a plain one or starts no unit.
      return nullptr;
    } else if (!(p = identifier_unit<false>(p))) {
      return nullptr;
    }
    for (;;) {
      while (plain_units.member[static_cast<unsigned char>(*p)]) ++p;
      // Past the plain bytes only a "u", a "U" or an escape goes on.
      char c = *p;
      if (c != 'u' && c != 'U' && c != '\\') return p;
      const char* next = identifier_unit<true>(p);
      if (!next) return p;
      p = next;
    }
  }

  const char* match_unicode_range_digits(const char* src)
  {
    if (!src) return nullptr;
    const char* p = src;
    size_t taken = 0;
    while (taken < 6 && is_hex_digit_char(*p)) ++p, ++taken;
    while (taken < 6 && *p == '?') ++p, ++taken;
    return taken > 0 ? p : nullptr;
  }

  const char* match_dashed_identifier(const char* src)
  {
    return sequence<zero_plus<exactly<'-'>>, match_identifier>(src);
  }

  const char* match_identifier_or_interpolation(const char* src)
  {
    return alternatives<match_identifier, match_interpolation>(src);
  }

  namespace {

    // Every identifier tried inside a run of dashes scans to the run's end and
    // fails alike when none follows it, so the loops over names step past the
    // whole run at once instead of rescanning it from each of its dashes.
    const char* past_dashes(const char* p)
    {
      while (*p == '-') ++p;
      return p;
    }

  }

  const char* match_identifier_or_dash_run(const char* src)
  {
    if (!src) return nullptr;
    for (;;) {
      if (const char* p = match_identifier(src)) src = p;
      else if (*src == '-') src = past_dashes(src);
      else return src;
    }
  }

  const char* match_alnum(const char* src) { return one_plus<alnum>(src); }

  const char* match_letters(const char* src) { return one_plus<letter>(src); }

  const char* match_letters_and_signs(const char* src)
  {
    return one_plus<alternatives<letter, exactly<'+'>, exactly<'-'>>>(src);
  }

  const char* match_lowercase_and_dots(const char* src)
  {
    return zero_plus<alternatives<lower_letter, exactly<'.'>>>(src);
  }

  const char* match_word_special_char(const char* src)
  {
    return alternatives<nonascii, short_escape, exactly<'_'>>(src);
  }

  const char* match_word_letters(const char* src)
  {
    return one_plus<alternatives<letter, match_word_special_char>>(src);
  }

  const char* match_word_chars(const char* src)
  {
    return zero_plus<alternatives<alnum, match_word_special_char>>(src);
  }

  const char* match_word_run(const char* src)
  {
    return one_plus<sequence<match_word_letters, match_word_chars>>(src);
  }

  const char* match_vendor_words(const char* src)
  {
    return one_plus<sequence<match_word_letters, match_word_chars, one_plus<exactly<'-'>>>>(src);
  }

  const char* match_optional_vendor_prefix(const char* src)
  {
    return optional<sequence<one_plus<exactly<'-'>>, match_vendor_words>>(src);
  }

  const char* match_at_identifier(const char* src)
  {
    return sequence<exactly<'@'>, match_identifier>(src);
  }

  const char* match_variable(const char* src)
  {
    return sequence<exactly<'$'>, match_identifier>(src);
  }

  // Identifiers (each may follow a "$") and dashes, as a loop.
  const char* match_name_piece(const char* src)
  {
    if (!src) return nullptr;
    const char* p = match_identifier(*src == '$' ? src + 1 : src);
    return !p && *src == '-' ? past_dashes(src) : p;
  }

  const char* match_name_pieces(const char* src)
  {
    if (!src) return nullptr;
    while (const char* p = match_name_piece(src)) src = p;
    return src;
  }

  const char* match_name_piece_after_interpolation(const char* src)
  {
    return alternatives<
      match_digits,
      sequence<optional<exactly<'$'>>, match_identifier>,
      match_quoted_string,
      exactly<'-'>
    >(src);
  }

  const char* match_name_tail_after_interpolation(const char* src)
  {
    if (!src) return nullptr;
    for (;;) {
      const char* p = match_name_piece_after_interpolation(src);
      if (!p) return src;
      // A single dash taken means no identifier starts in the run.
      src = *src == '-' && p == src + 1 ? past_dashes(src) : p;
    }
  }

  const char* match_interpolated_name_part(const char* src)
  {
    return sequence<
      match_name_pieces,
      literal<s_interpolation_open>,
      interpolation_tail,
      match_name_tail_after_interpolation
    >(src);
  }

  const char* match_interpolated_identifier(const char* src)
  {
    return src ? match_interpolated_identifier_after(src, match_name_pieces(src)) : nullptr;
  }

  const char* match_interpolated_identifier_after(const char* src, const char* pieces)
  {
    if (!src) return nullptr;
    // The first part's "#{" comes right after its name pieces; most texts
    // fail there, before the costlier whole match. (A scan over every byte a
    // name can hold instead crossed whole runs of signs at each sign of them.)
    if (pieces[0] != '#' || pieces[1] != '{') return nullptr;
    return one_plus<match_interpolated_name_part>(src);
  }

  const char* match_interpolated_word(const char* src)
  {
    return interpolated_identifier_not_percent(src);
  }

  const char* match_interpolated_word_after(const char* src, const char* pieces)
  {
    return negate<exactly<'%'>>(match_interpolated_identifier_after(src, pieces));
  }

  const char* match_simple_or_interpolated_name(const char* src)
  {
    return alternatives<interpolated_identifier_not_percent, match_identifier>(src);
  }

  const char* match_interpolation_with_continuation(const char* src)
  {
    return sequence<
      literal<s_interpolation_open>,
      interpolation_tail,
      alternatives<match_digits, match_identifier, exactly<'+'>, exactly<'-'>>
    >(src);
  }

  const char* match_identifier_with_interpolation(const char* src)
  {
    return sequence<
      match_identifier_or_dash_run,
      one_plus<match_interpolation_with_continuation>,
      zero_plus<sequence<match_identifier_or_dash_run, one_plus<match_interpolation_with_continuation>>>
    >(src);
  }

  // A name may end in its interpolation right before the "(": without that,
  // `translate#{$axis}(1px)` lost its parentheses.
  const char* match_interpolated_call_name(const char* src)
  {
    return sequence<
      alternatives<
        match_identifier_with_interpolation,
        sequence<match_identifier_or_dash_run, one_plus<sequence<literal<s_interpolation_open>, interpolation_tail>>>
      >,
      negate<exactly<'%'>>,
      lookahead<exactly<'('>>
    >(src);
  }

  const char* match_function_open(const char* src)
  {
    return sequence<match_identifier, optional<match_block_comment>, exactly<'('>>(src);
  }

  const char* match_signature_name(const char* src)
  {
    return alternatives<
      match_identifier, exactly<'*'>, literal<s_at_warn>, literal<s_at_error>, literal<s_at_debug>
    >(src);
  }

  const char* match_property_name(const char* src)
  {
    return sequence<optional<exactly<'*'>>, match_identifier, zero_plus<match_block_comment>>(src);
  }

  const char* match_interpolated_property_name(const char* src)
  {
    return sequence<optional<exactly<'*'>>, interpolated_identifier_not_percent>(src);
  }

  const char* match_dotted_name_tail(const char* src)
  {
    return zero_plus<sequence<
      exactly<'.'>,
      alternatives<interpolated_identifier_not_percent, match_identifier>
    >>(src);
  }

}
}
