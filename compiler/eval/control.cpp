// The meaning of @if, @for, @each and assignments that the expander and the
// evaluator share.

#include "eval/control.hpp"

#include <cmath>
#include <stdexcept>
#include <string>

#include "base/exceptions.hpp"
#include "base/limits.hpp"
#include "base/utilities.hpp"
#include "eval/environment.hpp"
#include "eval/eval.hpp"
#include "eval/values_convert.hpp"

namespace Sass {

  namespace {

    // Handlers read the value's kind and span: nothing comes back empty.
    Expression_Obj evaluate(const Expression_Obj& expression, Eval& eval)
    {
      Expression_Obj value = expression->perform(&eval);
      if (!value) value = new Null(expression->pstate());
      return value;
    }

    // A held value that a default assignment may replace.
    bool replaceable_by_default(const AST_Node* held)
    {
      const Expression* value = Cast<Expression>(held);
      return !value || exact_cast<Null>(value) != nullptr;
    }

    // An evaluated @for bound: a number whose steps of one stay exact.
    Number_Obj loop_bound(const Expression_Obj& bound, Eval& eval)
    {
      Expression_Obj value = evaluate(bound, eval);
      Number* number = Cast<Number>(value.ptr());
      if (!number || !std::isfinite(number->value())) {
        eval.traces.push_back(Backtrace(value->pstate()));
        throw Exception::TypeMismatch(eval.traces, *value, "integer");
      }
      if (std::fabs(number->value()) >= max_loop_bound) {
        throw_syntax_error("@for bound " + number->to_string() + " is out of range: bounds must lie between " +
                             "-2^53 and 2^53.",
                           number->pstate(), eval.traces);
      }
      return number;
    }

  }

  void assign_variable(const Assignment& node, Environment& frame, Eval& eval)
  {
    const std::string& name = node.variable();
    auto value = [&]() { return AST_Node_Obj(evaluate(node.value(), eval)); };
    if (node.is_global()) {
      Environment* global = frame.global_frame();
      if (node.is_default() && global->contains(name) && !replaceable_by_default(global->lookup(name))) return;
      global->assign_local(name, value());
      return;
    }
    if (!node.is_default()) {
      frame.assign_lexical(name, value());
      return;
    }
    if (frame.defined_in_lexical_frames(name)) {
      for (Environment* scope = &frame; scope && scope->is_lexical(); scope = scope->parent()) {
        AST_Node_Obj* slot = scope->find_local(name);
        if (!slot) continue;
        if (!*slot) throw std::runtime_error("Env not in sync");
        if (replaceable_by_default(*slot)) scope->assign_local(name, value());
        return;
      }
      throw std::runtime_error("Env not in sync");
    }
    Environment* global = frame.global_frame();
    if (global->contains(name)) {
      const AST_Node_Obj& held = global->lookup(name);
      if (held && replaceable_by_default(held)) global->assign_local(name, value());
      return;
    }
    frame.assign_local(name, value());
  }

  Block* taken_branch(const If& node, Eval& eval)
  {
    Expression_Obj predicate = evaluate(node.predicate(), eval);
    return predicate->is_false() ? node.else_block().ptr() : node.block().ptr();
  }

  For_Range::For_Range(const For& node, Eval& eval, Units_Order order)
    : lower_(loop_bound(node.lower_bound(), eval)), ascending_(false), steps_(0)
  {
    Number_Obj upper = loop_bound(node.upper_bound(), eval);
    const std::string& lower_units = lower_->unit_text();
    const std::string& upper_units = upper->unit_text();
    if (lower_units != upper_units) {
      bool lower_first = order == Units_Order::LOWER_FIRST;
      throw_syntax_error("Incompatible units: '" + (lower_first ? lower_units : upper_units) + "' and '" +
                           (lower_first ? upper_units : lower_units) + "'.",
                         lower_->pstate(), eval.traces);
    }
    double start = lower_->value();
    double end = upper->value();
    ascending_ = end > start;
    if (node.is_inclusive()) end += ascending_ ? 1 : -1;
    double span = ascending_ ? end - start : start - end;
    if (span > 0) steps_ = static_cast<uint64_t>(std::ceil(span));
  }

  Number* For_Range::value_at(uint64_t k) const
  {
    double offset = static_cast<double>(k);
    double i = ascending_ ? lower_->value() + offset : lower_->value() - offset;
    return new Number(lower_->pstate(), i, lower_->unit_text());
  }

  Each_Items::Each_Items(const Each& node, Eval& eval, bool evaluate_again)
    : node_(node), eval_(eval), evaluate_again_(evaluate_again)
  {
    Expression_Obj value = evaluate(node.list(), eval);
    null_span_ = value->pstate();
    if (value->expression_kind() == Expression_Kind::MAP && (map_ = Cast<Map>(value.ptr()))) return;
    if (Selector_List* selector = exact_cast<Selector_List>(value.ptr())) {
      Listize listize;
      value = selector->perform(&listize);
    }
    list_ = Cast<List>(value.ptr());
    // An empty selector lists to Null: it is iterated as a one-item list.
    if (!list_) {
      list_ = new List(null_span_, 1, List_Separator::COMMA);
      list_->append(value);
    }
  }

  size_t Each_Items::size() const { return map_ ? map_->length() : list_->length(); }

  Expression_Obj Each_Items::value_of(const Expression_Obj& item) const
  {
    return evaluate_again_ && item ? evaluate(item, eval_) : item;
  }

  void Each_Items::bind(size_t index, Environment& frame) const
  {
    const std::vector<std::string>& variables = node_.variables();
    if (map_) {
      const Expression_Obj& key = map_->keys()[index];
      Expression_Obj k = value_of(key);
      Expression_Obj v = value_of(map_->at(key));
      if (variables.size() == 1) {
        List_Obj pair = new List(map_->pstate(), 2, List_Separator::SPACE);
        pair->append(k);
        pair->append(v);
        frame.assign_local(variables[0], pair);
      }
      else {
        frame.assign_local(variables[0], k);
        frame.assign_local(variables[1], v);
      }
      return;
    }
    Expression_Obj item = static_cast<const List*>(list_.ptr())->elements()[index];
    if (Argument* argument = exact_cast<Argument>(item.ptr())) item = argument->value();
    const List* inner = Cast<List>(item.ptr());
    if (inner && variables.size() == 1) {
      frame.assign_local(variables[0], item);
      return;
    }
    for (size_t j = 0; j < variables.size(); ++j) {
      Expression_Obj value;
      if (inner) value = j < inner->length() ? value_of(inner->value_at(j)) : Expression_Obj();
      else if (j == 0) value = item;
      if (!value) value = new Null(null_span_);
      frame.assign_local(variables[j], value);
    }
  }

}
