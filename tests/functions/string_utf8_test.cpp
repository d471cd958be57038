// Text that is not valid UTF-8 reaches the string functions only from a host
// function (the parser refuses it in a stylesheet); the functions that decode
// it report the decoder's error at the call instead of failing elsewhere.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/flat_compile.hpp"
#include "velmora.h"

namespace {

  Sass_Value* answer_cookie_text(Sass_Value*, Sass_Host_Function* function, Sass_Compilation*)
  {
    return new_string_value(static_cast<const char*>(host_function_cookie(function)));
  }

  // Compiles `input` with raw() answering `raw_text` as an unquoted string.
  velmora_test::Compiled compile(const std::string& input, const char* raw_text)
  {
    return velmora_test::compile_data(input, [raw_text](Sass_Compile_Options* options) {
      Sass_Host_Function** functions = new_host_function_array(1);
      functions[0] = new_host_function("raw()", answer_cookie_text, const_cast<char*>(raw_text));
      assign_host_functions(options, functions);
    });
  }

  TEST(StringFunctionsUtf8, DecodingErrorsBecomePositionedErrors)
  {
    struct Row {
      const char* call;
      const char* raw_text;
      const char* message;
    };
    const Row rows[] = {
      { "str-length(raw())", "a\xff" "b", "utf8::invalid_utf8" },
      { "str-length(raw())", "ab\xc3", "utf8::not_enough_room" },
      { "str-length(raw())", "a\xed\xa0\x80", "utf8::invalid_code_point" },
      { "str-slice(raw(), 2)", "a\xff", "utf8::invalid_utf8" },
      { "str-slice(x, 1, 2) str-slice(raw(), 1, 2)", "\xf4\x90\x80\x80", "utf8::invalid_code_point" },
      { "str-insert(raw(), X, 2)", "a\xff" "b", "utf8::invalid_utf8" },
      { "str-insert(raw(), X, 9)", "\xc3", "utf8::not_enough_room" },
      { "str-index(raw(), b)", "\xff" "ab", "utf8::invalid_utf8" },
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(row.call);
      std::string call = row.call;
      velmora_test::Compiled outcome = compile("a {\n  b: " + call + ";\n}\n", row.raw_text);
      EXPECT_EQ(outcome.status, 1);
      EXPECT_EQ(outcome.message, row.message);
      EXPECT_EQ(outcome.line, 2u);
      // The column of the call that decodes the text.
      EXPECT_EQ(outcome.column, 6 + call.rfind("str-"));
    }
  }

  TEST(StringFunctionsUtf8, FunctionsThatDoNotDecodePassTheBytesThrough)
  {
    velmora_test::Compiled outcome = compile("a { b: to-upper-case(raw()) str-index(raw(), b); }", "ab\xff");
    EXPECT_EQ(outcome.status, 0) << outcome.message;
    EXPECT_EQ(outcome.css, "@charset \"UTF-8\";\na {\n  b: AB\xff 2; }\n");
  }

}
