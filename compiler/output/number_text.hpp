#ifndef VELMORA_OUTPUT_NUMBER_TEXT_HPP
#define VELMORA_OUTPUT_NUMBER_TEXT_HPP

#include <string>

#include "ast/ast_fwd.hpp"
#include "ast/node.hpp"

namespace Sass {

  // Enough decimals for the exact fixed text of any double; more would
  // only add zeros (and let a huge precision allocate without bound).
  constexpr int max_decimals = 1074;

  // The text of a number's value and units (cancelled on a copy) as every
  // writer and message prints it.
  std::string number_text(const Number& number, Output_Style style, int precision);

  // `value` with at most `digits` significant digits, as std::to_chars
  // writes it in general form.
  std::string format_general(double value, int digits);

}

#endif
