/*
 * Computes the lowest stack address a guarded recursion may reach: the budget below the outermost
 * frame, or the reserve above the thread's own stack floor, whichever is higher.
 */
#include "base/recursion_guard.hpp"

#include <cstdint>

#include "platform/platform.hpp"

namespace Sass {

  namespace {
    // Asked once per thread: the answer holds for the thread's life.
    thread_local const char* thread_stack_floor = nullptr;
    thread_local bool floor_known = false;
  }

  const char* Recursion_Guard::limit_below(const char* outermost)
  {
    if (!floor_known) {
      thread_stack_floor = Platform::stack_floor();
      floor_known = true;
    }
    const uintptr_t top = reinterpret_cast<uintptr_t>(outermost);
    // A frame nearer to address zero than the budget would wrap the subtraction, so the limit
    // becomes 0.
    uintptr_t limit = top > uintptr_t(recursion_budget) ? top - uintptr_t(recursion_budget) : 0;
    if (thread_stack_floor) {
      const uintptr_t floor = reinterpret_cast<uintptr_t>(thread_stack_floor) + uintptr_t(recursion_reserve);
      if (floor > limit) limit = floor;
    }
    return reinterpret_cast<const char*>(limit);
  }

}
