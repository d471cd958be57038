#ifndef VELMORA_OUTPUT_NUMBER_TEXT_HPP
#define VELMORA_OUTPUT_NUMBER_TEXT_HPP

#include <string>
#include <string_view>

#include "ast/ast_fwd.hpp"
#include "ast/node.hpp"

namespace Sass {

  // Enough decimals for the exact fixed text of any double; more would
  // only add zeros (and let a huge precision allocate without bound).
  constexpr int max_decimals = 1074;

  // The text of a number's value and units (cancelled on a copy) as every
  // writer and message prints it. A short text, as nearly all are, is
  // written in place: no string is made for it.
  class Number_Text {
  public:
    Number_Text(const Number& number, Output_Style style, int precision);
    Number_Text(const Number_Text&) = delete;
    Number_Text& operator=(const Number_Text&) = delete;

    std::string_view view() const { return long_.empty() ? std::string_view(local_, size_) : long_; }

  private:
    char local_[56];
    size_t size_;
    std::string long_;
  };

}

#endif
