// How the inspect writer writes selectors.

#include "output/inspect.hpp"

#include "base/recursion_guard.hpp"
#include "base/utilities.hpp"

namespace Sass {

  namespace {

    // Hands `f` the selector's qualified name: without a namespace that is
    // the name itself, and no text is built.
    template <class F>
    void with_qualified_name(const Simple_Selector* selector, F f)
    {
      // The function has to finish with the name before it returns, since a qualified name may be
      // a temporary that ends with the call.
      if (selector->has_ns()) f(selector->qualified_name());
      else f(selector->name());
    }

  }

  // Parentheses depend on where the list stands. In declaration mode a list adds none of its own;
  // within another comma list it is wrapped, so that its commas stay apart from the outer ones.
  // The Sass form differs for short lists: an empty one is () and a list of one is (a,), where the
  // comma marks it as a list.
  void Inspect::visit(Selector_List* list)
  {
    Recursion_Guard guard(*list, Backtraces());
    bool sass_form = is_style(Output_Style::TO_SASS);
    if (list->empty()) {
      if (sass_form) write_text("()");
      return;
    }
    bool sass_single = sass_form && list->length() == 1;
    bool was_comma_list = comma_list_mode;
    if (sass_single) {
      write_text("(");
      if (declaration_mode) comma_list_mode = true;
    }
    else if (declaration_mode) {
      comma_list_mode = true;
    }
    else if (comma_list_mode) {
      write_text("(");
    }

    // Inside a wrapped selector the line has already begun, and indentation would land between the
    // parentheses.
    if (!inline_selector_mode) write_indentation();
    const auto& items = list->elements();
    for (size_t i = 0; i < items.size(); ++i) {
      if (!items[i]) continue;
      items[i]->perform(this);
      if (i + 1 < items.size()) {
        // A selector that ends in a combinator can leave a space owed; dropping it puts the comma
        // straight behind, as in "a ~, b".
        pending_spaces = 0;
        write_comma();
      }
    }

    // The outer mode has to be back before the test below, which then closes just the parenthesis
    // opened for that mode above.
    comma_list_mode = was_comma_list;
    if (sass_single) write_text(",)");
    else if (!declaration_mode && comma_list_mode) write_text(")");
  }

  // A complex selector is a chain: each link writes its head and combinator, then hands over to
  // its tail. For "a > b c" the first link writes a and >, the second writes b and owes a space,
  // and the last writes c. Spaces are mostly owed rather than written, so a later step can still
  // drop them.
  void Inspect::visit(Complex_Selector* selector)
  {
    Recursion_Guard guard(*selector, Backtraces());
    Compound_Selector* head = selector->head().ptr();
    Complex_Selector* tail = selector->tail().ptr();
    Combinator_Kind combinator = selector->combinator();
    bool empty_head = !head || head->empty();
    // A descendant link with an empty head has no text of its own, so it is passed over without a
    // space or line feed.
    if (combinator == DESCENDANT_COMBINATOR && empty_head) {
      if (tail) tail->perform(this);
      return;
    }

    if (selector->has_line_feed() && !selector->has_parent_ref()) {
      request_linefeed();
      write_indentation();
    }
    if (!empty_head) head->perform(this);

    // Only a combinator or a tail reads whether the head is bare: a lone
    // compound skips the class test.
    bool bare = empty_head;
    if (!bare && (tail || combinator != DESCENDANT_COMBINATOR)) {
      bare = head->length() == 1 && exact_cast<Parent_Selector>(head->first().ptr());
    }
    bool joined = !bare && tail;

    // This has to come before the switch, where some combinators owe spaces that must survive: "a
    // > b" loses the space before its sign, while "a ~ b" keeps it.
    if (is_style(Output_Style::COMPRESSED) && combinator != DESCENDANT_COMBINATOR) pending_spaces = 0;
    switch (combinator) {
      case DESCENDANT_COMBINATOR:
        if (joined) pending_spaces = 1;
        break;
      case CHILD_COMBINATOR:
      case ADJACENT_SIBLING_COMBINATOR:
        request_space();
        write_text(combinator == CHILD_COMBINATOR ? ">" : "+");
        request_space();
        break;
      case GENERAL_SIBLING_COMBINATOR:
        // Owed outright, so these spaces survive even the compressed style.
        if (bare) request_space();
        else pending_spaces = 1;
        write_text("~");
        if (tail) pending_spaces = 1;
        else request_space();
        break;
      case REFERENCE_COMBINATOR:
        // The name stands between slashes with a space owed on either side: a reference of "for"
        // gives "a /for/ b".
        pending_spaces = 1;
        write_text("/");
        if (String_Obj reference = selector->reference()) reference->perform(this);
        write_text("/");
        pending_spaces = 1;
        break;
    }

    if (tail) {
      // A break belongs behind the combinator's sign and before the tail, so it is requested only
      // once the sign is written.
      if (combinator != DESCENDANT_COMBINATOR && selector->has_line_break()) request_linefeed();
      tail->perform(this);
    }
    else if (selector->has_line_break() && is_style(Output_Style::COMPACT)) {
      pending_spaces = 1;
    }
  }

  void Inspect::visit(Compound_Selector* compound)
  {
    for (const Simple_Selector_Obj& simple : compound->elements()) {
      if (simple) simple->perform(this);
    }
    if (compound->has_line_break() && !is_style(Output_Style::COMPACT) &&
        !is_style(Output_Style::COMPRESSED) && !in_value_comma_list()) {
      pending_linefeeds = 1;
    }
  }

  void Inspect::visit(Parent_Selector* selector)
  {
    // A reference that is not real is left out, so the output gains no & of its own.
    if (selector->is_real_parent_ref()) write_text("&");
  }

  // Placeholders, ids and classes share this. No leading mark is added here, so it has to be part
  // of the name passed in.
  void Inspect::write_named_simple(Simple_Selector* selector, const std::string& name)
  {
    write_token(name, selector);
    if (selector->has_line_break()) {
      request_linefeed();
      write_indentation();
    }
  }

  void Inspect::visit(Placeholder_Selector* selector) { write_named_simple(selector, selector->name()); }
  void Inspect::visit(Id_Selector* selector)
  {
    with_qualified_name(selector, [&](const std::string& name) { write_named_simple(selector, name); });
  }
  void Inspect::visit(Class_Selector* selector)
  {
    with_qualified_name(selector, [&](const std::string& name) { write_named_simple(selector, name); });
  }
  void Inspect::visit(Element_Selector* selector)
  {
    with_qualified_name(selector, [&](const std::string& name) { write_token(name, selector); });
  }

  void Inspect::visit(Attribute_Selector* selector)
  {
    write_text("[");
    // The mapping spans name, matcher and value; the brackets and the modifier stay outside it.
    if (records_mappings()) source_map().map_start(selector->pstate());
    with_qualified_name(selector, [&](const std::string& name) { write_token(name, selector); });
    if (!selector->matcher().empty()) write_text(selector->matcher());
    if (String_Obj value = selector->value()) value->perform(this);
    if (records_mappings()) source_map().map_end(selector->pstate());
    // A zero modifier means there is none. Otherwise a space parts it from the value, as in
    // [type="a" i].
    if (selector->modifier()) {
      pending_spaces = 1;
      write_char(selector->modifier());
    }
    write_text("]");
  }

  void Inspect::visit(Pseudo_Selector* selector)
  {
    with_qualified_name(selector, [&](const std::string& name) { write_token(name, selector); });
    if (String_Obj argument = selector->argument()) {
      write_text("(");
      argument->perform(this);
      write_text(")");
    }
  }

  void Inspect::visit(Wrapped_Selector* selector)
  {
    if (selector->name() == " ") {
      flush_pending();
      return;
    }
    // Both flags change how visit(Selector_List) writes the inner list: this one suppresses its
    // indentation, and the cleared comma list mode below keeps it from adding a second pair of
    // parentheses, as in ":not((a, b))".
    Saved_Flag inline_selector(inline_selector_mode, true);
    write_token(selector->name(), selector);
    write_text("(");
    if (Selector_List_Obj inner = selector->selector()) {
      Saved_Flag no_comma_list(comma_list_mode, false);
      inner->perform(this);
    }
    write_text(")");
  }

  void Inspect::visit(Selector_Schema* schema)
  {
    // The flag lies in the options, which outlive this visit, so it is put back when the contents
    // are written.
    Saved_Flag in_selector(options->in_selector, true);
    if (String_Obj contents = schema->contents()) contents->perform(this);
  }

}
