#ifndef VELMORA_BASE_LIMITS_HPP
#define VELMORA_BASE_LIMITS_HPP

#include <cstddef>
#include <cstdint>

// The limits of the compiler in one place. The parser's nesting counts and
// the call, include and import depths are part of the language as users see
// it; the rest only keep hostile input from exhausting the native stack,
// memory or time.

namespace Sass {

  // Guarded parser steps (rules, selectors, parentheses, values) open at
  // once, counted on across imports: past it "Code too deeply neested".
  constexpr size_t max_parse_nesting = 512;

  // Bodies other than rule bodies open at once, also across imports.
  constexpr size_t max_body_nesting = 512;

  // Guarded steps summed over the parsers of nested interpolations, which
  // each start a count of their own.
  constexpr size_t max_total_parse_nesting = 2048;

  // Operands of one operator chain: each adds a level to the tree that later
  // passes walk recursively.
  constexpr size_t max_chain_length = 1024;

  // A function call is refused when more backtrace entries than this are
  // open ("Stack depth exceeded max of 1024"); includes and imports count.
  constexpr size_t max_call_depth = 1024;

  // An include that finds more includes than this in progress fails with
  // "stack level too deep".
  constexpr uint32_t max_mixin_depth = 500;

  // Far deeper than any real chain of imports; links can give one file
  // endlessly many names, which the loop check alone would not stop.
  constexpr size_t max_import_depth = 256;

  // @for bounds from here on have no exact successor in a double, so a loop
  // stepping by one would stop moving.
  constexpr double max_loop_bound = 9007199254740992.0;

  // Host values nested deeper than this are refused on their way in or out:
  // the host's own walks over them are recursive too.
  constexpr size_t max_value_depth = 1024;

  // Native stack, in bytes, that the evaluator, the expander and every tree
  // walk may use together on one thread, counted from the outermost of them.
  // Threads that compile have 8 MiB: the main thread by the default stack
  // limit, Node's worker pool by libuv's own setting. The rest leaves room
  // for the host's frames below the compile (JavaScript takes up to about
  // 1 MiB) and for the unguarded frames above the last check. Real
  // stylesheets stay far below it: 1024 nested function calls take under
  // 1 MiB in an optimised build and under 4 MiB with the address sanitizer.
  constexpr std::ptrdiff_t recursion_budget = 6 << 20;

  // Stack kept free above the last guarded frame on a thread whose stack is
  // smaller than the budget: room for the unguarded frames above the last
  // check and for raising the error.
  constexpr std::ptrdiff_t recursion_reserve = 1 << 20;


  // Links of an @extend chain (.b extends .a, .c extends .b, ...) followed
  // from one extended compound; each link costs native stack.
  constexpr size_t max_extend_depth = 512;

  // Selectors that weaving may produce for one extended selector: the
  // orderings of ancestors multiply with every repeated, extended compound.
  constexpr size_t max_weave_results = 1u << 16;

  // Selectors that one extend pass, or one selector built-in, may produce
  // in all: memoised results stay until the pass ends.
  constexpr size_t max_extend_results = 1u << 20;

}

#endif
