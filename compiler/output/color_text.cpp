#include "output/color_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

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

  Color_Text::Color_Text(const Color& color, Output_Style style, int precision, bool in_selector)
  {
    const std::string& display = color.disp();
    bool compressed = style == Output_Style::COMPRESSED;
    // Compressed, a colour keeps its own text only while it is delayed.
    bool own_text = !display.empty() && !(compressed && !color.is_delayed());
    // Only the inspect style may print the channels of a colour with a text
    // of its own: elsewhere that text is all, and no name is looked up.
    if ((in_selector && !display.empty()) || (own_text && style != Output_Style::INSPECT)) {
      text_ = display;
      return;
    }

    unsigned digits = rounding_precision(precision);
    // A whole channel, the commonest, is its own rounding.
    auto channel = [digits](double value) {
      double clamped = clamp(value, 0, 255);
      return clamped == std::trunc(clamped) ? clamped : round_number(clamped, digits);
    };
    double r = channel(color.r()), g = channel(color.g()), b = channel(color.b());
    double a = clamp(color.a(), 0, 1);

    std::string_view name;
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
      name = registered ? std::string_view(registered) : std::string_view(display);
    }

    bool short_hex = compressed && color_has_short_hex(r, g, b) && a == 1;

    if (style == Output_Style::INSPECT && a == 1) text_ = write_hex(r, g, b, short_hex);
    else if (own_text) text_ = display;
    else if (a != 1) text_ = write_rgba(r, g, b, a, compressed);
    else if (name.empty() || (compressed && (short_hex ? 4u : 7u) < name.size())) text_ = write_hex(r, g, b, short_hex);
    else text_ = name;
  }

  std::string_view Color_Text::write_hex(double r, double g, double b, bool short_hex)
  {
    static const char hex_digits[] = "0123456789abcdef";
    char* out = local_;
    *out++ = '#';
    for (double value : {r, g, b}) {
      int byte = static_cast<int>(value);
      if (!short_hex) *out++ = hex_digits[byte >> 4];
      *out++ = hex_digits[byte & 15];
    }
    return std::string_view(local_, static_cast<size_t>(out - local_));
  }

  std::string_view Color_Text::write_rgba(double r, double g, double b, double a, bool compressed)
  {
    // Channels are clamped, so the text is at most "rgba(255, 255, 255, "
    // and an alpha of six digits in general form.
    char* end = local_ + sizeof local_;
    char* out = local_;
    std::memcpy(out, "rgba(", 5);
    out += 5;
    for (double value : {r, g, b}) {
      out = std::to_chars(out, end, static_cast<long long>(value)).ptr;
      *out++ = ',';
      if (!compressed) *out++ = ' ';
    }
    out = std::to_chars(out, end, a, std::chars_format::general, 6).ptr;
    *out++ = ')';
    return std::string_view(local_, static_cast<size_t>(out - local_));
  }

}
