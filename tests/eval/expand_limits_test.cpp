// Hostile stylesheets end in a clear error, never in a crash or a hang.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "velmora.h"

namespace {

  struct Result {
    int status;
    std::string message;
    std::string output;
  };

  // Compiles text through the public C interface. The message and output are copied into strings
  // before the context is deleted, and a null pointer becomes an empty string.
  Result compile(const std::string& input)
  {
    Sass_Data_Compile_Context* data = new_data_compile_context(strdup(input.c_str()));
    Sass_Compile_Context* context = data_compile_context_base(data);
    Result result;
    result.status = run_data_compilation(data);
    const char* message = compile_context_error_message(context);
    const char* output = compile_context_output_text(context);
    result.message = message ? message : "";
    result.output = output ? output : "";
    delete_data_compile_context(data);
    return result;
  }

  // At-rule blocks: they nest the tree without growing selectors.
  std::string nested_blocks(int depth, const std::string& inner)
  {
    // Wraps from the inside out: depth 2 around `x` gives `@b { @b { x } }`.
    std::string text = inner;
    for (int i = 0; i < depth; ++i) text = "@b { " + text + " }";
    return text;
  }

  TEST(ExpandLimits, DeepIncludesEndInAnError)
  {
    struct Row {
      const char* name;
      std::string input;
      std::string message;  // empty: compiles
    };
    // down(n) includes itself until it reaches 0, which makes n + 1 nested includes: 501 for
    // down(500) and 502 for down(501).
    const std::string countdown = "@mixin down($n) { @if $n > 0 { @include down($n - 1); } @else { .deep { w: 1; } } }";
    const std::string recursion = "@function r($n) { @if $n > 0 { @return r($n - 1); } @return 0; }";
    // Calls r(700) from the deepest include. With down(400) that is 401 includes and 701 calls,
    // each allowed alone but 1102 together, above 1024.
    const std::string countdown_with_call =
      "@mixin down($n) { @if $n > 0 { @include down($n - 1); } @else { .deep { w: r(700); } } }";
    // In the last row m(300) makes 301 nested includes, which the include limit allows, but each
    // level above zero adds ten blocks, up to 3000 in total, so the tree depth limit is what stops
    // it.
    const Row rows[] = {
      { "endless recursion", "@mixin m { @include m; } .a { @include m; }", "stack level too deep" },
      { "endless recursion through content blocks", "@mixin m { @include m { @content; } } .a { @include m { w: 1; } }",
        "stack level too deep" },
      { "501 nested includes are allowed", countdown + " @include down(500);", "" },
      { "502 nested includes are not", countdown + " @include down(501);", "stack level too deep" },
      { "700 nested function calls are allowed", recursion + " .a { w: r(700); }", "" },
      { "include levels count against the call depth limit",
        recursion + " " + countdown_with_call + " @include down(400);", "Stack depth exceeded max of 1024" },
      { "blocks nested through includes past the tree depth limit",
        "@mixin m($n) { @if $n > 0 { " + nested_blocks(10, "@include m($n - 1);") + " } } .a { @include m(300); }",
        "Code too deeply neested" },
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      Result result = compile(row.input);
      // An empty expected message means the row must compile; otherwise both the status and the
      // exact message are compared, so hitting a different limit also fails.
      if (row.message.empty()) {
        EXPECT_EQ(result.status, 0) << result.message;
      }
      else {
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.message, row.message);
      }
    }
  }

}
