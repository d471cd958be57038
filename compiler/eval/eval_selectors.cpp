// The evaluator's handlers for selectors, media queries, supports
// conditions and at-root queries.

#include <string>
#include <utility>
#include <vector>

#include "base/constants.hpp"
#include "base/utilities.hpp"
#include "context/context.hpp"
#include "eval/eval.hpp"
#include "eval/expand.hpp"
#include "parser/parser.hpp"

namespace Sass {

  namespace {

    // Pushes an empty entry on the parent-selector stack for a scope.
    class Empty_Parent {
    public:
      Empty_Parent(Parent_Selector_Stack& stack, bool active) : stack(stack), active(active)
      {
        if (active) stack.push_back(Selector_List_Obj());
      }
      ~Empty_Parent()
      {
        if (active) stack.pop_back();
      }
      Empty_Parent(const Empty_Parent&) = delete;
      Empty_Parent& operator=(const Empty_Parent&) = delete;

    private:
      Parent_Selector_Stack& stack;
      bool active;
    };

    // Clears the in-selector option when the scope ends, also by an exception.
    class In_Selector {
    public:
      explicit In_Selector(Context& context) : flag(context.options->options.in_selector) { flag = true; }
      ~In_Selector() { flag = false; }
      In_Selector(const In_Selector&) = delete;
      In_Selector& operator=(const In_Selector&) = delete;

    private:
      bool& flag;
    };

    // Whether the compound's handler has anything to evaluate: a compound
    // without wrapped selectors comes back as it is.
    bool holds_wrapped(const Compound_Selector* compound)
    {
      for (const Simple_Selector_Obj& simple : compound->elements()) {
        if (simple && simple->simple_type() == Simple_Selector::WRAPPED) return true;
      }
      return false;
    }

    bool top_is_empty(const Parent_Selector_Stack& stack) { return stack.empty() || !stack.back(); }

    // Whether `list` can stand for a new list made for `node`: held by no one
    // else and as a new list would be but for span and optional flag. A media
    // block would reach the members, so it must already match.
    bool can_take_over(const Selector_List* list, const Selector_List* node)
    {
      return list->refcount() == 1 && list->media_block() == node->media_block() && !list->has_line_feed() &&
             !list->has_line_break() && !list->is_delayed() && !list->is_expanded() && !list->is_interpolant() &&
             !list->schema();
    }

    // The tail that a member parsed from an interpolated text resolves to
    // when there is no parent to put in, or null. Such a member is the
    // chain "& tail" with an implied "&"; resolution gives a copy of the
    // tail that takes the line feed of the "&" link, and a tail that nothing
    // else holds can stand for that copy.
    Complex_Selector* resolved_tail(const Complex_Selector* member)
    {
      if (!member || member->refcount() != 1 || member->parent_implied() ||
          member->combinator() != DESCENDANT_COMBINATOR) {
        return nullptr;
      }
      const Compound_Selector* lead = member->head();
      if (!lead || lead->length() != 1) return nullptr;
      const Parent_Selector* parent = exact_cast<Parent_Selector>(lead->first().ptr());
      if (!parent || parent->is_real_parent_ref()) return nullptr;
      Complex_Selector* tail = member->tail();
      if (!tail || tail->refcount() != 1 || tail->tail() || tail->parent_implied()) return nullptr;
      const Compound_Selector* head = tail->head();
      if (!head || head->refcount() != 1 || head->empty() || exact_cast<Parent_Selector>(head->first().ptr()) ||
          holds_wrapped(head)) {
        return nullptr;
      }
      return tail;
    }

    // Whether every member of the parsed list can be replaced by its tail,
    // the list then standing for the list its resolution would make.
    bool resolves_to_tails(const Selector_List* parsed, const Parent_Selector_Stack& stack, bool implicit_parent)
    {
      if (!implicit_parent || parsed->refcount() != 1 || parsed->empty() || parsed->has_line_feed() ||
          parsed->has_line_break() || parsed->is_delayed() || parsed->is_expanded() || parsed->is_interpolant() ||
          parsed->schema()) {
        return false;
      }
      const Selector_List* top = stack.empty() ? nullptr : stack.back().ptr();
      if (top && !top->empty()) return false;
      for (const Complex_Selector_Obj& member : parsed->elements()) {
        if (!resolved_tail(member)) return false;
      }
      return true;
    }

  }

  Expression* Eval::visit(Selector_List* node)
  {
    if (node->length() == 1 && node->first()) {
      // One member, as nearly every rule has. It resolves to a new list,
      // which becomes the result unless something else already holds it.
      Selector_List_Obj list = evaluate_complex(node->first());
      if (can_take_over(list, node)) {
        list->pstate(Span_Of{*node});
        list->is_optional(node->is_optional());
        return list.disown();
      }
      Selector_List_Obj result = new Selector_List(Span_Of{*node}, 1);
      result->is_optional(node->is_optional());
      result->set_media_block(node->media_block());
      for (const Complex_Selector_Obj& member : list->elements()) {
        result->append(member);
      }
      return result.disown();
    }
    Selector_List_Obj result = new Selector_List(Span_Of{*node}, node->length());
    result->is_optional(node->is_optional());
    result->set_media_block(node->media_block());
    std::vector<Selector_List_Obj> resolved;
    resolved.reserve(node->length());
    for (const Complex_Selector_Obj& complex : node->elements()) {
      if (!complex) continue;
      resolved.push_back(evaluate_complex(complex));
    }
    // Interleaved pass by pass: the j-th member of every result in turn.
    for (size_t j = 0;; ++j) {
      bool appended = false;
      for (const Selector_List_Obj& list : resolved) {
        if (list && j < list->length()) {
          result->append(list->at(j));
          appended = true;
        }
      }
      if (!appended) break;
    }
    return result.disown();
  }

  Expression* Eval::visit(Complex_Selector* node) { return evaluate_complex(node).disown(); }

  Selector_List_Obj Eval::evaluate_complex(Complex_Selector* node)
  {
    bool implicit_parent = !expander.saved_without_rule_context;
    Selector_List_Obj resolved;
    {
      Empty_Parent no_parent(expander.parent_selector_stack, inside_selector_schema);
      resolved = node->resolve_parents(expander.parent_selector_stack, traces, implicit_parent);
    }
    const Selector_List::Sequence& chains = resolved->elements();
    for (size_t index = 0; index < chains.size(); ++index) {
      Complex_Selector* chain = chains[index].ptr();
      if (!chain) continue;
      // Heads nearly always come back as they were: only the changed ones are
      // kept, and the links are gathered only when there is one. The leading
      // lone "&"s are not evaluated; holding no wrapped selector, they are
      // skipped with the other heads that have nothing to evaluate.
      std::vector<std::pair<size_t, Compound_Selector_Obj>> changed;
      size_t count = 0;
      for (Complex_Selector* link = chain; link; link = link->tail().ptr(), ++count) {
        Compound_Selector* head = link->head().ptr();
        if (!head || !holds_wrapped(head)) continue;
        Expression_Obj evaluated = head->perform(this);
        Compound_Selector* result = Cast<Compound_Selector>(evaluated.ptr());
        if (result && result != head) changed.emplace_back(count, result);
      }
      if (changed.empty()) continue;
      // The chain may be shared with the parsed tree: changed links are copies.
      size_t last_changed = changed.back().first;
      std::vector<Complex_Selector*> links;
      links.reserve(last_changed + 1);
      for (Complex_Selector* link = chain; links.size() <= last_changed; link = link->tail().ptr()) {
        links.push_back(link);
      }
      auto next_change = changed.rbegin();
      Complex_Selector_Obj rebuilt;
      for (size_t k = last_changed + 1; k-- > 0;) {
        Complex_Selector_Obj link = links[k]->copy();
        if (next_change != changed.rend() && next_change->first == k) {
          link->set_head(next_change->second);
          ++next_change;
        }
        if (rebuilt) link->set_tail(rebuilt);
        rebuilt = link;
      }
      resolved->set(index, rebuilt);
    }
    return resolved;
  }

  Expression* Eval::visit(Compound_Selector* node)
  {
    Compound_Selector_Obj result = node;
    const Compound_Selector::Sequence& members = node->elements();
    for (size_t i = 0; i < members.size(); ++i) {
      const Simple_Selector_Obj& simple = members[i];
      // Of the simple selectors only a wrapped one has a handler here.
      if (!simple || simple->simple_type() != Simple_Selector::WRAPPED) continue;
      Expression_Obj evaluated = simple->perform(this);
      Simple_Selector* replacement = Cast<Simple_Selector>(evaluated.ptr());
      if (!replacement || replacement == simple.ptr()) continue;
      // The compound may be shared with the parsed tree: change a copy.
      if (result == node) result = node->copy();
      result->set(i, replacement);
    }
    return result.disown();
  }

  Expression* Eval::visit(Wrapped_Selector* node)
  {
    if (node->name() != ":not" || top_is_empty(expander.parent_selector_stack)) return node;
    // A negation nested in the argument keeps the whole: dropping the outer
    // one would lose the selector the rule was written for.
    Selector_List_Obj argument = node->selector();
    bool drop = false;
    if (argument) {
      drop = argument->length() >= 2 || (argument->length() == 1 && argument->first() && argument->first()->tail());
    }
    if (!drop) return node;
    Wrapped_Selector_Obj dropped = node->copy();
    dropped->set_selector(new Selector_List(Span_Of{*argument}));
    dropped->set_name(" ");
    return dropped.disown();
  }

  Expression* Eval::visit(Selector_Schema* node)
  {
    Selector_List_Obj parsed;
    {
      Saved_Flag schema_flag(inside_selector_schema, true);
      std::string text;
      {
        In_Selector in_selector(context);
        // A plain interpolated string prints as its text, so the string
        // itself is not made.
        String_Schema* schema = exact_cast<String_Schema>(node->contents().ptr());
        if (schema && !schema->is_interpolant()) {
          text = interpolated_text(schema);
          if (text.empty() && schema->length() > 1) {
            Expression_Obj null = new Null(schema->pstate());
            text = null->to_string(print_options());
          }
        }
        else {
          Expression_Obj contents = node->contents()->perform(this);
          const String_Constant* plain = exact_cast<String_Constant>(contents.ptr());
          text = plain ? plain->value() : contents->to_string(print_options());
        }
      }
      text.resize(text.find_last_not_of(whitespace_chars) + 1);
      // Only a text in quotes can change.
      if (!text.empty() && (text[0] == '"' || text[0] == '\'')) {
        text = unquote_text(text, nullptr, false, true);
      }
      // Resolution only reads the parsed selector, as it reads a rule's
      // parsed selector every time a mixin or a loop body is expanded.
      parsed = context.schema_selector(node, text);
      if (!parsed) {
        const char* kept = context.keep_text(text);
        Parser parser = Parser::for_selector_text(kept, &context, traces, node->pstate());
        parser.set_last_media_block(node->media_block());
        parsed = parser.parse_selector_group(!node->connect());
        context.keep_schema_selector(node, text, parsed);
      }
    }
    // A new parse is let go after its resolution: it becomes the result.
    if (resolves_to_tails(parsed, expander.parent_selector_stack, !expander.saved_without_rule_context)) {
      for (size_t i = 0; i < parsed->length(); ++i) {
        Complex_Selector_Obj tail = resolved_tail(parsed->at(i));
        tail->has_line_feed(parsed->at(i)->has_line_feed());
        tail->reset_hash();
        parsed->set(i, tail);
      }
      return parsed.disown();
    }
    return visit(parsed.ptr());
  }

  Expression* Eval::visit(Parent_Selector* node)
  {
    Parent_Selector_Stack& stack = expander.parent_selector_stack;
    if (top_is_empty(stack)) return new Null(node->pstate());
    Selector_List_Obj current = stack.back();
    Expression_Obj evaluated = visit(current.ptr());
    stack.back() = Cast<Selector_List>(evaluated.ptr());
    return evaluated.disown();
  }

  Expression* Eval::visit(Media_Query* node)
  {
    String_Obj type;
    if (node->media_type()) {
      Expression_Obj evaluated = node->media_type()->perform(this);
      type = Cast<String>(evaluated.ptr());
    }
    Media_Query_Obj query =
        new Media_Query(node->pstate(), type, node->length(), node->is_negated(), node->is_restricted());
    for (const Media_Query_Expression_Obj& expression : node->elements()) {
      if (!expression) continue;
      Expression_Obj evaluated = expression->perform(this);
      query->append(Cast<Media_Query_Expression>(evaluated.ptr()));
    }
    return query.disown();
  }

  Expression* Eval::visit(Media_Query_Expression* node)
  {
    auto evaluate_part = [&](const Expression_Obj& part) -> Expression_Obj {
      if (!part) return part;
      Expression_Obj value = part->perform(this);
      if (String_Quoted* quoted = exact_cast<String_Quoted>(value.ptr())) {
        value = new String_Quoted(quoted->pstate(), quoted->value());
      }
      return value;
    };
    Expression_Obj feature = evaluate_part(node->feature());
    Expression_Obj value = evaluate_part(node->value());
    return new Media_Query_Expression(node->pstate(), feature, value, node->is_interpolated());
  }

  Expression* Eval::visit(Supports_Operator* node)
  {
    Expression_Obj left = node->left()->perform(this);
    Expression_Obj right = node->right()->perform(this);
    return new Supports_Operator(node->pstate(), Cast<Supports_Condition>(left.ptr()),
                                 Cast<Supports_Condition>(right.ptr()), node->op());
  }

  Expression* Eval::visit(Supports_Negation* node)
  {
    Expression_Obj condition = node->condition()->perform(this);
    return new Supports_Negation(node->pstate(), Cast<Supports_Condition>(condition.ptr()));
  }

  Expression* Eval::visit(Supports_Declaration* node)
  {
    Expression_Obj feature = node->feature() ? Expression_Obj(node->feature()->perform(this)) : Expression_Obj();
    Expression_Obj value = node->value() ? Expression_Obj(node->value()->perform(this)) : Expression_Obj();
    return new Supports_Declaration(node->pstate(), feature, value);
  }

  Expression* Eval::visit(Supports_Interpolation* node)
  {
    Expression_Obj value = node->value() ? Expression_Obj(node->value()->perform(this)) : Expression_Obj();
    return new Supports_Interpolation(node->pstate(), value);
  }

  Expression* Eval::visit(At_Root_Query* node)
  {
    Expression_Obj feature = node->feature() ? Expression_Obj(node->feature()->perform(this)) : Expression_Obj();
    Expression_Obj value = node->value() ? Expression_Obj(node->value()->perform(this)) : Expression_Obj();
    return new At_Root_Query(node->pstate(), Cast<String>(feature.ptr()), value);
  }

}
