/*
 * Combines the ancestor sequences of selectors into every order that can satisfy all of them, and
 * trims sequences that others already cover. weave_sequences folds the sequences of a path
 * together one at a time and hands each pair of ancestor runs to interleave_sequences. That
 * function takes the leading and trailing combinators off copies, aligns what is left on a common
 * subsequence, and multiplies the remaining choices with cartesian_paths before flattening them. A
 * nil node means that two sides cannot be combined, which differs from an empty collection.
 * Superselector tests hang a temporary link on the chains they compare, so those chains are
 * altered while a test runs.
 */
#include "passes/weave.hpp"

#include <algorithm>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "passes/extend_errors.hpp"

namespace Sass {

  namespace {

    // Takes over the items alone: a line-feed mark on the collection they come from is not carried
    // along, so callers that need it set it again.
    template <class Items>
    Node collection_of(const Items& items)
    {
      Node node = Node::make_collection();
      node.items().assign(items.begin(), items.end());
      return node;
    }

    // Given an empty collection, this makes a list of one empty sequence, the neutral start of a
    // product. A plain empty collection would instead mean no result at all.
    Node collection_holding(const Node& item)
    {
      Node node = Node::make_collection();
      node.items().push_back(item);
      return node;
    }

    // Every result list the weaving grows passes through here.
    void check_result_count(size_t count)
    {
      // Exactly max_weave_results still passes; one more throws, which abandons the whole weave
      // instead of cutting the list short.
      if (count > max_weave_results) throw Weave_Limit_Error();
    }

    // The order of arguments matters: true means that one matches everything two matches. Both
    // nodes must be selectors, not combinators or collections.
    bool superselects(const Node& one, const Node& two)
    {
      return one.selector()->superselects(two.selector().ptr());
    }

    // The chain with a link "temp" hung at its end for the length of a test;
    // the link is taken off again on every way out, and the chain gets back
    // the combinator it ended in.
    class Temp_Parent {
    public:
      Temp_Parent(Complex_Selector* chain, const Complex_Selector_Obj& parent)
        : chain_(chain), combinator_(chain->last()->combinator())
      {
        // The old combinator was saved in the initialiser list, before this call makes the link
        // above "temp" a descendant one.
        chain_->attach_at_end(parent, DESCENDANT_COMBINATOR);
      }
      ~Temp_Parent()
      {
        // Cutting comes first, so that last() is the chain's own last link again when its
        // combinator is put back.
        chain_->cut_last_compound();
        chain_->last()->combinator(combinator_);
      }
      // A copy would cut the chain a second time when destroyed and take off a link of its own.
      Temp_Parent(const Temp_Parent&) = delete;
      Temp_Parent& operator=(const Temp_Parent&) = delete;

    private:
      Complex_Selector* chain_;
      Combinator_Kind combinator_;
    };

    // A chain's superselector test ends in one of its last compound against
    // the other's last compound, which needs every member text of the first
    // among the second's, unless a wrapped selector takes part anywhere.
    // The mask has bits per member text of the last compound; a chain with a
    // wrapped selector or without a last compound is not masked, and is
    // always tested in full.
    struct Text_Mask {
      // While this is false, bits says nothing and the pair has to be tested in full.
      bool masked;
      uint64_t bits;
    };

    Text_Mask last_compound_mask(const Complex_Selector* chain)
    {
      Text_Mask mask{ false, 0 };
      const Compound_Selector* last = nullptr;
      // The walk visits each link although only the final head is hashed, because a wrapped
      // selector in any compound rules the mask out. A missing head in the middle is passed over;
      // one at the end leaves last null and the chain unmasked.
      for (const Complex_Selector* link = chain; link; link = link->tail().ptr()) {
        last = link->head().ptr();
        if (!last) continue;
        for (const Simple_Selector_Obj& simple : last->elements()) {
          if (simple->simple_type() == Simple_Selector::WRAPPED) return mask;
        }
      }
      if (!last) return mask;
      // Two bits a text: with one, a compound of one member passes against
      // another of one member once in 64, as many rules' compounds are.
      for (const Simple_Selector_Obj& simple : last->elements()) {
        uint32_t hash = Simple_Text(*simple).hash();
        // The lowest and the highest six bits of the 32-bit hash each name a bit from 0 to 63. A
        // hash of 0x04000003 gives 3 and 1, so bits 3 and 1 are set; when both numbers agree, the
        // text sets a single bit.
        mask.bits |= uint64_t(1) << (hash % 64) | uint64_t(1) << (hash >> 26);
      }
      mask.masked = true;
      return mask;
    }

    // False only where `one` cannot superselect `two`.
    bool may_superselect(const Text_Mask& one, const Text_Mask& two)
    {
      // Any bit of one that two lacks stands for a text two does not have: 1010 against 0010
      // leaves 1000, so the answer is false. True only means "perhaps", since different texts can
      // share bits.
      return !one.masked || !two.masked || (one.bits & ~two.bits) == 0;
    }

    // Builds a new link on each call, since a link hung on one chain must not hang on another at
    // the same time.
    Complex_Selector_Obj temp_parent_link()
    {
      Source_Span span(Span_Marker::fake, nullptr);
      Compound_Selector_Obj head = new Compound_Selector(span, 1);
      head->append_simple(new Element_Selector(span, "temp"));
      return new Complex_Selector(span, head);
    }

    // The longest common subsequence of x and y; `match` tells whether two
    // items match and which of them the result takes.
    template <class T, class Match>
    std::deque<T> longest_common(const std::deque<T>& x, const std::deque<T>& y, Match match)
    {
      size_t n = x.size();
      size_t m = y.size();
      // Cell (i, j) holds the length found for the first i items of x and the first j of y. Row 0
      // and column 0 stay zero, so an empty input needs no case of its own.
      std::vector<size_t> cell((n + 1) * (m + 1), 0);
      std::vector<char> matched(n * m, 0);
      std::vector<T> chosen(n * m);
      auto at = [m](size_t i, size_t j) { return i * (m + 1) + j; };
      for (size_t i = 1; i <= n; ++i) {
        for (size_t j = 1; j <= m; ++j) {
          size_t k = (i - 1) * m + (j - 1);
          // Each pair is matched once and its pick stored, as a match may cost a full
          // superselector test. A match function may write its pick even when it answers false; it
          // is read only where matched is set.
          matched[k] = match(x[i - 1], y[j - 1], chosen[k]) ? 1 : 0;
          cell[at(i, j)] = matched[k] ? cell[at(i - 1, j - 1)] + 1 : std::max(cell[at(i, j - 1)], cell[at(i - 1, j)]);
        }
      }
      std::deque<T> result;
      size_t i = n;
      size_t j = m;
      // Walks back from the full lengths and collects picks from the end. On a tie x gives way:
      // for x = a b and y = b a the first step drops b from x, and the result is a. Swapping the
      // arguments can therefore change the result.
      while (i > 0 && j > 0) {
        size_t k = (i - 1) * m + (j - 1);
        if (matched[k]) {
          result.push_front(chosen[k]);
          --i;
          --j;
        } else if (cell[at(i - 1, j)] < cell[at(i, j - 1)]) {
          --j;
        } else {
          --i;
        }
      }
      return result;
    }

    // Items from the front of seq into a chunk until the predicate holds
    // for what is left.
    Node take_chunk(Node& seq, const std::function<bool(const Node&)>& done)
    {
      Node chunk = Node::make_collection();
      // The predicate is asked before each item is taken, so a sequence that already satisfies it
      // gives an empty chunk, and one that never does is emptied.
      while (!seq.items().empty() && !done(seq)) {
        chunk.items().push_back(seq.items().front());
        pop_front(seq.items());
      }
      return chunk;
    }

    // Takes a chunk off the front of both sequences and answers the orders they can stand in:
    // chunks .a and .b give the two choices .a .b and .b .a. One empty chunk leaves a single
    // choice, two leave an empty collection, which interleave_sequences later drops.
    Node split_chunks_at(Node& seq1, Node& seq2, const std::function<bool(const Node&)>& done)
    {
      Node chunk1 = take_chunk(seq1, done);
      Node chunk2 = take_chunk(seq2, done);
      Node result = Node::make_collection();
      bool empty1 = chunk1.items().empty();
      bool empty2 = chunk2.items().empty();
      if (empty1 && empty2) return result;
      if (empty1) {
        result.items().push_back(chunk2);
        return result;
      }
      if (empty2) {
        result.items().push_back(chunk1);
        return result;
      }
      Node one_two = Node::make_collection();
      one_two.append_collection(chunk1);
      one_two.append_collection(chunk2);
      Node two_one = Node::make_collection();
      two_one.append_collection(chunk2);
      two_one.append_collection(chunk1);
      result.items().push_back(one_two);
      result.items().push_back(two_one);
      return result;
    }

    // A selector node for the clone of `base` whose head is the unification
    // of its head with `other`'s; nil when the heads do not unify.
    Node merged_selector(const Node& base, const Node& other)
    {
      // Both selectors must have a head here. The rest of the result, its combinator included,
      // comes from base, and the clone keeps base itself intact for the other alternatives it
      // appears in.
      Compound_Selector_Obj unified = base.selector()->head()->unify(other.selector()->head().ptr());
      if (!unified) return Node::make_nil();
      Complex_Selector_Obj merged = base.selector()->clone();
      merged->set_head(unified);
      return Node::make_selector(merged);
    }

    Node sequence_of(std::initializer_list<Node> items)
    {
      Node node = Node::make_collection();
      for (const Node& item : items) node.items().push_back(item);
      return node;
    }

    // Pushing a and then b in front of res leaves b first.
    void push_front_pair(Node& res, const Node& a, const Node& b)
    {
      push_front(res.items(), a);
      push_front(res.items(), b);
    }

    // One step of merging a single trailing combinator of each side; false
    // when the two cannot merge.
    bool merge_one_trailing_pair(Node& seq1, Node& seq2, Node& res, const Node& op1, const Node& op2)
    {
      // The caller has made sure that both sequences still hold an item and has split their
      // combinators off. On a false answer the two selectors are already gone, so the sequences
      // are not to be used further.
      Node sel1 = seq1.items().back();
      seq1.items().pop_back();
      Node sel2 = seq2.items().back();
      seq2.items().pop_back();
      Combinator_Kind c1 = op1.combinator();
      Combinator_Kind c2 = op2.combinator();
      const Combinator_Kind tilde = GENERAL_SIBLING_COMBINATOR;
      const Combinator_Kind plus = ADJACENT_SIBLING_COMBINATOR;
      const Combinator_Kind child = CHILD_COMBINATOR;

      if (c1 == tilde && c2 == tilde) {
        // The narrower selector satisfies both sides: .a ~ with .a.b ~ needs only .a.b ~.
        if (superselects(sel1, sel2)) {
          push_front_pair(res, op1, sel2);
        } else if (superselects(sel2, sel1)) {
          push_front_pair(res, op1, sel1);
        } else {
          // Neither covers the other, so either sibling may come first, or both may be one element
          // if the heads unify. The alternatives go into res as a single entry, a list of choices
          // for cartesian_paths.
          Node alternatives = Node::make_collection();
          alternatives.items().push_back(sequence_of({ sel1, Node::make_combinator(tilde), sel2, Node::make_combinator(tilde) }));
          alternatives.items().push_back(sequence_of({ sel2, Node::make_combinator(tilde), sel1, Node::make_combinator(tilde) }));
          Node merged = merged_selector(sel1, sel2);
          if (!merged.is_nil()) alternatives.items().push_back(sequence_of({ merged, Node::make_combinator(tilde) }));
          push_front(res.items(), alternatives);
        }
      } else if ((c1 == tilde && c2 == plus) || (c1 == plus && c2 == tilde)) {
        // From here the roles are told by combinator, not by side, so both mixed cases share the
        // code below.
        const Node& tilde_sel = c1 == tilde ? sel1 : sel2;
        const Node& plus_sel = c1 == tilde ? sel2 : sel1;
        const Node& plus_op = c1 == tilde ? op2 : op1;
        if (superselects(tilde_sel, plus_sel)) {
          push_front_pair(res, plus_op, plus_sel);
        } else {
          // An adjacent sibling leaves no room after it, so the ~ selector either stands before it
          // or is the same element; the reverse order is not offered.
          Node alternatives = Node::make_collection();
          alternatives.items().push_back(sequence_of({ tilde_sel, Node::make_combinator(tilde), plus_sel, Node::make_combinator(plus) }));
          Node merged = merged_selector(plus_sel, tilde_sel);
          if (!merged.is_nil()) alternatives.items().push_back(sequence_of({ merged, Node::make_combinator(plus) }));
          push_front(res.items(), alternatives);
        }
      } else if (c1 == child && (c2 == tilde || c2 == plus)) {
        // Siblings share a parent, so .a > with .b ~ becomes .a > .b ~. The sibling goes to the
        // result now, and the child pair is put back for the next round, which still ends because
        // seq2 has lost a selector.
        push_front_pair(res, op2, sel2);
        seq1.items().push_back(sel1);
        seq1.items().push_back(op1);
      } else if ((c1 == tilde || c1 == plus) && c2 == child) {
        push_front_pair(res, op1, sel1);
        seq2.items().push_back(sel2);
        seq2.items().push_back(op2);
      } else if (c1 == c2) {
        // Two equal combinators other than ~ point at the same one element, the parent or the
        // directly preceding sibling, so the heads must unify or there is no result.
        Node merged = merged_selector(sel1, sel2);
        if (merged.is_nil()) return false;
        push_front_pair(res, op1, merged);
      } else {
        return false;
      }
      return true;
    }

    // What weaving a path of one sequence comes to, without the rounds of
    // copying and joining: a copy of the sequence whose line feed moves from
    // its last selector to the sequence.
    Node weave_single(const Node& after)
    {
      Node sequence = Node::make_collection();
      sequence.items().reserve(after.items().size());
      for (const Node& item : after.items()) sequence.items().push_back(item.deep_copy());
      // An empty sequence still gives one empty result, just as the rounds in weave_sequences
      // would.
      if (sequence.items().empty()) return collection_holding(sequence);
      const Node& lead = sequence.items().back();
      if (lead.is_selector()) {
        sequence.got_line_feed = lead.got_line_feed;
        lead.selector()->has_line_feed(false);
      }
      return collection_holding(sequence);
    }

  }

  bool superselector_under_temp_parent(const Complex_Selector_Obj& one, const Complex_Selector_Obj& two)
  {
    // The same chain twice would get the link twice.
    if (one.ptr() == two.ptr()) return one->superselects(two.ptr());
    // A link of its own for each chain: chains that share their last link
    // must not be closed into a loop through one shared parent.
    Temp_Parent one_under(one.ptr(), temp_parent_link());
    // Destroyed before one_under, so the links come off in the reverse of the order they were
    // hung. Chains that share their last link depend on this.
    Temp_Parent two_under(two.ptr(), temp_parent_link());
    // The common parent turns the question into one about ancestors: .a does not superselect .a
    // .b, but .a temp does superselect .a .b temp, as whatever lies inside the second also lies
    // inside .a.
    return one->superselects(two.ptr());
  }

  bool superselector_under_temp_parent(const Node& one, const Node& two)
  {
    return superselector_under_temp_parent(node_to_selector(one), node_to_selector(two));
  }

  bool lcs_pick_selector(const Complex_Selector_Obj& one, const Complex_Selector_Obj& two, Complex_Selector_Obj& out)
  {
    // Equal chains match whatever their combinators; past this test, chains whose first link has a
    // combinator other than the descendant one do not match.
    if (*one == *two) {
      out = one;
      return true;
    }
    if (one->combinator() != DESCENDANT_COMBINATOR || two->combinator() != DESCENDANT_COMBINATOR) return false;
    if (superselector_under_temp_parent(one, two)) {
      // The narrower chain is taken because it meets the demands of both: .a against .a.b picks
      // .a.b.
      out = two;
      return true;
    }
    if (superselector_under_temp_parent(two, one)) {
      out = one;
      return true;
    }
    return false;
  }

  std::deque<Complex_Selector_Obj> lcs_selectors(const std::deque<Complex_Selector_Obj>& x,
                                                 const std::deque<Complex_Selector_Obj>& y)
  {
    return longest_common(x, y, lcs_pick_selector);
  }

  // Matches by equality alone, unlike lcs_selectors, so it does not matter which of two matching
  // items is taken.
  Node lcs_nodes(const Node& x, const Node& y)
  {
    std::deque<Node> xs(x.items().begin(), x.items().end());
    std::deque<Node> ys(y.items().begin(), y.items().end());
    std::deque<Node> common = longest_common(xs, ys, [](const Node& a, const Node& b, Node& out) {
      out = a;
      return a == b;
    });
    return collection_of(common);
  }

  void split_leading_combinators(Node& seq, Node& ops)
  {
    while (!seq.items().empty() && seq.items().front().is_combinator()) {
      ops.items().push_back(seq.items().front());
      pop_front(seq.items());
    }
  }

  // Collects from the end, so ops holds the run backwards: .a > + gives + and then >.
  // merge_trailing_combinators relies on that order when it pushes the run to the front.
  void split_trailing_combinators(Node& seq, Node& ops)
  {
    while (!seq.items().empty() && seq.items().back().is_combinator()) {
      ops.items().push_back(seq.items().back());
      seq.items().pop_back();
    }
  }

  Node merge_leading_combinators(Node& seq1, Node& seq2)
  {
    Node ops1 = Node::make_collection();
    Node ops2 = Node::make_collection();
    split_leading_combinators(seq1, ops1);
    split_leading_combinators(seq2, ops2);
    Node lcs = lcs_nodes(ops1, ops2);
    // One run must be contained in the other, and the longer one then serves both. With > and > +
    // the result is > +; with > and + the common part is empty and equals neither, so the answer
    // is nil. Two empty runs give an empty collection, not nil.
    if (lcs != ops1 && lcs != ops2) return Node::make_nil();
    return ops1.items().size() > ops2.items().size() ? ops1 : ops2;
  }

  // One round per pair of trailing combinators: each round is what the
  // recursion of the definition would do, so the result is the same.
  Node merge_trailing_combinators(Node& seq1, Node& seq2, Node& res)
  {
    // Each round takes selectors off the ends of seq1 and seq2 and puts them at the front of res,
    // so res grows from the end of the result backwards. What is left in the sequences afterwards
    // is for the caller to interleave.
    while (true) {
      Node ops1 = Node::make_collection();
      Node ops2 = Node::make_collection();
      split_trailing_combinators(seq1, ops1);
      split_trailing_combinators(seq2, ops2);
      size_t n1 = ops1.items().size();
      size_t n2 = ops2.items().size();
      if (n1 == 0 && n2 == 0) return res;

      if (n1 > 1 || n2 > 1) {
        Node lcs = lcs_nodes(ops1, ops2);
        if (lcs != ops1 && lcs != ops2) return Node::make_nil();
        const Node& longer = n1 > n2 ? ops1 : ops2;
        // The run was collected backwards, so pushing each combinator to the front restores its
        // written order.
        for (const Node& op : longer.items()) push_front(res.items(), op);
        return res;
      }

      if (n1 == 1 && n2 == 1) {
        // A combinator with nothing before it cannot be merged.
        if (seq1.items().empty() || seq2.items().empty()) return Node::make_nil();
        if (!merge_one_trailing_pair(seq1, seq2, res, ops1.items().front(), ops2.items().front())) {
          return Node::make_nil();
        }
        continue;
      }

      // Just one side ends in a combinator here, as the other cases have returned or started a new
      // round.
      Node& with = n1 == 1 ? seq1 : seq2;
      Node& without = n1 == 1 ? seq2 : seq1;
      const Node& op = n1 == 1 ? ops1.items().front() : ops2.items().front();
      if (with.items().empty()) return Node::make_nil();
      if (op.combinator() == CHILD_COMBINATOR && !without.items().empty() &&
          superselects(without.items().back(), with.items().back())) {
        // The parent already satisfies the other side's last selector: .a next to .a.b > leaves
        // only .a.b >.
        without.items().pop_back();
      }
      push_front_pair(res, op, with.items().back());
      with.items().pop_back();
    }
  }

  // Keeps compounds joined by combinators together, so that weaving cannot put a foreign ancestor
  // between them: .a > .b .c gives the groups .a > .b and .c. The loop body runs at least once per
  // group, so the walk always moves on.
  Node group_combinator_runs(const Node& seq)
  {
    Node groups = Node::make_collection();
    const Node::Collection& work = seq.items();
    size_t next = 0;
    while (next < work.size()) {
      Node group = Node::make_collection();
      do {
        group.items().push_back(work[next++]);
      } while (next < work.size() && (group.items().back().is_combinator() || work[next].is_combinator()));
      groups.items().push_back(group);
    }
    return groups;
  }

  Node interleave_sequences(const Node& one, const Node& two)
  {
    // With nothing on one side the other is the only order, and its combinators stay as they are.
    if (one.items().empty()) return collection_holding(two);
    if (two.items().empty()) return collection_holding(one);

    // The merging below takes items off both sequences, while the caller may use the same one
    // again for further pairs.
    Node seq1 = collection_of(one.items());
    Node seq2 = collection_of(two.items());

    Node init = merge_leading_combinators(seq1, seq2);
    if (init.is_nil()) return init;
    Node res = Node::make_collection();
    Node fin = merge_trailing_combinators(seq1, seq2, res);
    if (fin.is_nil()) return fin;
    // cartesian_paths reads each entry as a list of choices, so a plain selector or combinator
    // becomes a list of one; alternatives are lists already.
    for (Node& choice : fin.items()) {
      if (!choice.is_collection()) choice = collection_holding(choice);
    }

    Node group1 = group_combinator_runs(seq1);
    Node group2 = group_combinator_runs(seq2);
    // The order of the arguments decides ties in the common subsequence, and with them the order
    // of the woven selectors.
    Node common = selector_deque_to_node(
      lcs_selectors(node_to_selector_deque(group2), node_to_selector_deque(group1)));

    // Wrapped twice: one entry with one choice, the run of leading combinators. An empty run
    // leaves an empty choice that vanishes in flattening.
    Node diff = collection_holding(collection_holding(init));
    // Captures common by reference, so the test follows its front as the loop below takes items
    // off.
    auto ends_at_common = [&common](const Node& seq) {
      if (seq.items().empty()) return false;
      return superselector_under_temp_parent(seq.items().front(), common.items().front());
    };
    auto runs_out = [](const Node& seq) { return seq.items().empty(); };
    // Per common group: first both orders of what precedes it, then the group once for both sides.
    // With .a .x and .b .x the choices are .a .b or .b .a, followed by .x, which gives .a .b .x
    // and .b .a .x.
    while (!common.items().empty()) {
      diff.items().push_back(split_chunks_at(group1, group2, ends_at_common));
      diff.items().push_back(collection_holding(common.items().front()));
      pop_front(common.items());
      // The common group now stands for the one at the front of each side. A side in which the
      // predicate never held has been emptied already.
      if (!group1.items().empty()) pop_front(group1.items());
      if (!group2.items().empty()) pop_front(group2.items());
    }
    diff.items().push_back(split_chunks_at(group1, group2, runs_out));
    for (const Node& choice : fin.items()) diff.items().push_back(choice);

    Node choices = Node::make_collection();
    for (const Node& entry : diff.items()) {
      // An entry without choices would make the whole product empty, so it is left out.
      if (entry.is_collection() && !entry.items().empty()) choices.items().push_back(entry);
    }
    Node paths = cartesian_paths(choices);
    for (Node& path : paths.items()) path = flatten_node(path, -1);
    return paths;
  }

  Node weave_sequences(const Node& path)
  {
    if (path.items().size() == 1) return weave_single(path.items().front());
    // One empty sequence to start from, so the first round gives the first sequence itself.
    Node befores = collection_holding(Node::make_collection());
    for (const Node& after : path.items()) {
      // A deep copy, because the last item is popped and line-feed marks are cleared below.
      Node current = after.deep_copy();
      if (current.items().empty()) continue;
      // The last item must end each result, so only the items before it are interleaved. With .a
      // .b and then .c .d, the second round weaves .a .b with .c and gives .a .b .c .d and .c .a
      // .b .d.
      Node last = collection_holding(current.items().back());
      current.items().pop_back();

      Node next = Node::make_collection();
      for (const Node& before : befores.items()) {
        Node sub = interleave_sequences(before, current);
        // One pair that cannot be combined voids the whole path. Callers get an empty collection
        // here, not the nil of interleave_sequences.
        if (sub.is_nil()) return Node::make_collection();
        for (const Node& s : sub.items()) {
          Node sequence = collection_of(s.items());
          sequence.append_collection(last);
          Node& lead = last.items().front();
          if (lead.is_selector()) {
            // The mark is cleared once it is handed over, so only the first sequence ending in
            // this selector starts a new line.
            sequence.got_line_feed = lead.got_line_feed;
            lead.got_line_feed = false;
            lead.selector()->has_line_feed(false);
          }
          next.items().push_back(sequence);
          check_result_count(next.items().size());
        }
      }
      befores = next;
    }
    return befores;
  }

  // The last list varies slowest: the lists 1 2 and 3 4 give 1 3, 2 3, 1 4, 2 4. No lists at all
  // give one empty path, while an empty list among them gives none.
  Node cartesian_paths(const Node& arrs)
  {
    Node loops = collection_holding(Node::make_collection());
    for (const Node& arr : arrs.items()) {
      // Checked on the product before anything is reserved: 300 paths times 300 items would be
      // 90000, above the 65536 allowed, and throws at once.
      check_result_count(loops.items().size() * arr.items().size());
      Node next = Node::make_collection();
      next.items().reserve(loops.items().size() * arr.items().size());
      for (const Node& e : arr.items()) {
        for (const Node& path : loops.items()) {
          Node extended = Node::make_collection();
          extended.items().reserve(path.items().size() + 1);
          extended.items().assign(path.items().begin(), path.items().end());
          extended.got_line_feed = arr.got_line_feed;
          extended.items().push_back(e);
          next.items().push_back(extended);
        }
      }
      loops = next;
    }
    return loops;
  }

  // depth counts the levels to dissolve: a [b [c]] becomes a b [c] with 1 and a b c with -1, which
  // never reaches 0 and so flattens fully.
  Node flatten_node(const Node& arr, int depth)
  {
    if (depth == 0) return collection_of(arr.items());
    Node flat = Node::make_collection();
    if (arr.got_line_feed) flat.got_line_feed = true;
    for (const Node& e : arr.items()) {
      if (!e.is_collection()) {
        flat.items().push_back(e);
        continue;
      }
      Node inner = flatten_node(e, depth - 1);
      // At depth 0 the copy has lost the mark, so it is restored from the entry. It spreads both
      // ways, up to the result and down to each item taken from the entry.
      if (e.got_line_feed) {
        inner.got_line_feed = true;
        flat.got_line_feed = true;
      }
      for (Node item : inner.items()) {
        if (inner.got_line_feed) item.got_line_feed = true;
        flat.items().push_back(item);
      }
    }
    return flat;
  }

  Node drop_covered_sequences(const Node& seqses, bool replace)
  {
    const Node::Collection& groups = seqses.items();
    // A group is never compared with itself: alone, it keeps everything.
    if (groups.size() > 100 || groups.size() < 2) return seqses;

    // Each sequence as a chain with its specificity and the text mask of
    // its last compound, made once; the pairs compared are many more.
    struct Converted {
      Complex_Selector_Obj selector;
      unsigned long specificity;
      Text_Mask mask;
    };
    // Indexed like groups and their items, so the positions stored in kept are valid for both.
    std::vector<std::vector<Converted>> converted(groups.size());
    for (size_t k = 0; k < groups.size(); ++k) {
      converted[k].reserve(groups[k].items().size());
      for (const Node& seq : groups[k].items()) {
        Complex_Selector_Obj selector = node_to_selector(seq);
        unsigned long specificity = selector->specificity();
        Text_Mask mask = last_compound_mask(selector);
        converted[k].push_back(Converted{ selector, specificity, mask });
      }
    }

    // A group is compared as trimmed once it is done, as it stands before.
    std::vector<std::vector<size_t>> kept(groups.size());
    auto covers = [&](size_t k2, size_t j, const Converted& one, unsigned long max) {
      const Converted& two = converted[k2][j];
      // The cheap tests come first, so the full superselector test runs only for pairs that pass
      // both.
      return two.specificity >= max && may_superselect(two.mask, one.mask) &&
             two.selector->superselects(one.selector.ptr());
    };
    for (size_t k = 0; k < groups.size(); ++k) {
      const Node::Collection* own = &groups[k].items();
      for (size_t i = 0; i < own->size(); ++i) {
        const Converted& one = converted[k][i];
        // The least specificity a covering sequence must have. With replace it starts at the
        // sequence's own, and the source specificities of its compounds can raise it: at a floor
        // of 100, a covering selector of specificity 10 does not remove the sequence.
        unsigned long max = replace ? one.specificity : 0;
        for (const Complex_Selector* link = one.selector; link; link = link->tail().ptr()) {
          if (link->head()) max = std::max(max, link->head()->max_source_specificity());
        }
        bool covered = false;
        for (size_t k2 = 0; k2 < groups.size() && !covered; ++k2) {
          if (k2 < k) {
            // Dropped sequences of earlier groups cannot cover anything. If two groups both hold
            // .a, the first is dropped because of the second, and the second stays because the
            // first is no longer kept; otherwise both would vanish.
            for (size_t j : kept[k2]) {
              if (covers(k2, j, one, max)) {
                covered = true;
                break;
              }
            }
            continue;
          }
          // Compares the collections by address, which leaves out the group itself and any later
          // group that is the same object.
          if (&groups[k2].items() == own) continue;
          for (size_t j = 0; j < converted[k2].size(); ++j) {
            if (covers(k2, j, one, max)) {
              covered = true;
              break;
            }
          }
        }
        if (!covered) kept[k].push_back(i);
      }
    }

    Node result = Node::make_collection();
    result.items().reserve(groups.size());
    for (size_t k = 0; k < groups.size(); ++k) {
      // A group that loses all its sequences stays as an empty collection, so the result has as
      // many groups as the input, in the same order.
      Node trimmed = Node::make_collection();
      trimmed.got_line_feed = groups[k].got_line_feed;
      trimmed.items().reserve(kept[k].size());
      for (size_t i : kept[k]) trimmed.items().push_back(groups[k].items()[i]);
      result.items().push_back(trimmed);
    }
    return result;
  }
}
