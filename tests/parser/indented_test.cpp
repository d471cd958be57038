/*
 * Feeds short indented-syntax texts to indented_to_scss and compares the SCSS that comes back,
 * character by character. A table pairs inputs with their exact output, and one test walks it; a
 * second test covers the bare import line, which must throw instead. Both go through a helper that
 * takes over the returned buffer, so the tests themselves handle no raw memory.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "parser/indented.hpp"

namespace {

  // The converter returns a C string that the caller must release with free, so it is copied
  // first. When the conversion throws, no buffer has been handed over and the exception passes
  // straight through to the test.
  std::string convert(const char* text)
  {
    char* scss = Sass::indented_to_scss(text);
    std::string result(scss);
    std::free(scss);
    return result;
  }

  // The name serves only to tell the rows apart in a failure message.
  struct Indented_Case {
    const char* name;
    const char* input;
    const char* scss;
  };

  // The rows are independent, so their order is free. Closing braces are expected at the end of
  // the last nested line, not on a line of their own: for "a", "b" and "c: d" nested in turn, the
  // last line becomes "c: d; } }". A selector with nothing nested under it gets " {}".
  const Indented_Case indented_cases[] = {
    {"rule with a declaration, then an empty rule",
     "a\n  b: c\nd\n", "a {\n  b: c; }\nd {}\n"},
    {"mixin definition and include",
     "=m($x)\n  width: $x\n.a\n  +m(1px)\n",
     "@mixin m($x) {\n  width: $x; }\n.a {\n  @include m(1px); }\n"},
    {"two levels closed at once",
     "a\n  b\n    c: d\ne: f\n", "a {\n  b {\n    c: d; } }\ne: f;\n"},
    {"selector list continued after a comma",
     "a,\nb\n  c: d\n", "a,\nb {\n  c: d; }\n"},
    {"pseudo-class selector without nested lines", "a:hover\n", "a:hover {}\n"},
    {"plus followed by a space is a combinator", "+ a\n", "+ a {}\n"},
    {"leading backslash keeps a line unconverted", "\\=a\n", " =a {}\n"},
    {"existing semicolon is not doubled", "a\n  b: c;\n", "a {\n  b: c; }\n"},
    {"statements get a semicolon",
     "@warn 'x'\na\n  @extend .b\n", "@warn 'x';\na {\n  @extend .b; }\n"},
    {"empty input", "", ""},

    // The old property syntax.
    {"old property form",
     "a\n  b: c\n  :color red\n", "a {\n  b: c;\n  color: red; }\n"},
    {"old property namespace",
     "a\n  :font\n    family: x\n", "a {\n  font: {\n    family: x; } }\n"},
    {"pseudo-class word becomes a namespace, dropping the rest",
     "a\n  :hover a\n", "a {\n  hover: {} }\n"},

    // Imports.
    {"bare import path is quoted", "@import foo\n", "@import \"foo\";\n"},
    {"import list becomes one path", "@import foo, bar\n", "@import \"foo, bar\";\n"},
    {"quoted import stays", "@import \"foo\"\n", "@import \"foo\";\n"},
    {"url import stays", "@import url(x.css)\n", "@import url(x.css);\n"},

    // Comments, blank lines and line ends.
    {"line comment continued on a deeper line",
     "// note\n   more\n", "// note\n// more\n"},
    {"open block comment closed at the next line",
     "/* a\nb\n", "/* a */\nb {}\n"},
    {"closed block comment needs nothing", "/* a */\nb\n", "/* a */\nb {}\n"},
    {"trailing comment stays after the added semicolon",
     "a\n  b: c // d\n  e: f\n", "a {\n  b: c; // d\n  e: f; }\n"},
    {"url with a double slash holds no comment",
     "a\n  b: url(//x/y)\n", "a {\n  b: url(//x/y); }\n"},
    {"blank lines keep their place", "a\n\n  b: c\n", "a {\n\n  b: c; }\n"},
    {"CR line ends", "a\r  b: c\rd", "a {\n  b: c; }\nd {}\n"},
    {"CR LF line ends", "a\r\n  b: c\r\nd\r\n", "a {\n  b: c; }\nd {}\n"},

    // A bare "@import" on a comment's continuation line is comment text;
    // it used to end the whole conversion with "invalid string position".
    {"bare import inside a line comment is text",
     "// note\n  @import\n", "// note\n//@import\n"},
    {"bare import inside a block comment is text",
     "/* note\n  @import\n", "/* note\n  @import */\n"},
  };

  // EXPECT lets the remaining rows run after a mismatch.
  TEST(IndentedToScss, ConvertsLineByLine)
  {
    for (const Indented_Case& row : indented_cases) {
      EXPECT_EQ(convert(row.input), row.scss) << row.name;
    }
  }

  // Pins the exception type and its exact text for a bare import at top level, in a nested line,
  // and followed by spaces without a line end.
  TEST(IndentedToScss, BareImportLineFailsWithInvalidStringPosition)
  {
    for (const char* input : {"@import\n", "a\n  @import\n", "@import   "}) {
      try {
        convert(input);
        // Reached only when the conversion returned normally.
        ADD_FAILURE() << "no error for \"" << input << "\"";
      } catch (const std::out_of_range& e) {
        // EXPECT_STREQ compares the characters; EXPECT_EQ would compare two pointers.
        EXPECT_STREQ(e.what(), "invalid string position") << input;
      }
    }
  }

}
