// The string, list and map built-ins called on hand-made frames, for what a
// stylesheet cannot show: the argument values that a variable or the caller
// still holds come out of a call as they went in.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ast/ast.hpp"
#include "context/context.hpp"
#include "eval/environment.hpp"
#include "eval/expand.hpp"
#include "functions/builtins.hpp"
#include "velmora.h"

namespace Sass {
  namespace {

    // Holds one compile context and one root scope with the string, list and map built-ins defined
    // in it, so a test can run a built-in directly, without compiling a stylesheet. googletest
    // makes a new object of it for each test.
    class Collections : public ::testing::Test {
    protected:
      Collections() : data(new_data_compile_context(strdup("")), delete_data_compile_context), context(*data)
      {
        define_string_builtins(context, root);
        define_list_builtins(context, root);
        define_map_builtins(context, root);
      }

      // Finds the built-in in the root scope, binds the arguments in a fresh frame whose parent is
      // that scope, and runs the native function on the frame. Argument names carry their dollar
      // sign, as in "$list". No defaults are filled in here, so the caller passes each parameter
      // that the built-in reads.
      Expression_Obj call(const std::string& name, const std::vector<std::pair<std::string, Expression_Obj>>& args)
      {
        // Functions are stored under their name plus "[f]", so "nth" is found as "nth[f]". The
        // name must be one that the constructor defined, since the result is used without a check.
        Definition* definition = exact_cast<Definition>(root.find_local(name + "[f]")->ptr());
        Environment frame(&root);
        for (const auto& arg : args) frame.assign_local(arg.first, arg.second);
        Expand expand(context, &frame);
        return definition->native_function()(frame, root, context, definition->signature(), span, traces, {},
                                             expand.eval);
      }

      Source_Span span = Source_Span("test.scss", nullptr, Position(0, 0, 0), Offset());
      // Stands before context, which is built from *data: members are constructed in this order
      // and destroyed in reverse, so the C context outlives the C++ one.
      std::unique_ptr<Sass_Data_Compile_Context, void (*)(Sass_Data_Compile_Context*)> data;
      Data_Context context;
      Environment root;
      Backtraces traces;
    };

    Number_Obj delayed_number(const Source_Span& span)
    {
      Number_Obj number = new Number(span, 1);
      number->set_delayed(true);
      return number;
    }

    TEST_F(Collections, ArgumentsAreLeftAsTheCallerHoldsThem)
    {
      String_Quoted_Obj quoted = new String_Quoted(span, "\"a\"");

      // The test keeps handles on loose and shared, so it can tell afterwards whether the very
      // same nodes are still linked.
      Number_Obj loose = new Number(span, 1);
      Argument_Obj shared = new Argument(span, loose);
      List_Obj pair = new List(span, 2);
      pair->append(new String_Quoted(span, "b"));
      pair->append(new String_Quoted(span, "c"));
      List_Obj arglist = new List(span, 2, List_Separator::COMMA, true);
      arglist->append(shared);
      arglist->append(new Argument(span, pair));

      Number_Obj in_list = delayed_number(span);
      List_Obj list = new List(span, 1);
      list->append(in_list);

      Number_Obj in_map = delayed_number(span);
      Map_Obj map = new Map(span);
      *map << std::make_pair(Expression_Obj(new String_Quoted(span, "k")), Expression_Obj(in_map));

      struct Row {
        const char* name;
        std::function<Expression_Obj()> run;
        std::function<void(const Expression_Obj&)> check;
      };
      const Row rows[] = {
        { "quote() marks a copy, not the quoted string it was given (fault 12)",
          [&] { return call("quote", { { "$string", quoted } }); },
          [&](const Expression_Obj& result) {
            EXPECT_EQ(quoted->quote_mark(), '"');
            ASSERT_TRUE(exact_cast<String_Quoted>(result.ptr()));
            EXPECT_EQ(static_cast<String_Quoted*>(result.ptr())->quote_mark(), '*');
          } },
        { "zip() lists a loose value in its own copy, not in the caller's argument (fault 12)",
          [&] { return call("zip", { { "$lists", arglist } }); },
          [&](const Expression_Obj& result) {
            // Compares addresses, not values: a list wrapped around the 1 and stored back into
            // shared would fail here.
            EXPECT_EQ(shared->value().ptr(), loose.ptr());
            EXPECT_EQ(arglist->at(0).ptr(), shared.ptr());
            ASSERT_TRUE(Cast<List>(result.ptr()));
            // zip() stops at the shortest list. The loose 1 counts as a list of one, so 1 and (b
            // c) give the single tuple "1 b" and c is left out.
            EXPECT_EQ(static_cast<List*>(result.ptr())->to_string(), "1 b");
          } },
        { "nth() hands out an undelayed element without undelaying the list's own",
          [&] { return call("nth", { { "$list", list }, { "$n", new Number(span, 1) } }); },
          [&](const Expression_Obj& result) {
            // One node cannot be delayed and undelayed at once, so the two checks together show
            // that the result is a different node.
            EXPECT_TRUE(in_list->is_delayed());
            EXPECT_FALSE(result->is_delayed());
          } },
        { "map-get() hands out an undelayed value without undelaying the map's own",
          [&] { return call("map-get", { { "$map", map }, { "$key", new String_Quoted(span, "k") } }); },
          [&](const Expression_Obj& result) {
            EXPECT_TRUE(in_map->is_delayed());
            EXPECT_FALSE(result->is_delayed());
          } },
      };
      for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A failed ASSERT in a check leaves only that lambda, so the later rows still run.
        row.check(row.run());
      }
    }

  }
}
