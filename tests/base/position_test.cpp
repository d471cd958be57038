/*
 * Pins down how text is turned into line and column counts. An Offset walks over bytes and moves
 * itself along, a Position adds such an Offset to a place in a file, and a Source_Span must give
 * readable path text even without a path. Lines and columns count from zero.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/position.hpp"

namespace Sass {
  namespace {

    struct Advance_Case {
      const char* name;
      std::string bytes;
      Offset start;
      Offset expected;
    };

    // A multi-byte UTF-8 character adds one column less than its byte count, so the three bytes E2
    // 82 AC add two. A line feed resets the column: from { 2, 5 }, "x\ny" ends at { 3, 1 }.
    TEST(Offset, AdvanceOverCountsLinesAndColumns)
    {
      const std::vector<Advance_Case> cases = {
        { "line feed starts a line", "a\nbc", { 0, 0 }, { 1, 2 } },
        { "two line feeds", "\n\n", { 0, 0 }, { 2, 0 } },
        { "carriage return is a column", "a\r\nb", { 0, 0 }, { 1, 1 } },
        { "two-byte character adds one", "\xC3\xA9", { 0, 0 }, { 0, 1 } },
        { "three-byte character adds two", "\xE2\x82\xAC", { 0, 0 }, { 0, 2 } },
        { "four-byte character adds three", "\xF0\x9F\x98\x80", { 0, 0 }, { 0, 3 } },
        { "NUL stops the walk", std::string("ab\0cd", 5), { 0, 0 }, { 0, 2 } },
        { "empty range", "", { 3, 4 }, { 3, 4 } },
        { "continues from the start offset", "xy", { 2, 5 }, { 2, 7 } },
        { "line feed after a start column", "x\ny", { 2, 5 }, { 3, 1 } },
      };
      for (const Advance_Case& row : cases) {
        SCOPED_TRACE(row.name);
        Offset off = row.start;
        const char* begin = row.bytes.data();
        Offset result = off.advance_over(begin, begin + row.bytes.size());
        EXPECT_EQ(result, row.expected);
        // The walk changes the object as well as returning the result, so both are compared.
        EXPECT_EQ(off, row.expected);
      }
    }

    // A null end means an empty range to advance_over, while measure without an end runs to the
    // terminating NUL.
    TEST(Offset, NullEndAndMeasure)
    {
      const char* text = "ab\ncde";
      Offset off(1, 1);
      EXPECT_EQ(off.advance_over(text, nullptr), Offset(1, 1));
      EXPECT_EQ(Offset::measure(text), Offset(1, 3));
      EXPECT_EQ(Offset::measure(text, text + 2), Offset(0, 2));
    }

    // Columns add up only within a line. With a line step the offset's column replaces the old
    // one: column 2 plus { 2, 4 } gives 4, not 6.
    TEST(Position, AddingAnOffset)
    {
      struct Row { const char* name; Offset by; Position expected; };
      const std::vector<Row> cases = {
        { "same line adds columns", { 0, 5 }, { 3, 7, 9 } },
        { "new line takes the column", { 2, 4 }, { 5, 4, 9 } },
      };
      for (const Row& row : cases) {
        SCOPED_TRACE(row.name);
        Position pos(3, 2, 9);
        pos += row.by;
        EXPECT_EQ(pos, row.expected);
      }
      EXPECT_EQ(Position(4, 1).file, SIZE_MAX);
    }

    // Spans built with no path at all read as "", never as a null text.
    TEST(Source_Span, NullPathReadsAsEmptyText)
    {
      EXPECT_STREQ(Source_Span(nullptr, nullptr).path_text(), "");
      EXPECT_STREQ(Source_Span(Span_Marker::builtin_function, nullptr).path_text(), "[built-in function]");
    }

  }
}
