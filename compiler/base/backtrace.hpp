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
  // call copies no text. Of the site's span an entry keeps only what a
  // trace line shows, so that entering a call copies a few words.
  class Backtrace {
  public:
    Backtrace(const Source_Span& span, const std::string& caller_text = "")
      : path(span.path), line(span.position.line),
        owned_(caller_text.empty() ? nullptr : std::make_shared<const std::string>(caller_text)),
        text_(owned_.get())
    {
    }
    Backtrace(const Source_Span& span, std::shared_ptr<const std::string> caller_text)
      : path(span.path), line(span.position.line), owned_(std::move(caller_text)), text_(owned_.get())
    {
    }
    // An entry that only borrows its text, for the live stack of calls: the
    // call site outlives its entry there. A copy (an error's) owns its text,
    // since it may outlive the call.
    Backtrace(const char* path, size_t line, const std::string* borrowed) : path(path), line(line), text_(borrowed) {}

    Backtrace(const Backtrace& other) : path(other.path), line(other.line), owned_(other.owned_), text_(other.text_)
    {
      if (text_ && !owned_) take_text();
    }
    Backtrace& operator=(const Backtrace& other)
    {
      path = other.path;
      line = other.line;
      owned_ = other.owned_;
      text_ = other.text_;
      if (text_ && !owned_) take_text();
      return *this;
    }
    Backtrace(Backtrace&& other) noexcept = default;
    Backtrace& operator=(Backtrace&& other) noexcept = default;

    const std::string& caller_text() const
    {
      static const std::string none;
      return text_ ? *text_ : none;
    }
    // The path as text; a span with no path reads as "".
    const char* path_text() const { return path ? path : ""; }

    // The site's path (borrowed from the compile, as its span's) and line,
    // from 0.
    const char* path;
    size_t line;

  private:
    void take_text()
    {
      owned_ = std::make_shared<const std::string>(*text_);
      text_ = owned_.get();
    }

    std::shared_ptr<const std::string> owned_;
    // The text: `owned_`'s, or borrowed when `owned_` is null.
    const std::string* text_;
  };

  // Outermost call first, innermost last.
  typedef std::vector<Backtrace> Backtraces;

  // The trace lines of an error report, innermost frame first, paths relative
  // to the working directory ("../" kept). Never throws on a missing working
  // directory: the paths are then shown as given.
  std::string format_backtraces(Backtraces traces, std::string indent);

}

#endif
