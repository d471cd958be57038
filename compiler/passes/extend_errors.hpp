#ifndef VELMORA_PASSES_EXTEND_ERRORS_HPP
#define VELMORA_PASSES_EXTEND_ERRORS_HPP

#include <cstddef>
#include <stdexcept>
#include <string>

#include "base/limits.hpp"

namespace Sass {

  // Raised where an @extend limit of base/limits.hpp is passed; the extend
  // pass turns it into an error at the selector being extended.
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
