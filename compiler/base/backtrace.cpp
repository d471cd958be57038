/*
 * Builds a trace's text in one backward pass, in which each entry further out first closes the
 * line before it with its own caller text.
 */
#include "base/backtrace.hpp"

#include "base/exceptions.hpp"
#include "base/paths.hpp"

namespace Sass {

  std::string format_backtraces(Backtraces traces, std::string indent)
  {
    std::string cwd;
    bool have_cwd = true;
    try { cwd = current_directory(); }
    catch (const Exception::OperationError&) { have_cwd = false; }

    std::string out;
    for (size_t i = traces.size(); i-- > 0;) {
      const Backtrace& trace = traces[i];
      std::string path = trace.path_text();
      if (have_cwd) {
        try { path = relative_path(path, cwd, cwd); }
        catch (const Exception::OperationError&) {}
      }
      if (i + 1 == traces.size()) {
        out += indent + "on line ";
      }
      else {
        out += trace.caller_text() + "\n" + indent + "from line ";
      }
      out += std::to_string(trace.line + 1) + " of " + path;
    }
    out += "\n";
    return out;
  }

}
