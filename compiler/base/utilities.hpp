#ifndef VELMORA_BASE_UTILITIES_HPP
#define VELMORA_BASE_UTILITIES_HPP

#include <cstddef>
#include <functional>
#include <string>

namespace Sass {

  // A node and a text it evaluated to: the key of a cache of what the text
  // parses to, as the same node gives the same text again.
  template <class Node>
  struct Node_Text {
    const Node* node;
    std::string text;
    bool operator==(const Node_Text& other) const { return node == other.node && text == other.text; }
  };
  template <class Node>
  struct Node_Text_Hash {
    size_t operator()(const Node_Text<Node>& key) const
    {
      return std::hash<std::string>()(key.text) ^ std::hash<const void*>()(key.node);
    }
  };

  // The rounding of round_number, out of line for values with a fraction.
  double round_fraction(double value, unsigned precision);

  // Rounds up once the fraction passes 0.5 - 0.1^(precision + 1) (positive
  // values only), otherwise half away from zero. Inline for the whole
  // numbers that most colour channels come to; below 2^52 the integer
  // conversion tells them exactly.
  inline double round_number(double value, unsigned precision)
  {
    if (value < 4503599627370496.0 && value > -4503599627370496.0 &&
        value == static_cast<double>(static_cast<long long>(value))) {
      return value;
    }
    return round_fraction(value, precision);
  }

  // Reads a number from the start of the text with "." as decimal point,
  // whatever the process locale; 0 when the text holds no number.
  double text_to_double(const char* text);

  // Quotes with `mark` (0 or '*': no preference); a text holding a single
  // quote always takes double quotes, one holding only double quotes single ones.
  std::string quote_text(const std::string& text, char mark = 0);

  // Removes matching outer quotes and decodes escapes; answers the text
  // unchanged when it is not a quoted string (or, when strict, not a valid one).
  // The mark found is stored in `mark_out` only on success.
  std::string unquote_text(const std::string& text, char* mark_out = nullptr,
                           bool keep_escapes = false, bool strict = true);

  // Backslash plus hexadecimal digits becomes the UTF-8 character; one space
  // after the digits is consumed.
  std::string decode_hex_escapes(const std::string& text);

  std::string protect_escaped_quotes(const std::string& text);
  std::string strip_escaped_newlines(const std::string& text, bool enabled = true);
  std::string collapse_line_breaks(const std::string& text);
  // Names of variables, mixins, functions and parameters are stored with "-" for "_".
  std::string underscores_to_dashes(std::string name);
  std::string escape_line_breaks(const std::string& text);
  std::string join_comment_lines(const std::string& text);
  std::string trim_trailing_whitespace(const std::string& text);

  bool channel_has_short_hex(double value);
  bool color_has_short_hex(double red, double green, double blue);

  // Bytes stepped over by n UTF-8 characters; throws utf8::not_enough_room
  // past the end and utf8::invalid_utf8 on malformed text.
  size_t utf8_byte_offset(const std::string& text, size_t n);

  std::string utf16_to_utf8(const std::u16string& text);
  std::u16string utf8_to_utf16(const std::string& text);

  // Restores a flag when the scope ends, also by an exception.
  class Saved_Flag {
  public:
    explicit Saved_Flag(bool& flag) : flag(flag), saved(flag) {}
    Saved_Flag(bool& flag, bool value) : flag(flag), saved(flag) { flag = value; }
    ~Saved_Flag() { flag = saved; }
    Saved_Flag(const Saved_Flag&) = delete;
    Saved_Flag& operator=(const Saved_Flag&) = delete;

  private:
    bool& flag;
    bool saved;
  };

}

#endif
