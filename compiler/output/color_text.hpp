#ifndef VELMORA_OUTPUT_COLOR_TEXT_HPP
#define VELMORA_OUTPUT_COLOR_TEXT_HPP

#include <string>

#include "ast/ast_fwd.hpp"
#include "ast/node.hpp"

namespace Sass {

  // The text of a colour as the inspect writer chooses it.
  std::string color_text(const Color& color, Output_Style style, int precision, bool in_selector);

}

#endif
