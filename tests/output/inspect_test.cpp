// Text forms of values as the inspect writer prints them, per output style.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../ast/selector_builder.hpp"
#include "ast/ast.hpp"
#include "base/exceptions.hpp"
#include "output/inspect.hpp"

namespace Sass {
  namespace {

    // Short names for the styles keep each table row below on one line or nearly so.
    const Output_Style NESTED = Output_Style::NESTED;
    const Output_Style COMPRESSED = Output_Style::COMPRESSED;
    const Output_Style INSPECT = Output_Style::INSPECT;
    const Output_Style TO_SASS = Output_Style::TO_SASS;

    // The null source marks a node that was built by hand and comes from no stylesheet text.
    Source_Span here() { return Source_Span("[TEST]", nullptr); }

    // The zero flag matters only to the compressed style. When set, 0.5 prints as ".5"; when
    // clear, as for a number written out in a stylesheet, it stays "0.5".
    Expression_Obj num(double value, const std::string& units = "", bool zero = true)
    {
      return new Number(here(), value, units, zero);
    }

    Expression_Obj word(const std::string& text) { return new String_Constant(here(), text); }

    // An empty vector gives an empty list, which the tests need as much as a filled one, because
    // its text depends on the style and the brackets.
    Expression_Obj list(List_Separator separator, const std::vector<Expression_Obj>& items, bool bracketed = false)
    {
      // The size passed here only reserves room; the items come in through append(). The typed
      // handle gives access to append() and keeps the node alive until the returned handle has
      // taken hold of it.
      List_Obj result = new List(here(), items.size(), separator, false, bracketed);
      for (const Expression_Obj& item : items) result->append(item);
      return result.ptr();
    }

    Expression_Obj space(const std::vector<Expression_Obj>& items) { return list(List_Separator::SPACE, items); }
    Expression_Obj comma(const std::vector<Expression_Obj>& items) { return list(List_Separator::COMMA, items); }

    // Pairs go in one by one in the order given, and the expected texts rely on the map printing
    // them in that order.
    Expression_Obj map(const std::vector<std::pair<Expression_Obj, Expression_Obj>>& pairs)
    {
      Map_Obj result = new Map(here(), pairs.size());
      for (const auto& pair : pairs) *result << pair;
      return result.ptr();
    }

    // What the inspect() built-in writes: a fresh writer, outside any declaration.
    std::string message_text(AST_Node* node, Output_Style style)
    {
      // The emitter is given the address of the options, so they are declared first and outlive
      // everything that prints with them.
      Emit_Options options(style);
      Emitter emitter(&options);
      // Declaration mode is left at its default here, while fresh_text() turns it on. That one
      // difference makes a message show the structure of nested lists: "1, (2, 3)" here against
      // "1, 2, 3" in a declaration.
      Inspect writer(emitter);
      node->perform(&writer);
      // The text is copied out because the writer ends with this function.
      return std::string(writer.text());
    }

    // One number with its print options. The precision is the greatest count of digits after the
    // point, and the zero flag is the one num() describes. The name only labels a failure.
    struct Number_Row {
      const char* name;
      double value;
      const char* units;
      bool zero;
      Output_Style style;
      int precision;
      const char* expected;
    };

    // Rounding comes before trimming. 1.999999 at precision 5 becomes 2.00000 and loses its zeros
    // down to one decimal, "2.0", while an exact 1 has no decimals at all. -0.0000001 rounds to a
    // zero whose minus sign must go too. Compound units come out sorted, so "px*em/s" prints as
    // "em*px/s".
    TEST(InspectNumbers, TextPerPrecisionAndStyle)
    {
      // The large values sit where a plain stream would switch to exponent form, which the
      // expected texts never use: 1e21 is written as a 1 and twenty-one zeros. The compressed rows
      // show that only a zero whole part is dropped, so 1.5 keeps its 1.
      const std::vector<Number_Row> rows = {
        {"an integer", 1, "", true, NESTED, 5, "1"},
        {"a value rounding to a whole number keeps one decimal", 1.999999, "px", true, NESTED, 5, "2.0px"},
        {"one third is cut at the precision", 1.0 / 3, "", true, NESTED, 5, "0.33333"},
        {"a wider precision", 1.0 / 3, "", true, NESTED, 10, "0.3333333333"},
        {"exponent form is written out", 1e21, "", true, NESTED, 5, "1000000000000000000000"},
        {"a whole number past twelve digits", -123456789012345, "px", true, NESTED, 5, "-123456789012345px"},
        {"the first whole number of the exponent form", 1e15, "", true, COMPRESSED, 0, "1000000000000000"},
        {"decimals filling the precision stay", 0.12345, "", true, NESTED, 5, "0.12345"},
        {"one decimal more is rounded", 0.123456, "", true, NESTED, 5, "0.12346"},
        {"a tiny negative value is zero", -0.0000001, "", true, NESTED, 5, "0"},
        {"a tiny value at a wide precision", 0.0000001, "", true, NESTED, 10, "0.0000001"},
        {"negative zero", -0.0, "", true, NESTED, 5, "0"},
        {"trailing zeros go", 2.5, "em", true, NESTED, 5, "2.5em"},
        {"compressed drops the leading zero when the flag is set", 0.5, "", true, COMPRESSED, 5, ".5"},
        {"compressed drops it after the minus sign too", -0.5, "px", true, COMPRESSED, 5, "-.5px"},
        {"compressed keeps it for a literal's clear flag", 0.5, "", false, COMPRESSED, 5, "0.5"},
        {"nested keeps the leading zero", 0.5, "", true, NESTED, 5, "0.5"},
        {"compressed keeps the digit of a whole part", 1.5, "", true, COMPRESSED, 5, "1.5"},
        {"a compound unit text", 3, "px*em/s", true, NESTED, 5, "3em*px/s"},
      };
      for (const Number_Row& row : rows) {
        Number number(here(), row.value, row.units, row.zero);
        // The precision travels with the print options, not with the number, so one value can have
        // several texts: a third is "0.33333" at 5 and "0.3333333333" at 10.
        EXPECT_EQ(number.to_string(Print_Options(row.style, row.precision)), row.expected) << row.name;
      }
    }

    // At precision 0 the integer text has no point: its zeros are digits and
    // must survive, and a lone "-0" is still zero.
    TEST(InspectNumbers, PrecisionZeroKeepsTheZerosOfTheIntegerPart)
    {
      // Trimming zeros without checking for a point would turn "10" and "100" into "1". 20.5 lies
      // exactly between two integers and goes to the even 20, and -0.4 rounds to "-0", which loses
      // its sign. A precision of -3 acts like 0.
      const std::vector<Number_Row> rows = {
        {"ten point four", 10.4, "px", true, NESTED, 0, "10px"},
        {"a hundred and a quarter", 100.25, "", true, NESTED, 0, "100"},
        {"a tie rounds to even", 20.5, "", true, NESTED, 0, "20"},
        {"one point six rounds up", 1.6, "px", true, NESTED, 0, "2px"},
        {"a negative fraction is zero", -0.4, "", true, NESTED, 0, "0"},
        {"a tiny negative value is zero", -1e-7, "", true, NESTED, 0, "0"},
        {"a negative precision counts as zero", 10.4, "", true, NESTED, -3, "10"},
      };
      for (const Number_Row& row : rows) {
        Number number(here(), row.value, row.units, row.zero);
        EXPECT_EQ(number.to_string(Print_Options(row.style, row.precision)), row.expected) << row.name;
      }
    }

    // The unit text splits into two numerators and one denominator, and printing cancels one px
    // against the other. The cancelling must work on a copy: other code still decides by the
    // stored units, and a number that changed when printed would behave differently after a debug
    // message.
    TEST(InspectNumbers, PrintingCancelsUnitsWithoutChangingTheNumber)
    {
      Number number(here(), 2, "px*px/px");
      EXPECT_EQ(number.to_string(), "2px");
      EXPECT_EQ(number.to_string(), "2px") << "a second print";
      EXPECT_EQ(number.numerators.size(), 2u) << "the stored units stay as they were";
      EXPECT_EQ(number.denominators.size(), 1u);
    }

    // One colour and the context it is printed in. Display is the text the colour was written
    // with, empty for a computed one. The channels run from 0 to 255 and alpha from 0 to 1, but
    // rows may go beyond that to test clamping.
    struct Color_Row {
      const char* name;
      double r, g, b, a;
      const char* display;
      bool delayed;
      Output_Style style;
      bool in_selector;
      const char* expected;
    };

    // For an opaque colour the compressed style takes the shorter of name and hex: "red" beats
    // "#f00", but "#fff" beats "white". A short hex exists only if both digits of each channel are
    // equal, as in aa, bb, cc. Alpha below 1 forces the rgba() form in the styles tested.
    TEST(InspectColors, NameHexAndRgbaChoice)
    {
      // The "White" row has channels 1, 2, 3 that contradict its name. The name wins, giving
      // "#fff" and not "#010203". The 300 and -5 row clamps to 255 and 0 before the name lookup,
      // so it still finds "red".
      const std::vector<Color_Row> rows = {
        {"computed red by name", 255, 0, 0, 1, "", false, NESTED, false, "red"},
        {"red's short hex is not shorter", 255, 0, 0, 1, "", false, COMPRESSED, false, "red"},
        {"white by name", 255, 255, 255, 1, "", false, NESTED, false, "white"},
        {"white's short hex is shorter", 255, 255, 255, 1, "", false, COMPRESSED, false, "#fff"},
        {"no registered name", 0x12, 0x34, 0x56, 1, "", false, NESTED, false, "#123456"},
        {"no short form", 0x12, 0x34, 0x56, 1, "", false, COMPRESSED, false, "#123456"},
        {"short form without a name", 0xaa, 0xbb, 0xcc, 1, "", false, COMPRESSED, false, "#abc"},
        {"hex is zero-filled", 1, 2, 3, 1, "", false, NESTED, false, "#010203"},
        {"translucent", 255, 0, 0, 0.5, "", false, NESTED, false, "rgba(255, 0, 0, 0.5)"},
        {"translucent compressed", 255, 0, 0, 0.5, "", false, COMPRESSED, false, "rgba(255,0,0,0.5)"},
        {"alpha in six digits", 0, 0, 0, 1.0 / 3, "", false, NESTED, false, "rgba(0, 0, 0, 0.333333)"},
        {"channels are clamped", 300, -5, 0, 1, "", false, NESTED, false, "red"},
        {"inspect form is hex", 255, 0, 0, 1, "", false, INSPECT, false, "#ff0000"},
        {"inspect form of a translucent colour", 0, 0, 255, 0.25, "", false, INSPECT, false,
         "rgba(0, 0, 255, 0.25)"},
        {"display text is kept", 255, 0, 0, 1, "#FF0000", false, NESTED, false, "#FF0000"},
        {"compressed drops the display text", 255, 0, 0, 1, "#FF0000", false, COMPRESSED, false, "red"},
        {"a delayed colour keeps it", 255, 0, 0, 1, "#FF0000", true, COMPRESSED, false, "#FF0000"},
        {"a named display text takes the named channels", 1, 2, 3, 1, "White", false, COMPRESSED, false, "#fff"},
        {"inside a selector the written text stays", 255, 255, 255, 1, "#FFF", false, COMPRESSED, true, "#FFF"},
      };
      for (const Color_Row& row : rows) {
        Color color(here(), row.r, row.g, row.b, row.a, row.display);
        color.set_delayed(row.delayed);
        // Precision is 5 in all rows, yet an alpha of one third prints six digits, so alpha
        // doesn't follow the number precision.
        EXPECT_EQ(color.to_string(Print_Options(row.style, 5, row.in_selector)), row.expected) << row.name;
      }
    }

    // One value with its two texts: what to_string() gives, as in a declaration, and what
    // message_text() gives. The value is a factory, so a tree is built only when its row runs.
    struct Value_Row {
      const char* name;
      std::function<Expression_Obj()> value;
      Output_Style style;
      const char* in_declaration;
      const char* in_message;
    };

    // In a message a nested list gets parentheses where its separator would blend with the outer
    // one: space in space, or comma in comma. Space lists inside a comma list stay bare, since "1
    // 2, 3 4" can be read only one way. In a declaration these parentheses vanish.
    TEST(InspectValues, ListsMapsAndTheirSeparators)
    {
      auto nested_spaces = [] { return space({space({num(1), num(2)}), space({num(3), num(4)})}); };
      auto nested_commas = [] { return comma({num(1), comma({num(2), num(3)})}); };
      auto mixed = [] { return comma({space({num(1), num(2)}), space({num(3), num(4)})}); };
      // A list of map pairs is flat: keys and values alternate as plain items. The separator
      // therefore depends on the position, a colon after "a" and a comma after 1.
      auto pairs = [] {
        return list(List_Separator::MAP_PAIRS, {word("a"), num(1), word("b"), num(2)});
      };
      auto a_map = [] { return map({{word("a"), num(1)}, {word("b"), space({num(2), num(3)})}}); };
      // In the sass form the trailing comma in "(1,)" is what tells a one-item list from a plain 1
      // in parentheses.
      auto one = [] { return comma({num(1)}); };
      auto empty = [] { return comma({}); };
      auto empty_bracketed = [] { return list(List_Separator::COMMA, {}, true); };
      auto one_bracketed = [] { return list(List_Separator::COMMA, {num(1)}, true); };
      // The empty list is dropped along with its separator, but the empty string keeps its place,
      // which leaves two spaces between 1 and 2. The sass form shows the empty list as "()".
      auto hidden_items = [] { return space({num(1), comma({}), word(""), num(2)}); };
      const std::vector<Value_Row> rows = {
        {"space list of space lists", nested_spaces, NESTED, "1 2 3 4", "(1 2) (3 4)"},
        {"comma list in a comma list", nested_commas, NESTED, "1, 2, 3", "1, (2, 3)"},
        {"comma list in a comma list compressed", nested_commas, COMPRESSED, "1,2,3", "1,(2,3)"},
        {"space lists in a comma list need nothing", mixed, NESTED, "1 2, 3 4", "1 2, 3 4"},
        {"map pairs alternate their separators", pairs, NESTED, "a: 1, b: 2", "(a: 1, b: 2)"},
        {"map pairs compressed", pairs, COMPRESSED, "a:1,b:2", "(a:1,b:2)"},
        {"a map", a_map, NESTED, "(a: 1, b: 2 3)", "(a: 1, b: (2 3))"},
        {"a map compressed", a_map, COMPRESSED, "(a:1,b:2 3)", "(a:1,b:(2 3))"},
        {"sass form of a one-item list", one, TO_SASS, "(1,)", "(1,)"},
        {"sass form of an empty list", empty, TO_SASS, "()", "()"},
        {"an empty list prints nothing", empty, NESTED, "", ""},
        {"an empty bracketed list", empty_bracketed, NESTED, "[]", "[]"},
        {"a bracketed one-item comma list", one_bracketed, NESTED, "[1,]", "[1,]"},
        {"invisible items are skipped, empty strings kept", hidden_items, NESTED, "1  2", "1  2"},
        {"sass form keeps invisible items", hidden_items, TO_SASS, "1 ()  2", "1 ()  2"},
      };
      for (const Value_Row& row : rows) {
        // This handle owns the tree for both prints, and message_text() only borrows the raw
        // pointer. The second check also relies on the first print leaving the tree unchanged.
        Expression_Obj value = row.value();
        EXPECT_EQ(value->to_string(Print_Options(row.style)), row.in_declaration) << row.name;
        EXPECT_EQ(message_text(value.ptr(), row.style), row.in_message) << row.name << " (message)";
      }
    }

    TEST(InspectValues, ExpressionsStringsAndArguments)
    {
      auto division = [] {
        return Expression_Obj(new Binary_Expression(here(), Operator_Record(DIV, true, true), num(10, "px"), num(2)));
      };
      // The constructor gets the text with its quote marks, strips them and remembers which mark
      // was used. Text without marks gives an unquoted string.
      auto quoted = [] { return Expression_Obj(new String_Quoted(here(), "\"it's\"")); };
      // One argument of each kind: positional, named and, by the final true, a rest argument that
      // prints with "...". The space list inside needs no parentheses.
      auto call = [] {
        Arguments_Obj arguments = new Arguments(here());
        arguments->append(new Argument(here(), num(1)));
        arguments->append(new Argument(here(), num(2), "$b"));
        arguments->append(new Argument(here(), space({num(3), num(4)}), "", true));
        return Expression_Obj(new Function_Call(here(), "foo", arguments));
      };
      // Both expected texts are the same in each row, because none of these values depends on
      // declaration mode.
      const std::vector<Value_Row> rows = {
        {"an unevaluated division has no spaces", division, NESTED, "10px/2", "10px/2"},
        {"in the inspect form it has", division, INSPECT, "10px / 2", "10px / 2"},
        {"a quoted string keeps its quotes", quoted, NESTED, "\"it's\"", "\"it's\""},
        {"and its own mark", [] { return Expression_Obj(new String_Quoted(here(), "'say \"hi\"'")); }, COMPRESSED,
         "'say \"hi\"'", "'say \"hi\"'"},
        {"an unquoted string stays bare", [] { return Expression_Obj(new String_Quoted(here(), "bare")); }, NESTED,
         "bare", "bare"},
        {"arguments use a comma and a space in every style", call, COMPRESSED, "foo(1, $b:2, 3 4...)",
         "foo(1, $b:2, 3 4...)"},
        {"null", [] { return Expression_Obj(new Null(here())); }, NESTED, "null", "null"},
        {"booleans", [] { return Expression_Obj(new Boolean(here(), false)); }, NESTED, "false", "false"},
      };
      for (const Value_Row& row : rows) {
        Expression_Obj value = row.value();
        EXPECT_EQ(value->to_string(Print_Options(row.style)), row.in_declaration) << row.name;
        EXPECT_EQ(message_text(value.ptr(), row.style), row.in_message) << row.name << " (message)";
      }
    }

    // What a text form is: a new writer of the options, in declaration mode.
    std::string fresh_text(AST_Node* node, Print_Options print)
    {
      Emit_Options options(print.output_style, print.precision);
      // The constructor call above takes only style and precision, so the selector flag has to be
      // carried over by hand.
      options.in_selector = print.in_selector;
      Inspect writer(&options);
      // Only the text is compared, so no source positions need to be recorded.
      writer.source_map().recording = false;
      // to_string() prints in this mode. Without it nested lists would gain parentheses here and
      // the comparison below would fail for reasons unrelated to the kept writer.
      writer.declaration_mode = true;
      node->perform(&writer);
      return std::string(writer.text());
    }

    // Text forms share one writer per thread: none may see the text, modes
    // or options an earlier one left, nor those of a text form it is part of.
    TEST(InspectTextForms, KeptWriterLeavesNothingToTheNext)
    {
      // Each round wraps the list so far as the first item of a new one, so the text grows by two
      // characters a round and leaves far more behind than the short number printed next.
      Expression_Obj long_list = num(1);
      for (int i = 0; i < 3000; ++i) long_list = space({long_list, num(2)});
      // This one goes past the nesting limit, so its print is broken off by an exception with the
      // writer still in the middle of its work.
      Expression_Obj too_deep = num(1);
      for (int i = 0; i < 100000; ++i) too_deep = space({too_deep, num(2)});
      // A declaration with a selector as its value makes the writer ask for a text form while it
      // is still producing one, so the inner print must not disturb the outer text.
      Statement_Obj selector_value =
        new Declaration(false, false, here(), new String_Constant(here(), "a"), Selector_Builder::list(".b.c > .d, e"));
      // The pointers are borrowed from the handles around the table, which must outlive it.
      // "before" is printed first to leave traces, then "node" is checked.
      struct Row {
        const char* name;
        AST_Node* before;
        AST_Node* node;
        Print_Options print;
      };
      // The digits make a leaked precision visible: at precision 3 this is "1.235px", while the 10
      // used by the earlier print would show "1.23456789px".
      Expression_Obj fraction = num(1.23456789, "px");
      Expression_Obj half = num(2.5);
      Expression_Obj nested = comma({space({word("a"), word("b")}), word("c")});
      const std::vector<Row> rows = {
        {"a precision after another", half.ptr(), fraction.ptr(), Print_Options(NESTED, 3)},
        {"a style after another", nested.ptr(), nested.ptr(), Print_Options(COMPRESSED, 5)},
        {"a short text after a long one", long_list.ptr(), fraction.ptr(), Print_Options(NESTED, 8)},
        {"a text form inside a text form", fraction.ptr(), selector_value.ptr(), Print_Options(NESTED, 5)},
        {"after a text form inside one", selector_value.ptr(), nested.ptr(), Print_Options(INSPECT, 5)},
        {"after a failed one", too_deep.ptr(), fraction.ptr(), Print_Options(NESTED, 5)},
      };
      for (const Row& row : rows) {
        try {
          // These options differ from those of each row at least in precision, so anything left
          // over can show. The text itself is thrown away.
          row.before->to_string(Print_Options(INSPECT, 10, true));
        }
        catch (const Exception::NestingLimitError&) {
        }
        // The expected text comes from a writer that has printed nothing before, so the rows need
        // no literal texts and stay valid if the format changes.
        EXPECT_EQ(row.node->to_string(row.print), fresh_text(row.node, row.print)) << row.name;
      }
    }

    // The nesting runs through the first item, so each level costs the writer a further nested
    // call. The limit has to stop it with an exception that a caller can handle, since a stack
    // overflow can't be caught.
    TEST(InspectDepth, DeepValuesEndInAnErrorInsteadOfExhaustingTheStack)
    {
      Expression_Obj deep = num(1);
      for (int i = 0; i < 100000; ++i) deep = space({deep, num(2)});
      EXPECT_THROW(deep->to_string(), Exception::NestingLimitError);

      // A hundred levels must stay within the limit. One-item comma lists add neither comma nor
      // parentheses in a declaration, which leaves just the "1".
      Expression_Obj shallow = num(1);
      for (int i = 0; i < 100; ++i) shallow = comma({shallow});
      EXPECT_EQ(shallow->to_string(), "1");
    }

    // The chain leans left and is as deep as the list that is refused above, but long sums are
    // legitimate input. Printing must follow the left operands in a loop and neither recurse nor
    // count them against the nesting limit.
    TEST(InspectDepth, LongOperatorChainsPrintWithoutRecursion)
    {
      Expression_Obj chain = num(1);
      for (int i = 0; i < 100000; ++i) {
        chain = new Binary_Expression(here(), Operator_Record(ADD), chain, num(2));
      }
      std::string text = chain->to_string();
      // One digit for the start plus two characters, "+2", for each of the 100000 operators.
      EXPECT_EQ(text.size(), 200001u);
      EXPECT_EQ(text.substr(0, 6), "1+2+2+");
    }

    struct Selector_Row {
      const char* name;
      const char* selector;
      Output_Style style;
      const char* expected;
    };

    // Compressed output drops the spaces around ">" and "+" but keeps them around "~". The sass
    // form treats a selector list like a comma list, so a single complex selector gets the same
    // trailing comma as "(1,)".
    TEST(InspectSelectors, CombinatorsAndSeparatorsPerStyle)
    {
      const std::vector<Selector_Row> rows = {
        {"a list", "a, b", NESTED, "a, b"},
        {"a list compressed", "a, b", COMPRESSED, "a,b"},
        {"child and adjacent combinators", "a > b + c", NESTED, "a > b + c"},
        {"child and adjacent compressed", "a > b + c", COMPRESSED, "a>b+c"},
        {"the general sibling keeps its spaces", "a ~ b", COMPRESSED, "a ~ b"},
        {"attribute with a modifier", "[href^=y i]", NESTED, "[href^=y i]"},
        {"a wrapped selector list", ":not(.a, .b)", NESTED, ":not(.a, .b)"},
        {"sass form of one complex selector", ".a .b", TO_SASS, "(.a .b,)"},
      };
      for (const Selector_Row& row : rows) {
        Selector_List_Obj selector = Selector_Builder::Reader(row.selector).list();
        EXPECT_EQ(selector->to_string(Print_Options(row.style)), row.expected) << row.name;
      }
    }

    // A selector list counts as a comma list when the writer decides on parentheses, although it
    // is a different node type.
    TEST(InspectSelectors, SelectorListInACommaListOfAMessageIsParenthesised)
    {
      // The raw pointer comes from a temporary handle, which is fine because the item's own handle
      // takes hold of the node before the statement ends.
      Expression_Obj value = comma({word("x"), Selector_Builder::Reader("a, b").list().ptr()});
      EXPECT_EQ(message_text(value.ptr(), NESTED), "x, (a, b)");
      EXPECT_EQ(value->to_string(), "x, a, b");
    }

  }
}
