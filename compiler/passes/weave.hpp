#ifndef VELMORA_PASSES_WEAVE_HPP
#define VELMORA_PASSES_WEAVE_HPP

#include <deque>

#include "passes/weave_node.hpp"

namespace Sass {

  // Sequence weaving: the orders in which the ancestors of two selector
  // sequences can be merged. A sequence is a collection of selector and
  // combinator nodes in selector order; results that cannot merge are nil.

  bool superselector_under_temp_parent(const Complex_Selector_Obj& one, const Complex_Selector_Obj& two);
  bool superselector_under_temp_parent(const Node& one, const Node& two);

  bool lcs_pick_selector(const Complex_Selector_Obj& one, const Complex_Selector_Obj& two, Complex_Selector_Obj& out);
  std::deque<Complex_Selector_Obj> lcs_selectors(const std::deque<Complex_Selector_Obj>& x,
                                                 const std::deque<Complex_Selector_Obj>& y);
  Node lcs_nodes(const Node& x, const Node& y);

  void split_leading_combinators(Node& seq, Node& ops);
  void split_trailing_combinators(Node& seq, Node& ops);
  Node merge_leading_combinators(Node& seq1, Node& seq2);
  Node merge_trailing_combinators(Node& seq1, Node& seq2, Node& res);
  Node group_combinator_runs(const Node& seq);

  Node interleave_sequences(const Node& one, const Node& two);
  Node weave_sequences(const Node& path);
  Node cartesian_paths(const Node& arrs);
  // depth 0 copies, 1 removes one level, -1 every level.
  Node flatten_node(const Node& arr, int depth);
  Node drop_covered_sequences(const Node& seqses, bool replace);

}

#endif
