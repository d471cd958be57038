/*
 * Decides whether one selector covers another, meaning that whatever the right side (rhs) matches,
 * the left side is taken to match too. List overloads reduce the question to pairs of complex
 * selectors, these walk their chains link by link, and each pair of heads ends in the compound
 * comparison. A wrapped selector such as :not(...) sends its argument list back through the same
 * overloads. The wrapping string carries the name of the wrapper being looked into and is empty
 * for a plain comparison. Nothing here changes its operands.
 */
#include <set>
#include <stdexcept>

#include "ast/selectors.hpp"
#include "base/exceptions.hpp"

namespace Sass {

  namespace {

    const Element_Selector* leading_element(const Compound_Selector* compound)
    {
      return compound->empty() ? nullptr : exact_cast<Element_Selector>(compound->first().ptr());
    }

    // "::before" and ":before" name the same pseudo-element.
    std::set<std::string> pseudo_element_names(const Compound_Selector* compound)
    {
      std::set<std::string> names;
      for (const Simple_Selector_Obj& member : compound->elements()) {
        if (!member->names_pseudo_element()) continue;
        std::string text = member->to_string();
        // A text made of colons alone makes the search return npos, which substr would reject by
        // throwing; the min turns that case into an empty name.
        names.insert(text.substr(std::min(text.find_first_not_of(':'), text.size())));
      }
      return names;
    }

    // Both spellings get the same handling, but wrapping is compared with the exact name, so one
    // spelling nested in the other is refused.
    bool is_matches(const std::string& name) { return name == ":matches" || name == ":-moz-any"; }

    // The argument list with its leading "&" removed, leaving the wrapped
    // selector's own list as it is.
    Selector_List_Obj stripped_copy(const Selector_List* list)
    {
      Selector_List_Obj stripped = list->copy();
      stripped->strip_leading_parents();
      return stripped;
    }

  }

  // One covered member is enough here, whereas the list overloads of Complex_Selector and
  // Selector_List need every member covered. An empty list therefore gives false here and true
  // there.
  bool Compound_Selector::superselects(const Selector_List* rhs, const std::string& wrapping) const
  {
    for (const Complex_Selector_Obj& member : rhs->elements()) {
      if (superselects(member.ptr(), wrapping)) return true;
    }
    return false;
  }

  bool Compound_Selector::superselects(const Complex_Selector* rhs, const std::string& wrapping) const
  {
    const Compound_Selector* head = rhs->head();
    return head != nullptr && superselects(head, wrapping);
  }

  bool Compound_Selector::superselects(const Compound_Selector* rhs, const std::string& wrapping) const
  {
    // The sets must be equal, not just nested: ".a" does not cover ".a::before", since a
    // pseudo-element is a different target from its element.
    if (pseudo_element_names(this) != pseudo_element_names(rhs)) return false;

    const Element_Selector* lead = leading_element(this);
    const Element_Selector* rhs_lead = leading_element(rhs);
    // With an element leading on both sides, the elements must agree and the rest is looked up in
    // any order: for "a.y" against "a.x.y", rhs_rest holds .x and .y, so .y is found. Arguments of
    // wrapped selectors are not opened on this path.
    if (lead != nullptr && rhs_lead != nullptr) {
      if (!(Simple_Text(*lead) == Simple_Text(*rhs_lead))) return false;
      Simple_Text_Set rhs_rest;
      for (size_t i = 1; i < rhs->length(); ++i) rhs_rest.add(*rhs->at(i));
      for (size_t i = 1; i < length(); ++i) {
        if (!rhs_rest.holds(Simple_Text(*at(i)))) return false;
      }
      return true;
    }

    Simple_Text_Set texts;
    for (size_t i = 0; i < length(); ++i) {
      const Simple_Selector* member = at(i);
      const Wrapped_Selector* wrapped = exact_cast<Wrapped_Selector>(member);
      if (wrapped != nullptr) {
        const Selector_List* list = wrapped->selector();
        if (wrapped->name() == ":not") {
          if (list == nullptr) throw std::runtime_error("wrapped not selector is not a list");
          // Covering what :not excludes rules out a match: ":not(.a)" fails against ".a.b" because
          // .a covers .a.b.
          if (list->superselects(rhs, ":not")) return false;
        } else if (is_matches(wrapped->name()) && list != nullptr) {
          if (!wrapping.empty() && wrapping != wrapped->name()) return false;
          // The argument is tried only when no wrapper is being looked into; inside one of the
          // same name, the member goes on to the checks below.
          if (wrapping.empty() && list->superselects(rhs, wrapped->name())) return true;
        }
        // The counterpart is looked up by position, so the same wrapper at another index is not
        // paired. A covered pair skips the text set, since its arguments may be spelled
        // differently.
        const Wrapped_Selector* counterpart =
          i < rhs->length() ? exact_cast<Wrapped_Selector>(rhs->at(i).ptr()) : nullptr;
        if (counterpart != nullptr && counterpart->name() == wrapped->name() && wrapped->superselects(counterpart)) {
          continue;
        }
      }
      texts.add(*member);
    }

    Simple_Text_Set rhs_texts;
    for (const Simple_Selector_Obj& member : rhs->elements()) {
      const Wrapped_Selector* wrapped = exact_cast<Wrapped_Selector>(member.ptr());
      if (wrapped != nullptr) {
        const Selector_List* list = wrapped->selector();
        if (wrapped->name() == ":not" && list != nullptr) {
          // The mirrored case: ".a" cannot cover ".b:not(.a)", as .a covers what the right side
          // excludes.
          if (superselects(stripped_copy(list).ptr(), ":not")) return false;
        } else if (is_matches(wrapped->name())) {
          if (!wrapping.empty() && wrapping != wrapped->name()) return false;
          if (list != nullptr) return superselects(stripped_copy(list).ptr(), wrapped->name());
        }
      }
      rhs_texts.add(*member);
    }

    return texts.within(rhs_texts);
  }

  bool Complex_Selector::superselects(const Compound_Selector* rhs, const std::string& wrapping) const
  {
    // Only the compound at the end of the chain names the matched element; a chain ending in a
    // bare combinator has no head there and gives false.
    const Compound_Selector* head = last()->head();
    return head != nullptr && head->superselects(rhs, wrapping);
  }

  bool Complex_Selector::superselects(const Selector_List* rhs, const std::string& wrapping) const
  {
    for (const Complex_Selector_Obj& member : rhs->elements()) {
      if (!superselects(member.ptr(), wrapping)) return false;
    }
    return true;
  }

  // Greedy: the first link of the right chain whose head matches decides.
  bool Complex_Selector::superselects(const Complex_Selector* rhs, const std::string& wrapping) const
  {
    if (!head_ || !rhs->head_) return false;
    // A link's combinator joins it to its tail, so anything but the descendant default on the last
    // link means a dangling combinator, as in "a >", which is not comparable.
    if (last()->combinator_ != DESCENDANT_COMBINATOR || rhs->last()->combinator_ != DESCENDANT_COMBINATOR) {
      return false;
    }
    if (length() > rhs->length()) return false;
    // A single compound needs to cover only the final compound of rhs: ".c" covers ".a > .c.d"
    // whatever comes before.
    if (!tail_) {
      const Compound_Selector* rhs_last = rhs->last()->head_;
      return rhs_last != nullptr && head_->superselects(rhs_last, wrapping);
    }
    // For a combinator other than descendant, the second links must also agree before the walk
    // starts. rhs->tail_ is read without a null test, which relies on the length check above.
    if (combinator_ != DESCENDANT_COMBINATOR) {
      const Complex_Selector* t = tail_;
      const Complex_Selector* u = rhs->tail_;
      if (t->combinator_ != u->combinator_) return false;
      if (bool(t->head_) != bool(u->head_)) return false;
      if (t->head_ && !t->head_->superselects(u->head_.ptr(), "")) return false;
    }
    // Stops before the last link because the tail still needs something to match. "a c" against "a
    // > b c" matches at a, accepts the child combinator as a descendant, then compares "c" with "b
    // c" and succeeds.
    for (const Complex_Selector* x = rhs; x->tail_; x = x->tail_) {
      if (!x->head_ || !head_->superselects(x->head_.ptr(), wrapping)) continue;
      bool agree;
      switch (combinator_) {
        case DESCENDANT_COMBINATOR:
          agree = x->combinator_ == DESCENDANT_COMBINATOR || x->combinator_ == CHILD_COMBINATOR;
          break;
        case GENERAL_SIBLING_COMBINATOR:
          // Accepts an adjacent sibling too, so "a ~ b" covers "a + b"; the reverse falls to the
          // exact comparison below and fails.
          agree = x->combinator_ != DESCENDANT_COMBINATOR && x->combinator_ != CHILD_COMBINATOR;
          break;
        default:
          agree = x->combinator_ == combinator_;
          break;
      }
      return agree && tail_->superselects(x->tail_.ptr(), "");
    }
    return false;
  }

  // Each right member needs a single left member that covers it: ".a, .b" covers ".a.x", but ".a"
  // does not cover ".a, .b".
  bool Selector_List::superselects(const Selector_List* rhs, const std::string& wrapping) const
  {
    for (const Complex_Selector_Obj& member : rhs->elements()) {
      if (!superselects(member.ptr(), wrapping)) return false;
    }
    return true;
  }

  bool Selector_List::superselects(const Complex_Selector* rhs, const std::string& wrapping) const
  {
    for (const Complex_Selector_Obj& member : elements_) {
      if (member->superselects(rhs, wrapping)) return true;
    }
    return false;
  }

  bool Selector_List::superselects(const Compound_Selector* rhs, const std::string& wrapping) const
  {
    for (const Complex_Selector_Obj& member : elements_) {
      if (member->superselects(rhs, wrapping)) return true;
    }
    return false;
  }

  bool Wrapped_Selector::superselects(const Wrapped_Selector* rhs) const
  {
    // Names are compared before the arguments are checked, so differing wrappers give false even
    // without a list; only a matching pair that lacks one raises the error.
    if (name_ != rhs->name_ || name_ == ":current") return false;
    if (!selector_ || !rhs->selector_) {
      throw_syntax_error("is_superselector expected a Selector_List", rhs->pstate());
    }
    return selector_->superselects(rhs->selector_.ptr(), "");
  }

}
