/*
 * Drives the emitter by hand, without a syntax tree, and compares the finished text and the
 * source-map positions. Line feeds, spaces and semicolons can be owed instead of written at once,
 * and a later write, brace or settle_pending() decides what becomes of them, so the result depends
 * on the order of calls and on the style. run() takes a script through that whole path, while
 * other tests set the pending fields, depth and modes directly to reach a single case. The rest
 * check a text buffer on its own and how output put in front moves the mappings already there.
 */
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "output/emitter.hpp"

namespace Sass {
  namespace {

    const Output_Style NESTED = Output_Style::NESTED;
    const Output_Style EXPANDED = Output_Style::EXPANDED;
    const Output_Style COMPACT = Output_Style::COMPACT;
    const Output_Style COMPRESSED = Output_Style::COMPRESSED;

    // "a { b: c }" as the CSS writer drives the emitter.
    void write_rule(Emitter& out, const std::string& selector, const std::string& property,
                    const std::string& value)
    {
      out.write_indentation();
      out.write_text(selector);
      out.open_brace(nullptr);
      out.write_indentation();
      out.write_text(property);
      out.write_colon();
      out.write_text(value);
      // Only owes the semicolon. Whether it appears is settled by close_brace(), which drops it in
      // compressed style: "a{b:c}".
      out.end_statement();
      out.close_brace(nullptr);
    }

    // Runs one script on a new emitter, so no owed output carries over from one case to the next.
    // The options are declared first because the emitter is given a pointer to them.
    std::string run(Output_Style style, const std::function<void(Emitter&)>& script)
    {
      Emit_Options options(style);
      Emitter out(&options);
      script(out);
      // Without this call, output still owed at the end would be missing from the text. A rule
      // followed by another has two line feeds after its brace, but at the end of the output only
      // one is left, and none in compressed style.
      out.settle_pending(style == COMPRESSED);
      return std::string(out.text());
    }

    struct Emitter_Case {
      const char* name;
      Output_Style style;
      std::function<void(Emitter&)> script;
      const char* expected;
    };

    TEST(Emitter, OwedWhitespaceAndDelimitersPerStyle)
    {
      auto one_rule = [](Emitter& out) { write_rule(out, "a", "b", "c"); };
      auto two_rules = [](Emitter& out) {
        write_rule(out, "a", "b", "c");
        write_rule(out, "d", "e", "f");
      };
      // Shows how the styles close two blocks at once: nested puts both braces on the last line as
      // "; } }", while expanded gives each its own line and indentation.
      auto nested_rule = [](Emitter& out) {
        out.write_text("@media x");
        out.open_brace(nullptr);
        write_rule(out, "a", "b", "c");
        out.close_brace(nullptr);
      };
      // In this mode the colon is written without the usual space, so the value follows it
      // directly even in nested and expanded style.
      auto custom_property = [](Emitter& out) {
        out.custom_property_mode = true;
        out.write_text("--x");
        out.write_colon();
        out.write_text("y");
      };
      // A space asked for straight after an opening parenthesis is dropped.
      auto paren_then_space = [](Emitter& out) {
        out.write_text("f(");
        out.request_space();
        out.write_text("1");
      };
      // The text already ends in whitespace, so the requested space adds nothing and the result is
      // "a b", not two spaces.
      auto whitespace_then_space = [](Emitter& out) {
        out.write_text("a ");
        out.request_space();
        out.write_text("b");
      };
      // Here the owed semicolon comes between the written space and the requested one, so the
      // requested space is needed after all: "a ", ";", " " and "b" make "a ; b". The owed line
      // feeds are set to zero because end_statement() may leave some that would take the place of
      // the space.
      auto whitespace_then_space_after_delimiter = [](Emitter& out) {
        out.write_text("a ");
        out.end_statement();
        out.pending_linefeeds = 0;
        out.request_space();
        out.write_text("b");
      };
      // The break counts only in compact style, where it starts a new indented line between the
      // children. In nested style it writes nothing, so a and b run together as "ab".
      auto compact_break = [](Emitter& out) {
        out.write_text("@media x");
        out.open_brace(nullptr);
        out.write_text("a");
        out.write_compact_break();
        out.write_text("b");
        out.close_brace(nullptr);
      };
      // Outside a block, a compact statement ends its line, whereas inside a block a declaration
      // stays on the line of its rule.
      auto statement_at_top = [](Emitter& out) {
        out.write_text("@import a");
        out.end_statement();
        out.write_text("@import b");
        out.end_statement();
      };
      std::vector<Emitter_Case> cases = {
        {"one rule nested", NESTED, one_rule, "a {\n  b: c; }\n"},
        {"one rule expanded", EXPANDED, one_rule, "a {\n  b: c;\n}\n"},
        {"one rule compact", COMPACT, one_rule, "a { b: c; }\n"},
        {"one rule compressed drops the last semicolon", COMPRESSED, one_rule, "a{b:c}"},
        {"two rules nested get a blank line", NESTED, two_rules, "a {\n  b: c; }\n\nd {\n  e: f; }\n"},
        {"two rules expanded get a blank line", EXPANDED, two_rules, "a {\n  b: c;\n}\n\nd {\n  e: f;\n}\n"},
        {"two rules compact", COMPACT, two_rules, "a { b: c; }\n\nd { e: f; }\n"},
        {"two rules compressed", COMPRESSED, two_rules, "a{b:c}d{e:f}"},
        {"inner rule nested", NESTED, nested_rule, "@media x {\n  a {\n    b: c; } }\n"},
        {"inner rule expanded", EXPANDED, nested_rule, "@media x {\n  a {\n    b: c;\n  }\n}\n"},
        {"inner rule compressed", COMPRESSED, nested_rule, "@media x{a{b:c}}"},
        {"custom property colon nested", NESTED, custom_property, "--x:y"},
        {"custom property colon expanded", EXPANDED, custom_property, "--x:y"},
        {"no space after an opening parenthesis", NESTED, paren_then_space, "f(1"},
        {"no space after whitespace", NESTED, whitespace_then_space, "a b"},
        {"a space after whitespace when a semicolon is owed", NESTED, whitespace_then_space_after_delimiter,
         "a ; b"},
        {"compact break between directive children", COMPACT, compact_break, "@media x { a\n  b }\n"},
        {"compact break is nothing in nested style", NESTED, compact_break, "@media x {\nab }\n"},
        {"top-level statements compact end their line", COMPACT, statement_at_top, "@import a;\n@import b;\n"},
        {"top-level statements compressed", COMPRESSED, statement_at_top, "@import a;@import b"},
      };
      for (const Emitter_Case& row : cases) {
        EXPECT_EQ(run(row.style, row.script), row.expected) << row.name;
      }
    }

    TEST(Emitter, IndentationReducesOwedLineBreaksOnlyInsideBlocks)
    {
      Emit_Options options(NESTED);
      Emitter out(&options);
      out.write_text("x");
      // Sets the debt by hand at depth 0, where both line feeds are kept and no indentation
      // follows.
      out.pending_linefeeds = 2;
      out.write_indentation();
      EXPECT_EQ(out.text(), "x\n\n");
      // Inside a block the same two owed line feeds shrink to one, so no blank line appears. Depth
      // 2 with a two-space indent then adds four spaces.
      out.depth = 2;
      out.pending_linefeeds = 2;
      out.write_indentation();
      EXPECT_EQ(out.text(), "x\n\n\n    ");
    }

    // Owed output is written in one step for a one-byte line feed and at most
    // two owed bytes; the other cases take the general path, with the same text.
    TEST(Emitter, OwedOutputOutsideTheCommonCase)
    {
      struct Row {
        const char* name;
        const char* linefeed;
        size_t linefeeds;
        size_t spaces;
        bool delimiter;
        const char* expected;
      };
      // Owed output comes out as semicolon first, then line feeds or spaces. The first two rows
      // owe two bytes each and fit the one-step path. The third owes four bytes and the fourth
      // three, and the last two have a two-byte line feed, so these four take the general path.
      std::vector<Row> rows = {
        {"one line feed", "\n", 1, 0, true, "x;\ny"},
        {"two line feeds", "\n", 2, 0, false, "x\n\ny"},
        {"three line feeds", "\n", 3, 0, true, "x;\n\n\ny"},
        {"three spaces", "\n", 0, 3, false, "x   y"},
        {"two-byte line feeds", "\r\n", 2, 0, true, "x;\r\n\r\ny"},
        {"a space with a two-byte line feed", "\r\n", 0, 1, true, "x; y"},
      };
      for (const Row& row : rows) {
        Emit_Options options(NESTED, 5, "  ", row.linefeed);
        Emitter out(&options);
        out.source_map().recording = false;
        out.write_text("x");
        out.pending_linefeeds = row.linefeeds;
        out.pending_spaces = row.spaces;
        out.pending_delimiter = row.delimiter;
        // This write is what pays the debt: everything owed goes out in front of the y.
        out.write_text("y");
        EXPECT_EQ(out.text(), row.expected) << row.name;
      }
    }

    TEST(TextBuffer, GrowsPrependsAndHandsOverItsText)
    {
      // Up to the buffer's own room and past it, where it moves to the heap.
      for (size_t length : {0u, 1u, 3u, 7u, 8u, 16u, 17u, 39u, 40u, 41u, 200u}) {
        std::string expected;
        Text_Buffer buffer;
        for (size_t i = 0; i < length; ++i) expected += static_cast<char>('a' + i % 26);
        // Pieces of every length the short copy handles.
        for (size_t at = 0, piece = 1; at < length; at += piece, piece = piece % 17 + 1) {
          // Piece lengths run from 1 to 17 and then start again, and min() trims the last one.
          // Length 7 is appended as 1, 2, 3 and 1; the first full round takes 153 bytes, so only
          // length 200 reaches every piece length.
          buffer.append(expected.data() + at, std::min(piece, length - at));
        }
        EXPECT_EQ(buffer.view(), expected) << length;

        // The copy must have storage of its own: it is changed here, and buffer still has to
        // release the unchanged text below.
        Text_Buffer copy(buffer);
        copy.prepend("<>");
        EXPECT_EQ(copy.view(), "<>" + expected) << length;
        Text_Buffer moved(std::move(copy));
        EXPECT_EQ(moved.view(), "<>" + expected) << length;
        // Reads the moved-from buffer on purpose. It must be empty, or two buffers would hold the
        // same heap block.
        EXPECT_TRUE(copy.empty()) << length;

        // Hands the text to the caller, who frees it with free(). It ends in a NUL and is not null
        // even for length 0, where it has to equal "".
        char* text = buffer.release();
        EXPECT_STREQ(text, expected.c_str()) << length;
        std::free(text);
        EXPECT_TRUE(buffer.empty()) << length;
        // A released buffer can be filled again, whether its old text was short or on the heap.
        buffer.append("after");
        EXPECT_EQ(buffer.view(), "after") << length;
      }
    }

    TEST(Emitter, IndentationIsSkippedInADeclarationsCommaList)
    {
      Emit_Options options(NESTED);
      Emitter out(&options);
      // Depth 1 alone would call for indentation. With both modes set, neither the requested line
      // feed nor the indentation reaches the text.
      out.depth = 1;
      out.declaration_mode = true;
      out.comma_list_mode = true;
      out.write_text("a");
      out.request_linefeed();
      out.write_indentation();
      out.write_text("b");
      EXPECT_EQ(out.text(), "ab");
    }

    TEST(Emitter, GeneratedPositionFollowsTheText)
    {
      Emit_Options options(NESTED);
      Emitter out(&options);
      out.write_text("ab\ncd");
      out.write_char('\n');
      out.write_char('e');
      EXPECT_EQ(out.output().source_map.current_position.line, 2u);
      EXPECT_EQ(out.output().source_map.current_position.column, 1u);
    }

    // Makes a mapping where only the generated line and column matter; the remaining fields are
    // zero.
    Mapping_Entry mapping_at(size_t line, size_t column)
    {
      return Mapping_Entry{0, 0, 0, line, column, 0};
    }

    TEST(Emitter, PrependTextShiftsMappingsExceptForTheByteOrderMark)
    {
      Emit_Options options(NESTED);
      Emitter out(&options);
      out.write_text("a {\n  b: c; }\n");
      // Replaces whatever was recorded with two known mappings, one on the first line and one on
      // the second, since they react differently to text put in front.
      out.source_map().mappings = {mapping_at(0, 2), mapping_at(1, 4)};

      // The byte order mark has three bytes but takes up no column, so column 2 stays 2.
      out.prepend_text("\xEF\xBB\xBF");
      EXPECT_EQ(out.output().source_map.mappings[0].generated_column, 2u);
      EXPECT_EQ(out.output().source_map.mappings[0].generated_line, 0u);

      // The inserted text ends in a line feed, so the mappings move down one line and keep their
      // columns: (0, 2) becomes (1, 2) and (1, 4) becomes (2, 4).
      out.prepend_text("@charset \"UTF-8\";\n");
      const std::vector<Mapping_Entry>& shifted = out.output().source_map.mappings;
      EXPECT_EQ(shifted[0].generated_line, 1u);
      EXPECT_EQ(shifted[0].generated_column, 2u);
      EXPECT_EQ(shifted[1].generated_line, 2u);
      EXPECT_EQ(shifted[1].generated_column, 4u);

      out.prepend_text("xyz");
      EXPECT_EQ(out.output().source_map.mappings[0].generated_column, 2u) << "only line 0 moves right";
      EXPECT_EQ(out.text(), "xyz@charset \"UTF-8\";\n\xEF\xBB\xBF" "a {\n  b: c; }\n");
    }

    // Builds output as another emitter would leave it, with a single mapping.
    Output_Text text_with_mapping(const std::string& text, size_t line, size_t column)
    {
      Output_Text other;
      other.text = text;
      // The text is assigned directly, so the end position has to be advanced over it here. It
      // becomes (1, 0) for "@import x;\n" and (0, 3) for "abc".
      other.source_map.current_position.advance_over(text.data(), text.data() + text.size());
      other.source_map.mappings = {mapping_at(line, column)};
      return other;
    }

    TEST(Emitter, PrependOutputPutsItsMappingsFirst)
    {
      Emit_Options options(NESTED);
      Emitter out(&options);
      out.write_text("main");
      out.source_map().mappings = {mapping_at(0, 1)};
      out.prepend_output(text_with_mapping("@import x;\n", 1, 0));
      const std::vector<Mapping_Entry>& mappings = out.output().source_map.mappings;
      ASSERT_EQ(mappings.size(), 2u);
      EXPECT_EQ(mappings[0].generated_line, 1u);
      EXPECT_EQ(mappings[0].generated_column, 0u);
      EXPECT_EQ(mappings[1].generated_line, 1u);
      EXPECT_EQ(mappings[1].generated_column, 1u);
      EXPECT_EQ(out.text(), "@import x;\nmain");
    }

    TEST(Emitter, PrependOutputRefusesMappingsBeyondItsText)
    {
      struct Row {
        const char* name;
        size_t line;
        size_t column;
        const char* error;
      };
      std::vector<Row> rows = {
        {"ends exactly at the end", 0, 3, nullptr},
        {"column beyond the end", 0, 4, "prepend sourcemap has illegal column"},
        {"line beyond the end", 1, 0, "prepend sourcemap has illegal line"},
      };
      for (const Row& row : rows) {
        Emit_Options options(NESTED);
        Emitter out(&options);
        out.write_text("main");
        try {
          out.prepend_output(text_with_mapping("abc", row.line, row.column));
          // Reached only when nothing was thrown, so a row that expects an error fails here. The
          // catch block does the reverse check.
          EXPECT_EQ(row.error, nullptr) << row.name;
          EXPECT_EQ(out.text(), "abcmain") << row.name;
        }
        catch (const std::runtime_error& error) {
          ASSERT_NE(row.error, nullptr) << row.name;
          EXPECT_STREQ(error.what(), row.error) << row.name;
          // The mappings must be checked before the text is touched, so that a refused call
          // changes nothing.
          EXPECT_EQ(out.text(), "main") << row.name << ": unchanged on error";
        }
      }
    }

  }
}
