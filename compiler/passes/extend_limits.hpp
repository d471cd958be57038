#ifndef VELMORA_PASSES_EXTEND_LIMITS_HPP
#define VELMORA_PASSES_EXTEND_LIMITS_HPP

#include <cstddef>
#include <stdexcept>
#include <string>

namespace Sass {

  // Bounds of @extend against hostile input; the limits of the whole
  // compiler are to be gathered in one place, these with them.

  // Links of an @extend chain (.b extends .a, .c extends .b, ...) followed
  // from one extended compound. Each link costs native stack.
  constexpr size_t max_extend_depth = 512;

  // Selectors that weaving may produce for one extended selector: the
  // orderings of ancestors multiply with every repeated, extended compound.
  constexpr size_t max_weave_results = 1u << 16;

  // Selectors that one extend pass, or one selector built-in, may produce
  // in all: memoised results stay until the pass ends.
  constexpr size_t max_extend_results = 1u << 20;

  // Raised where one of these limits is passed; the extend pass turns it
  // into an error at the selector being extended.
  class Extend_Limit_Error : public std::length_error {
  public:
    explicit Extend_Limit_Error(const std::string& message) : std::length_error(message) {}
  };

  class Weave_Limit_Error : public Extend_Limit_Error {
  public:
    explicit Weave_Limit_Error(size_t limit = max_weave_results)
      : Extend_Limit_Error("@extend would give more than " + std::to_string(limit) + " selectors") {}
  };

}

#endif
