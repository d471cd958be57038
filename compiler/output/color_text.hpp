#ifndef VELMORA_OUTPUT_COLOR_TEXT_HPP
#define VELMORA_OUTPUT_COLOR_TEXT_HPP

#include <string_view>

#include "ast/ast_fwd.hpp"
#include "ast/node.hpp"

namespace Sass {

  // The text of a colour as the inspect writer chooses it: a name or the
  // colour's own text are read where they are, a hex or rgba() text is
  // written in place. Valid while the colour lives.
  class Color_Text {
  public:
    Color_Text(const Color& color, Output_Style style, int precision, bool in_selector);
    Color_Text(const Color_Text&) = delete;
    Color_Text& operator=(const Color_Text&) = delete;

    std::string_view view() const { return text_; }

  private:
    std::string_view write_hex(double r, double g, double b, bool short_hex);
    std::string_view write_rgba(double r, double g, double b, double a, bool compressed);

    char local_[64];
    std::string_view text_;
  };

}

#endif
