#ifndef VELMORA_EVAL_EVAL_HPP
#define VELMORA_EVAL_EVAL_HPP

#include <cstddef>
#include <string>

#include "ast/ast.hpp"
#include "base/backtrace.hpp"

namespace Sass {

  class Context;
  class Environment;
  class Expand;

  // The expression visitor: turns a parsed expression into a value in the
  // scope of the expander's current frame, and runs the bodies of user
  // functions. Every handler hands a fresh node over unowned; values without
  // a handler come back as they are.
  class Eval final : public Operation_CRTP<Expression*, Eval> {
  public:
    // Only stores the expander's references: the expander builds its stacks
    // after this object.
    explicit Eval(Expand& expander);
    ~Eval() override;
    Eval(const Eval&) = delete;
    Eval& operator=(const Eval&) = delete;

    using Operation_CRTP<Expression*, Eval>::visit;

    // Statements of function bodies and control directives.
    Expression* visit(Block* node) override;
    Expression* visit(Assignment* node) override;
    Expression* visit(If* node) override;
    Expression* visit(For* node) override;
    Expression* visit(Each* node) override;
    Expression* visit(While* node) override;
    Expression* visit(Return* node) override;
    Expression* visit(Warning* node) override;
    Expression* visit(Error* node) override;
    Expression* visit(Debug* node) override;
    Expression* visit(Comment* node) override;

    // Values, strings and interpolation.
    Expression* visit(List* node) override;
    Expression* visit(Map* node) override;
    Expression* visit(Unary_Expression* node) override;
    Expression* visit(Variable* node) override;
    // Numbers, colours, booleans and null are values already.
    Expression* visit(Number* node) override { return node; }
    Expression* visit(Color* node) override { return node; }
    Expression* visit(Boolean* node) override { return node; }
    Expression* visit(Null* node) override { return node; }
    Expression* visit(String_Constant* node) override;
    Expression* visit(String_Quoted* node) override;
    Expression* visit(String_Schema* node) override;
    Expression* visit(Function_Call_Schema* node) override;
    Expression* visit(Argument* node) override;
    Expression* visit(Arguments* node) override;

    // Calls and operations.
    Expression* visit(Function_Call* node) override;
    Expression* visit(Binary_Expression* node) override;

    // Selectors and queries.
    Expression* visit(Selector_List* node) override;
    Expression* visit(Complex_Selector* node) override;
    Expression* visit(Compound_Selector* node) override;
    Expression* visit(Wrapped_Selector* node) override;
    Expression* visit(Selector_Schema* node) override;
    Expression* visit(Parent_Selector* node) override;
    Expression* visit(Media_Query* node) override;
    Expression* visit(Media_Query_Expression* node) override;
    Expression* visit(Supports_Operator* node) override;
    Expression* visit(Supports_Negation* node) override;
    Expression* visit(Supports_Declaration* node) override;
    Expression* visit(Supports_Interpolation* node) override;
    Expression* visit(At_Root_Query* node) override;

    // Other expressions come back unchanged; a statement without a handler
    // here cannot stand in a function body and raises.
    Expression* visit_other(AST_Node* node);

    // Appends the text form of one evaluated part of an interpolation.
    void interpolate_to_text(std::string& result, Expression_Obj value, bool into_quotes, bool was_interpolant);
    // The text an interpolated string's parts make, before it becomes a string.
    std::string interpolated_text(String_Schema* node);

    // An expression as written at a call site, evaluated from the site's
    // frame as an evaluator of its own would: nothing forced, outside any
    // comment or selector schema. For built-ins that take their arguments
    // unevaluated.
    Expression_Obj evaluate_at_site(Expression* expression, Environment& site);

    // The current frame: the top of the expander's scope stack, or null.
    Environment* environment() const;
    // Output style, precision and in-selector flag of the compile.
    Print_Options print_options() const;

    Expand& expander;
    Context& context;
    Backtraces& traces;
    bool force_evaluation;
    bool inside_comment;
    bool inside_selector_schema;
    Boolean_Obj true_value;
    Boolean_Obj false_value;

  private:
    // What the handler of a complex selector answers: the list its chain
    // resolves to, with evaluated heads.
    Selector_List_Obj evaluate_complex(Complex_Selector* node);
    // A variable's read: its held value when that can be handed out as it
    // is, else its evaluation, which the slot then holds.
    Expression* evaluated_as_held(AST_Node* held, const Variable& node) const;
    [[gnu::noinline]] Expression* evaluated_variable(Variable* node, AST_Node_Obj* slot);
    // Steps of a binary expression once both operands are resolved.
    [[gnu::noinline]] Expression* operate_resolved(Binary_Expression* node, Expression_Obj& lhs, Expression_Obj& rhs);
    Expression* evaluate_message(Statement* node, const char* directive, Expression* message);
    // A call of an undefined function, written out as CSS text.
    Expression* plain_css_call(Function_Call* node);
    // `frame` is the call's new frame, `site` the frame current at the call.
    Expression_Obj call_host_function(Function_Call* call, Definition* definition, Environment* frame,
                                      Environment* site, Arguments* arguments, const std::string& key);
  };


}

#endif
