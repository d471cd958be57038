/*
 * Compares the number and text helpers with tables of exact results, most of them walked in a loop
 * that labels a failure with the row's name or input. Rounding and number reading are also checked
 * against the standard library, down to the sign of a zero or the bytes of a double. The string
 * rewriters share one checking helper that takes the function under test as an argument. The
 * escape tests feed the same inputs to the quoted and the bare decoder, so the two have to agree.
 */
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <locale>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <utf8.h>

#include "base/utilities.hpp"
#include "test_support.hpp"

namespace Sass {
  namespace {

    // A fraction just short of one half still rounds up when the gap is below 0.1^(precision + 1).
    // At precision 5 that is 0.000001: 2.4999991 is 0.0000009 short and gives 3, while 2.4999989
    // is 0.0000011 short and gives 2. Negative values get no such allowance, so -2.4999999 gives
    // -2.
    TEST(Utilities, RoundNumber)
    {
      struct Row { double value; unsigned precision; double expected; };
      const std::vector<Row> cases = {
        { 2.4999991, 5, 3 }, { 2.4999989, 5, 2 }, { 2.5, 5, 3 }, { -2.5, 5, -3 },
        { -2.4999999, 5, -2 }, { 0.5, 5, 1 }, { 2.1, 5, 2 }, { 2.0, 5, 2 },
        { 2.49, 1, 3 }, { 2.48, 1, 2 }, { -0.4, 5, -0.0 },
        // Precisions past the table of tolerances, and values with no fraction.
        { 2.4999999, 31, 2 }, { 2.4999999, 40, 2 }, { 2.5, 40, 3 }, { 1e300, 5, 1e300 }, { -7, 5, -7 },
      };
      for (const Row& row : cases) {
        // The comparison is exact, but -0.0 equals 0.0 here; the sign of a zero is left to the
        // next test.
        EXPECT_EQ(round_number(row.value, row.precision), row.expected)
          << row.value << " at precision " << row.precision;
      }
    }

    // Whole numbers below 2^52 take a path of their own: it must give what
    // trunc, ceil and round give, down to the sign of a zero.
    TEST(Utilities, RoundNumberMatchesLibraryRounding)
    {
      auto library = [](double value, unsigned precision) {
        // For a negative value this is at most -0.5, below any tolerance used here, so negatives
        // end up in std::round, which takes halves away from zero.
        double fraction = value - std::trunc(value) - 0.5;
        return fraction > -std::pow(0.1, precision + 1) ? std::ceil(value) : std::round(value);
      };
      // 4503599627370496.0 is 2^52, from where doubles have no fraction. The values just below and
      // above it test both sides of that limit.
      const std::vector<double> values = {
        -0.0, 0.0, -0.3, -0.5, -0.7, 0.3, 0.5, 0.7, -1.5, -2.4999999, 2.4999999, 1.25, -1.25,
        4503599627370495.5, -4503599627370495.5, 4503599627370496.0, -4503599627370497.0, 1e15 + 0.5,
      };
      for (double value : values) {
        for (unsigned precision : {0u, 1u, 5u, 10u}) {
          double expected = library(value, precision);
          double got = round_number(value, precision);
          EXPECT_EQ(got, expected) << value << " at precision " << precision;
          // Needed besides the equality check: -0.3 must give -0.0, and an equality check would
          // accept 0.0 as well.
          EXPECT_EQ(std::signbit(got), std::signbit(expected)) << value << " at precision " << precision;
        }
      }
    }

    struct Text_Case {
      const char* name;
      std::string input;
      std::string expected;
    };

    // Takes a std::function so that plain functions and lambdas that fix further arguments can
    // both be passed. Failures are reported from inside this helper, so the row name is what tells
    // them apart.
    void check_all(const std::vector<Text_Case>& cases, const std::function<std::string(const std::string&)>& f)
    {
      for (const Text_Case& row : cases) {
        EXPECT_EQ(f(row.input), row.expected) << row.name;
      }
    }

    TEST(Utilities, TextToDoubleIgnoresTheLocale)
    {
      struct Row { const char* text; double value; };
      const std::vector<Row> cases = {
        { "1.5", 1.5 }, { "-.25px", -0.25 }, { "+3", 3 }, { "1e3", 1000 }, { "abc", 0 }, { "", 0 },
      };
      auto check = [&cases] {
        // Reading stops at the first character that can't belong to the number, so "-.25px" gives
        // -0.25; text with no number at its start gives 0.
        for (const Row& row : cases) EXPECT_EQ(text_to_double(row.text), row.value) << row.text;
      };
      // The first run, before the locale object exists, shows that the rows hold by themselves; a
      // failure in only the second run then points to the locale.
      check();
      velmora_test::Comma_Locale comma;
      // Without such a locale the second run would only repeat the first. The test then counts as
      // skipped although the first run has been checked.
      if (!comma.available) GTEST_SKIP() << "no locale with a comma decimal point is installed";
      check();
    }

    // Short decimals are read without strtod; each must be the very double
    // strtod reads, as every printed number depends on it.
    TEST(Utilities, TextToDoubleMatchesStrtodBitForBit)
    {
      // 9007199254740993 is 2^53 + 1, which no double can hold, so it tests rounding to the
      // nearest even neighbour. Forms such as "0x10", "inf" and " 1" are no short decimals but
      // must still match strtod.
      const std::vector<std::string> cases = {
        "0", "-0", "-0.0", "+0", ".5", "-.5", "5.", "0.1", "0.2", "0.3", "1.1", "2.675", "1.005",
        "4.35", "0.30000000000000004", "33.333333333333336", "8.333333333%", "66.66666667",
        "123456789012345", "9007199254740991", "9007199254740992", "9007199254740993",
        "0.0000000000000000000001", "0.00000000000000000000001", "1.2345678901234567890123",
        "00000000000000000000000001.5", "1.50000000000000000000000", "1e3", "1.5e-3", "1.e2",
        "0x10", "inf", "nan", " 1", "1.5px", "-12.75em", "1.2.3", "+-1", ".", "-", "",
      };
      auto same = [](const std::string& text) {
        double ours = text_to_double(text.c_str());
        // strtod follows the C locale in force, so this reference is right only while the decimal
        // point is a dot.
        double theirs = std::strtod(text.c_str(), nullptr);
        // Comparing bytes tells -0 from 0, which == would not. Two NaNs may differ in their bytes,
        // so they are accepted as a pair.
        return std::memcmp(&ours, &theirs, sizeof ours) == 0 || (std::isnan(ours) && std::isnan(theirs));
      };
      for (const std::string& text : cases) EXPECT_TRUE(same(text)) << text;
      // Every value with up to six decimals in [0, 10), the printed precision's range.
      char text[32];
      // The step of 997 samples about ten thousand values. It shares no factor with 10, so the
      // last digits keep changing.
      for (unsigned i = 0; i < 10000000; i += 997) {
        // The padding to six digits keeps the zeros after the point: 997 becomes "0.000997" and
        // 1000988 becomes "1.000988".
        std::snprintf(text, sizeof text, "%u.%06u", i / 1000000, i % 1000000);
        // Stops at the first mismatch, so that a broken reader doesn't print thousands of
        // failures.
        ASSERT_TRUE(same(text)) << text;
      }
    }

    TEST(Utilities, QuoteText)
    {
      struct Row { const char* name; std::string text; char mark; std::string expected; };
      // A line feed is written as \a, and a space must follow if the next character would
      // otherwise be read as part of the escape: "\nb" without it would become \ab, a single code
      // point. Before a space it is needed too, since a reader consumes one space after an escape.
      // The NUL row passes a length because the literal alone would end at the NUL.
      const std::vector<Row> cases = {
        { "double quote inside picks single quotes", "a\"b", 0, "'a\"b'" },
        { "both quotes: double, inner double escaped", "a'b\"c", 0, "\"a'b\\\"c\"" },
        { "single quote overrides a preferred single mark", "it's", '\'', "\"it's\"" },
        { "empty text with single mark", "", '\'', "''" },
        { "asterisk means no preference", "x", '*', "\"x\"" },
        { "backslash is escaped", "a\\b", 0, "\"a\\\\b\"" },
        { "line feed before a digit takes a space", "\n1", 0, "\"\\a 1\"" },
        { "line feed before a letter beyond f", "\ng", 0, "\"\\ag\"" },
        { "line feed before a hex letter", "\nb", 0, "\"\\a b\"" },
        { "line feed before a space", "\n x", 0, "\"\\a  x\"" },
        { "CR LF is one line feed", "a\r\nb", 0, "\"a\\a b\"" },
        { "lone CR stays", "a\rb", 0, "\"a\rb\"" },
        { "multi-byte characters are copied", "\xC3\xA9", 0, "\"\xC3\xA9\"" },
        { "text ends at its first NUL", std::string("ab\0c", 4), 0, "\"ab\"" },
      };
      for (const Row& row : cases) {
        EXPECT_EQ(quote_text(row.text, row.mark), row.expected) << row.name;
      }
    }

    TEST(Utilities, UnquoteText)
    {
      struct Row {
        const char* name;
        std::string text;
        // When set, the outer marks are removed but the text between them is left as written.
        bool keep_escapes;
        // When set, an unescaped mark inside the text makes the function return the whole input,
        // quotes included.
        bool strict;
        std::string expected;
        // The mark that was removed, or 0 when the text came back unchanged.
        char mark;
      };
      const std::vector<Row> cases = {
        { "one character", "\"", false, true, "\"", 0 },
        { "mismatched marks", "\"a'", false, true, "\"a'", 0 },
        { "unquoted text", "abc", false, true, "abc", 0 },
        { "plain", "'abc'", false, true, "abc", '\'' },
        { "two marks alone", "\"\"", false, true, "", '"' },
        { "hex escape with its space", "\"\\41 b\"", false, true, "Ab", '"' },
        { "hex escape kept", "\"\\41 b\"", true, true, "\\41 b", '"' },
        { "escaped character", "\"a\\\"b\"", false, true, "a\"b", '"' },
        { "strict: inner mark fails", "'a'b'", false, true, "'a'b'", 0 },
        { "not strict: inner mark kept", "'a'b'", false, false, "a'b", '\'' },
        { "lone trailing backslash", "\"a\\\"", false, true, "\"a\\\"", 0 },
        { "lone trailing backslash, not strict", "\"a\\\"", false, false, "\"a\\\"", 0 },
        { "escape of zero", "\"\\0\"", false, true, "\xEF\xBF\xBD", '"' },
        { "multi-digit escape", "\"\\20AC\"", false, true, "\xE2\x82\xAC", '"' },
      };
      for (const Row& row : cases) {
        SCOPED_TRACE(row.name);
        // Starts at 0 for each row, so a mark found in an earlier row can't satisfy a later one.
        char mark = 0;
        EXPECT_EQ(unquote_text(row.text, &mark, row.keep_escapes, row.strict), row.expected);
        EXPECT_EQ(mark, row.mark);
      }
    }

    // Escapes of surrogates, of values past U+10FFFF and long digit runs used
    // to throw from the UTF-8 library (or overflow the accumulator).
    TEST(Utilities, InvalidCodePointEscapesBecomeReplacementCharacters)
    {
      const std::string replacement = "\xEF\xBF\xBD";
      const std::vector<Text_Case> cases = {
        { "surrogate", "\"\\D800\"", replacement },
        { "beyond U+10FFFF", "\"\\110000 x\"", replacement + "x" },
        { "long digit run", "\"\\FFFFFFFFFFFFFFFFFFFFFFFF\"", replacement },
        { "largest code point", "\"\\10FFFF\"", "\xF4\x8F\xBF\xBF" },
      };
      for (const Text_Case& row : cases) {
        EXPECT_EQ(unquote_text(row.input), row.expected) << row.name;
        // Drops the outer quotes, as decode_hex_escapes works on text without them.
        std::string bare = row.input.substr(1, row.input.size() - 2);
        EXPECT_EQ(decode_hex_escapes(bare), row.expected) << row.name << " (bare)";
      }
    }

    TEST(Utilities, DecodeHexEscapes)
    {
      check_all({
        { "escape and its space", "\\41 b", "Ab" },
        { "backslash without digits is copied", "\\g\\41", "\\gA" },
        { "only one space is consumed", "\\41  b", "A b" },
        { "zero", "\\0", "\xEF\xBF\xBD" },
        { "trailing backslash", "a\\", "a\\" },
      }, decode_hex_escapes);
    }

    TEST(Utilities, LineAndQuoteRewriters)
    {
      // Each backslash is doubled, and a quote after an odd run gets one more of its own. After an
      // even run the quote isn't escaped, so it stays as it is.
      check_all({
        { "backslash quote", "\\\"", "\\\\\\\"" },
        { "two backslashes", "\\\\", "\\\\\\\\" },
        { "backslash n", "\\n", "\\\\n" },
        { "quote after an even run stays bare", "\\\\'", "\\\\\\\\'" },
      }, protect_escaped_quotes);

      // Two backslashes are an escaped backslash, so the line feed after them is ordinary text and
      // stays.
      check_all({
        { "backslash LF vanishes", "a\\\nb", "ab" },
        { "backslash CR LF vanishes", "a\\\r\nb", "ab" },
        { "two backslashes keep the line feed", "a\\\\\nb", "a\\\\\nb" },
      }, [](const std::string& s) { return strip_escaped_newlines(s, true); });
      EXPECT_EQ(strip_escaped_newlines("a\\\nb", false), "a\\\nb");

      check_all({
        { "line feed and indentation", "a\n   b", "a b" },
        { "a further line feed writes another space", "a\n \n b", "a  b" },
        { "whitespace elsewhere stays", "a  b\t", "a  b\t" },
      }, collapse_line_breaks);

      check_all({
        { "three escapes", "a\nb\rc\td", "a\\nb\\rc\\td" },
      }, escape_line_breaks);

      check_all({
        { "indented continuation", "/* a\n   * b\n   */", "/* a b */" },
        { "continuation at column 0", "/* a\nb */", "/* a\nb */" },
        { "single line", "/* a */", "/* a */" },
      }, join_comment_lines);

      check_all({
        { "trailing whitespace", "a b \t\n\v\f\r", "a b" },
        { "all whitespace", " \n ", "" },
        { "nothing to trim", "a", "a" },
      }, trim_trailing_whitespace);
    }

    TEST(Utilities, ShortHex)
    {
      struct Row { double value; bool expected; };
      // A channel is short when its two hex digits are equal, as in 17 (11) and 255 (ff).
      // Fractions are not rounded first, so 16.999 fails.
      for (const Row& row : std::vector<Row>{ { 0, true }, { 17, true }, { 255, true }, { 17.5, false },
                                              { 16.999, false }, { 256, false }, { -17, false } }) {
        EXPECT_EQ(channel_has_short_hex(row.value), row.expected) << row.value;
      }
      EXPECT_TRUE(color_has_short_hex(0, 34, 255));
      EXPECT_FALSE(color_has_short_hex(0, 34, 254));
    }

    TEST(Utilities, Utf8ByteOffset)
    {
      // The literal is split before "b" because b is a hex digit and would be taken into the \xAC
      // escape. The characters take 1, 2, 3 and 1 bytes, so the offset after three of them is 6.
      const std::string text = "a\xC3\xA9\xE2\x82\xAC" "b";
      struct Row { size_t n; size_t offset; };
      for (const Row& row : std::vector<Row>{ { 0, 0 }, { 1, 1 }, { 2, 3 }, { 3, 6 }, { 4, 7 } }) {
        EXPECT_EQ(utf8_byte_offset(text, row.n), row.offset) << row.n;
      }
      EXPECT_THROW(utf8_byte_offset(text, 5), utf8::not_enough_room);
      EXPECT_THROW(utf8_byte_offset("\xFF", 1), utf8::invalid_utf8);
    }

    TEST(Utilities, Utf16Conversions)
    {
      const std::string text = "a\xC3\xA9\xF0\x9F\x98\x80";
      const std::u16string wide = { u'a', 0x00E9, 0xD83D, 0xDE00 };
      EXPECT_EQ(utf8_to_utf16(text), wide);
      EXPECT_EQ(utf16_to_utf8(wide), text);

      // A low surrogate alone, a high one at the end, and a high one followed by an ordinary unit.
      for (const std::u16string& bad : { std::u16string{ 0xDC00 }, std::u16string{ 0xD800 },
                                         std::u16string{ 0xD800, u'a' } }) {
        EXPECT_THROW(utf16_to_utf8(bad), utf8::invalid_utf16);
      }
      EXPECT_THROW(utf8_to_utf16("\xC0\x80"), utf8::invalid_utf8);
    }

    TEST(Utilities, SavedFlagRestoresOnException)
    {
      bool flag = false;
      try {
        // The guard needs a name: an unnamed temporary would be destroyed at the end of this
        // statement, before the flag is checked.
        Saved_Flag guard(flag, true);
        EXPECT_TRUE(flag);
        throw 1;
      }
      catch (int) {}
      EXPECT_FALSE(flag);
    }

  }
}
