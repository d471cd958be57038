/*
 * Turns plain values, strings and vectors into syntax tree nodes for tests, all placed on one
 * dummy source span. The node helpers allocate a node and return it in an owning handle, so calls
 * nest, as in list({ number(1), number(2) }), and no caller deletes anything. Helpers for nodes
 * with children create the parent first and then append in the order given.
 */
#ifndef VELMORA_TESTS_AST_TREE_FIXTURES_HPP
#define VELMORA_TESTS_AST_TREE_FIXTURES_HPP

#include <string>
#include <utility>
#include <vector>

#include "ast/ast.hpp"

// Small builders for hand-made trees.
namespace Sass {
  namespace Fixtures {

    inline Source_Span span() { return Source_Span("[TEST]", nullptr); }

    inline Number_Obj number(double value, const std::string& units = "") { return new Number(span(), value, units); }

    inline Color_Obj color(double r, double g, double b, double a = 1, const std::string& disp = "")
    {
      return new Color(span(), r, g, b, a, disp);
    }

    inline String_Constant_Obj unquoted(const std::string& text) { return new String_Constant(span(), text); }

    // The text comes with its quote marks: quoted("'a'") yields a node whose value is a.
    inline String_Quoted_Obj quoted(const std::string& text) { return new String_Quoted(span(), text); }

    inline Boolean_Obj boolean(bool value) { return new Boolean(span(), value); }

    inline Null_Obj null() { return new Null(span()); }

    inline String_Schema_Obj schema(const std::vector<Expression_Obj>& parts)
    {
      String_Schema_Obj s = new String_Schema(span(), parts.size());
      for (const Expression_Obj& part : parts) s->append(part);
      return s;
    }

    inline List_Obj list(const std::vector<Expression_Obj>& elements,
                         List_Separator separator = List_Separator::SPACE, bool bracketed = false)
    {
      List_Obj l = new List(span(), elements.size(), separator, false, bracketed);
      for (const Expression_Obj& element : elements) l->append(element);
      return l;
    }

    inline List_Obj arglist(const std::vector<Expression_Obj>& elements)
    {
      // The count passed here adds no elements: a list built from three elements ends up with
      // length 3, all of them from append. The final true is the argument list flag.
      List_Obj l = new List(span(), elements.size(), List_Separator::COMMA, true);
      for (const Expression_Obj& element : elements) l->append(element);
      return l;
    }

    inline Map_Obj map(const std::vector<std::pair<Expression_Obj, Expression_Obj>>& pairs)
    {
      Map_Obj m = new Map(span(), pairs.size());
      for (const auto& pair : pairs) *m << pair;
      return m;
    }

    // Called without statements it gives the empty body that mixin uses.
    inline Block_Obj block(const std::vector<Statement_Obj>& statements = {})
    {
      Block_Obj b = new Block(span(), statements.size());
      for (const Statement_Obj& statement : statements) b->append(statement);
      return b;
    }

    // Each call makes a new definition, so two functions over separate mixin("f") calls compare
    // unequal. Share one handle where both sides must refer to the same definition.
    inline Definition_Obj mixin(const std::string& name)
    {
      return new Definition(Definition_Kind::MIXIN, span(), name, new Parameters(span()), block());
    }

    inline Function_Obj function(Definition_Obj definition, bool is_css = false)
    {
      return new Function(span(), definition, is_css);
    }

    inline Argument_Obj argument(Expression_Obj value, const std::string& name = "", bool is_rest = false,
                                 bool is_keyword = false)
    {
      return new Argument(span(), value, name, is_rest, is_keyword);
    }

    inline Variable_Obj variable(const std::string& name) { return new Variable(span(), name); }

    inline Binary_Expression_Obj binary(Operator_Kind op, Expression_Obj left, Expression_Obj right)
    {
      return new Binary_Expression(span(), Operator_Record(op), left, right);
    }

  }
}

#endif
