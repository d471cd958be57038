// The evaluator object, the statements of function bodies and control
// directives, and the message directives.

#include "eval/eval.hpp"

#include <cmath>
#include <stdexcept>
#include <string>

#include "base/exceptions.hpp"
#include "base/limits.hpp"
#include "base/paths.hpp"
#include "base/recursion_guard.hpp"
#include "base/utilities.hpp"
#include "context/context.hpp"
#include "eval/environment.hpp"
#include "eval/expand.hpp"
#include "eval/values_convert.hpp"
#include "platform/platform.hpp"

namespace Sass {

  namespace {

    // Sets the compile's output style for a scope and restores it on every
    // way out, exceptions included.
    class Style_Override {
    public:
      Style_Override(Context& context, int32_t style)
        : options(context.options->options), saved(options.output_style)
      {
        options.output_style = style;
      }
      ~Style_Override() { options.output_style = saved; }
      Style_Override(const Style_Override&) = delete;
      Style_Override& operator=(const Style_Override&) = delete;

    private:
      Sass_Compile_Options& options;
      int32_t saved;
    };

    // One entry of the callee stack for the life of the object.
    class Callee_Entry {
    public:
      Callee_Entry(Context& context, const Sass_Call_Frame& frame) : stack(context.callee_stack)
      {
        stack.push_back(frame);
      }
      ~Callee_Entry() { stack.pop_back(); }
      Callee_Entry(const Callee_Entry&) = delete;
      Callee_Entry& operator=(const Callee_Entry&) = delete;

    private:
      std::vector<Sass_Call_Frame>& stack;
    };

    bool is_null_value(const AST_Node_Obj& value) { return exact_cast<Null>(value.ptr()) != nullptr; }

    // The iteration count of a @for from `start` towards `end` stepping by one.
    double loop_count(double start, double end, bool inclusive)
    {
      if (start < end) return std::ceil((inclusive ? end + 1 : end) - start);
      double stop = inclusive ? end - 1 : end;
      return start > stop ? std::ceil(start - stop) : 0;
    }

    // The expander's @for refuses the same bounds with the same messages.
    void check_loop_bound(const Number& bound, Backtraces& traces)
    {
      if (!std::isfinite(bound.value())) {
        traces.push_back(Backtrace(bound.pstate()));
        throw Exception::TypeMismatch(traces, bound, "integer");
      }
      if (std::fabs(bound.value()) >= max_loop_bound) {
        throw_syntax_error("@for bound " + bound.to_string() + " is out of range: bounds must lie between " +
                             "-2^53 and 2^53.",
                           bound.pstate(), traces);
      }
    }

  }

  Eval::Eval(Expand& expander)
    : expander(expander), context(expander.context), traces(expander.traces), force_evaluation(false),
      inside_comment(false), inside_selector_schema(false),
      true_value(new Boolean(Source_Span(Span_Marker::not_available, nullptr), true)),
      false_value(new Boolean(Source_Span(Span_Marker::not_available, nullptr), false))
  {}

  Eval::~Eval() {}

  Environment* Eval::environment() const
  {
    return expander.scope_stack.empty() ? nullptr : expander.scope_stack.back();
  }

  Print_Options Eval::print_options() const { return context.print_options(); }

  // Function bodies and control directives nest blocks within each call.
  Expression* Eval::visit(Block* node)
  {
    Recursion_Guard guard(*node, traces);
    for (const Statement_Obj& statement : node->elements()) {
      if (!statement) continue;
      Expression_Obj result = statement->perform(this);
      if (result) return result.disown();
    }
    return nullptr;
  }

  Expression* Eval::visit(Assignment* node)
  {
    Environment* frame = environment();
    const std::string& key = node->variable();
    auto evaluated = [&]() { return AST_Node_Obj(Expression_Obj(node->value()->perform(this))); };

    if (node->is_global()) {
      Environment* global = frame->global_frame();
      if (node->is_default() && global->contains(key)) {
        AST_Node_Obj current = global->lookup(key);
        if (current && !is_null_value(current)) return nullptr;
      }
      global->assign_global(key, evaluated());
      return nullptr;
    }
    if (!node->is_default()) {
      frame->assign_lexical(key, evaluated());
      return nullptr;
    }
    if (frame->defined_in_lexical_frames(key)) {
      for (Environment* scope = frame; scope && scope->is_lexical(); scope = scope->parent()) {
        AST_Node_Obj* slot = scope->find_local(key);
        if (!slot) continue;
        if (!*slot) throw std::runtime_error("Env not in sync");
        if (is_null_value(*slot)) scope->assign_local(key, evaluated());
        return nullptr;
      }
      throw std::runtime_error("Env not in sync");
    }
    Environment* global = frame->global_frame();
    if (global->contains(key)) {
      AST_Node_Obj current = global->lookup(key);
      if (current && is_null_value(current)) global->assign_global(key, evaluated());
      return nullptr;
    }
    frame->assign_local(key, evaluated());
    return nullptr;
  }

  Expression* Eval::visit(If* node)
  {
    Frame_Scope scope(expander, environment(), false);
    Expression_Obj predicate = node->predicate()->perform(this);
    Block* chosen = predicate->is_false() ? node->else_block().ptr() : node->block().ptr();
    if (!chosen) return nullptr;
    Expression_Obj result = chosen->perform(this);
    return result.disown();
  }

  Expression* Eval::visit(For* node)
  {
    Expression_Obj lower = node->lower_bound()->perform(this);
    if (lower->expression_kind() != Expression_Kind::NUMBER) {
      traces.push_back(Backtrace(lower->pstate()));
      throw Exception::TypeMismatch(traces, *lower, "integer");
    }
    Expression_Obj upper = node->upper_bound()->perform(this);
    if (upper->expression_kind() != Expression_Kind::NUMBER) {
      traces.push_back(Backtrace(upper->pstate()));
      throw Exception::TypeMismatch(traces, *upper, "integer");
    }
    Number* from = Cast<Number>(lower.ptr());
    Number* to = Cast<Number>(upper.ptr());
    std::string from_units = from->unit_text();
    std::string to_units = to->unit_text();
    if (from_units != to_units) {
      throw_syntax_error("Incompatible units: '" + to_units + "' and '" + from_units + "'.", lower->pstate(), traces);
    }
    check_loop_bound(*from, traces);
    check_loop_bound(*to, traces);

    double start = from->value();
    double count = loop_count(start, to->value(), node->is_inclusive());
    double step = start < to->value() ? 1 : -1;
    Frame_Scope scope(expander, environment(), true);
    // Counted in integers: a double that steps by one can stop moving.
    for (double k = 0; k < count; ++k) {
      Number_Obj index = new Number(lower->pstate(), start + step * k, to_units, true);
      scope.frame()->assign_local(node->variable(), index);
      Expression_Obj result = node->block()->perform(this);
      if (result) return result.disown();
    }
    return nullptr;
  }

  Expression* Eval::visit(Each* node)
  {
    const std::vector<std::string>& variables = node->variables();
    Expression_Obj value = node->list()->perform(this);
    Source_Span null_span = value->pstate();
    Frame_Scope scope(expander, environment(), true);
    Environment* frame = scope.frame();

    if (Map* map = exact_cast<Map>(value.ptr())) {
      for (const Expression_Obj& key : map->keys()) {
        Expression_Obj item = map->at(key);
        if (variables.size() == 1) {
          List_Obj pair = new List(map->pstate(), 2, List_Separator::SPACE);
          pair->append(key);
          pair->append(item);
          frame->assign_local(variables[0], pair);
        }
        else {
          frame->assign_local(variables[0], key);
          frame->assign_local(variables[1], item);
        }
        Expression_Obj result = node->block()->perform(this);
        if (result) return result.disown();
      }
      return nullptr;
    }

    if (exact_cast<Selector_List>(value.ptr())) {
      Listize listize;
      value = value->perform(&listize);
    }
    List_Obj list = Cast<List>(value.ptr());
    if (!list) {
      // Also a selector that listizes to null: it is iterated as one null item.
      list = new List(null_span, 1, List_Separator::COMMA);
      list->append(value ? value : Expression_Obj(new Null(null_span)));
    }
    for (size_t i = 0; i < list->length(); ++i) {
      Expression_Obj item = list->at(i);
      if (Argument* argument = exact_cast<Argument>(item.ptr())) item = argument->value();
      if (List* inner = Cast<List>(item.ptr())) {
        if (variables.size() == 1) frame->assign_local(variables[0], item);
        else {
          for (size_t j = 0; j < variables.size(); ++j) {
            Expression_Obj element = j < inner->length() ? inner->value_at(j) : Expression_Obj(new Null(null_span));
            frame->assign_local(variables[j], element);
          }
        }
      }
      else {
        for (size_t j = 0; j < variables.size(); ++j) {
          frame->assign_local(variables[j], j == 0 ? item : Expression_Obj(new Null(null_span)));
        }
      }
      Expression_Obj result = node->block()->perform(this);
      if (result) return result.disown();
    }
    return nullptr;
  }

  Expression* Eval::visit(While* node)
  {
    Frame_Scope scope(expander, environment(), true);
    Expression_Obj predicate = node->predicate()->perform(this);
    while (!predicate->is_false()) {
      Expression_Obj result = node->block()->perform(this);
      if (result) return result.disown();
      predicate = node->predicate()->perform(this);
    }
    return nullptr;
  }

  Expression* Eval::visit(Return* node) { return node->value()->perform(this); }

  Expression* Eval::visit(Warning* node) { return evaluate_message(node, "@warn", node->message()); }

  Expression* Eval::visit(Error* node) { return evaluate_message(node, "@error", node->message()); }

  Expression* Eval::visit(Debug* node) { return evaluate_message(node, "@debug", node->value()); }

  Expression* Eval::evaluate_message(Statement* node, const char* directive, Expression* message)
  {
    Style_Override nested(context, static_cast<int32_t>(Output_Style::NESTED));
    Expression_Obj value = message->perform(this);
    Environment* frame = environment();
    std::string key = std::string(directive) + "[f]";
    Source_Span span = node->pstate();

    AST_Node_Obj* slot = frame ? frame->find(key) : nullptr;
    Definition* definition = slot ? exact_cast<Definition>(slot->ptr()) : nullptr;
    if (definition && definition->host_function()) {
      Sass_Host_Function* host = definition->host_function();
      Callee_Entry entry(context, Sass_Call_Frame{ directive, span.path, static_cast<uint32_t>(span.line() + 1),
                                                   static_cast<uint32_t>(span.column() + 1), 1, frame });
      Sass_Value* arguments = new_list_value(1, SASS_COMMA, false);
      if (!arguments) Platform::out_of_memory();
      To_C to_c;
      set_list_value_item(arguments, 0, value->perform(&to_c));
      Sass_Value* result = host->callback ? host->callback(arguments, host, context.compilation) : nullptr;
      // An override of @error ends nothing: what it answers is not looked at.
      free_host_exchange(arguments, result);
      return nullptr;
    }

    std::string text = unquote_text(value->to_sass_form(), nullptr, false, true);
    if (exact_cast<Warning>(node)) {
      Platform::write_error_stream("WARNING: " + text + "\n");
      traces.push_back(Backtrace(span));
      std::string trace_text = format_backtraces(traces, "         ");
      traces.pop_back();
      Platform::write_error_stream(trace_text + "\n");
    }
    else if (exact_cast<Error>(node)) {
      throw_syntax_error(text, span, traces);
    }
    else {
      std::string path = span.path_text();
      std::string cwd = context.current_dir;
      std::string shown =
          display_path(relative_path(path, cwd, cwd), absolute_path(path, cwd, cwd), path);
      Platform::write_error_stream(shown + ":" + std::to_string(span.line() + 1) + " DEBUG: " + text + "\n");
    }
    return nullptr;
  }

  Expression* Eval::visit(Comment*) { return nullptr; }

  Expression* Eval::visit_other(AST_Node* node)
  {
    if (Statement* statement = Cast<Statement>(node)) {
      throw_syntax_error("Functions can only contain variable declarations and control directives.",
                         statement->pstate(), traces);
    }
    if (Expression* expression = Cast<Expression>(node)) return expression;
    throw std::runtime_error("invalid node for eval");
  }

}
