// Unification of selector chains and lists: the last compounds are unified
// and the two ancestor sequences woven together.

#include "ast/ast.hpp"
#include "passes/weave.hpp"

namespace Sass {

  namespace {

    bool is_universal(const Compound_Selector* head)
    {
      return head->length() == 1 && head->first()->name() == "*";
    }

  }

  Selector_List_Obj Complex_Selector::unify(Complex_Selector* other)
  {
    if (last()->combinator() != DESCENDANT_COMBINATOR || other->last()->combinator() != DESCENDANT_COMBINATOR) {
      return {};
    }
    // Both chains are worked on as clones: the heads set below and the
    // line-feed marks moved by the weaving must not reach the caller's
    // selectors, which may be unified again with other partners.
    Complex_Selector_Obj left_chain = clone();
    Complex_Selector_Obj right_chain = other->clone();
    Complex_Selector* l_last = left_chain->last();
    Complex_Selector* r_last = right_chain->last();
    Compound_Selector* l_head = l_last->head().ptr();
    Compound_Selector* r_head = r_last->head().ptr();
    if (!l_head || !r_head) return {};

    Compound_Selector_Obj unified = r_head->unify(l_head);
    if (!unified) return {};
    bool universal = is_universal(l_head) || is_universal(r_head);
    if (universal) {
      l_last->set_head(nullptr);
      r_last->set_head(unified);
    }

    Node left = node_from_selector(left_chain);
    Node right = node_from_selector(right_chain);
    if (!universal) right.append_collection(node_from_selector(unified->wrap_in_complex()));

    Node woven = interleave_sequences(left, right);
    if (woven.is_nil()) return {};
    Selector_List_Obj result = new Selector_List(pstate());
    for (const Node& sequence : woven.items()) result->append(node_to_selector(keep_last_unique_selectors(sequence)));
    if (result->empty()) return {};
    return result;
  }

  Selector_List_Obj Selector_List::unify(Selector_List* other)
  {
    Selector_List_Obj result = new Selector_List(pstate());
    for (const Complex_Selector_Obj& a : elements()) {
      for (const Complex_Selector_Obj& b : other->elements()) {
        Selector_List_Obj unified = a->unify(b.ptr());
        if (unified) result->concat(*unified);
      }
    }
    return result;
  }

}
