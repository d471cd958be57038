#ifndef VELMORA_PARSER_MATCHERS_COMMON_HPP
#define VELMORA_PARSER_MATCHERS_COMMON_HPP

// The texts, byte classes, escapes and scans that several matcher files
// compose; included by those files only. The unnamed namespace keeps them
// local to each file, so every use can still be inlined.

#include "parser/matchers.hpp"

namespace Sass {
namespace Prelexer {

  namespace {

    constexpr char s_interpolation_open[] = "#{";
    constexpr char s_ellipsis[] = "...";
    constexpr char set_block_delims[] = "{};";

    inline bool is_letter_test(char c) { return is_letter_char(c); }
    inline bool is_hex_test(char c) { return is_hex_digit_char(c); }
    inline bool is_alnum_test(char c) { return is_alnum_char(c); }
    inline bool is_nonascii_test(char c) { return is_nonascii_char(c); }

    inline const char* letter(const char* src) { return char_class<is_letter_test>(src); }
    inline const char* hex_digit(const char* src) { return char_class<is_hex_test>(src); }
    inline const char* alnum(const char* src) { return char_class<is_alnum_test>(src); }
    inline const char* nonascii(const char* src) { return char_class<is_nonascii_test>(src); }

    // The unsigned number without exponent that several matchers test for:
    // digits, a "." and digits, or digits alone.
    inline const char* unsigned_number(const char* src)
    {
      if (!src) return nullptr;
      const char* p = src;
      while (is_digit_char(*p)) ++p;
      if (*p == '.' && is_digit_char(p[1])) {
        p += 2;
        while (is_digit_char(*p)) ++p;
        return p;
      }
      return p == src ? nullptr : p;
    }

    inline const char* short_escape(const char* src)
    {
      return sequence<
        exactly<'\\'>,
        alternatives<between<hex_digit, 1, 3>, any_char>,
        optional<exactly<' '>>
      >(src);
    }

    // "#" then a run of hex digits whose whole length is `a` or `b`.
    template <size_t a, size_t b>
    const char* hex_run_after(const char* src)
    {
      if (!src) return nullptr;
      const char* p = src;
      while (is_hex_digit_char(*p)) ++p;
      size_t len = static_cast<size_t>(p - src);
      return len == a || len == b ? p : nullptr;
    }

    inline const char* hash_color_3_or_6(const char* src)
    {
      return sequence<exactly<'#'>, hex_run_after<3, 6>>(src);
    }

    inline const char* hash_color_4_or_8(const char* src)
    {
      return sequence<exactly<'#'>, hex_run_after<4, 8>>(src);
    }

    inline const char* one_or_two_colons(const char* src)
    {
      return sequence<exactly<':'>, optional<exactly<':'>>>(src);
    }

    inline const char* interpolation_tail(const char* src)
    {
      return match_interpolation_tail(src, nullptr);
    }

    inline const char* interpolated_identifier_not_percent(const char* src)
    {
      return sequence<match_interpolated_identifier, negate<exactly<'%'>>>(src);
    }

  }

}
}

#endif
