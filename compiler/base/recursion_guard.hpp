#ifndef VELMORA_BASE_RECURSION_GUARD_HPP
#define VELMORA_BASE_RECURSION_GUARD_HPP

#include <cstddef>
#include <type_traits>
#include <utility>

#include "base/backtrace.hpp"
#include "base/exceptions.hpp"
#include "base/limits.hpp"
#include "base/position.hpp"

namespace Sass {

  // One level of a recursion that input can drive, for as long as it lives.
  // All guards of a thread share recursion_budget: the native stack used
  // since the outermost guard still open, so a walk started inside another
  // (a function call inside a declaration, a compile inside a host
  // callback) counts against the same budget. A thread with a smaller
  // stack gets what it has, less recursion_reserve. Past it the guard
  // raises "Code too deeply neested" at the node's position.
  class Recursion_Guard {
  public:
    Recursion_Guard(const Source_Span& span, const Backtraces& traces)
    {
      if (enter()) refuse(span, traces);
    }
    // The node's span is only unpacked for the error: walks guard every block.
    template <class Node, class = decltype(std::declval<const Node&>().pstate())>
    Recursion_Guard(const Node& node, const Backtraces& traces)
    {
      if (enter()) refuse(node.pstate(), traces);
    }
    ~Recursion_Guard() { leave(); }
    Recursion_Guard(const Recursion_Guard&) = delete;
    Recursion_Guard& operator=(const Recursion_Guard&) = delete;

    // For walks that report the refusal in their own way: true when this
    // level is past the budget.
    struct Unchecked {};
    explicit Recursion_Guard(Unchecked) : exhausted_(enter()) {}
    bool exhausted() const { return exhausted_; }

  private:
    // Inlined, so the frame measured is the guarded function's own.
    [[gnu::always_inline]] inline bool enter()
    {
      const char* here = static_cast<const char*>(__builtin_frame_address(0));
      if (open_guards++ == 0) {
        stack_limit = limit_below(here);
        return false;
      }
      // The stack grows downwards.
      return here < stack_limit;
    }
    void leave() { --open_guards; }
    static const char* limit_below(const char* outermost);
    [[noreturn]] void refuse(const Source_Span& span, const Backtraces& traces)
    {
      leave();
      throw Exception::NestingLimitError(span, traces);
    }

    bool exhausted_ = false;
    static inline thread_local const char* stack_limit = nullptr;
    static inline thread_local size_t open_guards = 0;
  };

}

#endif
