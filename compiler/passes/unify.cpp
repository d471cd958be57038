// Unification of selector chains and lists: the last compounds are unified
// and the two ancestor sequences woven together.

#include "ast/ast.hpp"
#include "passes/weave.hpp"

namespace Sass {

  Selector_List_Obj Complex_Selector::unify(Complex_Selector* other)
  {
    if (last()->combinator() != DESCENDANT_COMBINATOR || other->last()->combinator() != DESCENDANT_COMBINATOR) {
      return {};
    }
    const Compound_Selector* l_head = last()->head().ptr();
    Compound_Selector* r_head = other->last()->head().ptr();
    if (!l_head || !r_head) return {};
    Compound_Selector_Obj l_copy = l_head->copy();
    Compound_Selector_Obj unified = r_head->unify(l_copy);
    if (!unified) return {};

    // The ancestors of both sides are woven together and the unified
    // compound ends every result, as the weaving of @extend does it: woven
    // with its own sides, a compound behind a combinator ("a > .b") would
    // not meet the other side's compound and the results would match
    // neither selector. Clones keep the line-feed marks the conversion
    // moves off the caller's chains.
    Node left = node_from_selector(clone());
    Node right = node_from_selector(other->clone());
    if (!left.items().empty()) left.items().pop_back();
    if (!right.items().empty()) right.items().pop_back();
    Node base = node_from_selector(unified->wrap_in_complex());

    Node woven = interleave_sequences(left, right);
    if (woven.is_nil()) return {};
    Selector_List_Obj result = new Selector_List(pstate());
    for (Node& sequence : woven.items()) {
      sequence.append_collection(base);
      result->append(node_to_selector(keep_last_unique_selectors(sequence)));
    }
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
