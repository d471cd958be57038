// The evaluator on hand-built trees, for what no stylesheet can reach: the
// values it must leave alone and the malformed nodes it must refuse.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "ast/ast.hpp"
#include "context/context.hpp"
#include "eval/environment.hpp"
#include "eval/eval.hpp"
#include "eval/expand.hpp"

namespace Sass {
  namespace {

    // Holds an evaluator over an empty stylesheet and a root frame. Tests put variables and
    // functions straight into `root` and evaluate nodes they build themselves.
    class Evaluator : public ::testing::Test {
    protected:
      Evaluator()
        : data(new_data_compile_context(strdup("")), delete_data_compile_context), context(*data),
          root(std::make_shared<Environment>()), expand(context, root.get())
      {}

      Expression_Obj evaluate(Expression* node) { return node->perform(&expand.eval); }

      // Turns the outcome into text: the exception's message, or a fixed phrase when nothing was
      // thrown, so a missing error shows as a plain mismatch.
      std::string error_of(Expression* node)
      {
        try {
          evaluate(node);
        }
        catch (const std::exception& error) {
          return error.what();
        }
        return "no error";
      }

      Source_Span span = Source_Span("test.scss", nullptr, Position(2, 4, 0), Offset());
      // The order of these members matters. `context` is built from `*data` and `expand` from
      // `context` and `root`, and destruction runs backwards, so the data context is deleted last.
      std::unique_ptr<Sass_Data_Compile_Context, void (*)(Sass_Data_Compile_Context*)> data;
      Data_Context context;
      std::shared_ptr<Environment> root;
      Expand expand;
    };

    TEST_F(Evaluator, ReadingAVariableLeavesTheStoredValueAsItWas)
    {
      Number_Obj stored = new Number(span, 0.5, "px", false);
      root->assign_local("$v", stored);
      Variable_Obj read = new Variable(span, "$v");
      // Marks the reading node, not the stored number. The flag has to reach the returned value
      // while the number in the frame stays unmarked, or later reads of `$v` would carry it.
      read->is_interpolant(true);
      Expression_Obj value = evaluate(read);
      EXPECT_FALSE(stored->zero());
      EXPECT_FALSE(stored->is_interpolant());
      EXPECT_TRUE(value->is_interpolant());
    }

    TEST_F(Evaluator, AComparisonLeavesItsOperandsFlags)
    {
      List_Obj stored = new List(span, 2, List_Separator::SPACE);
      stored->append(new Number(span, 1));
      stored->append(new Number(span, 2));
      // Set by hand so that a comparison which cleared the flag on its operands would be noticed.
      // Both operands read the same stored list.
      stored->is_expanded(true);
      root->assign_local("$l", stored);
      Binary_Expression_Obj same =
          new Binary_Expression(span, Operator_Record(EQ), new Variable(span, "$l"), new Variable(span, "$l"));
      EXPECT_EQ(evaluate(same)->to_string(), "true");
      EXPECT_TRUE(stored->is_expanded());
    }

    TEST_F(Evaluator, AStatementThatCannotStandInAFunctionBodyRaises)
    {
      // The declaration comes before the return, so it is met first; were it skipped, the body
      // would quietly yield 2.
      Block_Obj body = new Block(span);
      body->append(new Declaration(false, false, span, new String_Constant(span, "w"), new Number(span, 1)));
      body->append(new Return(span, new Number(span, 2)));
      try {
        Expression_Obj result = body->perform(&expand.eval);
        // Without this the test would pass when nothing is thrown, since its only check sits in
        // the handler.
        ADD_FAILURE() << "no error raised";
      }
      catch (const Exception::Base& error) {
        EXPECT_EQ(error.message, "Functions can only contain variable declarations and control directives.");
      }
    }

    TEST_F(Evaluator, AnEmptySlotReadsAsUndefined)
    {
      // Called for its side effect: lookup of a missing key leaves an empty slot behind. Reading
      // the variable must treat that slot like a missing one, not hand out a null value.
      root->lookup("$ghost");
      Variable_Obj read = new Variable(span, "$ghost");
      EXPECT_EQ(error_of(read), "Undefined variable: \"$ghost\".");
    }

    TEST_F(Evaluator, AMapLiteralWithAKeyWithoutValueIsRefused)
    {
      // A single item in a list of map pairs is a key with nothing to follow it.
      List_Obj pairs = new List(span, 1, List_Separator::MAP_PAIRS);
      pairs->append(new String_Constant(span, "k"));
      EXPECT_EQ(error_of(pairs), "Invalid map: a key without a value");
    }

    // The comparison's result is one of the evaluator's shared Booleans; the
    // call's position goes on a copy.
    TEST_F(Evaluator, AFunctionResultTakesTheCallPositionOnACopy)
    {
      Block_Obj body = new Block(span);
      body->append(new Return(span, new Binary_Expression(span, Operator_Record(LT), new Number(span, 1),
                                                          new Number(span, 2))));
      Definition_Obj function =
          new Definition(Definition_Kind::FUNCTION, span, "t", new Parameters(span), body);
      function->environment(root.get());
      // Functions live in the frame under their name plus `[f]`, which is how the call to `t`
      // finds this one.
      root->assign_local("t[f]", function);
      // Differs from the fixture's span in path and position, so the result shows whether it took
      // the place of the call or of the function body.
      Source_Span call_span("call.scss", nullptr, Position(7, 1, 0), Offset());
      Function_Call_Obj call = new Function_Call(call_span, "t", new Arguments(call_span));
      Expression_Obj value = evaluate(call);
      EXPECT_EQ(value->to_string(), "true");
      EXPECT_STREQ(value->pstate().path, "call.scss");
      // The shared node must keep its own marker path; writing the call's position into it would
      // change it for later results too.
      EXPECT_STREQ(expand.eval.true_value->pstate().path, Span_Marker::not_available);
    }

    // The two built-ins ignore their arguments and return different numbers, so the result alone
    // tells which one ran.
    Expression* answer_two(Environment&, Environment&, Context&, const char*, const Source_Span& span,
                           const Backtraces&, const Parent_Selector_Stack&, Eval&)
    {
      return new Number(span, 2);
    }

    Expression* answer_four(Environment&, Environment&, Context&, const char*, const Source_Span& span,
                            const Backtraces&, const Parent_Selector_Stack&, Eval&)
    {
      return new Number(span, 4);
    }

    TEST_F(Evaluator, AnOverloadedBuiltInDispatchesOnTheArgumentCount)
    {
      auto parameters = [&](int count) {
        Parameters_Obj list = new Parameters(span);
        for (int i = 0; i < count; ++i) list->append(new Parameter(span, "$p" + std::to_string(i)));
        return list;
      };
      // The stub under `o[f]` has no function and no parameters; it only marks the name as
      // overloaded. The real candidates are stored under the same key followed by their argument
      // count, `o[f]2` and `o[f]4`.
      Definition_Obj stub = new Definition(nullptr, nullptr, true, span, "o", Parameters_Obj());
      Definition_Obj two = new Definition("o($p0, $p1)", answer_two, false, span, "o", parameters(2));
      Definition_Obj four = new Definition("o($p0, $p1, $p2, $p3)", answer_four, false, span, "o", parameters(4));
      for (Definition* definition : { stub.ptr(), two.ptr(), four.ptr() }) definition->environment(root.get());
      root->assign_local("o[f]", stub);
      root->assign_local("o[f]2", two);
      root->assign_local("o[f]4", four);

      struct Row {
        const char* name;
        int positional;
        int spread;  // items of a trailing spread list, or none
        const char* result;
      };
      // One positional argument and a spread list of three items make four, which selects `o[f]4`.
      // Three arguments match neither candidate and must raise an error.
      const Row rows[] = {
        { "two arguments", 2, 0, "2" },
        { "four arguments", 4, 0, "4" },
        { "a spread list counts its items", 1, 3, "4" },
        { "three arguments", 3, 0, "overloaded function `o` given wrong number of arguments" },
      };
      for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Arguments_Obj arguments = new Arguments(span);
        for (int i = 0; i < row.positional; ++i) arguments->append(new Argument(span, new Number(span, i)));
        // A count of zero adds no spread argument at all, rather than an empty one.
        if (row.spread) {
          List_Obj items = new List(span, row.spread, List_Separator::COMMA);
          for (int i = 0; i < row.spread; ++i) items->append(new Number(span, i));
          arguments->append(new Argument(span, items, "", true));
        }
        Function_Call_Obj call = new Function_Call(span, "o", arguments);
        // Takes either the printed value or the error message, so rows that succeed and rows that
        // fail share one comparison.
        std::string result;
        try {
          result = evaluate(call)->to_string();
        }
        catch (const Exception::Base& error) {
          result = error.message;
        }
        EXPECT_EQ(result, row.result);
      }
    }

    TEST_F(Evaluator, EachOverASelectorWithoutItemsRunsOnceWithNull)
    {
      // A selector list with no items stands in for the list to loop over.
      root->assign_local("$s", new Selector_List(span));
      Block_Obj body = new Block(span);
      body->append(new Return(span, new Variable(span, "$x")));
      Each_Obj each = new Each(span, { "$x" }, new Variable(span, "$s"), body);
      Expression_Obj result = each->perform(&expand.eval);
      // A non-null result shows that the body ran and returned; the next check shows that `$x` was
      // bound to a Null node.
      ASSERT_TRUE(result);
      EXPECT_TRUE(exact_cast<Null>(result.ptr()));
    }

  }
}
