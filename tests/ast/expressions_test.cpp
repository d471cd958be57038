/*
 * Checks the rules that expression nodes enforce or answer by themselves, without a parser or
 * evaluator. Argument and parameter lists are filled one append at a time, and a wrong order
 * surfaces as an InvalidSyntax exception whose text is compared with the row. The operator, call
 * and supports-condition tests build small trees from the fixtures and then query equality, hash,
 * delay, interpolation or the need for parentheses. Handles own the nodes, so the temporaries in a
 * comparison live until its full expression ends.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ast/ast.hpp"
#include "tree_fixtures.hpp"

using namespace Sass;
using namespace Sass::Fixtures;

namespace {

  // POSITIONAL and NAMED arguments carry a number, REST a list and KEYWORD a map; make_argument
  // does the mapping.
  enum Arg_Kind { POSITIONAL, NAMED, REST, KEYWORD };

  // A null error means that the whole sequence must be accepted.
  struct Argument_Order_Row {
    const char* name;
    std::vector<Arg_Kind> arguments;
    const char* error;
  };

  // Turns a kind into a fresh argument. The two trailing flags of the fixture mark a rest and a
  // keyword rest argument, and both kinds are given an empty name because a rest argument with a
  // name is refused on construction.
  Argument_Obj make_argument(Arg_Kind kind)
  {
    switch (kind) {
      case NAMED: return argument(number(1), "$a");
      case REST: return argument(list({}), "", true);
      case KEYWORD: return argument(map({}), "", false, true);
      default: return argument(number(1));
    }
  }

  TEST(Arguments, OrderChecks)
  {
    // The row name is a label and not input: in "(1, $a: 2, 3)" all three arguments really hold 1.
    // A named argument may follow a rest argument but not a keyword rest, so these two rows differ
    // in the last flag alone.
    const std::vector<Argument_Order_Row> rows = {
      { "(1, $a: 2, 3)", { POSITIONAL, NAMED, POSITIONAL }, "ordinal arguments must precede named arguments" },
      { "positional after rest", { REST, POSITIONAL }, "ordinal arguments must precede variable-length arguments" },
      { "rest then keyword rest", { REST, KEYWORD }, nullptr },
      { "rest after keyword rest", { KEYWORD, REST }, "only keyword arguments may follow variable arguments" },
      { "named after keyword rest", { KEYWORD, NAMED }, "named arguments must precede variable-length argument" },
      { "named after rest", { REST, NAMED }, nullptr },
      { "two rests", { REST, REST }, "functions and mixins may only be called with one variable-length argument" },
      { "two keyword rests", { KEYWORD, KEYWORD }, "functions and mixins may only be called with one keyword argument" },
      { "all in order", { POSITIONAL, POSITIONAL, NAMED, REST, KEYWORD }, nullptr },
    };
    for (const Argument_Order_Row& row : rows) {
      Arguments_Obj args = new Arguments(span());
      std::string error;
      try {
        // The order is checked inside append, against what the list already holds, so the first
        // offending argument ends the loop.
        for (Arg_Kind kind : row.arguments) args->append(make_argument(kind));
      }
      catch (const Exception::InvalidSyntax& e) {
        error = e.what();
        // The node knows nothing of the call stack, so its error must arrive with no backtraces.
        EXPECT_TRUE(e.backtraces.empty()) << row.name;
      }
      // The string stays empty when nothing was thrown, which lets one comparison cover both
      // accepted and refused rows.
      EXPECT_EQ(error, row.error ? row.error : "") << row.name;
    }
  }

  TEST(Arguments, FlagsFollowTheArguments)
  {
    Arguments_Obj args = new Arguments(span());
    args->append(argument(number(1), "$a"));
    args->append(argument(list({}), "", true));
    args->append(argument(map({}), "", false, true));
    EXPECT_TRUE(args->has_named());
    EXPECT_TRUE(args->has_rest());
    EXPECT_TRUE(args->has_keyword());
  }

  TEST(Argument, RestArgumentMayNotHaveAName)
  {
    try {
      // The throw comes from building the argument; no list is involved.
      argument(list({}), "$a", true);
      ADD_FAILURE() << "no error";
    }
    catch (const Exception::InvalidSyntax& e) {
      EXPECT_STREQ(e.what(), "variable-length argument may not be passed by name");
    }
  }

  struct Parameter_Spec {
    bool optional;
    bool rest;
  };

  struct Parameter_Order_Row {
    const char* name;
    std::vector<Parameter_Spec> parameters;
    const char* error;
  };

  TEST(Parameters, OrderChecks)
  {
    // The fields are optional, then rest. A required parameter has neither flag.
    const Parameter_Spec required{ false, false }, optional{ true, false }, rest{ false, true };
    const std::vector<Parameter_Order_Row> rows = {
      { "($a: 1, $b)", { optional, required }, "required parameters must precede optional parameters" },
      { "($a..., $b)", { rest, required }, "required parameters must precede variable-length parameters" },
      { "($a..., $b: 1)", { rest, optional }, "optional parameters may not be combined with variable-length parameters" },
      { "($a..., $b...)", { rest, rest }, "functions and mixins cannot have more than one variable-length parameter" },
      { "($a, $b: 1, $c...)", { required, optional, rest }, nullptr },
    };
    for (const Parameter_Order_Row& row : rows) {
      Parameters_Obj params = new Parameters(span());
      std::string error;
      try {
        int i = 0;
        for (const Parameter_Spec& p : row.parameters) {
          std::string name = "$p" + std::to_string(i++);
          // An empty default expression is what makes a parameter required. The running index
          // gives $p0, $p1 and so on, so that no two parameters of a row share a name.
          params->append(new Parameter(span(), name, p.optional ? Expression_Obj(number(1)) : Expression_Obj(), p.rest));
        }
      }
      catch (const Exception::InvalidSyntax& e) {
        error = e.what();
      }
      EXPECT_EQ(error, row.error ? row.error : "") << row.name;
    }
  }

  TEST(BinaryExpression, OperatorTakesPartInHashOnly)
  {
    Expression_Obj plus = binary(ADD, variable("$a"), variable("$b"));
    Expression_Obj minus = binary(SUB, variable("$a"), variable("$b"));
    // Equality compares the operands and leaves the operator out, so equal nodes may still have
    // different hashes. Code that relies on equal values having equal hashes can't assume it for
    // these expressions.
    EXPECT_TRUE(*plus == *minus);
    EXPECT_NE(plus->hash(), minus->hash());
    EXPECT_FALSE(*plus == *binary(ADD, variable("$a"), variable("$c")));
    EXPECT_FALSE(*plus == *variable("$a"));
  }

  TEST(BinaryExpression, DelayAndInterpolantReachOperands)
  {
    Expression_Obj left = number(1);
    Expression_Obj right = number(2);
    // Set on the right operand before the division is built, so the flags queried below can tell
    // the two sides apart.
    right->is_interpolant(true);
    Binary_Expression_Obj division = binary(DIV, left, right);
    // The delay is pushed down into both operands, which the test sees through its own handles
    // because the division shares them.
    division->set_delayed(true);
    EXPECT_TRUE(division->is_delayed());
    EXPECT_TRUE(left->is_delayed());
    EXPECT_TRUE(right->is_delayed());
    EXPECT_FALSE(division->is_left_interpolant());
    EXPECT_TRUE(division->is_right_interpolant());
    EXPECT_TRUE(division->has_interpolant());
  }

  // Long operator chains from the input nest as deep as they are long.
  TEST(BinaryExpression, DeepChainDoesNotExhaustTheStack)
  {
    // Deep enough that one native stack frame per level would be expected to overflow the stack.
    // Delay, equality, hash and the interpolant query all have to cope with this depth, and so
    // does releasing both chains when the test ends.
    const int depth = 300000;
    auto build = [depth](Operator_Kind op) {
      Expression_Obj chain = number(0);
      // The chain so far becomes the left operand, so the tree leans left: after two rounds it is
      // ((0 op 1) op 2).
      for (int i = 1; i <= depth; ++i) chain = binary(op, chain, number(i));
      return chain;
    };
    Expression_Obj a = build(ADD);
    Expression_Obj b = build(SUB);
    a->set_delayed(true);
    EXPECT_TRUE(*a == *b);
    EXPECT_NE(a->hash(), b->hash());
    EXPECT_FALSE(a->has_interpolant());
  }

  TEST(UnaryExpression, OperatorTakesPartInHashOnly)
  {
    // Unary nodes follow the same split as binary ones: the operand decides equality, and the
    // operator changes the hash.
    Expression_Obj minus = new Unary_Expression(span(), Unary_Operator::MINUS, number(1));
    Expression_Obj plus = new Unary_Expression(span(), Unary_Operator::PLUS, number(1));
    EXPECT_TRUE(*minus == *plus);
    EXPECT_NE(minus->hash(), plus->hash());
  }

  TEST(FunctionCall, EqualityByNameAndArguments)
  {
    // Every use creates new nodes, so the equalities below can't come from comparing a node with
    // itself.
    auto call = [](const std::string& name, std::vector<Expression_Obj> values) {
      Arguments_Obj args = new Arguments(span());
      for (const Expression_Obj& v : values) args->append(argument(v));
      return Expression_Obj(new Function_Call(span(), name, args));
    };
    EXPECT_TRUE(*call("f", {}) == *call("f", {}));
    EXPECT_TRUE(*call("f", { number(1) }) == *call("f", { number(1) }));
    EXPECT_EQ(call("f", { number(1) })->hash(), call("f", { number(1) })->hash());
    EXPECT_FALSE(*call("f", { number(1) }) == *call("f", { number(2) }));
    EXPECT_FALSE(*call("f", { number(1) }) == *call("f", {}));
    EXPECT_FALSE(*call("f", {}) == *call("g", {}));
  }

  // Holds factories instead of nodes, so each row builds its own outer condition and operand.
  struct Parens_Row {
    const char* name;
    std::function<Supports_Condition_Obj()> outer;
    std::function<Supports_Condition_Obj()> operand;
    bool parens;
  };

  Supports_Condition_Obj declaration()
  {
    return new Supports_Declaration(span(), unquoted("a"), unquoted("b"));
  }

  Supports_Condition_Obj op(Supports_Operator_Code code)
  {
    return new Supports_Operator(span(), declaration(), declaration(), code);
  }

  Supports_Condition_Obj negation() { return new Supports_Negation(span(), declaration()); }

  TEST(SupportsCondition, NeedsParens)
  {
    // Copied into the row lambdas by [=].
    const auto AND = Supports_Operator_Code::AND;
    const auto OR = Supports_Operator_Code::OR;
    // Parentheses are needed where leaving them out would mix operators: "and" takes another "and"
    // bare but not an "or" or a "not". A plain declaration as operand needs none, and a
    // declaration as the outer condition never asks for them.
    const std::vector<Parens_Row> rows = {
      { "and with not", [=] { return op(AND); }, negation, true },
      { "and with and", [=] { return op(AND); }, [=] { return op(AND); }, false },
      { "and with or", [=] { return op(AND); }, [=] { return op(OR); }, true },
      { "and with declaration", [=] { return op(AND); }, declaration, false },
      { "not with not", negation, negation, true },
      { "not with or", negation, [=] { return op(OR); }, true },
      { "not with declaration", negation, declaration, false },
      { "declaration never", declaration, negation, false },
    };
    for (const Parens_Row& row : rows) {
      EXPECT_EQ(row.outer()->needs_parens(row.operand()), row.parens) << row.name;
    }
    // An empty handle must be answered with false and not dereferenced.
    EXPECT_FALSE(op(AND)->needs_parens(Supports_Condition_Obj())) << "absent operand";
  }

}
