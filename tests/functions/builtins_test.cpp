// Registration of built-in and host functions, and the argument fetchers the
// built-ins share, on hand-made frames.

#include <gtest/gtest.h>

#include <utf8.h>

#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "ast/ast.hpp"
#include "context/context.hpp"
#include "eval/environment.hpp"
#include "functions/builtins.hpp"
#include "support/flat_compile.hpp"
#include "velmora.h"

namespace Sass {
  namespace {

    // Needed for its address alone: the fixture tests register it and compare pointers, but never
    // run it.
    VELMORA_BUILTIN(answer_nothing) { return nullptr; }

    // Ignores its arguments and gives one fixed text, so "from-host" in the output proves that the
    // host function answered and not a built-in.
    Sass_Value* host_answer(Sass_Value*, Sass_Host_Function*, Sass_Compilation*)
    {
      return new_string_value("from-host");
    }

    class Builtins : public ::testing::Test {
    protected:
      // Members are initialized in the order of their declaration, not of this list. data must
      // stay declared above context, which is built from *data.
      Builtins() : data(new_data_compile_context(strdup("")), delete_data_compile_context), context(*data) {}

      // Returns null both when the key is missing and when the slot holds something other than a
      // Definition. It looks just in root itself, not in a parent scope.
      Definition* definition_at(const std::string& key)
      {
        AST_Node_Obj* slot = root.find_local(key);
        return slot ? exact_cast<Definition>(slot->ptr()) : nullptr;
      }

      // The message a fetch raises, or "" when it passes.
      std::string failure_of(const std::function<void()>& fetch)
      {
        // Anything derived from std::exception counts as a failure and yields its text. An empty
        // result means that the fetch passed, which is how the rows below express success.
        try {
          fetch();
        }
        catch (const std::exception& error) {
          return error.what();
        }
        return "";
      }

      Source_Span span = Source_Span("test.scss", nullptr, Position(1, 2, 0), Offset());
      std::unique_ptr<Sass_Data_Compile_Context, void (*)(Sass_Data_Compile_Context*)> data;
      Data_Context context;
      Environment root;
      Backtraces traces;
    };

    TEST_F(Builtins, DefinitionsAreStoredUnderHyphenatedNamesAndOverloadCounts)
    {
      // The key is the name with underscores turned into hyphens plus the suffix [f], so
      // list_separator is found just under "list-separator[f]".
      define_builtin(context, "list_separator($list)", answer_nothing, root);
      // The dispatcher takes the plain key "rgba[f]" with neither parameters nor a native
      // function. It marks the name as overloaded.
      define_overload_dispatcher("rgba", root);
      // The parameter count 2 is appended to the key, giving "rgba[f]2", so overloads of one name
      // sit side by side without overwriting each other.
      define_builtin_overload(context, "rgba($color, $alpha)", answer_nothing, 2, root);

      Definition* separator = definition_at("list-separator[f]");
      ASSERT_NE(separator, nullptr);
      EXPECT_EQ(definition_at("list_separator[f]"), nullptr);
      EXPECT_EQ(separator->environment(), &root);
      EXPECT_EQ(separator->native_function(), &answer_nothing);
      EXPECT_EQ(separator->parameters()->length(), 1u);
      EXPECT_STREQ(separator->pstate().path, "[built-in function]");

      Definition* stub = definition_at("rgba[f]");
      ASSERT_NE(stub, nullptr);
      EXPECT_TRUE(stub->is_overload_stub());
      EXPECT_FALSE(stub->parameters());
      EXPECT_EQ(stub->native_function(), nullptr);
      Definition* pair = definition_at("rgba[f]2");
      ASSERT_NE(pair, nullptr);
      EXPECT_EQ(pair->parameters()->length(), 2u);
    }

    TEST_F(Builtins, AHostFunctionReplacesTheBuiltinOfItsName)
    {
      // Registered first so that there is something to replace. Both definitions use the key
      // "mix[f]", which holds no parameter count, so the host's one parameter against the
      // built-in's three makes no difference.
      define_builtin(context, "mix($color-1, $color-2, $weight: 50%)", answer_nothing, root);
      Sass_Host_Function* host = new_host_function("mix($a)", host_answer, nullptr);
      Sass_Host_Function** owner = new_host_function_array(1);
      owner[0] = host;
      // The same record is put into the options, as a host would do, and then registered by hand,
      // because no compile runs in this test.
      assign_host_functions(compile_context_options(data_compile_context_base(data.get())), owner);
      define_host_function(context, root, host);
      Definition* mix = definition_at("mix[f]");
      ASSERT_NE(mix, nullptr);
      EXPECT_EQ(mix->host_function(), host);
      // The slot holds a new definition: had the old one been kept and extended, the native
      // function would still be set.
      EXPECT_EQ(mix->native_function(), nullptr);
      EXPECT_STREQ(mix->pstate().path, "[c function]");
    }

    TEST_F(Builtins, TypedFetchersTakeTheirClassAndNameTheParameterOtherwise)
    {
      const char* signature = "f($x)";
      // Binds $x first and then runs the fetcher, which reads it back from root by name. Each call
      // overwrites the binding of the row before.
      auto fetch = [&](Expression* value, std::function<void()> call) {
        if (value) root.assign_local("$x", value);
        else root.assign_local("$x", AST_Node_Obj());
        return failure_of(call);
      };
      // These wrappers drop the fetched value, since the test asks just whether the class is
      // accepted and how the refusal reads.
      auto number = [&] { get_arg_number("$x", root, signature, span, traces); };
      auto color = [&] { get_arg_color("$x", root, signature, span, traces); };
      auto string = [&] { get_arg_string("$x", root, signature, span, traces); };
      auto list = [&] { get_arg_list("$x", root, signature, span, traces); };
      auto expression = [&] { get_arg_expression("$x", root, signature, span, traces); };
      auto value = [&] { get_arg_value("$x", root, signature, span, traces); };
      auto map = [&] { get_arg_map("$x", root, signature, span, traces); };

      struct Row {
        const char* name;
        Expression* value;
        std::function<void()> fetch;
        const char* message;
      };
      List_Obj pair = new List(span, 2, List_Separator::COMMA);
      pair->append(new Number(span, 1));
      pair->append(new Number(span, 2));
      // The empty list is the one value accepted as another class, because () stands for both an
      // empty list and an empty map. The list of two numbers shows that this exception ends with
      // the first element.
      const Row rows[] = {
        { "a number", new Number(span, 1, "px"), number, "" },
        { "a string is no number", new String_Quoted(span, "\"1px\""), number,
          "argument `$x` of `f($x)` must be a number" },
        { "a quoted string is no color", new String_Quoted(span, "\"red\""), color,
          "argument `$x` of `f($x)` must be a color" },
        { "a quoted string is a string", new String_Quoted(span, "\"a\""), string, "" },
        { "a number is no list", new Number(span, 1), list, "argument `$x` of `f($x)` must be a list" },
        { "a missing expression", nullptr, expression, "argument `$x` of `f($x)` must be a " },
        { "a missing value", nullptr, value, "argument `$x` of `f($x)` must be a " },
        { "an empty list is a map", new List(span), map, "" },
        { "a list with elements is no map", pair.ptr(), map, "argument `$x` of `f($x)` must be a map" },
      };
      for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(fetch(row.value, row.fetch), row.message);
      }
    }

    TEST_F(Builtins, NumberFetchersReduceACopyThenCheckOrClamp)
    {
      struct Row {
        const char* name;
        double value;
        const char* unit;
        std::function<double(Environment&)> fetch;
        double expected;
        const char* message;
      };
      // Just text for the error messages, which quote it in full. The fetchers look up "$x",
      // although this signature has no such parameter.
      const char* mix = "mix($color-1, $color-2, $weight: 50%)";
      auto weight = [&](Environment& env) {
        // The lower bound is a negative zero, which the message prints as "-0". Both bounds belong
        // to the range, so 100 passes.
        return get_arg_ranged_number("$x", env, mix, span, traces, -0.0, 100);
      };
      auto reduced = [&](Environment& env) { return get_arg_reduced_value("$x", env, mix, span, traces); };
      auto channel = [&](Environment& env) { return get_arg_color_channel("$x", env, mix, span, traces); };
      auto alpha = [&](Environment& env) { return get_arg_alpha_channel("$x", env, mix, span, traces); };
      // An inch is 96 pixels, so 1in/px reduces to 96 and 2in/px to 192, which is out of range
      // although the raw 2 is not. A channel of 50% becomes 127.5, half of 255, and plain channel
      // values are clamped to 0 through 255. For alpha a plain 2 is clamped to 1, while 50% comes
      // back as 50 and not as 0.5.
      const Row rows[] = {
        { "the upper bound passes", 100, "%", weight, 100, "" },
        { "past the upper bound", 101, "%", weight, 0,
          "argument `$x` of `mix($color-1, $color-2, $weight: 50%)` must be between -0 and 100" },
        { "units cancelled before the check", 2, "in/px", weight, 0,
          "argument `$x` of `mix($color-1, $color-2, $weight: 50%)` must be between -0 and 100" },
        { "a length over a length", 1, "in/px", reduced, 96, "" },
        { "a channel percentage", 50, "%", channel, 127.5, "" },
        { "a channel above 255", 300, "", channel, 255, "" },
        { "a channel below 0", -5, "", channel, 0, "" },
        { "an alpha percentage stays a percentage", 50, "%", alpha, 50, "" },
        { "an alpha above 1", 2, "", alpha, 1, "" },
      };
      for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Kept in a variable so the test can look at the argument again after the fetch.
        Number_Obj argument = new Number(span, row.value, row.unit);
        root.assign_local("$x", argument);
        double got = 0;
        EXPECT_EQ(failure_of([&] { got = row.fetch(root); }), row.message);
        // When the fetch throws, got keeps its starting 0, so the number is compared just for rows
        // that pass.
        if (!*row.message) {
          EXPECT_DOUBLE_EQ(got, row.expected);
        }
        // The fetchers work on a copy. After 2in/px was checked as 192, the caller's number must
        // still be 2 with the unit in/px, since the same value may be used elsewhere in the
        // stylesheet.
        EXPECT_EQ(argument->value(), row.value);
        EXPECT_EQ(argument->unit_text(), row.unit);
      }
    }

    TEST_F(Builtins, SelectorFetchersParseTheTextAndRefuseNull)
    {
      // The text parses into one selector made of three compounds, and the fetcher returns the
      // first, a.
      root.assign_local("$selector", new String_Quoted(span, "\"a b c\""));
      Compound_Selector_Obj compound =
        get_arg_compound_selector("$selector", root, "simple-selectors($selector)", span, traces, context);
      ASSERT_TRUE(compound);
      EXPECT_EQ(compound->to_string(Print_Options()), "a");

      root.assign_local("$selector", new Null(span));
      // Unlike the fetchers above, these messages name the function without its parameter list:
      // "simple-selectors($selector)" is cut to simple-selectors.
      EXPECT_EQ(failure_of([&] {
                  get_arg_compound_selector("$selector", root, "simple-selectors($selector)", span, traces, context);
                }),
                "$selector: null is not a string for `simple-selectors'");
      EXPECT_EQ(failure_of([&] {
                  get_arg_selector_list("$selector", root, "selector-parse($selector)", span, traces, context);
                }),
                "$selector: null is not a valid selector: it must be a string,\n"
                "a list of strings, or a list of lists of strings for `selector-parse'");
    }

    TEST_F(Builtins, SelectorFetchersLeaveTheQuotesOfTheStringArgument)
    {
      // The string is held here so its quote mark can be read after the fetch.
      String_Quoted_Obj text = new String_Quoted(span, "\".a, .b\"");
      root.assign_local("$selector", text);
      Selector_List_Obj list =
        get_arg_selector_list("$selector", root, "selector-parse($selector)", span, traces, context);
      // Two selectors mean that the quotes were stripped for parsing; the next check shows that
      // this was done without changing the argument.
      EXPECT_EQ(list->length(), 2u);
      EXPECT_EQ(text->quote_mark(), '"');
    }

    TEST_F(Builtins, SpecialNumbersAreCalcOrVarTexts)
    {
      struct Row {
        const char* text;
        bool special;
      };
      // The match is on lowercase text including the opening parenthesis, so CALC(1px) and the
      // bare word calc do not count. The text va is shorter than the prefix it resembles, so the
      // comparison has to handle text that ends early.
      const Row rows[] = { { "calc(1px + 2px)", true }, { "var(--x)", true }, { "CALC(1px)", false },
                           { "calc", false }, { "va", false } };
      for (const Row& row : rows) {
        String_Constant_Obj value = new String_Constant(span, row.text);
        EXPECT_EQ(is_special_number(value), row.special) << row.text;
      }
      // A null pointer is accepted and simply is not a special number.
      EXPECT_FALSE(is_special_number(nullptr));
    }

    TEST_F(Builtins, Utf8LibraryErrorsBecomeCompilerErrorsAndOthersPassThrough)
    {
      // handle_utf8_error receives no exception and has to look at the one being handled, so it
      // must be called from inside a catch block. The outer try then sorts what it throws:
      // InvalidSyntax gives its bare text, and any other standard exception gets the prefix
      // "passed: ".
      auto mapped = [&](const std::function<void()>& raise) -> std::string {
        try {
          try {
            raise();
          }
          catch (...) {
            handle_utf8_error(span, traces);
          }
        }
        catch (const Exception::InvalidSyntax& error) {
          return error.what();
        }
        catch (const std::exception& error) {
          return std::string("passed: ") + error.what();
        }
        return "";
      };
      // The three errors of the library become InvalidSyntax with the name of the library's
      // exception as text. The runtime_error is not one of them and must come through unchanged.
      EXPECT_EQ(mapped([] { throw utf8::invalid_utf8(static_cast<uint8_t>(0xff)); }), "utf8::invalid_utf8");
      EXPECT_EQ(mapped([] { throw utf8::invalid_code_point(0x110000); }), "utf8::invalid_code_point");
      EXPECT_EQ(mapped([] { throw utf8::not_enough_room(); }), "utf8::not_enough_room");
      EXPECT_EQ(mapped([] { throw std::runtime_error("other"); }), "passed: other");
    }

    // Compiles with a single host function. The lambda copies the signature pointer, and the
    // expanded style explains why the expected output has its closing brace on a line of its own.
    velmora_test::Compiled compile_with_host(const char* input, const char* signature)
    {
      return velmora_test::compile_data(input, [signature](Sass_Compile_Options* options) {
        assign_output_style(options, SASS_STYLE_EXPANDED);
        Sass_Host_Function** list = new_host_function_array(1);
        list[0] = new_host_function(signature, host_answer, nullptr);
        assign_host_functions(options, list);
      });
    }

    TEST(HostSignatures, AHostFunctionNamedLikeABuiltinAnswersItsCalls)
    {
      // Just abs is overridden. floor(1.5) still gives 1, so replacing one built-in leaves the
      // others in place.
      velmora_test::Compiled result = compile_with_host("a { b: abs(-1); c: floor(1.5); }", "abs($number)");
      EXPECT_EQ(result.status, 0) << result.message;
      EXPECT_EQ(result.css, "a {\n  b: from-host;\n  c: 1;\n}\n");
    }

    TEST(HostSignatures, OneThatNamesNothingOrHasTextAfterItsParametersIsRefused)
    {
      // The input calls no function, so the refusal comes from registering the signature and not
      // from a call. The list covers a name starting with a digit, a missing name, an empty text,
      // and text after the parameters or after a bare name.
      const char* refused[] = { "1f($x)", "($x)", "", "f($x) g", "f g" };
      for (const char* signature : refused) {
        SCOPED_TRACE(signature);
        velmora_test::Compiled result = compile_with_host("a { b: c; }", signature);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.message, "Invalid signature for C function: \"" + std::string(signature) + "\"");
      }
      struct Row {
        const char* signature;
        const char* input;
      };
      // A bare name is accepted and is called without arguments, and spaces around the parameters
      // do not matter. f_g answers a call to f-g because underscores and hyphens are the same in
      // names.
      const Row accepted[] = { { "f", "a { b: f(); }" }, { "f( $x )  ", "a { b: f(1); }" },
                               { "f_g($x)", "a { b: f-g(1); }" } };
      for (const Row& row : accepted) {
        SCOPED_TRACE(row.signature);
        velmora_test::Compiled result = compile_with_host(row.input, row.signature);
        EXPECT_EQ(result.status, 0) << result.message;
        EXPECT_EQ(result.css, "a {\n  b: from-host;\n}\n");
      }
    }

  }
}
