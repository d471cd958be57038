// The evaluator's handlers for variables, unary operations, lists, maps,
// strings, interpolation and arguments.

#include <string>
#include <utility>

#include "base/exceptions.hpp"
#include "base/recursion_guard.hpp"
#include "base/utilities.hpp"
#include "context/context.hpp"
#include "eval/environment.hpp"
#include "eval/eval.hpp"
#include "eval/expand.hpp"

namespace Sass {

  namespace {

    // The opening mark is looked for in one string and the closing mark in another, since an
    // interpolated string is split into parts. Both emptiness tests come before front() and
    // back(), which are undefined on an empty string.
    bool starts_and_ends_with(const std::string& first, const std::string& last, char mark)
    {
      return !first.empty() && first.front() == mark && !last.empty() && last.back() == mark;
    }

    // Whether the quotes of an interpolated string are written by its first
    // and last text parts.
    bool quotes_enclose(const String_Schema& schema)
    {
      // With one part, first and last would be the same object, and a lone quote character would
      // count as both the opening and the closing mark.
      if (schema.length() < 2) return false;
      const Expression* first = schema.first().ptr();
      const Expression* last = schema.last().ptr();
      if (exact_cast<String_Quoted>(first) || exact_cast<String_Quoted>(last)) return false;
      const String_Constant* head = Cast<String_Constant>(first);
      const String_Constant* tail = Cast<String_Constant>(last);
      if (!head || !tail || tail->value().empty()) return false;
      // Both ends must carry the same mark: parts beginning with "a and ending with b" are
      // enclosed, while "a with b' is not.
      return starts_and_ends_with(head->value(), tail->value(), '"') ||
             starts_and_ends_with(head->value(), tail->value(), '\'');
    }

    // A plain string's text as interpolation writes it: its text form is
    // the text itself, so no writer is needed.
    void append_plain_text(std::string& result, const std::string& text, bool interpolant, bool into_quotes)
    {
      // The interpolant flag matters only inside quotes: interpolated text then has its escaped
      // quotes protected, and literal text has its hex escapes decoded.
      if (!into_quotes) result += text;
      else if (interpolant) result += protect_escaped_quotes(text);
      else result += decode_hex_escapes(text);
    }

    // The value with its interpolant flag set to `interpolant`, copied when
    // that changes it: the value may belong to a variable or the parsed tree.
    Expression_Obj with_interpolant(const Expression_Obj& value, bool interpolant)
    {
      // A null value passes through, and a value whose flag already matches comes back uncopied,
      // so the caller must not take the result for a private copy.
      if (!value || value->is_interpolant() == interpolant) return value;
      Expression_Obj copy = static_cast<Expression*>(value->copy());
      copy->is_interpolant(interpolant);
      return copy;
    }

  }

  // A list of map pairs becomes a Map; any other list is rebuilt from its evaluated items and
  // marked expanded, so that evaluating it again gives back the same object.
  Expression* Eval::visit(List* node)
  {
    Recursion_Guard guard(*node, traces);
    // Map pairs lie flat as key, value, key, value: (a: 1, b: 2) has four items here and makes a
    // map of two entries.
    if (node->separator() == List_Separator::MAP_PAIRS) {
      size_t count = node->length();
      // An odd count has to be refused before the loop, which reads i + 1: with three items, i = 2
      // would reach for index 3.
      if (count % 2 != 0) {
        throw_syntax_error("Invalid map: a key without a value", node->pstate(), traces);
      }
      Map_Obj map = new Map(node->pstate(), count / 2);
      for (size_t i = 0; i < count; i += 2) {
        Expression_Obj key = node->at(i)->perform(this);
        Expression_Obj value = node->at(i + 1)->perform(this);
        // Plain text, for one, evaluates to the parsed node itself, so the delayed flag is set on
        // a copy and the key's other holders don't see it.
        if (!key->is_delayed()) {
          key = static_cast<Expression*>(key->copy());
          key->set_delayed(true);
        }
        *map << std::make_pair(key, value);
      }
      // Duplicates are looked for in the evaluated keys, once all pairs are in. The backtrace goes
      // on before the throw because the error is built from traces.
      if (map->get_duplicate_key()) {
        traces.push_back(Backtrace(node->pstate()));
        throw Exception::DuplicateKeyError(traces, *map, *node);
      }
      map->is_interpolant(node->is_interpolant());
      // The map is not marked expanded at this point; its own handler goes over the entries and
      // sets that mark on the map it returns.
      Expression_Obj result = map->perform(this);
      return result.disown();
    }
    // The same object is handed back, not a copy, so a caller that wants to change the result must
    // copy it first.
    if (node->is_expanded()) return node;

    List_Obj list = new List(node->pstate(), node->length(), node->separator(), node->is_arglist(),
                             node->is_bracketed());
    for (const Expression_Obj& item : node->elements()) {
      // Null items are dropped, so the new list can be shorter than the node; the length given to
      // the constructor is no promise of the final count.
      if (!item) continue;
      Expression_Obj value = item->perform(this);
      list->append(value);
    }
    list->is_interpolant(node->is_interpolant());
    list->from_selector(node->from_selector());
    // This mark makes the next evaluation return at once and lets evaluated_as_held hand the list
    // out of a variable's slot.
    list->is_expanded(true);
    return list.disown();
  }

  Expression* Eval::visit(Map* node)
  {
    Recursion_Guard guard(*node, traces);
    if (node->is_expanded()) return node;
    // Duplicates among the keys as they stand are reported before any key or value is evaluated.
    if (node->get_duplicate_key()) {
      traces.push_back(Backtrace(node->pstate()));
      throw Exception::DuplicateKeyError(traces, *node, *node);
    }
    Map_Obj map = new Map(node->pstate(), node->length());
    for (const Expression_Obj& key : node->keys()) {
      Expression_Obj value = node->at(key);
      if (!value) continue;
      Expression_Obj evaluated_key = key->perform(this);
      Expression_Obj evaluated_value = value->perform(this);
      *map << std::make_pair(evaluated_key, evaluated_value);
    }
    // A second check is needed because different expressions can evaluate to equal keys: $a and $b
    // are distinct as written but collide when both hold 1.
    if (map->get_duplicate_key()) {
      traces.push_back(Backtrace(node->pstate()));
      throw Exception::DuplicateKeyError(traces, *map, *node);
    }
    // Without this mark each later evaluation would build the map anew, and reading a variable
    // that holds it could not take the short way.
    map->is_expanded(true);
    return map.disown();
  }

  // A negation by "not" gives a boolean, a number stays a number or becomes slash text, and any
  // other operand is written out as text behind its operator.
  Expression* Eval::visit(Unary_Expression* node)
  {
    Expression_Obj operand = node->operand()->perform(this);
    Source_Span span = node->pstate();
    // Tested before the operand's type, so "not" never reaches the switch for numbers below.
    if (node->op() == Unary_Operator::NOT) return new Boolean(span, !operand->as_bool());

    if (Number* number = exact_cast<Number>(operand.ptr())) {
      switch (node->op()) {
        case Unary_Operator::MINUS: {
          // The operand can be the very number a variable holds. For $x = 5, -$x gives a copy with
          // -5 and $x keeps 5.
          Number_Obj negated = number->copy();
          negated->value(-number->value());
          return negated.disown();
        }
        case Unary_Operator::SLASH:
          // A slash before a number makes text, not a number: for 5 the result is the string /5.
          return new String_Constant(span, "/" + number->to_string(print_options()), true);
        default:
          // The remaining operators leave a number unchanged, so the evaluated operand itself is
          // the result.
          return operand.disown();
      }
    }

    // Written out as text; the parsed node stays as it was for its next use.
    Unary_Expression_Obj written = node->copy();
    Color* color = exact_cast<Color>(operand.ptr());
    // Only a null read directly through a variable is replaced by an empty string; a null from any
    // other operand takes the last branch as it is.
    if (exact_cast<Null>(operand.ptr()) && exact_cast<Variable>(node->operand().ptr())) {
      written->set_operand(new String_Quoted(span, ""));
    }
    else if (color && !color->disp().empty()) {
      // A color that has a display text is written with that text, so the spelling it carries is
      // kept.
      written->set_operand(new String_Constant(color->pstate(), color->disp(), true));
    }
    else {
      written->set_operand(operand);
    }
    // inspect() runs on the copy after its operand was replaced, so the text shows the evaluated
    // operand and not the source expression.
    return new String_Quoted(span, written->inspect(), 0, false, false, true);
  }

  // The held value itself when reading it changes no flag and it evaluates
  // to itself, else null.
  inline Expression* Eval::evaluated_as_held(AST_Node* held, const Variable& node) const
  {
    // This cast is unchecked. The value is read only after the switch has recognised its class,
    // and the default case leaves before any such read.
    Expression* value = static_cast<Expression*>(held);
    switch (held->node_class()) {
      case Node_Class::Number:
        // A read has to set the zero flag on a number. One that lacks it must go through
        // evaluated_variable, which sets it on a copy and normally keeps the result, so later
        // reads can pass here.
        if (!static_cast<Number*>(held)->zero()) return nullptr;
        break;
      case Node_Class::List:
        // An unexpanded list would be rebuilt by its handler, and a list of map pairs would turn
        // into a Map even when expanded; neither is its own result.
        if (!value->is_expanded() || static_cast<List*>(held)->separator() == List_Separator::MAP_PAIRS) {
          return nullptr;
        }
        break;
      case Node_Class::Map:
        if (!value->is_expanded()) return nullptr;
        break;
      case Node_Class::Color:
      case Node_Class::Boolean:
      case Node_Class::Null:
      case Node_Class::String_Constant:
        break;
      // String_Quoted ends up here because its handler builds a new string on each evaluation.
      default:
        return nullptr;
    }
    // The value must already look as this read would leave it: the interpolant flag of the
    // variable node and no delayed flag.
    if (value->is_interpolant() != node.is_interpolant() || value->is_delayed()) return nullptr;
    // Forced evaluation needs the expanded flag cleared, which has to happen on a copy.
    if (force_evaluation && value->is_expanded()) return nullptr;
    return value;
  }

  // A read tries the cheapest way first: a number in the kept slot, then another held value that
  // needs no change, and last a copy that is adjusted and evaluated.
  Expression* Eval::visit(Variable* node)
  {
    // The stack is never empty while an expander evaluates.
    Environment* frame = expander.scope_stack.back();
    // A read that finds its kept slot holding a number it hands out as it
    // is, the commonest read, takes no call.
    AST_Node_Obj* slot = frame ? frame->kept_slot(node->slot_cache()) : nullptr;
    if (slot && *slot) {
      // A variable's slot holds an expression. Numbers, the commonest
      // values, are told by their kind without asking for the class.
      Expression* held = static_cast<Expression*>(slot->ptr());
      // These are the tests evaluated_as_held makes for a number, repeated inline; a change to the
      // rules there has to be made here too.
      if (held->expression_kind() == Expression_Kind::NUMBER && static_cast<Number*>(held)->zero() &&
          held->is_interpolant() == node->is_interpolant() && !held->is_delayed() &&
          !(force_evaluation && held->is_expanded())) {
        slot->disown();
        return held;
      }
    }
    return evaluated_variable(node, slot);
  }

  // `slot` is null when the read kept none.
  Expression* Eval::evaluated_variable(Variable* node, AST_Node_Obj* slot)
  {
    // The full lookup by name and hash runs only when the quick read found no kept slot. It is
    // given the node's slot cache, which is where the next read of this node looks first.
    if (!slot) {
      Environment* frame = expander.scope_stack.back();
      slot = frame ? frame->find_and_keep(node->name(), node->name_hash(), node->slot_cache()) : nullptr;
    }
    if (slot && *slot) {
      if (Expression* value = evaluated_as_held(slot->ptr(), *node)) {
        // Handed out as evaluation hands out its results.
        slot->disown();
        return value;
      }
    }
    const std::string& name = node->name();
    // An empty slot (left by a lookup that missed) holds no value.
    if (!slot || !*slot) {
      throw_syntax_error("Undefined variable: \"" + name + "\".", node->pstate(), traces);
    }
    Expression_Obj value = Cast<Expression>(slot->ptr());
    // A slot holding something that is no expression is reported just like an undefined variable.
    if (!value) throw_syntax_error("Undefined variable: \"" + name + "\".", node->pstate(), traces);
    // A slot may hold a whole Argument. It is unwrapped before the flags are compared, so they are
    // those of the value inside.
    if (Argument* argument = exact_cast<Argument>(value.ptr())) value = argument->value();

    // The flags change on a copy; the copy's evaluation is what is kept.
    Number* number = exact_cast<Number>(value.ptr());
    bool changes = (number && !number->zero()) || value->is_interpolant() != node->is_interpolant() ||
                   (force_evaluation && value->is_expanded()) || value->is_delayed();
    // Changing the held object directly would show through to whatever else shares it.
    if (changes) {
      value = static_cast<Expression*>(value->copy());
      if (Number* copied = exact_cast<Number>(value.ptr())) copied->zero(true);
      value->is_interpolant(node->is_interpolant());
      // If the mark stayed, the list and map handlers would return the value at once and forcing
      // would have no effect.
      if (force_evaluation) value->is_expanded(false);
      value->set_delayed(false);
    }
    // Usually this result replaces the slot's content, sparing later reads the work. Under forced
    // evaluation the slot keeps what it had.
    Expression_Obj result = value->perform(this);
    // Slots never move, and no evaluation puts the name nearer in this chain.
    if (!force_evaluation) *slot = result;
    return result.disown();
  }

  // Plain text is already a value; nearly every declaration's name and many
  // of its values are one.
  Expression* Eval::visit(String_Constant* node) { return node; }

  // Makes a new string from the bare value, then carries over the quote mark and interpolant flag,
  // which the constructor is not given.
  Expression* Eval::visit(String_Quoted* node)
  {
    String_Quoted_Obj copy = new String_Quoted(node->pstate(), node->value(), 0, false, true);
    copy->quote_mark(node->quote_mark());
    copy->is_interpolant(node->is_interpolant());
    return copy.disown();
  }

  // Evaluates the parts in order and joins their text without making a string node. The selector
  // schema handler calls it directly for that reason, so turning empty text into null is left to
  // the callers.
  std::string Eval::interpolated_text(String_Schema* node)
  {
    // Decided once from the unevaluated end parts and then applied to every part, so quotes that
    // an evaluated value brings along don't count.
    bool into_quotes = quotes_enclose(*node);
    std::string text;
    bool previous_quoted = false;
    bool previous_interpolant = false;
    for (size_t i = 0; i < node->length(); ++i) {
      const Expression_Obj& part = node->at(i);
      if (!part) continue;
      Node_Class code = part->node_class();
      bool quoted = code == Node_Class::String_Quoted;
      bool interpolant = part->is_interpolant();
      // A space goes between two neighbouring parts when at least one is a quoted string and
      // neither is interpolated: "a" followed by "b" is separated, but an interpolated part on
      // either side suppresses the space.
      if ((previous_quoted && !interpolant && !previous_interpolant) ||
          (i > 0 && quoted && !interpolant && !previous_interpolant)) {
        text += " ";
      }
      if (code == Node_Class::String_Constant) {
        // Plain text evaluates to itself.
        append_plain_text(text, static_cast<String_Constant*>(part.ptr())->value(), interpolant, into_quotes);
      }
      else {
        Expression_Obj value = part->perform(this);
        // The flag comes from the evaluated value, whereas the spacing above goes by the flag of
        // the part before evaluation.
        interpolate_to_text(text, value, into_quotes, value->is_interpolant());
      }
      // Null parts skip these updates, so the next part is compared with the last one that was
      // present.
      previous_quoted = quoted;
      previous_interpolant = interpolant;
    }
    return text;
  }

  Expression* Eval::visit(String_Schema* node)
  {
    std::string text = interpolated_text(node);
    if (node->is_interpolant()) {
      String_Quoted_Obj result =
        new String_Quoted(node->pstate(), std::move(text), 0, false, false, false, node->css());
      // Line breaks are collapsed only in text without a quote mark and outside comments; a string
      // with a mark has just the mark replaced.
      if (result->quote_mark()) result->quote_mark('*');
      else if (!inside_comment) result->set_value(collapse_line_breaks(result->value()));
      result->is_interpolant(node->is_interpolant());
      return result.disown();
    }
    // Several parts that together give no text make a null, while a single empty part stays an
    // empty string. The selector schema handler repeats this rule, so the two must agree.
    if (node->length() > 1 && text.empty()) return new Null(node->pstate());
    return new String_Constant(node->pstate(), std::move(text), node->css());
  }

  // Appends to result and calls itself for list items. The value is a local handle, so unwrapping
  // or replacing it leaves the caller's alone; was_interpolant affects quoted strings only.
  void Eval::interpolate_to_text(std::string& result, Expression_Obj value, bool into_quotes, bool was_interpolant)
  {
    // The class is read once for all the tests below.
    auto class_of = [](const Expression_Obj& node) { return node ? node->node_class() : Node_Class::AST_Node; };
    Node_Class code = class_of(value);
    bool parenthesised = false;
    if (code == Node_Class::Arguments) {
      // Arguments are rewritten as a comma list. As code is then List, none of the early returns
      // below applies and the closing parenthesis at the end is reached.
      Arguments* arguments = static_cast<Arguments*>(value.ptr());
      List_Obj list = new List(arguments->pstate(), arguments->length(), List_Separator::COMMA);
      for (const Argument_Obj& argument : arguments->elements()) list->append(argument->value());
      list->is_interpolant(arguments->is_interpolant());
      value = list;
      code = Node_Class::List;
      result += "(";
      parenthesised = true;
    }
    if (code == Node_Class::Number) {
      Number* number = static_cast<Number*>(value.ptr());
      // Units cancel on a copy; a number of one unit or none has none to cancel.
      if (number->numerators.size() + number->denominators.size() > 1) {
        Number_Obj cancelled = number->copy();
        cancelled->normalize();
        value = cancelled;
        number = cancelled.ptr();
      }
      // One numerator unit at most may remain, and no denominator. A px/s number has two units,
      // gets normalized, still has a denominator and throws; a number with a lone denominator
      // skips the normalizing but throws as well.
      if (number->numerators.size() > 1 || !number->denominators.empty()) {
        traces.push_back(Backtrace(number->pstate()));
        throw Exception::InvalidValue(traces, *number);
      }
    }
    if (code == Node_Class::Argument) {
      value = static_cast<Argument*>(value.ptr())->value();
      // The tests below must judge the unwrapped value, so its class is read again.
      code = class_of(value);
    }
    if (code == Node_Class::String_Quoted) {
      String_Quoted* quoted = static_cast<String_Quoted*>(value.ptr());
      // An interpolated quoted string gives its bare value; one that was not interpolated goes on
      // to the general writer below.
      if (was_interpolant) {
        append_plain_text(result, quoted->value(), quoted->is_interpolant(), into_quotes);
        return;
      }
    }
    else if (code == Node_Class::String_Constant) {
      String_Constant* plain = static_cast<String_Constant*>(value.ptr());
      append_plain_text(result, plain->value(), plain->is_interpolant(), into_quotes);
      return;
    }
    else if (code == Node_Class::Null) {
      // Null adds nothing: between the texts a and b it leaves ab.
      return;
    }
    else if (code == Node_Class::Parent_Selector) {
      // The result is the current parent selector list, or a null where there is no parent. The
      // code variable is not refreshed, so what follows looks at the value itself.
      value = value->perform(this);
    }

    Print_Options options = print_options();
    List* list = Cast<List>(value.ptr());
    if (!list) {
      if (into_quotes && value && value->is_interpolant()) {
        result += protect_escaped_quotes(value->to_string(options));
      }
      else {
        std::string text = value ? value->to_string(options) : "";
        result += into_quotes ? decode_hex_escapes(text) : text;
      }
    }
    else {
      // Nested lists come back through this method, so each level takes its own guard.
      Recursion_Guard guard(*list, traces);
      List_Obj parts = new List(list->pstate(), list->length(), list->separator());
      for (const Expression_Obj& item : list->elements()) {
        if (!item) continue;
        // Items take on the list's flag, so strings inside an interpolated list are written by
        // their bare values like a string standing alone.
        Expression_Obj flagged = with_interpolant(item, list->is_interpolant());
        std::string item_text;
        interpolate_to_text(item_text, flagged, into_quotes, list->is_interpolant());
        // A null item gets no part, so it leaves no stray separator: a, null, b is joined as two
        // items. An empty string does keep its place.
        if (!exact_cast<Null>(flagged.ptr())) {
          parts->append(new String_Quoted(flagged->pstate(), std::move(item_text)));
        }
      }
      std::string text = parts->to_string(options);
      // Decided by the source list, not by the parts that were kept. Each line feed becomes one
      // space, so the text keeps its length.
      if (list->size() > 1) {
        text = decode_hex_escapes(text);
        for (char& c : text) {
          if (c == '\n') c = ' ';
        }
      }
      result += text;
    }
    if (parenthesised) result += ")";
  }

  // The call is written as text by way of a two-part schema: the name foo and the single argument
  // 1 come out as foo(1), the parentheses being added by interpolate_to_text.
  Expression* Eval::visit(Function_Call_Schema* node)
  {
    Expression_Obj name = node->name()->perform(this);
    Expression_Obj arguments = node->arguments()->perform(this);
    String_Schema_Obj schema = new String_Schema(node->pstate(), 2, true);
    schema->append(name);
    schema->append(arguments);
    Expression_Obj result = schema->perform(this);
    return result.disown();
  }

  Expression* Eval::visit(Argument* node)
  {
    Expression_Obj value = node->value()->perform(this);
    bool is_rest = node->is_rest();
    bool is_keyword = node->is_keyword();
    // What a spread becomes depends on its value: a map turns into keyword arguments, a list stays
    // a rest argument, and a single value such as 5 is wrapped in an argument list of one.
    if (is_rest) {
      if (exact_cast<Map>(value.ptr())) {
        is_rest = false;
        is_keyword = true;
      }
      else if (!Cast<List>(value.ptr())) {
        List_Obj wrapped = new List(value->pstate(), 1, List_Separator::COMMA, true);
        wrapped->append(value);
        value = wrapped;
      }
    }
    // An argument whose value evaluates to itself stands for itself, as a
    // fresh copy would carry nothing else.
    if (value.ptr() == node->value().ptr() && is_rest == node->is_rest() && is_keyword == node->is_keyword() &&
        !node->is_delayed() && !node->is_expanded() && !node->is_interpolant()) {
      return node;
    }
    return new Argument(node->pstate(), value, node->name(), is_rest, is_keyword);
  }

  // Builds the list in a fixed order: positional arguments first, then the contents of the first
  // spread, then the first keyword argument, whatever their order in the source.
  Expression* Eval::visit(Arguments* node)
  {
    Arguments_Obj result = new Arguments(node->pstate(), node->length());
    if (node->empty()) return result.disown();

    // Each argument is evaluated once: a spread call must not run twice.
    Argument_Obj first_rest;
    Argument_Obj first_keyword;
    for (const Argument_Obj& argument : node->elements()) {
      Expression_Obj value = argument->perform(this);
      Argument_Obj done = Cast<Argument>(value.ptr());
      // The flag tested is the parsed one. A spread map has been turned into a keyword argument by
      // its evaluation, yet is still remembered here as the spread.
      if (argument->is_rest() && !first_rest) first_rest = done;
      if (argument->is_keyword() && !first_keyword) first_keyword = done;
      if (!done->is_rest() && !done->is_keyword()) result->append(done);
    }

    if (node->has_rest() && first_rest) {
      Expression_Obj splat = first_rest->value()->perform(this);
      List* splat_list = Cast<List>(splat.ptr());
      // A spread list keeps its own separator; values that are not lists are joined by commas.
      List_Separator separator = splat_list ? splat_list->separator() : List_Separator::COMMA;
      List_Obj rest = new List(splat->pstate(), 0, separator, true);
      if (splat_list && splat_list->is_arglist()) {
        for (const Expression_Obj& item : splat_list->elements()) rest->append(item);
      }
      else if (exact_cast<Map>(splat.ptr())) {
        // A spread map is passed on as a keyword argument and leaves rest empty, so no rest
        // argument follows it.
        result->append(new Argument(splat->pstate(), splat, "", false, true));
      }
      else if (splat_list) {
        for (const Expression_Obj& item : splat_list->elements()) rest->append(item);
      }
      else {
        rest->append(splat);
      }
      // Spreading an empty list adds no argument at all.
      if (!rest->empty()) result->append(new Argument(splat->pstate(), rest, "", true, false));
    }

    // Looks at the parsed keyword flag, so a map that came from a spread, handled above, is not
    // added a second time.
    if (node->has_keyword() && first_keyword) {
      Expression_Obj value = first_keyword->value()->perform(this);
      result->append(new Argument(value->pstate(), value, "", false, true));
    }
    return result.disown();
  }

}
