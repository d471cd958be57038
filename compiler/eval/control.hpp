#ifndef VELMORA_EVAL_CONTROL_HPP
#define VELMORA_EVAL_CONTROL_HPP

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "ast/ast.hpp"
#include "eval/environment.hpp"
#include "eval/eval.hpp"

namespace Sass {

  // What @if, @for, @each and an assignment mean, for both the expander and
  // the evaluator of function bodies: they differ only in what they do with
  // a body, so each keeps its own loop around these.

  // assign_variable for an assignment with a global or default flag.
  void assign_flagged_variable(const Assignment& node, Environment& frame, Eval& eval);

  // Stores the assignment's value in `frame` or the frame its global and
  // default flags name; the value is evaluated only when it is stored. One
  // without flags, the commonest in a loop body, is inlined into both
  // handlers.
  inline void assign_variable(const Assignment& node, Environment& frame, Eval& eval)
  {
    if (node.is_global() || node.is_default()) {
      assign_flagged_variable(node, frame, eval);
      return;
    }
    Expression* evaluated = node.value()->perform(&eval);
    AST_Node_Obj value(evaluated ? evaluated : new Null(node.value()->pstate()));
    frame.lexical_slot(node.variable(), node.variable_hash(), node.slot_cache()) = std::move(value);
  }

  // The block an @if runs: the consequent when the predicate holds, else the
  // alternative, which may be null.
  Block* taken_branch(const If& node, Eval& eval);

  // Which bound's units the incompatible-units message of @for names first:
  // the lower one at the top level, the upper one in a function body.
  enum class Units_Order { LOWER_FIRST, UPPER_FIRST };

  // The evaluated bounds of a @for and its steps, counted up front so that
  // the loop ends whatever the rounding of the loop variable.
  class For_Range {
  public:
    For_Range(const For& node, Eval& eval, Units_Order order);

    uint64_t steps() const { return steps_; }
    // A new number for step k, handed over unowned.
    Number* value_at(uint64_t k) const;
    // Binds the loop variable to step k in the loop's frame, which stays the
    // same for every step: its slot is found once.
    void bind(uint64_t k, const std::string& variable, Environment& frame);

  private:
    double step_value(uint64_t k) const;

    Number_Obj lower_;
    // The lower bound's span and units, which every step's number takes.
    Source_Span span_;
    std::string units_;
    bool ascending_;
    uint64_t steps_;
    AST_Node_Obj* slot_ = nullptr;
    // The number bound at the last step, and one as value_at makes them,
    // for the next step to remake that number in place.
    Number_Obj bound_;
    Number_Obj pristine_;
  };

  // The evaluated list or map of an @each, and the binding of its loop
  // variables for each item.
  class Each_Items {
  public:
    // The expander evaluates map entries and list elements once more as it
    // binds them; the evaluator binds them as they are.
    Each_Items(const Each& node, Eval& eval, bool evaluate_again);

    size_t size() const { return map_ ? map_->length() : list_->length(); }
    void bind(size_t index, Environment& frame) const
    {
      if (map_) bind_entry(map_->keys()[index], frame);
      else bind_item(list_->elements()[index], frame);
    }

  private:
    void bind_entry(const Expression_Obj& key, Environment& frame) const;
    void bind_item(Expression* item, Environment& frame) const;

    const Each& node_;
    Eval& eval_;
    bool evaluate_again_;
    // The evaluated list expression, whose span the missing items' nulls take.
    Expression_Obj value_;
    Map_Obj map_;
    List_Obj list_;
  };

}

#endif
