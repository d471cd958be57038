#ifndef VELMORA_PASSES_WEAVE_NODE_HPP
#define VELMORA_PASSES_WEAVE_NODE_HPP

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "ast/ast.hpp"

namespace Sass {

  enum Node_Kind : int32_t { SELECTOR = 0, COMBINATOR = 1, COLLECTION = 2, NIL = 3 };

  // The flat form of selector chains that @extend and unification cut,
  // merge and permute: one compound (a one-link chain), one combinator, a
  // collection of nodes, or nil. Copies share the selector and the
  // collection; only deep_copy makes a new collection.
  class Node {
  public:
    // Most pushes go to the back; the few at the front are on short sequences.
    typedef std::vector<Node> Collection;
    typedef std::shared_ptr<Collection> Collection_Ptr;

    static Node make_combinator(Combinator_Kind combinator);
    static Node make_selector(const Complex_Selector_Obj& selector);
    static Node make_collection();
    static Node make_nil();

    // A nil node.
    Node() : Node(NIL, DESCENDANT_COMBINATOR, {}, {}) {}
    Node(Node_Kind kind, Combinator_Kind combinator, Complex_Selector_Obj selector, Collection_Ptr collection);

    Node_Kind kind() const { return kind_; }
    bool is_selector() const { return kind_ == SELECTOR; }
    bool is_combinator() const { return kind_ == COMBINATOR; }
    bool is_collection() const { return kind_ == COLLECTION; }
    bool is_nil() const { return kind_ == NIL; }

    Combinator_Kind combinator() const { return combinator_; }
    Complex_Selector_Obj selector() const { return selector_; }
    Collection_Ptr collection() const { return collection_; }
    // The collection itself: callers of these hold a collection node.
    Collection& items() const { return *collection_; }

    Node deep_copy() const;
    bool contains(const Node& node) const;
    void append_collection(const Node& rhs);
    bool operator==(const Node& rhs) const;
    bool operator!=(const Node& rhs) const { return !(*this == rhs); }

    bool got_line_feed;

  private:
    Node_Kind kind_;
    Combinator_Kind combinator_;
    Complex_Selector_Obj selector_;
    Collection_Ptr collection_;
  };

  Node node_from_selector(const Complex_Selector_Obj& selector);
  Complex_Selector_Obj node_to_selector(const Node& node);
  std::deque<Complex_Selector_Obj> node_to_selector_deque(const Node& node);
  Node selector_deque_to_node(const std::deque<Complex_Selector_Obj>& selectors);
  // Of equal compounds only the last stays; combinators always stay.
  Node keep_last_unique_selectors(const Node& node);

  void push_front(Node::Collection& items, const Node& item);
  void pop_front(Node::Collection& items);

  // A hash of a node consistent with Node::operator== (compounds hashed as
  // member sets), for finding equal sequences without comparing each pair.
  uint32_t node_hash(const Node& node);

}

#endif
