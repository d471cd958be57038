#include "base/utilities.hpp"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>

#include <utf8.h>

#include "base/constants.hpp"
#include "platform/platform.hpp"

namespace Sass {

  namespace {

    bool is_hex_digit(unsigned char c)
    {
      return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }

    int hex_value(unsigned char c)
    {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      return c - 'A' + 10;
    }

    // The locale-free test of the runtime's isspace in the "C" locale.
    bool is_space(unsigned char c)
    {
      return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    }

    const uint32_t replacement_character = 0xFFFD;
    const uint32_t largest_code_point = 0x10FFFF;

    // Reads the hexadecimal digits at `text[pos]`, however many, and answers
    // the code point to write: the value saturates instead of wrapping, and 0,
    // surrogates and values beyond U+10FFFF become U+FFFD.
    uint32_t read_escape(const std::string& text, size_t pos, size_t count)
    {
      uint32_t value = 0;
      for (size_t i = 0; i < count; ++i) {
        if (value <= largest_code_point) value = value * 16 + hex_value(text[pos + i]);
      }
      if (value == 0 || value > largest_code_point || (value >= 0xD800 && value <= 0xDFFF)) {
        return replacement_character;
      }
      return value;
    }

    size_t count_hex_digits(const std::string& text, size_t pos, size_t end)
    {
      size_t count = 0;
      while (pos + count < end && is_hex_digit(text[pos + count])) ++count;
      return count;
    }

  }

  namespace {
    // 0.1^(k + 1) as std::pow gives it, for the precisions in use: every
    // colour channel written is rounded, and pow dominated the cost.
    struct Round_Tolerances {
      double of[32];
      Round_Tolerances()
      {
        for (unsigned k = 0; k < 32; ++k) of[k] = std::pow(0.1, k + 1);
      }
    };
  }

  double round_fraction(double value, unsigned precision)
  {
    static const Round_Tolerances tolerances;
    double tolerance = precision < 32 ? tolerances.of[precision] : std::pow(0.1, precision + 1);
    // Below 2^52 the integer conversion truncates exactly and one more
    // stays exact, so the library's trunc, ceil and round are not needed.
    // Only zero results take the value's sign as those give it.
    if (std::fabs(value) < 4503599627370496.0) {
      double whole = static_cast<double>(static_cast<int64_t>(value));
      double fraction = value - whole;
      double step = value > 0 ? 1 : -1;
      // Up to the next whole number, or half away from zero.
      bool away = fraction - 0.5 > -tolerance ? value > 0 : std::fabs(fraction) >= 0.5;
      return away ? whole + step : std::copysign(whole, value);
    }
    // The exact fractional part, as fmod(value, 1.0) would give it; a zero's
    // sign does not matter here.
    double fraction = value - std::trunc(value) - 0.5;
    if (fraction > -tolerance) return std::ceil(value);
    return std::round(value);
  }

  namespace {

    // The powers of ten that are exact doubles.
    constexpr double exact_powers_of_ten[] = {
      1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11,
      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22,
    };
    constexpr uint64_t exact_integer_limit = uint64_t(1) << 53;

    // A plain decimal ("-12.5", ".25px") whose digits make an integer below
    // 2^53 and with at most 22 after the point is that integer over a power
    // of ten; both are exact doubles, so the one rounding of the division
    // gives what strtod gives. False for any other text (an exponent, a hex
    // prefix, spacing, too many digits), which strtod then reads.
    bool read_short_decimal(const char* p, double& value)
    {
      bool negative = *p == '-';
      if (*p == '-' || *p == '+') ++p;
      uint64_t digits = 0;
      size_t fraction = 0;
      bool any = false;
      for (; *p >= '0' && *p <= '9'; ++p, any = true) {
        digits = digits * 10 + static_cast<uint64_t>(*p - '0');
        if (digits >= exact_integer_limit) return false;
      }
      if (*p == '.') {
        for (++p; *p >= '0' && *p <= '9'; ++p, any = true) {
          digits = digits * 10 + static_cast<uint64_t>(*p - '0');
          if (digits >= exact_integer_limit || ++fraction >= std::size(exact_powers_of_ten)) return false;
        }
      }
      if (!any || *p == 'e' || *p == 'E' || *p == 'x' || *p == 'X') return false;
      value = static_cast<double>(digits) / exact_powers_of_ten[fraction];
      if (negative) value = -value;
      return true;
    }

  }

  double text_to_double(const char* text)
  {
    if (text == nullptr) return 0;
    double value;
    // Extended precision intermediates would round twice.
    if (FLT_EVAL_METHOD == 0 && read_short_decimal(text, value)) return value;
    return Platform::read_double(text);
  }

  std::string quote_text(const std::string& text, char mark)
  {
    char q = (mark == 0 || mark == '*') ? '"' : mark;
    const char* begin = text.c_str();
    const char* end = begin + std::strlen(begin);
    if (std::memchr(begin, '\'', end - begin)) q = '"';
    else if (std::memchr(begin, '"', end - begin)) q = '\'';
    if (begin == end) return std::string(2, q);

    std::string out(1, q);
    const char* it = begin;
    while (it < end) {
      const char* start = it;
      uint32_t cp = utf8::next(it, end);
      if (*start == q || *start == '\\') {
        out += '\\';
        out.append(start, it);
      }
      else if (cp == '\r' && it < end && *it == '\n') {
        // CR LF is one line break: the LF that follows writes it.
      }
      else if (cp == '\n') {
        out += "\\a";
        if (it < end && (is_hex_digit(*it) || is_space(*it))) out += ' ';
      }
      else {
        out.append(start, it);
      }
    }
    out += q;
    return out;
  }

  std::string unquote_text(const std::string& text, char* mark_out, bool keep_escapes, bool strict)
  {
    if (text.size() < 2) return text;
    char q = text.front();
    if ((q != '"' && q != '\'') || text.back() != q) return text;

    const size_t end = text.size() - 1;
    std::string out;
    bool escaped = false;
    for (size_t i = 1; i < end; ++i) {
      char c = text[i];
      if (c == '\\' && !escaped) {
        escaped = true;
        size_t digits = count_hex_digits(text, i + 1, end);
        if (keep_escapes) {
          out += c;
        }
        else if (digits > 0) {
          utf8::append(read_escape(text, i + 1, digits), std::back_inserter(out));
          i += digits;
          if (i + 1 < end && text[i + 1] == ' ') ++i;
          escaped = false;
        }
      }
      else {
        if (strict && !escaped && c == q) return text;
        out += c;
        escaped = false;
      }
    }
    if (escaped) return text;
    if (mark_out) *mark_out = q;
    return out;
  }

  std::string decode_hex_escapes(const std::string& text)
  {
    std::string out;
    const size_t end = text.size();
    for (size_t i = 0; i < end; ++i) {
      size_t digits = text[i] == '\\' ? count_hex_digits(text, i + 1, end) : 0;
      if (digits == 0) {
        out += text[i];
        continue;
      }
      utf8::append(read_escape(text, i + 1, digits), std::back_inserter(out));
      i += digits;
      if (i + 1 < end && text[i + 1] == ' ') ++i;
    }
    return out;
  }

  std::string protect_escaped_quotes(const std::string& text)
  {
    std::string out;
    bool escaped = false;
    for (char c : text) {
      if (c == '\\') {
        out += "\\\\";
        escaped = !escaped;
      }
      else if ((c == '"' || c == '\'') && escaped) {
        out += '\\';
        out += c;
        escaped = false;
      }
      else {
        out += c;
        escaped = false;
      }
    }
    return out;
  }

  std::string strip_escaped_newlines(const std::string& text, bool enabled)
  {
    // Most texts hold no backslash at all.
    if (!enabled || text.find('\\') == std::string::npos) return text;
    std::string out;
    bool escaped = false;
    for (char c : text) {
      if (c == '\\') {
        out += c;
        escaped = !escaped;
      }
      else if (c == '\n' && escaped) {
        out.pop_back();
        escaped = false;
      }
      else if (c == '\r' && escaped) {
        // Dropped with the flag kept, so backslash CR LF vanishes whole.
      }
      else {
        out += c;
        escaped = false;
      }
    }
    return out;
  }

  std::string underscores_to_dashes(std::string name)
  {
    for (char& c : name) {
      if (c == '_') c = '-';
    }
    return name;
  }

  std::string collapse_line_breaks(const std::string& text)
  {
    std::string out;
    bool after_line_feed = false;
    for (char c : text) {
      if (c == '\n') {
        out += ' ';
        after_line_feed = true;
      }
      else if (after_line_feed && is_space(c)) {
        continue;
      }
      else {
        out += c;
        after_line_feed = false;
      }
    }
    return out;
  }

  std::string escape_line_breaks(const std::string& text)
  {
    std::string out;
    for (char c : text) {
      switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += c; break;
      }
    }
    return out;
  }

  std::string join_comment_lines(const std::string& text)
  {
    std::string out;
    bool in_break = false;
    char previous = 0;
    size_t indentation = 0;
    for (char c : text) {
      if (!in_break) {
        if (c == '\n' || c == '\r') in_break = true;
        else out += c;
      }
      else if (c == '\n' || c == '\r') {
        indentation = 0;
      }
      else if (c == ' ' || c == '\t') {
        ++indentation;
      }
      else if (c != '*') {
        in_break = false;
        out += ' ';
        if (previous == '*' && c == '/') out += "*/";
        else out += c;
      }
      previous = c;
    }
    return indentation == 0 ? text : out;
  }

  std::string trim_trailing_whitespace(const std::string& text)
  {
    size_t last = text.find_last_not_of(whitespace_chars);
    if (last == std::string::npos) return "";
    return text.substr(0, last + 1);
  }

  bool channel_has_short_hex(double value)
  {
    for (int k = 0; k < 16; ++k) {
      if (value == k * 17) return true;
    }
    return false;
  }

  bool color_has_short_hex(double red, double green, double blue)
  {
    return channel_has_short_hex(red) && channel_has_short_hex(green) && channel_has_short_hex(blue);
  }

  size_t utf8_byte_offset(const std::string& text, size_t n)
  {
    const char* begin = text.data();
    const char* end = begin + text.size();
    const char* it = begin;
    for (size_t i = 0; i < n; ++i) utf8::next(it, end);
    return static_cast<size_t>(it - begin);
  }

  std::string utf16_to_utf8(const std::u16string& text)
  {
    std::string out;
    utf8::utf16to8(text.begin(), text.end(), std::back_inserter(out));
    return out;
  }

  std::u16string utf8_to_utf16(const std::string& text)
  {
    std::u16string out;
    out.reserve(2 * static_cast<size_t>(utf8::distance(text.begin(), text.end())));
    utf8::utf8to16(text.begin(), text.end(), std::back_inserter(out));
    return out;
  }

}
