// The evaluator object, the statements of function bodies and control
// directives, and the message directives.

#include "eval/eval.hpp"

#include <stdexcept>
#include <string>

#include "base/exceptions.hpp"
#include "base/paths.hpp"
#include "base/recursion_guard.hpp"
#include "base/utilities.hpp"
#include "context/context.hpp"
#include "eval/control.hpp"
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
      // The saved style is read through the options reference, so options must stay declared
      // before saved: members are initialised in declaration order, and both are set before the
      // body overwrites the style.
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
      // The destructor pops a single entry without looking at it, so whatever is pushed while this
      // object lives must be gone again before it ends.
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

  }

  Eval::Eval(Expand& expander)
    : expander(expander), context(expander.context), traces(expander.traces), force_evaluation(false),
      inside_comment(false), inside_selector_schema(false),
      true_value(new Boolean(Source_Span(Span_Marker::not_available, nullptr), true)),
      false_value(new Boolean(Source_Span(Span_Marker::not_available, nullptr), false))
  {}

  Eval::~Eval() {}

  // An empty stack gives null. evaluate_message tests for that, while the assignment handler
  // dereferences the frame at once and so needs one to be current.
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
      // A null result means the statement ended nothing and the next one runs. The first non-null
      // result is a returned value: it stops this block and travels up through the enclosing
      // blocks and loops to the function call.
      Expression_Obj result = statement->perform(this);
      if (result) return result.disown();
    }
    return nullptr;
  }

  Expression* Eval::visit(Assignment* node)
  {
    assign_variable(*node, *environment(), *this);
    return nullptr;
  }

  // The frame is opened before the branch is chosen, so the conditions are evaluated inside it,
  // unlike the operands of the For and Each handlers, which are evaluated in the outer frame.
  Expression* Eval::visit(If* node)
  {
    Frame_Scope scope(expander, environment(), false);
    Block* branch = taken_branch(*node, *this);
    // Without a branch to run, null lets the enclosing block carry on with its next statement.
    if (!branch) return nullptr;
    Expression_Obj result = branch->perform(this);
    return result.disown();
  }

  // The bounds are evaluated once, before the loop's frame exists, so the body cannot change the
  // number of steps. With 3 steps, k takes 0, 1 and 2, and the range derives the loop variable
  // from it. One frame serves all the steps.
  Expression* Eval::visit(For* node)
  {
    For_Range range(*node, *this, Units_Order::UPPER_FIRST);
    Frame_Scope scope(expander, environment(), true);
    for (uint64_t k = 0; k < range.steps(); ++k) {
      range.bind(k, node->variable(), *scope.frame());
      Expression_Obj result = node->block()->perform(this);
      if (result) return result.disown();
    }
    return nullptr;
  }

  // The items are collected before the frame opens, as with the bounds of a For loop. A result
  // from the body leaves the loop early.
  Expression* Eval::visit(Each* node)
  {
    Each_Items items(*node, *this, false);
    Frame_Scope scope(expander, environment(), true);
    for (size_t i = 0; i < items.size(); ++i) {
      items.bind(i, *scope.frame());
      Expression_Obj result = node->block()->perform(this);
      if (result) return result.disown();
    }
    return nullptr;
  }

  // The predicate is evaluated again after each pass in the same frame the body uses, so the loop
  // ends once an assignment in the body makes it false. If it is false at the start, the body is
  // not run.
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

  // A returned value is told apart from a finished statement by being non-null, so a null in the
  // language must arrive here as a node and not as a null pointer.
  Expression* Eval::visit(Return* node) { return node->value()->perform(this); }

  Expression* Eval::visit(Warning* node) { return evaluate_message(node, "@warn", node->message()); }

  Expression* Eval::visit(Error* node) { return evaluate_message(node, "@error", node->message()); }

  Expression* Eval::visit(Debug* node) { return evaluate_message(node, "@debug", node->value()); }

  // A host function stored under the directive's key replaces the built-in behaviour. Otherwise
  // the type of the node, not the directive text, picks between printing a warning, raising an
  // error and printing a debug line.
  Expression* Eval::evaluate_message(Statement* node, const char* directive, Expression* message)
  {
    // This must precede the evaluation and last until the text is made, so that the message reads
    // the same whatever output style the compile uses.
    Style_Override nested(context, static_cast<int32_t>(Output_Style::NESTED));
    Expression_Obj value = message->perform(this);
    Environment* frame = environment();
    // The key has the form function names get, so "@warn" is looked up as "@warn[f]".
    std::string key = std::string(directive) + "[f]";
    Source_Span span = node->pstate();

    AST_Node_Obj* slot = frame ? frame->find(key) : nullptr;
    Definition* definition = slot ? exact_cast<Definition>(slot->ptr()) : nullptr;
    if (definition && definition->host_function()) {
      Sass_Host_Function* host = definition->host_function();
      Callee_Entry entry(context, Sass_Call_Frame{ directive, span.path, static_cast<uint32_t>(span.line() + 1),
                                                   static_cast<uint32_t>(span.column() + 1),
                                                   Call_Frame_Kind::FUNCTION, frame });
      Sass_Value* arguments = new_list_value(1, SASS_COMMA, false);
      if (!arguments) Platform::out_of_memory();
      To_C to_c;
      set_list_value_item(arguments, 0, value->perform(&to_c));
      // A host entry without a callback still takes the directive over: the result stays null and
      // nothing is printed.
      Sass_Value* result = host->callback ? host->callback(arguments, host, context.compilation) : nullptr;
      // An override of @error ends nothing: what it answers is not looked at.
      free_host_exchange(arguments, result);
      return nullptr;
    }

    std::string text = unquote_text(value->to_sass_form(), nullptr, false, true);
    if (exact_cast<Warning>(node)) {
      Platform::write_error_stream("WARNING: " + text + "\n");
      // The directive's own position joins the traces just long enough to be formatted, then goes
      // again so that later messages do not show it.
      traces.push_back(Backtrace(span));
      std::string trace_text = format_backtraces(traces, "         ");
      traces.pop_back();
      Platform::write_error_stream(trace_text + "\n");
    }
    else if (exact_cast<Error>(node)) {
      // This raises, so an @error without a host override does not reach the return below.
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
    // Statements are tested first because they raise a user-facing error with a position, whereas
    // a node that is neither statement nor expression is an internal error without one.
    if (Statement* statement = Cast<Statement>(node)) {
      throw_syntax_error("Functions can only contain variable declarations and control directives.",
                         statement->pstate(), traces);
    }
    if (Expression* expression = Cast<Expression>(node)) return expression;
    throw std::runtime_error("invalid node for eval");
  }

}
