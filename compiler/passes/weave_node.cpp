/*
 * Converts selector chains, linked lists of compounds and combinators, into flat node sequences
 * and back, and gives nodes the equality, hashing and copying that merging needs.
 * node_from_selector cuts a chain into separate compound and combinator nodes, leaving lone parent
 * references out; node_to_selector rebuilds a chain behind one such reference. Line feeds travel
 * beside the selectors in got_line_feed. Plain copies of a collection node share its items, so a
 * push through one shows in the others until deep_copy separates them.
 */
#include "passes/weave_node.hpp"

#include <stdexcept>
#include <utility>

namespace Sass {

  namespace {

    Source_Span node_span() { return Source_Span(Span_Marker::node, nullptr); }

    bool is_lone_parent(const Compound_Selector* head)
    {
      return head != nullptr && head->length() == 1 && exact_cast<Parent_Selector>(head->first().ptr()) != nullptr;
    }

    Complex_Selector_Obj bare_link()
    {
      return new Complex_Selector(node_span());
    }

  }

  void push_front(Node::Collection& items, const Node& item) { items.insert(items.begin(), item); }

  // The collection must not be empty, since erasing begin() of an empty vector is undefined.
  void pop_front(Node::Collection& items) { items.erase(items.begin()); }

  // got_line_feed is declared before selector_, so it is initialized first and reads the parameter
  // before std::move can empty it. Keep that declaration order.
  Node::Node(Node_Kind kind, Combinator_Kind combinator, Complex_Selector_Obj selector, Collection_Ptr collection)
    : got_line_feed(selector ? selector->has_line_feed() : false), kind_(kind), combinator_(combinator),
      selector_(std::move(selector)), collection_(std::move(collection)) {}

  Node Node::make_combinator(Combinator_Kind combinator)
  {
    return Node(COMBINATOR, combinator, {}, {});
  }

  // The copy is cut from its chain, so node equality compares this compound alone: the link ".a"
  // of ".a > .b" becomes just ".a". The argument must not be null and keeps its own tail and
  // combinator.
  Node Node::make_selector(const Complex_Selector_Obj& selector)
  {
    Complex_Selector_Obj link = selector->copy();
    link->set_tail(nullptr);
    link->combinator(DESCENDANT_COMBINATOR);
    Node node(SELECTOR, DESCENDANT_COMBINATOR, link, {});
    node.got_line_feed = selector->has_line_feed();
    return node;
  }

  Node Node::make_collection()
  {
    return Node(COLLECTION, DESCENDANT_COMBINATOR, {}, std::make_shared<Collection>());
  }

  Node Node::make_nil()
  {
    return Node(NIL, DESCENDANT_COMBINATOR, {}, {});
  }

  Node Node::deep_copy() const
  {
    // Every kind gets a fresh collection here, so the copy of a selector or combinator node holds
    // an empty one instead of null; kind() still tells them apart.
    Node copied(kind_, combinator_, selector_ ? Complex_Selector_Obj(selector_->copy()) : Complex_Selector_Obj(),
                std::make_shared<Collection>());
    copied.got_line_feed = got_line_feed;
    if (collection_) {
      for (const Node& item : *collection_) copied.collection_->push_back(item.deep_copy());
    }
    return copied;
  }

  // Looks at direct items only: a collection holding (.a .b) does not contain ".a". The node must
  // be a collection.
  bool Node::contains(const Node& node) const
  {
    for (const Node& item : *collection_) {
      if (item == node) return true;
    }
    return false;
  }

  void Node::append_collection(const Node& rhs)
  {
    if (!is_collection() || !rhs.is_collection()) {
      throw "Both the current node and rhs must be collections.";
    }
    // Read the length first: appending a collection to itself doubles it.
    size_t n = rhs.collection_->size();
    // Indexes stay valid when both sides share one vector, whereas push_back may reallocate it and
    // invalidate iterators. Nested collections are shared with rhs, not duplicated.
    for (size_t i = 0; i < n; ++i) collection_->push_back((*rhs.collection_)[i]);
  }

  // Collections compare item by item, so order counts. got_line_feed takes no part, which lets
  // sequences that differ only in layout count as equal.
  bool Node::operator==(const Node& rhs) const
  {
    if (kind_ != rhs.kind_) return false;
    switch (kind_) {
    case SELECTOR:
      return *selector_ == *rhs.selector_;
    case COMBINATOR:
      return combinator_ == rhs.combinator_;
    case COLLECTION:
      if (collection_->size() != rhs.collection_->size()) return false;
      for (size_t i = 0; i < collection_->size(); ++i) {
        if (!((*collection_)[i] == (*rhs.collection_)[i])) return false;
      }
      return true;
    case NIL:
      return true;
    }
    throw "Comparing unknown node types. A new type was probably added and this method wasn't implemented for it.";
  }

  // Whatever operator== ignores must stay out of the hash, or equal nodes would hash apart.
  // Unequal nodes may still collide, so a match needs confirming with operator==.
  uint32_t node_hash(const Node& node)
  {
    uint32_t h = Hashing::of_word(static_cast<uint32_t>(node.kind()));
    switch (node.kind()) {
    case SELECTOR: {
      // Members are summed: compounds are equal as sets, in any order.
      const Compound_Selector* head = node.selector()->head().ptr();
      // Members hashing to 5 and 9 add up to 14 in either order; wrapping of the unsigned sum is
      // harmless.
      uint32_t members = 0;
      if (head) {
        for (const Simple_Selector_Obj& simple : head->elements()) members += simple->hash();
      }
      return Hashing::combine(h, members);
    }
    case COMBINATOR:
      return Hashing::combine(h, Hashing::of_word(static_cast<uint32_t>(node.combinator())));
    case COLLECTION:
      for (const Node& item : node.items()) h = Hashing::combine(h, node_hash(item));
      return h;
    case NIL:
      break;
    }
    return h;
  }

  // ".a > .b" gives the three nodes ".a", ">" and ".b". A descendant combinator gets no node: two
  // neighbouring selector nodes imply it. A null selector gives nil, which node_to_selector turns
  // back into null.
  Node node_from_selector(const Complex_Selector_Obj& selector)
  {
    if (!selector) return Node::make_nil();
    Node node = Node::make_collection();
    node.got_line_feed = selector->has_line_feed();
    // Held until the first node is emitted, so the chain's line feed lands on exactly one item, be
    // it a compound or a combinator.
    bool pending_line_feed = selector->has_line_feed();

    Complex_Selector* link = selector.ptr();
    // Only a lone "&" stands for the parent: a compound that merely holds a
    // reference ("&.a", ".x:not(&)") keeps its other members.
    if (is_lone_parent(link->head().ptr())) {
      // This writes into the caller's chain, not a copy: the tail takes over the flag of the link
      // being skipped.
      if (link->tail()) link->tail()->has_line_feed(link->has_line_feed());
      link = link->tail().ptr();
    }
    for (; link != nullptr; link = link->tail().ptr()) {
      const Compound_Selector* head = link->head().ptr();
      if (head && !is_lone_parent(head)) {
        node.items().push_back(Node::make_selector(link));
        if (pending_line_feed) node.items().back().got_line_feed = true;
        if (link->tail()) link->tail()->has_line_feed(link->has_line_feed());
        pending_line_feed = false;
      }
      // Outside the head test, so a link without a compound, or with a lone parent inside the
      // chain, still contributes its combinator.
      if (link->combinator() != DESCENDANT_COMBINATOR) {
        node.items().push_back(Node::make_combinator(link->combinator()));
        if (pending_line_feed) node.items().back().got_line_feed = true;
        pending_line_feed = false;
      }
    }
    return node;
  }

  Complex_Selector_Obj node_to_selector(const Node& node)
  {
    if (node.is_nil()) return {};
    if (!node.is_collection()) throw "The node to convert to a Complex_Selector_Ptr must be a collection type or nil.";

    Complex_Selector_Obj first = bare_link();
    Complex_Selector* current = first.ptr();
    const Node::Collection& items = node.items();
    for (size_t i = 0; i < items.size(); ++i) {
      const Node& item = items[i];
      if (item.is_selector()) {
        // The chain is built from copies because set_tail would otherwise alter a selector that
        // other nodes may share.
        Complex_Selector_Obj link = item.selector()->copy();
        current->set_tail(link);
        current = link.ptr();
      } else if (item.is_combinator()) {
        current->combinator(item.combinator());
        if (item.got_line_feed) current->has_line_feed(true);
        // A link holds one combinator, so a run needs extra links. For ".a > + .b", ".a" takes
        // ">", a bare link takes "+", and ".b" follows it.
        if (i + 1 < items.size() && items[i + 1].is_combinator()) {
          Complex_Selector_Obj link = bare_link();
          if (items[i + 1].got_line_feed) link->has_line_feed(true);
          current->set_tail(link);
          current = link.ptr();
        }
      } else {
        throw "The node to convert's children must be only combinators or selectors.";
      }
    }
    Compound_Selector_Obj parent_head = new Compound_Selector(node_span(), 1);
    parent_head->append_simple(new Parent_Selector(node_span(), true));
    first->set_head(parent_head);
    if (node.got_line_feed) first->has_line_feed(true);
    return first;
  }

  // Each item must itself be a collection or nil; a nil item becomes a null entry, so positions
  // match the input.
  std::deque<Complex_Selector_Obj> node_to_selector_deque(const Node& node)
  {
    std::deque<Complex_Selector_Obj> result;
    for (const Node& item : node.items()) result.push_back(node_to_selector(item));
    return result;
  }

  Node selector_deque_to_node(const std::deque<Complex_Selector_Obj>& selectors)
  {
    Node result = Node::make_collection();
    for (const Complex_Selector_Obj& selector : selectors) result.items().push_back(node_from_selector(selector));
    return result;
  }

  // Walking from the back makes the first occurrence met the last one in order: ".a > .b .a"
  // becomes "> .b .a". Combinators are kept even when the compound before them goes.
  Node keep_last_unique_selectors(const Node& node)
  {
    std::deque<Node> kept;
    // Plain pointers suffice, as the input node keeps these selectors alive throughout the loop.
    std::vector<Complex_Selector*> seen;
    const Node::Collection& items = node.items();
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
      if (!it->is_selector()) {
        kept.push_front(*it);
        continue;
      }
      bool repeated = false;
      for (Complex_Selector* later : seen) {
        if (*later == *it->selector()) {
          repeated = true;
          break;
        }
      }
      if (repeated) continue;
      seen.push_back(it->selector().ptr());
      kept.push_front(*it);
    }
    Node result = Node::make_collection();
    result.items().assign(kept.begin(), kept.end());
    return result;
  }

}
