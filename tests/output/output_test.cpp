// The CSS writer on hand-built trees: what the stylesheet language cannot
// produce directly, or only through functions of other folders.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../ast/selector_builder.hpp"
#include "ast/ast.hpp"
#include "base/exceptions.hpp"
#include "output/output.hpp"

namespace Sass {
  namespace {

    Source_Span here() { return Source_Span("[TEST]", nullptr); }

    // The text is written as it stands, without quotes, so a test can put any characters into a
    // value.
    Expression_Obj text(const std::string& value) { return new String_Constant(here(), value); }

    // The first flag adds !important; the second, left off here, marks a custom property.
    Statement_Obj declaration(const std::string& property, Expression_Obj value, bool important = false)
    {
      return new Declaration(important, false, here(), new String_Constant(here(), property), value);
    }

    // The selector is parsed from text, so rules can be built in one line, while the children are
    // ready-made nodes and may hold values no parser would produce.
    Statement_Obj rule(const std::string& selector, const std::vector<Statement_Obj>& children)
    {
      Block_Obj block = new Block(here());
      for (const Statement_Obj& child : children) block->append(child);
      return new Ruleset(here(), Selector_Builder::Reader(selector).list(), block);
    }

    // Runs the whole path from tree to stylesheet text. An invalid value makes it throw, which the
    // refusal test below depends on.
    std::string css_of(const std::vector<Statement_Obj>& statements, Output_Style style = Output_Style::NESTED)
    {
      // The last argument marks the block as the root, whose children are top-level statements and
      // get no braces.
      Block_Obj root = new Block(here(), statements.size(), true);
      for (const Statement_Obj& statement : statements) root->append(statement);
      Emit_Options options(style);
      Output writer(&options);
      root->perform(&writer);
      // What the writer still owes has to be settled before finish() hands over the text.
      // Stylesheets end in a line break as a result, unlike the statement texts further down.
      writer.settle_pending(style == Output_Style::COMPRESSED);
      return writer.finish().text.str();
    }

    // For statements that take a bare block, such as @at-root and @if, and so have no selector to
    // parse.
    Block_Obj block_of(const std::vector<Statement_Obj>& children)
    {
      Block_Obj block = new Block(here());
      for (const Statement_Obj& child : children) block->append(child);
      return block;
    }

    struct Statement_Row {
      const char* name;
      std::function<Statement_Obj()> statement;
      const char* expected;
    };

    // The text forms of statements, as the inspect writer prints them; what
    // is still owed at the end is never written.
    TEST(InspectStatements, TextForms)
    {
      // A null value suppresses the whole declaration, property name included. In the nested style
      // the closing brace stays on the line of the last declaration, so the alternative has to
      // start a new line.
      const std::vector<Statement_Row> rows = {
        {"a declaration with a null value prints nothing",
         [] { return declaration("b", new Null(here())); }, ""},
        {"a custom property has no space after its colon",
         [] {
           // The second flag makes this a custom property, hence "--x:y" where an ordinary one
           // would print "--x: y".
           return Statement_Obj(new Declaration(false, true, here(), new String_Constant(here(), "--x"), text("y")));
         },
         "--x:y"},
        {"an assignment with its default flag",
         [] { return Statement_Obj(new Assignment(here(), "$a", text("1"), true)); }, "$a: 1 !default"},
        {"at-root keeps two spaces after its keyword",
         [] {
           At_Root_Query_Obj query = new At_Root_Query(here(), text("without"), text("media"));
           return Statement_Obj(new At_Root_Block(here(), block_of({declaration("b", text("c"))}), query));
         },
         "@at-root  (without: media) {\n  b: c; }"},
        {"an alternative goes on a line of its own",
         [] {
           return Statement_Obj(new If(here(), text("x"), block_of({declaration("b", text("c"))}),
                                       block_of({declaration("d", text("e"))})));
         },
         "@if x {\n  b: c; }\nelse {\n  d: e; }"},
      };
      for (const Statement_Row& row : rows) {
        EXPECT_EQ(row.statement()->to_string(), row.expected) << row.name;
      }
    }

    // An empty value prints nothing even with !important set. The check must look at the remaining
    // children too: stopping at the first one would lose "c: d". A rule left with nothing
    // disappears along with its selector.
    TEST(OutputRules, EmptyFirstDeclarationDoesNotDropTheRestOfTheRule)
    {
      EXPECT_EQ(css_of({rule("a", {declaration("b", text(""), true), declaration("c", text("d"))})}),
                "a {\n  c: d; }\n");
      EXPECT_EQ(css_of({rule("a", {declaration("b", text(""))})}), "") << "nothing else to print";
    }

    // Empty lists and empty unquoted strings have no text, so their declarations go. Brackets
    // count as text, so "c: []" stays.
    TEST(OutputRules, DeclarationsThatPrintNothingAreSkipped)
    {
      Expression_Obj empty_list = new List(here(), 0, List_Separator::SPACE);
      List_Obj bracketed = new List(here(), 0, List_Separator::SPACE, false, true);
      Expression_Obj unquoted_empty = new String_Quoted(here(), "");
      EXPECT_EQ(css_of({rule("a", {declaration("b", empty_list), declaration("c", bracketed.ptr()),
                                   declaration("d", unquoted_empty), declaration("e", text("f"))})}),
                "a {\n  c: [];\n  e: f; }\n");
    }

    // A value that must be refused and the exact error text, in which the value appears in its
    // printed form.
    struct Invalid_Row {
      const char* name;
      std::function<Expression_Obj()> value;
      const char* message;
    };

    // Validity is decided on the units as stored, before any cancelling. "px*em/em" is therefore
    // refused although the message, which does cancel, shows a harmless looking "2px".
    TEST(OutputValues, ValuesThatAreNotCssAreRefused)
    {
      const std::vector<Invalid_Row> rows = {
        {"two numerator units", [] { return Expression_Obj(new Number(here(), 1, "px*px")); },
         "1px*px isn't a valid CSS value."},
        {"a denominator unit", [] { return Expression_Obj(new Number(here(), 3, "px/em")); },
         "3px/em isn't a valid CSS value."},
        {"units that would cancel still count as written", [] {
           return Expression_Obj(new Number(here(), 2, "px*em/em"));
         }, "2px isn't a valid CSS value."},
        {"a map", [] {
           Map_Obj map = new Map(here());
           *map << std::make_pair(text("k"), Expression_Obj(new Number(here(), 1)));
           return Expression_Obj(map.ptr());
         }, "(k: 1) isn't a valid CSS value."},
      };
      for (const Invalid_Row& row : rows) {
        try {
          css_of({rule("a", {declaration("b", row.value())})});
          // Reached only if nothing was thrown, so a value that slips through fails its row and
          // the loop goes on to the next.
          ADD_FAILURE() << row.name << ": no error";
        }
        catch (const Exception::InvalidValue& error) {
          EXPECT_EQ(error.message, row.message) << row.name;
        }
      }
    }

    // Marked whitespace is removed altogether, not reduced to one space: "a  b\tc" becomes "abc".
    // An unmarked value keeps both spaces even in compressed output, since they may carry meaning.
    TEST(OutputValues, CompressedStyleSqueezesOnlyMarkedWhitespace)
    {
      String_Constant_Obj squeezable = new String_Constant(here(), "a  b\tc");
      squeezable->can_compress_whitespace(true);
      Expression_Obj kept = new String_Constant(here(), "a  b");
      EXPECT_EQ(css_of({rule("x", {declaration("p", squeezable.ptr()), declaration("q", kept)})},
                       Output_Style::COMPRESSED),
                "x{p:abc;q:a  b}\n");
    }

    // In unquoted text a line break and the indentation after it become one space. In a quoted
    // string the break is content and is written as the escape "\a". The space after it ends the
    // escape; without it the following b would be read as another hex digit.
    TEST(OutputValues, UnquotedTextFoldsItsLineBreaks)
    {
      Expression_Obj unquoted = new String_Quoted(here(), "a\n    b");
      Expression_Obj quoted = new String_Quoted(here(), "\"a\nb\"");
      EXPECT_EQ(css_of({rule("x", {declaration("p", unquoted), declaration("q", quoted)})}),
                "x {\n  p: a b;\n  q: \"a\\a b\"; }\n");
    }

    // The text is scanned for non-ASCII bytes a block of words at a time,
    // then by words, then by bytes: a byte in each part must be found.
    TEST(OutputText, NonAsciiAnywhereGetsACharset)
    {
      // "marked" is the index of the rule that gets the non-ASCII value. An index equal to the
      // number of rules, as in the first row, means none does.
      struct Row {
        const char* name;
        size_t rules;
        size_t marked;
      };
      // A plain rule takes 14 bytes and the blank line one more, so six rules make 89 bytes. The
      // marked value then starts at byte 9, 54 or 84, which spreads it over the parts of the scan.
      const std::vector<Row> rows = {
        {"none in a long text", 6, 6},
        {"in the first block of a long text", 6, 0},
        {"in a block past the first", 6, 3},
        {"in the last rule of a long text", 6, 5},
        {"in a short text", 1, 0},
      };
      for (const Row& row : rows) {
        std::vector<Statement_Obj> rules;
        std::string expected;
        for (size_t i = 0; i < row.rules; ++i) {
          // One character of two bytes, both outside ASCII.
          std::string value = i == row.marked ? "\xC3\xA9" : "e";
          rules.push_back(rule("a", {declaration("b", text(value))}));
          expected += (i > 0 ? "\n" : "") + std::string("a {\n  b: ") + value + "; }\n";
        }
        // The expected charset line comes once, before all rules, wherever the character stands.
        if (row.marked < row.rules) expected = "@charset \"UTF-8\";\n" + expected;
        EXPECT_EQ(css_of(rules), expected) << row.name;
      }
    }

  }
}
