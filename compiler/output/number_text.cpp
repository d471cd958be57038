#include "output/number_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "ast/values.hpp"

namespace Sass {

  namespace {

    std::string format_fixed(double value, int decimals)
    {
      // Sign, up to 309 integer digits, the point and the decimals.
      char buffer[max_decimals + 320];
      std::to_chars_result end =
        std::to_chars(buffer, buffer + decimals + 320, value, std::chars_format::fixed, decimals);
      return std::string(buffer, end.ptr);
    }

  }

  std::string format_general(double value, int digits)
  {
    char buffer[64];
    std::to_chars_result end =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits);
    return std::string(buffer, end.ptr);
  }

  std::string number_text(const Number& number, Output_Style style, int precision)
  {
    // Printing reduces the units of a copy: the node may still be read
    // elsewhere. Fewer than two units leave nothing to cancel, and a single
    // numerator is its own text.
    std::string units;
    double factor = 1;
    if (number.denominators.empty() && number.numerators.size() <= 1) {
      if (!number.numerators.empty()) units = number.numerators.front().text();
    }
    else if (number.numerators.size() + number.denominators.size() < 2) {
      units = number.unit_text();
    }
    else {
      Number reduced(number);
      factor = reduced.cancel_units();
      units = reduced.unit_text();
    }
    double value = number.value() * factor;
    // The commonest value, a whole number, prints as its digits whatever
    // the precision (below 1e15 every such double is an exact integer).
    if (std::fabs(value) < 1e15 && value == std::trunc(value)) {
      char digits[24];
      char* end = std::to_chars(digits, digits + sizeof digits, static_cast<long long>(value)).ptr;
      units.insert(0, digits, static_cast<size_t>(end - digits));
      return units;
    }
    int decimals = std::max(0, std::min(precision, max_decimals));

    std::string text = format_general(value, 12);
    bool exponent = text.find('e') != std::string::npos;
    if (exponent) text = format_fixed(value, std::max(12, decimals));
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
    else if (style == Output_Style::COMPRESSED && number.zero()) {
      if (result.compare(0, 2, "0.") == 0) result.erase(0, 1);
      else if (result.compare(0, 3, "-0.") == 0) result.erase(1, 1);
    }
    return result + units;
  }

}
