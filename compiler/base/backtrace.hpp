#ifndef VELMORA_BASE_BACKTRACE_HPP
#define VELMORA_BASE_BACKTRACE_HPP

#include <string>
#include <vector>

#include "base/position.hpp"

namespace Sass {

  // One call site. `caller_text` (", in mixin `m`" or ", in function `f`")
  // closes the line of the frame that was called from here.
  class Backtrace {
  public:
    Backtrace(Source_Span span, std::string caller_text = "")
      : span(span), caller_text(std::move(caller_text)) {}

    Source_Span span;
    std::string caller_text;
  };

  // Outermost call first, innermost last.
  typedef std::vector<Backtrace> Backtraces;

  // The trace lines of an error report, innermost frame first, paths relative
  // to the working directory ("../" kept). Never throws on a missing working
  // directory: the paths are then shown as given.
  std::string format_backtraces(Backtraces traces, std::string indent);

}

#endif
