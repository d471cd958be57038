// Input that drives the parser's recursion without bound must end in a clear
// error, never in a crashed process; the specified counts stay exact.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "base/exceptions.hpp"
#include "least_context.hpp"
#include "parser/parser.hpp"

namespace {

  using namespace Sass;

  std::string repeat(const std::string& text, size_t times)
  {
    std::string out;
    out.reserve(text.size() * times);
    for (size_t i = 0; i < times; ++i) out += text;
    return out;
  }

  // The message of the error the parse raised, or "" when it succeeded.
  std::string parse_error(const std::string& text)
  {
    velmora_test::Least_Context context;
    Parser parser = Parser::for_text(text.c_str(), &context, Backtraces(), Source_Span("stdin", text.c_str()),
                                     nullptr, text.size());
    try {
      parser.parse_stylesheet();
    } catch (const Exception::Base& error) {
      return error.message;
    }
    return "";
  }

  const char* const too_deep = "Code too deeply neested";

  TEST(NestingLimits, FiftyParenthesesParseAndFiftyOneFail)
  {
    auto nested = [](size_t n) { return "$x: " + repeat("(", n) + "1" + repeat(")", n) + ";"; };
    EXPECT_EQ("", parse_error(nested(50)));
    EXPECT_EQ(too_deep, parse_error(nested(51)));
  }

  TEST(NestingLimits, AnOperandReadAheadOfTheOperatorLevelsStillCountsThem)
  {
    // The fewest nested calls that are too deep, with `inner` innermost.
    auto first_too_deep = [](const std::string& inner) {
      for (size_t n = 1; n < 200; ++n) {
        std::string text = "$x: " + repeat("f(", n) + inner + repeat(")", n) + ";";
        if (parse_error(text) == too_deep) return n;
      }
      return size_t(0);
    };
    for (const char* inner : {"1", "$y", "$y + 1", "a b"}) {
      EXPECT_EQ(72u, first_too_deep(inner)) << inner;
    }
  }

  TEST(NestingLimits, RulesNestDeepButNotWithoutBound)
  {
    auto nested = [](size_t n) { return repeat("a {", n) + repeat("}", n); };
    EXPECT_EQ("", parse_error(nested(500)));
    EXPECT_EQ(too_deep, parse_error(nested(513)));
  }

  struct Hostile_Row {
    const char* name;
    std::string text;
  };

  TEST(HostileInput, DeepNestingEndsInTheNestingError)
  {
    const size_t deep = 20000;
    const Hostile_Row rows[] = {
      {"media blocks", repeat("@media a {", deep)},
      {"supports blocks", repeat("@supports (a: b) {", deep)},
      {"at-root blocks", repeat("@at-root {", deep)},
      {"if blocks", "a {" + repeat("@if x {", deep)},
      {"each blocks", "a {" + repeat("@each $a in b {", deep)},
      {"for blocks", "a {" + repeat("@for $i from 1 to 2 {", deep)},
      {"while blocks", "a {" + repeat("@while x {", deep)},
      {"mixin bodies", repeat("@mixin m {", deep)},
      {"include content blocks", "a {" + repeat("@include m {", deep)},
      {"generic directive blocks", repeat("@foo {", deep)},
      {"nested property blocks", "a {" + repeat("b: {", deep)},
      {"rules", repeat("a {", deep)},
      {"rules and media blocks in turn", repeat("a { @media b {", deep)},
      {"rules and property blocks in turn", repeat("a { b: {", deep)},
      {"else-if chains", "a { @if x {} " + repeat("@else if x {} ", deep) + "}"},
      {"nested interpolations in strings", "a { b: " + repeat("\"#{", deep) + "1" + repeat("}\"", deep) + "; }"},
      {"nested interpolations in names", "a { b: " + repeat("x#{", deep) + "1" + repeat("}", deep) + "; }"},
      {"interpolations with parentheses inside deep rules",
       repeat("a {", 500) + "b: " + repeat("\"#{((((", deep) + "1" + repeat("))))}\"", deep) + ";"},
      {"custom property brackets", "a { --x: " + repeat("(", deep) + "; }"},
      {"supports parentheses", "@supports " + repeat("(", deep) + "a: b" + repeat(")", deep) + " {}"},
      {"unary operators", "$x: " + repeat("- ", deep) + "1;"},
      {"brackets", "$x: " + repeat("[", deep) + ";"},
    };
    for (const Hostile_Row& row : rows) {
      SCOPED_TRACE(row.name);
      EXPECT_EQ(too_deep, parse_error(row.text));
    }
  }

  TEST(HostileInput, LongOperatorChainsEndInTheNestingError)
  {
    const size_t many = 100000;
    const Hostile_Row rows[] = {
      {"additions", "$x: 1" + repeat(" + 1", many) + ";"},
      {"multiplications", "$x: 1" + repeat(" * 1", many) + ";"},
      {"comparisons", "$x: 1" + repeat(" == 1", many) + ";"},
      {"and chains", "$x: a" + repeat(" and a", many) + ";"},
      {"or chains", "$x: a" + repeat(" or a", many) + ";"},
      {"interpolated operands", "$x: a" + repeat(" + #{b}c", many) + ";"},
    };
    for (const Hostile_Row& row : rows) {
      SCOPED_TRACE(row.name);
      EXPECT_EQ(too_deep, parse_error(row.text));
    }
  }

  // Each sign of a unary chain used to rescan the rest of the chain (a run
  // of dashes in front of a name), so 16,000 minus signs took 53 s to reach
  // the nesting error; at 100,000 they did not end. The error comes at the
  // limit, after work linear in the input.
  TEST(HostileInput, UnaryChainsReachTheNestingErrorWithoutRescanning)
  {
    const size_t many = 100000;
    const Hostile_Row rows[] = {
      {"minus signs", "a{b:" + repeat("-", many) + "1}"},
      {"minus signs before a variable", "$x:" + repeat("-", many) + "$a;"},
      {"minus signs before nothing", "a{b:" + repeat("-", many) + "}"},
      {"plus signs", "a{b:" + repeat("+", many) + "1}"},
      {"signs in turn", "a{b:" + repeat("-+", many) + "1}"},
      {"not words", "$x:" + repeat("not ", many) + "1;"},
      {"parentheses", "a{b:" + repeat("(", many) + "1}"},
      {"parentheses and signs", "$x:" + repeat("(-", many) + "1;"},
      {"dimension with dashes", "$x:1" + repeat("-", many) + ";"},
    };
    for (const Hostile_Row& row : rows) {
      SCOPED_TRACE(row.name);
      EXPECT_EQ(too_deep, parse_error(row.text));
    }
  }

  // A run of dashes inside an interpolated value or name was rescanned for a
  // call from each of its dashes, the selector look-ahead read a run of
  // digits as a number again from each digit, and the look for an
  // interpolated value or name rescanned a run of adjacent strings or
  // variables from each of them: 100,000 dashes took seconds, and so did
  // 50,000 digits, 40,000 quotes or 20,000 variables in a value (time growing
  // with the square of the length). Now 200,000 bytes of each parse in a
  // small fraction of a second.
  TEST(HostileInput, RunsOfDashesDigitsStringsOrVariablesAreNotRescanned)
  {
    const size_t many = 200000;
    const Hostile_Row rows[] = {
      {"dashes after an interpolation", "a{b:#{1}" + repeat("-", many) + "}"},
      {"dashes before an interpolation", "a{b:" + repeat("-", many) + "#{x}}"},
      {"dashes in a property name", "a{" + repeat("-", many) + "#{a}:1}"},
      {"dashes in a variable's value", "$x:#{1}" + repeat("-", many) + ";"},
      {"digits in a value", "a{b:" + repeat("1", many) + "}"},
      {"digits in a selector", "a" + repeat("1", many) + "{b:c}"},
      {"digits in a class name", ".a" + repeat("1", many) + "x{b:c}"},
      {"adjacent empty strings", "a{b:" + repeat("\"\"", many / 2) + "}"},
      {"strings and names in turn", "$x:" + repeat("'a'b", many / 4) + ";"},
      {"adjacent variables", "$x:" + repeat("$a", many / 2) + ";"},
      {"names and variables in turn", "a{b:" + repeat("a$_", many / 3) + "}"},
    };
    for (const Hostile_Row& row : rows) {
      SCOPED_TRACE(row.name);
      EXPECT_EQ("", parse_error(row.text));
    }
  }

  TEST(HostileInput, FlatInputOfAnySizeParses)
  {
    EXPECT_EQ("", parse_error("$x: 1" + repeat(" 1", 100000) + ";"));
    EXPECT_EQ("", parse_error("$x: 1" + repeat(", 1", 100000) + ";"));
    EXPECT_EQ("", parse_error("$x: 1" + repeat(" + 1", 1000) + ";"));
    EXPECT_EQ("", parse_error(repeat("a { b: c; }\n", 20000)));
  }

  // Every "#{" in a quoted string used to scan the rest of the text for its
  // close, again on every look-ahead: 40 KB of them took 12.6 s. Texts of
  // about 1 MB now end, with the answer they always had, within a second.
  TEST(HostileInput, UnclosedInterpolationsInStringsTakeLinearTime)
  {
    const size_t size = 1000000;
    auto fill = [size](const std::string& unit) { return repeat(unit, size / unit.size()); };
    const char* const no_expression = "Invalid CSS after \"a { b:\": expected expression (e.g. 1px, bold), was ";
    struct Row {
      const char* name;
      std::string text;
      std::string message;
    };
    const Row rows[] = {
      {"double-quoted", "a { b: \"" + fill("#{") + "\"; }", ""},
      {"single-quoted", "a { b: '" + fill("#{") + "'; }", ""},
      {"other quotes inside", "a { b: \"" + fill("#{'") + "\"; }", ""},
      {"names before each", "a { b: '" + fill("a#{") + "'; }", ""},
      {"nested quotes and closes", "a { b: \"" + fill("#{ '#{' ") + "\"; }", ""},
      {"a quote of the string inside", "a { b: \"" + fill("#{\"") + "\"; }",
       "unterminated interpolant inside string constant \"#{\""},
      {"escapes", "a { b: \"" + fill("#{\\") + "\"; }", std::string(no_expression) + "'\"#{\\\\#{\\\\#{\\\\#{\\\\#{\\\\#{\\\\'"},
      {"empty interpolations between", "a { b: \"" + fill("#{}#{") + "\"; }",
       "Invalid CSS after 'a { b: \"#{': expected expression (e.g. 1px, bold), was \"}#{#{}#{#{}#{#{}#{#\""},
      {"directive value", "@foo \"" + fill("#{") + "\";",
       "Invalid CSS after \"@foo\": expected 1 selector or at-rule, was '\"#{#{#{#{#{#{#{#{#{'"},
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      auto start = std::chrono::steady_clock::now();
      EXPECT_EQ(row.message, parse_error(row.text));
      // Linear is a fraction of a second even on a loaded machine; the
      // quadratic scan took hours at this size.
      EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 10.0);
    }
  }

}
