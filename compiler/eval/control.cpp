// The meaning of @if, @for, @each and assignments that the expander and the
// evaluator share.

#include "eval/control.hpp"

#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

#include "base/exceptions.hpp"
#include "base/limits.hpp"
#include "base/utilities.hpp"
#include "eval/environment.hpp"
#include "eval/eval.hpp"
#include "eval/values_convert.hpp"

namespace Sass {

  namespace {

    // Handlers read the value's kind and span: nothing comes back empty.
    inline Expression_Obj evaluated_value(const Expression_Obj& expression, Eval& eval)
    {
      Expression_Obj value = expression->perform(&eval);
      if (!value) value = new Null(expression->pstate());
      return value;
    }

    // A held value that a default assignment may replace.
    inline bool replaceable_by_default(const AST_Node* held)
    {
      return !held || exact_cast<Null>(held) != nullptr || !Cast<Expression>(held);
    }

    // An evaluated @for bound: a number whose steps of one stay exact.
    Number_Obj loop_bound(const Expression_Obj& bound, Eval& eval)
    {
      Expression_Obj value = evaluated_value(bound, eval);
      Number* number = Cast<Number>(value.ptr());
      // NaN has to be stopped here, because it compares false with any limit and would slip past
      // the range test below. A fraction such as 1.5 passes both tests.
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

  void assign_flagged_variable(const Assignment& node, Environment& frame, Eval& eval)
  {
    const std::string& name = node.variable();
    // Evaluation waits in this lambda until a branch stores the result, so a default assignment
    // that finds a value already set doesn't run its expression.
    auto value = [&]() { return AST_Node_Obj(evaluated_value(node.value(), eval)); };
    if (node.is_global()) {
      Environment* global = frame.global_frame();
      // contains goes first because lookup makes an empty slot on a miss. Both also search the
      // root above the global frame, while the store below goes to the global frame itself.
      if (node.is_default() && global->contains(name) && !replaceable_by_default(global->lookup(name))) return;
      global->assign_local(name, value());
      return;
    }
    // Coming from assign_variable, an assignment that gets here has the default flag alone. The
    // nearest lexical frame holding the name decides: if its value is set nothing happens, even
    // when a frame further out holds null.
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
    Expression_Obj predicate = evaluated_value(node.predicate(), eval);
    return predicate->is_false() ? node.else_block().ptr() : node.block().ptr();
  }

  // lower_ has to stay declared before span_ and units_, since members are initialised in
  // declaration order and both are read from it.
  For_Range::For_Range(const For& node, Eval& eval, Units_Order order)
    : lower_(loop_bound(node.lower_bound(), eval)), span_(lower_->pstate()), units_(lower_->unit_text()),
      ascending_(false), steps_(0)
  {
    Number_Obj upper = loop_bound(node.upper_bound(), eval);
    std::string upper_units = upper->unit_text();
    if (units_ != upper_units) {
      bool lower_first = order == Units_Order::LOWER_FIRST;
      throw_syntax_error("Incompatible units: '" + (lower_first ? units_ : upper_units) + "' and '" +
                           (lower_first ? upper_units : units_) + "'.",
                         span_, eval.traces);
    }
    double start = lower_->value();
    double end = upper->value();
    // Equal bounds count as descending. An inclusive range moves its end one further in the
    // direction of travel: 1 through 3 ends at 4 and takes 3 steps, 3 through 1 ends at 0 and
    // takes 3, and 2 through 2 ends at 1 and takes one. An exclusive 2 to 2 spans 0, so steps_
    // stays 0, and 1 to 2.5 spans 1.5, which rounds up to 2 steps.
    ascending_ = end > start;
    if (node.is_inclusive()) end += ascending_ ? 1 : -1;
    double span = ascending_ ? end - start : start - end;
    if (span > 0) steps_ = static_cast<uint64_t>(std::ceil(span));
  }

  double For_Range::step_value(uint64_t k) const
  {
    // Counted from the lower bound and not from the previous value, so rounding errors don't pile
    // up over a long loop.
    double offset = static_cast<double>(k);
    return ascending_ ? lower_->value() + offset : lower_->value() - offset;
  }

  Number* For_Range::value_at(uint64_t k) const { return new Number(span_, step_value(k), units_); }

  void For_Range::bind(uint64_t k, const std::string& variable, Environment& frame)
  {
    // Once the slot is known, variable and frame are ignored. The pointer holds because slots
    // don't move while their frame lives.
    if (slot_) {
      // Held by the slot and this range alone, the last step's number is
      // seen by no one else as it becomes the next one.
      if (slot_->ptr() == bound_.ptr() && bound_->refcount() == 2 && !bound_->is_unowned()) {
        bound_->become_result(Span_Of{*pristine_}, *pristine_, step_value(k));
        return;
      }
      // The body has assigned the variable something else, or another holder still has the number
      // and would see it change. A new number takes over, which the next step may remake in place.
      bound_ = value_at(k);
      *slot_ = bound_;
      return;
    }
    uint32_t hash = Environment::hash_of(variable);
    bound_ = value_at(k);
    pristine_ = value_at(0);
    frame.assign_local(variable, hash, bound_);
    slot_ = frame.find_local(variable, hash);
  }

  Each_Items::Each_Items(const Each& node, Eval& eval, bool evaluate_again)
    : node_(node), eval_(eval), evaluate_again_(evaluate_again), value_(evaluated_value(node.list(), eval))
  {
    Expression_Obj value = value_;
    map_ = exact_cast<Map>(value.ptr());
    if (map_) return;
    if (Selector_List* selector = exact_cast<Selector_List>(value.ptr())) {
      Listize listize;
      value = selector->perform(&listize);
    }
    list_ = Cast<List>(value.ptr());
    // An empty selector lists to Null: it is iterated as a one-item list.
    if (!list_) {
      list_ = new List(value_->pstate(), 1, List_Separator::COMMA);
      list_->append(value);
    }
  }

  void Each_Items::bind_entry(const Expression_Obj& key, Environment& frame) const
  {
    const std::vector<std::string>& variables = node_.variables();
    Expression_Obj k = evaluate_again_ ? evaluated_value(key, eval_) : key;
    // Looked up by the key as the map stores it, since the result of evaluating it again need not
    // be found there.
    Expression_Obj value = map_->at(key);
    Expression_Obj v = evaluate_again_ ? evaluated_value(value, eval_) : value;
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
  }

  void Each_Items::bind_item(Expression* item, Environment& frame) const
  {
    const std::vector<std::string>& variables = node_.variables();
    if (Argument* argument = exact_cast<Argument>(item)) item = argument->value();
    const List* inner = Cast<List>(item);
    // A lone variable takes the inner list whole and as it is; evaluate_again_ affects just the
    // elements spread over several variables.
    if (inner && variables.size() == 1) {
      frame.assign_local(variables[0], item);
      return;
    }
    // With three variables, the item 1 2 gives 1, 2 and null, and an item that is no list gives
    // itself and two nulls. Elements beyond the last variable are dropped.
    for (size_t j = 0; j < variables.size(); ++j) {
      Expression_Obj value;
      if (inner && j < inner->length()) {
        value = inner->value_at(j);
        if (evaluate_again_ && value) value = evaluated_value(value, eval_);
      }
      else if (!inner && j == 0) value = item;
      if (!value) value = new Null(value_->pstate());
      frame.assign_local(variables[j], value);
    }
  }

}
