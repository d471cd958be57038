#include "passes/remove_placeholders.hpp"


#include "base/recursion_guard.hpp"

namespace Sass {

  Selector_List* Remove_Placeholders::filter_selector_list(Selector_List* list)
  {
    Selector_List_Obj result = new Selector_List(Span_Of{*list});
    for (const Complex_Selector_Obj& complex : list->elements()) {
      if (complex && !complex->mentions_placeholder()) result->append(complex);
    }
    return result.disown();
  }

  namespace {

    // Whether `f` answers true for a simple selector of the chain; the walk
    // stops at the first that does.
    template <class F>
    bool any_simple(const Complex_Selector* complex, F f)
    {
      for (const Complex_Selector* link = complex; link; link = link->tail().ptr()) {
        const Compound_Selector* head = link->head().ptr();
        if (!head) continue;
        for (const Simple_Selector_Obj& simple : head->elements()) {
          if (simple && f(simple.ptr())) return true;
        }
      }
      return false;
    }

    // The simple selector as a wrapped selector whose argument is a list.
    Wrapped_Selector* as_wrapped_list(Simple_Selector* simple)
    {
      // Every wrapped selector says so by its simple type, a plain field.
      if (simple->simple_type() != Simple_Selector::WRAPPED) return nullptr;
      Wrapped_Selector* wrapped = exact_cast<Wrapped_Selector>(simple);
      return wrapped && exact_cast<Selector_List>(wrapped->selector().ptr()) ? wrapped : nullptr;
    }

    template <class F>
    void each_wrapped_list(Complex_Selector* complex, F f)
    {
      any_simple(complex, [&](Simple_Selector* simple) {
        if (Wrapped_Selector* wrapped = as_wrapped_list(simple)) f(wrapped);
        return false;
      });
    }

    // Whether filtering would leave the list as it is: then it is kept, not
    // rebuilt. No member may mention a placeholder or wrap a list; both are
    // looked for in one walk over the simple selectors.
    bool needs_no_filtering(const Selector_List* list)
    {
      for (const Complex_Selector_Obj& complex : list->elements()) {
        if (!complex) return false;
        bool filtered = any_simple(complex.ptr(), [](Simple_Selector* simple) {
          return simple->is_placeholder() || as_wrapped_list(simple) != nullptr;
        });
        if (filtered) return false;
      }
      return true;
    }

    bool is_lone_parent(const Compound_Selector* head)
    {
      return head != nullptr && head->length() == 1 && exact_cast<Parent_Selector>(head->first().ptr()) != nullptr;
    }

    // Whether cleaning would change the argument of a wrapped list: a member
    // to filter out, or one whose leading "&" stripping may take off.
    bool cleaning_changes(const Simple_Selector* simple)
    {
      if (simple->simple_type() != Simple_Selector::WRAPPED) return false;
      const Wrapped_Selector* wrapped = exact_cast<Wrapped_Selector>(simple);
      const Selector_List* argument = wrapped ? exact_cast<Selector_List>(wrapped->selector().ptr()) : nullptr;
      if (!argument) return false;
      for (const Complex_Selector_Obj& member : argument->elements()) {
        if (!member || member->mentions_placeholder() || is_lone_parent(member->head().ptr())) return true;
      }
      return false;
    }

  }

  // Answers the selector itself, or a cleaned clone when a wrapped list
  // changes: the selector may be shared with the tree it was evaluated from.
  Complex_Selector_Obj Remove_Placeholders::clean_wrapped_selectors(const Complex_Selector_Obj& complex)
  {
    if (!any_simple(complex.ptr(), cleaning_changes)) return complex;
    Complex_Selector_Obj cleaned = complex->clone();
    each_wrapped_list(cleaned.ptr(), [](Wrapped_Selector* wrapped) {
      Selector_List_Obj argument = filter_selector_list(static_cast<Selector_List*>(wrapped->selector().ptr()));
      argument->strip_leading_parents();
      wrapped->set_selector(argument);
    });
    return cleaned;
  }

  void Remove_Placeholders::visit_block(Block* block)
  {
    if (!block) return;
    Recursion_Guard guard(*block, Backtraces());
    for (const Statement_Obj& entry : block->elements()) {
      // Declarations, the commonest entries, hold no selectors.
      if (entry && entry->statement_kind() != Statement_Kind::DECLARATION) entry->perform(this);
    }
  }

  void Remove_Placeholders::visit(Block* node) { visit_block(node); }

  void Remove_Placeholders::visit(Ruleset* node)
  {
    Selector_List* list = exact_cast<Selector_List>(node->selector().ptr());
    if (list && !needs_no_filtering(list)) {
      Selector_List_Obj filtered = filter_selector_list(list);
      for (size_t i = 0; i < filtered->length(); ++i) {
        filtered->set(i, clean_wrapped_selectors(filtered->elements()[i]));
      }
      node->set_selector(filtered);
    }
    visit_block(node->block().ptr());
  }

  void Remove_Placeholders::visit(Media_Block* node) { visit_block(node->block().ptr()); }

  void Remove_Placeholders::visit(Supports_Block* node) { visit_block(node->block().ptr()); }

  void Remove_Placeholders::visit(Directive* node) { visit_block(node->block().ptr()); }

}
