#include "output/color_text.hpp"

#include <algorithm>
#include <cmath>

#include "ast/colors.hpp"
#include "ast/values.hpp"
#include "base/utilities.hpp"
#include "output/number_text.hpp"

namespace Sass {

  namespace {

    double clamp(double value, double low, double high)
    {
      return std::max(low, std::min(value, high));
    }

    unsigned rounding_precision(int precision)
    {
      return static_cast<unsigned>(std::max(0, std::min(precision, max_decimals)));
    }

  }

  std::string color_text(const Color& color, Output_Style style, int precision, bool in_selector)
  {
    std::string display = color.disp();
    if (in_selector && !display.empty()) return display;

    unsigned digits = rounding_precision(precision);
    // A whole channel, the commonest, is its own rounding.
    auto channel = [digits](double value) {
      double clamped = clamp(value, 0, 255);
      return clamped == std::trunc(clamped) ? clamped : round_number(clamped, digits);
    };
    double r = channel(color.r()), g = channel(color.g()), b = channel(color.b());
    double a = clamp(color.a(), 0, 1);

    std::string name;
    const Color* named = display.empty() ? nullptr : find_color_by_name(display);
    if (named) {
      r = channel(named->r());
      g = channel(named->g());
      b = channel(named->b());
      a = clamp(named->a(), 0, 1);
      name = display;
    }
    else {
      const char* registered = find_name_by_color(static_cast<uint32_t>(r * 65536 + g * 256 + b));
      name = registered ? registered : display;
    }

    bool compressed = style == Output_Style::COMPRESSED;
    static const char hex_digits[] = "0123456789abcdef";
    std::string hex = "#";
    bool short_hex = compressed && color_has_short_hex(r, g, b) && a == 1;
    for (double value : {r, g, b}) {
      int byte = static_cast<int>(value);
      if (!short_hex) hex += hex_digits[byte >> 4];
      hex += hex_digits[byte & 15];
    }
    if (compressed && !color.is_delayed()) display.clear();

    if (style == Output_Style::INSPECT && a == 1) return hex;
    if (!display.empty()) return display;
    if (a == 1) {
      if (name.empty()) return hex;
      return compressed && hex.size() < name.size() ? hex : name;
    }
    std::string comma = compressed ? "," : ", ";
    auto integer = [](double value) { return std::to_string(static_cast<long long>(value)); };
    return "rgba(" + integer(r) + comma + integer(g) + comma + integer(b) + comma + format_general(a, 6) + ")";
  }

}
