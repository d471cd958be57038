// Host functions given as flat records, as a C host registers them, and the
// limits that keep hostile stylesheets from crashing the process.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/flat_compile.hpp"
#include "velmora.h"

namespace {

  // What a callback saw, and how it answers.
  struct Host_Call {
    // record_call runs this after logging the arguments. What it returns goes back to the library
    // unchanged, so a row can hand back a fresh value, the arguments themselves or a null pointer.
    std::function<Sass_Value*(Sass_Value*)> answer;
    // Holds one text per call, in call order, so a test checks both what arrived and how often the
    // function was called.
    std::vector<std::string> seen;
  };

  // Flattens a value into text so that a whole argument list can be compared as one string. Lists
  // recurse: the arguments of a catch-all called as bar(1) become "comma(quoted bar, comma(number
  // 1))". Amounts are cut to int and units are dropped, so 2px reads "number 2". Maps, colors,
  // booleans and errors all read "other".
  std::string describe(const Sass_Value* value)
  {
    switch (value_tag(value)) {
      case SASS_STRING:
        return std::string(string_value_is_quoted(value) ? "quoted " : "unquoted ") + string_value_text(value);
      case SASS_NUMBER: return "number " + std::to_string(static_cast<int>(number_value_amount(value)));
      case SASS_LIST: {
        // A separator other than comma reads as a space, so the text tells just these two apart.
        std::string text = list_value_separator(value) == SASS_COMMA ? "comma(" : "space(";
        for (uint32_t i = 0; i < list_value_length(value); ++i) {
          text += (i ? ", " : "") + describe(list_value_item(value, i));
        }
        return text + ")";
      }
      case SASS_NULL: return "null";
      default: return "other";
    }
  }

  // The one C callback behind every function registered here. It has no state of its own and finds
  // the right Host_Call through the cookie.
  Sass_Value* record_call(Sass_Value* arguments, Sass_Host_Function* function, Sass_Compilation*)
  {
    // The cookie is the pointer that compile() passed to new_host_function, so the Host_Call must
    // outlive the compile. The tests keep it in a local variable for that reason.
    Host_Call* call = static_cast<Host_Call*>(host_function_cookie(function));
    // The arguments are described before the answer runs, so the log shows them as they arrived
    // whatever the answer does with them.
    call->seen.push_back(describe(arguments));
    return call->answer(arguments);
  }

  struct Result {
    int status;
    std::string css;
    std::string message;
    int32_t style_after;
    bool in_selector_after;
  };

  // Runs one compile with the given host functions and copies out what the tests look at. Each
  // pair is a signature and the Host_Call that answers it. Both lambdas capture locals by
  // reference and are usable only while this function runs.
  Result compile(const std::string& input, std::vector<std::pair<const char*, Host_Call*>> functions = {},
                 Sass_Output_Style style = SASS_STYLE_NESTED)
  {
    Result result;
    auto setup = [&](Sass_Compile_Options* options) {
      assign_output_style(options, style);
      // Without host functions the option is left as it was, so no empty array is handed over.
      if (functions.empty()) return;
      // The array is sized to the number of pairs and the loop fills each slot before the options
      // receive it.
      Sass_Host_Function** list = new_host_function_array(functions.size());
      for (size_t i = 0; i < functions.size(); ++i) {
        list[i] = new_host_function(functions[i].first, record_call, functions[i].second);
      }
      assign_host_functions(options, list);
    };
    // Copies the two option fields into the result, because the option block itself is not
    // reachable once compile_data has returned.
    auto after = [&](const Sass_Compile_Options* options) {
      result.style_after = options->output_style;
      result.in_selector_after = options->in_selector;
    };
    velmora_test::Compiled compiled = velmora_test::compile_data(input, setup, after);
    result.status = compiled.status;
    result.css = compiled.css;
    result.message = compiled.message;
    return result;
  }

  TEST(HostFunctions, ResultsAndFailuresOfANamedFunction)
  {
    struct Row {
      const char* name;
      std::function<Sass_Value*(Sass_Value*)> answer;
      const char* css;      // empty: the compile fails
      const char* message;  // when it fails
    };
    // An error value returned directly is reported with the function's name, "error in C function
    // foo". One found inside a list is reported by the conversion of the list, with a capital
    // letter and no name. The last two rows return memory that already belongs to the arguments,
    // which must not be freed twice.
    const Row rows[] = {
      { "a number", [](Sass_Value*) { return new_number_value(3, "px"); }, ".a {\n  w: 3px; }\n", "" },
      { "an error value", [](Sass_Value*) { return new_error_value("bad"); }, "", "error in C function foo: bad" },
      { "a warning value ends the compile", [](Sass_Value*) { return new_warning_value("w"); }, "",
        "warning in C function foo: w" },
      { "an error nested in a list", [](Sass_Value*) {
          Sass_Value* list = new_list_value(1, SASS_SPACE, false);
          set_list_value_item(list, 0, new_error_value("deep"));
          return list;
        }, "", "Error in C function: deep" },
      { "no value at all", [](Sass_Value*) { return static_cast<Sass_Value*>(nullptr); }, "",
        "error in C function foo: no value" },
      { "its own argument list", [](Sass_Value* arguments) { return arguments; }, ".a {\n  w: 1; }\n", "" },
      { "one of its arguments", [](Sass_Value* arguments) { return list_value_item(arguments, 0); },
        ".a {\n  w: 1; }\n", "" },
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      // A new Host_Call for each row keeps the log to that row's single call.
      Host_Call call{ row.answer, {} };
      Result result = compile(".a { w: foo(1); }", { { "foo($a)", &call } });
      // Checked for failing rows too: the function is reached once with its argument, and the
      // failure comes from its answer.
      EXPECT_EQ(call.seen, std::vector<std::string>{ "comma(number 1)" });
      if (*row.css) {
        EXPECT_EQ(result.status, 0) << result.message;
        EXPECT_EQ(result.css, row.css);
      }
      else {
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.message, row.message);
      }
    }
  }

  TEST(HostFunctions, QuotedStringsKeepTheirQuotesThroughAnIdentityFunction)
  {
    // Returns a copy, so the answer shares no memory with the arguments, unlike the row above that
    // returns the item itself.
    Host_Call call{ [](Sass_Value* arguments) { return copy_value(list_value_item(arguments, 0)); }, {} };
    // The three calls cover a quoted string, a bare identifier and an interpolation. Only the
    // first may arrive as quoted and be printed with quotes.
    Result result = compile(".a { w: id(\"hello\"); x: id(bare); y: id(#{bare}); }", { { "id($v)", &call } });
    EXPECT_EQ(result.status, 0) << result.message;
    EXPECT_EQ(result.css, ".a {\n  w: \"hello\";\n  x: bare;\n  y: bare; }\n");
    EXPECT_EQ(call.seen, (std::vector<std::string>{ "comma(quoted hello)", "comma(unquoted bare)",
                                                    "comma(unquoted bare)" }));
  }

  TEST(HostFunctions, TheCatchAllReceivesTheCalledName)
  {
    Host_Call call{ [](Sass_Value*) { return new_string_value("caught"); }, {} };
    // The called name fills $name as a quoted string and the call's own arguments follow as one
    // nested list. In calc(2px) the argument arrives as the unquoted text 2px, not as a number.
    Result result = compile(".a { w: bar(1); x: calc(2px); }", { { "*($name, $args...)", &call } });
    EXPECT_EQ(result.status, 0) << result.message;
    EXPECT_EQ(result.css, ".a {\n  w: caught;\n  x: caught; }\n");
    EXPECT_EQ(call.seen, (std::vector<std::string>{ "comma(quoted bar, comma(number 1))",
                                                    "comma(quoted calc, comma(unquoted 2px))" }));
  }

  TEST(HostFunctions, MessageOverridesTakeTheMessageAndEndNothing)
  {
    // The three answers are an error value, a null value and a null pointer. From an ordinary
    // function the first and last would end the compile; from a message override they are ignored.
    Host_Call error{ [](Sass_Value*) { return new_error_value("ignored"); }, {} };
    Host_Call warn{ [](Sass_Value*) { return new_null_value(); }, {} };
    Host_Call debug{ [](Sass_Value*) { return static_cast<Sass_Value*>(nullptr); }, {} };
    // Messages are evaluated before the override sees them: 1 + 1 arrives as the number 2, and a b
    // as a space-separated list. The rule for .a comes last, so its output shows that the compile
    // went on past all three.
    Result result = compile("@error \"x\"; @warn 1 + 1; @debug a b; .a { w: 1; }",
                            { { "@error($m)", &error }, { "@warn($m)", &warn }, { "@debug($m)", &debug } });
    EXPECT_EQ(result.status, 0) << result.message;
    EXPECT_EQ(result.css, ".a {\n  w: 1; }\n");
    EXPECT_EQ(error.seen, std::vector<std::string>{ "comma(quoted x)" });
    EXPECT_EQ(warn.seen, std::vector<std::string>{ "comma(number 2)" });
    EXPECT_EQ(debug.seen, std::vector<std::string>{ "comma(space(unquoted a, unquoted b))" });
  }

  // The option block belongs to the caller: a failure halfway through a
  // message or a selector must not leave it changed.
  TEST(OptionBlock, IsRestoredWhenEvaluationFails)
  {
    struct Row {
      const char* name;
      const char* input;
    };
    // Each input fails while its message or selector is being evaluated, for example because $nope
    // was never defined. That is the moment at which the evaluator may have changed the options
    // for its own use.
    const Row rows[] = {
      { "an error inside a warning's message", "@warn foo(());" },
      { "an error inside a debug message", "@debug $nope;" },
      { "an error inside an interpolated selector", ".a #{foo(())} { w: 1; }" },
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      // Compressed differs from this helper's default style, so a fallback to nested would show up
      // in style_after.
      Result result = compile(row.input, {}, SASS_STYLE_COMPRESSED);
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.style_after, SASS_STYLE_COMPRESSED);
      EXPECT_FALSE(result.in_selector_after);
    }
  }

}
