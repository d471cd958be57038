#include "output/number_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "ast/values.hpp"

namespace Sass {

  namespace {

    constexpr double powers_of_ten[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12};
    // The general text has twelve significant digits.
    constexpr int significant_digits = 12;

    // `value` with at most `digits` significant digits, as std::to_chars
    // writes it in general form.
    std::string format_general(double value, int digits)
    {
      char buffer[64];
      std::to_chars_result end =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits);
      return std::string(buffer, end.ptr);
    }

    std::string format_fixed(double value, int decimals)
    {
      // Sign, up to 309 integer digits, the point and the decimals.
      char buffer[max_decimals + 320];
      std::to_chars_result end =
        std::to_chars(buffer, buffer + decimals + 320, value, std::chars_format::fixed, decimals);
      return std::string(buffer, end.ptr);
    }

    // A value that is a decimal of at most `decimals` places and twelve
    // significant digits to within the rounding of one multiplication: the
    // general text rounds it to twelve digits, which gives that decimal back
    // exactly, and keeps all its places. Writes it at `out` and returns the
    // end, or null when the value is no such decimal.
    char* write_short_decimal(char* out, double value, int decimals, bool drop_leading_zero)
    {
      double magnitude = std::fabs(value);
      // Inside these bounds the general text has no exponent.
      if (!(magnitude >= 1e-3 && magnitude < 1e11)) return nullptr;
      int limit = std::min(decimals, significant_digits);
      for (int places = 1; places <= limit; ++places) {
        double scaled = magnitude * powers_of_ten[places];
        if (scaled >= powers_of_ten[significant_digits]) return nullptr;
        if (scaled != std::trunc(scaled)) continue;
        uint64_t digits = static_cast<uint64_t>(scaled);
        while (places > 0 && digits % 10 == 0) {
          digits /= 10;
          --places;
        }
        char text[16];
        char* text_end = std::to_chars(text, text + sizeof text, digits).ptr;
        size_t length = static_cast<size_t>(text_end - text);
        size_t fraction = static_cast<size_t>(places);
        char* p = out;
        if (value < 0) *p++ = '-';
        if (length > fraction) {
          size_t whole = length - fraction;
          std::memcpy(p, text, whole);
          p += whole;
          if (fraction > 0) *p++ = '.';
          std::memcpy(p, text + whole, fraction);
          return p + fraction;
        }
        if (!drop_leading_zero) *p++ = '0';
        *p++ = '.';
        std::memset(p, '0', fraction - length);
        p += fraction - length;
        std::memcpy(p, text, length);
        return p + length;
      }
      return nullptr;
    }

    // The digits of a decimal, the point after `point` of them.
    struct Decimal {
      char digits[48];
      size_t size;
      size_t point;
    };

    // Rounds `decimal` to `places` decimals, a half up; false on an exact
    // half: the shortest digits of a double do not tell on which side of it
    // the double lies.
    bool round_decimal(Decimal& decimal, size_t places)
    {
      size_t keep = decimal.point + places;
      if (decimal.size <= keep) return true;
      char next = decimal.digits[keep];
      if (next == '5' && decimal.size == keep + 1) return false;
      bool up = next >= '5';
      decimal.size = keep;
      if (!up) return true;
      size_t i = keep;
      while (i > 0 && decimal.digits[i - 1] == '9') decimal.digits[--i] = '0';
      if (i > 0) {
        ++decimal.digits[i - 1];
        return true;
      }
      std::memmove(decimal.digits + 1, decimal.digits, decimal.size);
      decimal.digits[0] = '1';
      ++decimal.size;
      ++decimal.point;
      return true;
    }

    void trim_fraction_zeros(Decimal& decimal)
    {
      while (decimal.size > decimal.point && decimal.digits[decimal.size - 1] == '0') --decimal.size;
    }

    // The general text's answer read off the shortest digits that give the
    // value back: rounding those at a place rounds the value itself there,
    // unless they end in a lone 5 just past it. Writes it at `out` and
    // returns the end, or null for such a half or a value out of bounds.
    char* write_rounded_decimal(char* out, double value, int decimals, bool drop_leading_zero)
    {
      double magnitude = std::fabs(value);
      if (!(magnitude >= 1e-3 && magnitude < 1e11)) return nullptr;
      char text[40];
      char* text_end = std::to_chars(text, text + sizeof text, magnitude, std::chars_format::fixed).ptr;
      const char* dot = std::find(text, text_end, '.');
      if (dot == text_end) return nullptr;
      Decimal shortest;
      shortest.point = static_cast<size_t>(dot - text);
      std::memcpy(shortest.digits, text, shortest.point);
      std::memcpy(shortest.digits + shortest.point, dot + 1, static_cast<size_t>(text_end - dot - 1));
      shortest.size = static_cast<size_t>(text_end - text) - 1;

      size_t first = 0;
      while (shortest.digits[first] == '0') ++first;
      Decimal general = shortest;
      if (!round_decimal(general, first + significant_digits - general.point)) return nullptr;
      trim_fraction_zeros(general);
      size_t places = general.size - general.point;
      Decimal result = general;
      bool point_zero = false;
      if (places == 0 || places > static_cast<size_t>(decimals)) {
        // Without decimals it is the value rounded to a whole number; with
        // more than allowed, rounded to the allowed ones.
        result = shortest;
        if (!round_decimal(result, places == 0 ? 0 : static_cast<size_t>(decimals))) return nullptr;
        trim_fraction_zeros(result);
        point_zero = places != 0 && decimals > 0;
      }

      bool zero = std::all_of(result.digits, result.digits + result.size, [](char c) { return c == '0'; });
      char* p = out;
      if (zero) {
        *p++ = '0';
        return p;
      }
      if (value < 0) *p++ = '-';
      bool leading_zero = result.point == 1 && result.digits[0] == '0';
      if (!(leading_zero && drop_leading_zero && result.size > result.point)) {
        std::memcpy(p, result.digits, result.point);
        p += result.point;
      }
      if (result.size > result.point) {
        *p++ = '.';
        std::memcpy(p, result.digits + result.point, result.size - result.point);
        p += result.size - result.point;
      }
      else if (point_zero) {
        *p++ = '.';
        *p++ = '0';
      }
      return p;
    }

    // Any value: its twelve-digit general text when that keeps no more than
    // `decimals` places, else its fixed text at `decimals` places, without
    // trailing zeros.
    std::string general_value_text(double value, int decimals, bool drop_leading_zero)
    {
      std::string text = format_general(value, significant_digits);
      bool exponent = text.find('e') != std::string::npos;
      if (exponent) text = format_fixed(value, std::max(significant_digits, decimals));
      size_t dot = text.find_first_of(".,");
      size_t last = text.find_last_not_of('0');
      std::string result;
      if (dot == std::string::npos || last == dot) {
        result = format_fixed(value, 0);
      }
      else if (!exponent && last - dot <= static_cast<size_t>(decimals)) {
        // All the decimals of the short form stay, and rounding there gives
        // back the same digits: it is the fixed form, with no zeros to cut.
        result = std::move(text);
      }
      else {
        result = format_fixed(value, static_cast<int>(std::min<size_t>(decimals, last - dot)));
        // Zeros are cut only behind a point: at precision 0 the text is an
        // integer whose zeros are digits.
        if (result.find('.') != std::string::npos) {
          result.erase(result.find_last_not_of('0') + 1);
          if (result.back() == '.') result += '0';
        }
      }

      if (result.empty() || result == "0.0" || result == "-0" || result == "-0.0") {
        result = "0";
      }
      else if (drop_leading_zero) {
        if (result.compare(0, 2, "0.") == 0) result.erase(0, 1);
        else if (result.compare(0, 3, "-0.") == 0) result.erase(1, 1);
      }
      return result;
    }

  }

  Number_Text::Number_Text(const Number& number, Output_Style style, int precision) : size_(0)
  {
    // Printing reduces the units of a copy: the node may still be read
    // elsewhere. Fewer than two units leave nothing to cancel, and a single
    // numerator is its own text.
    static const std::string no_units;
    const std::string* units = &no_units;
    std::string reduced_units;
    double factor = 1;
    if (number.denominators.empty() && number.numerators.size() <= 1) {
      if (!number.numerators.empty()) units = &number.numerators.front().text();
    }
    else if (number.numerators.size() + number.denominators.size() < 2) {
      reduced_units = number.unit_text();
      units = &reduced_units;
    }
    else {
      Number reduced(number);
      factor = reduced.cancel_units();
      reduced_units = reduced.unit_text();
      units = &reduced_units;
    }
    double value = number.value() * factor;
    bool drop_leading_zero = style == Output_Style::COMPRESSED && number.zero();
    int decimals = std::max(0, std::min(precision, max_decimals));
    // The commonest value, a whole number, prints as its digits whatever
    // the precision (below 1e15 every such double is an exact integer).
    char* end = nullptr;
    if (std::fabs(value) < 1e15 && value == std::trunc(value)) {
      end = std::to_chars(local_, local_ + sizeof local_, static_cast<long long>(value)).ptr;
    }
    else {
      end = write_short_decimal(local_, value, decimals, drop_leading_zero);
      if (!end) end = write_rounded_decimal(local_, value, decimals, drop_leading_zero);
    }
    if (end) {
      size_ = static_cast<size_t>(end - local_);
      if (units->size() <= sizeof local_ - size_) {
        std::memcpy(local_ + size_, units->data(), units->size());
        size_ += units->size();
      }
      else {
        long_.assign(local_, size_);
        long_ += *units;
      }
      return;
    }
    long_ = general_value_text(value, decimals, drop_leading_zero);
    long_ += *units;
  }

}
