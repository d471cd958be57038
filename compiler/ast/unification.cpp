/*
 * Folds the members of one compound selector into a copy of another, giving null when the two
 * contradict each other. Compound_Selector::unify makes the copy and hands it to the unify of each
 * of its own members in turn. Class, id and pseudo selectors leave the placing to unify_common,
 * which drops duplicates, while element selectors go to the front. The member methods change the
 * compound they are given in place, so their caller must own it.
 */
#include "ast/selectors.hpp"

// Unification works on a copy of the compound it folds into: the compounds
// it reads belong to rules and `@extend` registrations that stay in use.

namespace Sass {

  namespace {

    // Pseudo, wrapped and attribute selectors come after the others.
    bool is_late(const Simple_Selector* s)
    {
      return exact_cast<Pseudo_Selector>(s) || exact_cast<Wrapped_Selector>(s) ||
             exact_cast<Attribute_Selector>(s);
    }

    size_t first_late(const Compound_Selector* compound)
    {
      size_t i = 0;
      while (i < compound->length() && !is_late(compound->at(i))) ++i;
      return i;
    }

  }

  Compound_Selector_Obj Compound_Selector::unify(Compound_Selector* other)
  {
    // With nothing to fold in, the result is `other` itself and not a copy, so it must not be
    // changed freely. A null `other` gives null, the same answer as a conflict.
    if (empty() || other == nullptr) return other;
    Compound_Selector_Obj result = other->copy();
    result->reset_hash();
    for (const Simple_Selector_Obj& member : elements_) {
      // Only a null return matters, because each member changes `result` directly: folding `.a.b`
      // into `.c` gives `.c.a`, then `.c.a.b`.
      if (member->unify(result) == nullptr) return {};
    }
    return result;
  }

  Compound_Selector* Simple_Selector::unify(Compound_Selector* compound)
  {
    return unify_common(compound);
  }

  Compound_Selector* Simple_Selector::unify_common(Compound_Selector* compound)
  {
    std::string text = to_string();
    for (const Simple_Selector_Obj& member : compound->elements()) {
      if (member->to_string() == text) return compound;
    }
    // last() below needs at least one member, so the empty compound is handled first.
    if (compound->empty()) {
      compound->append_simple(this);
      return compound;
    }
    size_t late = first_late(compound);
    // A late selector normally goes to the end, but must not follow a pseudo-element: `:hover`
    // into `a::before` gives `a:hover::before`. Others go ahead of the first late member: `.b`
    // into `a:hover` gives `a.b:hover`.
    bool before_late = !is_late(this) || compound->last()->names_pseudo_element();
    if (before_late && late < compound->length()) compound->insert(late, this);
    else compound->append_simple(this);
    return compound;
  }

  Compound_Selector* Class_Selector::unify(Compound_Selector* compound)
  {
    compound->has_line_break(has_line_break());
    return unify_common(compound);
  }

  Compound_Selector* Id_Selector::unify(Compound_Selector* compound)
  {
    // An element has one id, so `#a` into `#b` fails. An equal id passes and is dropped as a
    // duplicate by unify_common.
    for (const Simple_Selector_Obj& member : compound->elements()) {
      const Id_Selector* id = exact_cast<Id_Selector>(member.ptr());
      if (id != nullptr && id->name() != name_) return nullptr;
    }
    compound->has_line_break(has_line_break());
    return unify_common(compound);
  }

  // Two different pseudo-elements never match the same element.
  Compound_Selector* Pseudo_Selector::unify(Compound_Selector* compound)
  {
    if (names_pseudo_element()) {
      for (const Simple_Selector_Obj& member : compound->elements()) {
        const Pseudo_Selector* pseudo = exact_cast<Pseudo_Selector>(member.ptr());
        if (pseudo != nullptr && pseudo->names_pseudo_element() && pseudo->name() != name_) return nullptr;
      }
    }
    return unify_common(compound);
  }

  Compound_Selector* Element_Selector::unify(Compound_Selector* compound)
  {
    if (compound->empty()) {
      compound->append_simple(this);
      return compound;
    }
    const Simple_Selector* first = compound->first();
    if (const Element_Selector* element = exact_cast<Element_Selector>(first)) {
      if (name_ != "*" && element->name() != "*" && element->ns() != "*" && name_ != element->name()) {
        return nullptr;
      }
      // Merged into a copy: this selector still sits in its own compound.
      Element_Selector_Obj merged = copy();
      merged->merge(element);
      compound->set(0, merged);
      return compound;
    }
    if (name_ != "*") {
      compound->insert(0, this);
      return compound;
    }
    // A bare `*` adds nothing to a compound with members, so `*` into `.a` leaves `.a`. A
    // namespace still restricts the match: `svg|*` into `.a` gives `svg|*.a`.
    bool qualifies = has_ns_ && ns() != "*" && !first->has_ns() &&
                     (exact_cast<Class_Selector>(first) || exact_cast<Id_Selector>(first));
    if (qualifies) compound->insert(0, this);
    return compound;
  }

  Element_Selector* Element_Selector::merge(const Element_Selector* other)
  {
    if (name_ == "*") name_ = other->name();
    // Evaluated before ns_ is overwritten. `svg|*` merged with `a` keeps its namespace and becomes
    // `svg|a`; a plain `*` merged with `svg|a` takes both name and namespace from it.
    bool keeps_ns = (has_ns_ && ns() != "*") || (other->has_ns() && other->ns() == "*");
    if (!keeps_ns) {
      ns_ = other->ns();
      has_ns_ = other->has_ns();
    }
    reset_hash();
    return this;
  }

  Complex_Selector_Obj Compound_Selector::wrap_in_complex()
  {
    return new Complex_Selector(pstate(), this);
  }

}
