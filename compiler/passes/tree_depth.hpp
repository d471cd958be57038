#ifndef VELMORA_PASSES_TREE_DEPTH_HPP
#define VELMORA_PASSES_TREE_DEPTH_HPP

#include <cstddef>

#include "ast/node.hpp"
#include "base/backtrace.hpp"
#include "base/exceptions.hpp"
#include "base/position.hpp"

namespace Sass {

  // The tree walks recurse once per block level, and mixins and imports can
  // nest an expanded tree far deeper than any written stylesheet; past this
  // depth a walk stops with an error instead of exhausting the stack.
  constexpr size_t max_tree_depth = 2048;

  class Tree_Depth_Guard {
  public:
    Tree_Depth_Guard(size_t& depth, const Source_Span& span, const Backtraces& traces) : depth_(depth)
    {
      if (++depth_ > max_tree_depth) {
        --depth_;
        throw Exception::NestingLimitError(span, traces);
      }
    }
    // The node's span is only unpacked for the error: walks guard every block.
    Tree_Depth_Guard(size_t& depth, const AST_Node& node, const Backtraces& traces) : depth_(depth)
    {
      if (++depth_ > max_tree_depth) {
        --depth_;
        throw Exception::NestingLimitError(node.pstate(), traces);
      }
    }
    ~Tree_Depth_Guard() { --depth_; }
    Tree_Depth_Guard(const Tree_Depth_Guard&) = delete;
    Tree_Depth_Guard& operator=(const Tree_Depth_Guard&) = delete;

  private:
    size_t& depth_;
  };

}

#endif
