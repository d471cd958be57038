#ifndef VELMORA_BASE_BACKTRACE_HPP
#define VELMORA_BASE_BACKTRACE_HPP

#include <memory>
#include <string>
#include <vector>

#include "base/position.hpp"

namespace Sass {

  // One call site. `caller_text` (", in mixin `m`" or ", in function `f`")
  // closes the line of the frame that was called from here. A call site
  // keeps its text and shares it with every entry it pushes, so entering a
  // call copies no text.
  class Backtrace {
  public:
    Backtrace(Source_Span span, const std::string& caller_text = "")
      : span(span), caller_text_(caller_text.empty() ? nullptr : std::make_shared<const std::string>(caller_text))
    {
    }
    Backtrace(Source_Span span, std::shared_ptr<const std::string> caller_text)
      : span(span), caller_text_(std::move(caller_text))
    {
    }

    const std::string& caller_text() const
    {
      static const std::string none;
      return caller_text_ ? *caller_text_ : none;
    }

    Source_Span span;

  private:
    std::shared_ptr<const std::string> caller_text_;
  };

  // Outermost call first, innermost last.
  typedef std::vector<Backtrace> Backtraces;

  // The trace lines of an error report, innermost frame first, paths relative
  // to the working directory ("../" kept). Never throws on a missing working
  // directory: the paths are then shown as given.
  std::string format_backtraces(Backtraces traces, std::string indent);

}

#endif
