#ifndef VELMORA_EVAL_VALUES_CONVERT_HPP
#define VELMORA_EVAL_VALUES_CONVERT_HPP

#include <cstddef>

#include "ast/ast.hpp"
#include "base/backtrace.hpp"
#include "velmora/values.h"

namespace Sass {

  class Context;

  // A selector as an ordinary value: a comma list of space lists of strings,
  // so "&" and selectors can be iterated and inspected. Other expressions
  // come back as they are; an empty selector list gives null.
  class Listize : public Operation_CRTP<Expression*, Listize> {
  public:
    using Operation_CRTP<Expression*, Listize>::visit;

    Expression* visit(Selector_List* node) override;
    Expression* visit(Complex_Selector* node) override;
    Expression* visit(Compound_Selector* node) override;
    Expression* visit_other(AST_Node* node);
  };

  // A tree value as a new flat value owned by the caller. An unconvertible
  // node becomes the error value "unknown type for C-API".
  class To_C : public Operation_CRTP<Sass_Value*, To_C> {
  public:
    using Operation_CRTP<Sass_Value*, To_C>::visit;

    Sass_Value* visit(Boolean* node) override;
    Sass_Value* visit(Number* node) override;
    Sass_Value* visit(Color* node) override;
    Sass_Value* visit(String_Constant* node) override;
    Sass_Value* visit(String_Quoted* node) override;
    Sass_Value* visit(List* node) override;
    Sass_Value* visit(Map* node) override;
    Sass_Value* visit(Arguments* node) override;
    Sass_Value* visit(Argument* node) override;
    Sass_Value* visit(Null* node) override;
    Sass_Value* visit(Error_Value* node) override;
    Sass_Value* visit(Warning_Value* node) override;
    Sass_Value* visit_other(AST_Node* node);

  private:
    // Lists and maps open on the native stack.
    size_t depth = 0;
  };

  // The operands of a binary expression as plain values: selector lists and
  // unevaluated operations become their text, keyword arguments null.
  class To_Value : public Operation_CRTP<Value*, To_Value> {
  public:
    explicit To_Value(Context& context) : context(context) {}

    using Operation_CRTP<Value*, To_Value>::visit;

    Value* visit(List* node) override;
    Value* visit(Argument* node) override;
    Value* visit(Selector_List* node) override;
    Value* visit(Binary_Expression* node) override;
    Value* visit(Null* node) override;
    Value* visit(String_Constant* node) override;
    Value* visit(String_Quoted* node) override;
    Value* visit(Boolean* node) override;
    Value* visit(Color* node) override;
    Value* visit(Number* node) override;
    Value* visit(Error_Value* node) override;
    Value* visit(Warning_Value* node) override;
    Value* visit(Function* node) override;
    Value* visit(Map* node) override;
    Value* visit_other(AST_Node* node);
    Value* handle_other(AST_Node* node);
    [[noreturn]] void raise_invalid_node(AST_Node* node);

    Context& context;

  private:
    Value* as_text(Expression* node);
  };

  // A flat value returned by a host function as a new tree value at `span`.
  // Error and warning values raise "Error in C function: " or "Warning in C
  // function: " with the message; a null value raises "no value".
  Value_Obj c_value_to_node(const Sass_Value* value, Backtraces traces, const Source_Span& span);

  // Frees the argument list handed to a host function and the value it
  // answered (either may be null). Parts of the answer that belong to the
  // argument list are freed once, with the list.
  void free_host_exchange(Sass_Value* arguments, Sass_Value* result);

}

#endif
