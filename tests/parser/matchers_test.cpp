/*
 * Checks the low-level text matchers, functions that take a pointer into NUL-terminated text and
 * return the end of the match or null. One table pairs matchers with an input and an expected byte
 * length, and two tests walk it: one compares lengths, the other reruns the same matchers on a
 * null pointer and on empty text. A new row is therefore covered by both. The remaining tests
 * handle what a start pointer alone cannot express: recognising a matcher by its identity,
 * searches with an explicit end, and the whitespace test over all byte values.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "parser/matchers.hpp"

using namespace Sass::Prelexer;

namespace {

  // Stands for a null result in the tables. It must stay negative because 0 is a real answer: an
  // optional matcher succeeds on zero bytes, as "calc" does for the optional vendor prefix, and a
  // search can find its target at offset 0.
  constexpr long NO_MATCH = -1;

  // One matcher applied at the start of one input. Text after the match is deliberate in many
  // rows, since it shows where the matcher stops: "1E5" has length 1 for match_number because only
  // a lower-case e starts an exponent, while match_number_with_unit takes all 3 bytes with E5 as
  // the unit. Lengths count bytes after C++ unescaping, so "\\41 b" is five bytes: the backslash,
  // two digits, the space that ends the escape, and b.
  struct Match_Case {
    const char* matcher_name;
    prelexer matcher;
    const char* input;
    long length;  // bytes matched, or NO_MATCH
  };

// Expands to two initialisers, the quoted name and the function itself, so three visible entries
// fill the four fields of Match_Case in order. The label in a failure message thus cannot differ
// from the function that ran.
#define M(name) #name, name

  // Text in, match length (or no match) out.
  const Match_Case match_cases[] = {
    // Identifiers: greedy leading dashes, escapes, non-ASCII bytes, U+ ranges.
    {M(match_identifier), "-", NO_MATCH},
    {M(match_identifier), "--", NO_MATCH},
    {M(match_identifier), "-1", NO_MATCH},
    {M(match_identifier), "--a", 3},
    {M(match_identifier), "a-1 b", 3},
    {M(match_identifier), "_a", 2},
    {M(match_identifier), "\xC3\xA9", 2},
    {M(match_identifier), "\\41 b", 5},
    {M(match_identifier), "U+0025-00FF", 11},
    {M(match_identifier), "u+4??", 5},
    {M(match_identifier), "a\\", 2},
    {M(match_hex_escape_digits), "1234567x", 7},
    {M(match_hex_digits_up_to_3), "12345", 3},
    {M(match_unicode_range_digits), "12345678", 6},
    {M(match_unicode_range_digits), "1?????????", 6},
    {M(match_unicode_range_digits), "x", NO_MATCH},
    {M(match_optional_vendor_prefix), "-webkit-calc", 8},
    {M(match_optional_vendor_prefix), "--a-b-c", 6},
    {M(match_optional_vendor_prefix), "calc", 0},
    {M(match_calc_open), "-moz-calc(", 9},
    {M(match_calc_open), "calcx(", NO_MATCH},
    {M(match_progid), "progid:dx.image.x", 17},
    {M(match_interpolated_identifier), "a#{$b}c d", 7},
    {M(match_interpolated_identifier), "#{$b}-1", 7},
    {M(match_interpolated_identifier), "abc", NO_MATCH},
    {M(match_interpolated_word), "a#{$b}%", NO_MATCH},
    {M(match_interpolated_call_name), "a#{b}c(", 6},
    {M(match_interpolated_call_name), "abc(", NO_MATCH},
    {M(match_interpolated_call_name), "translate#{$a}(", 14},
    {M(match_interpolated_call_name), "#{a}#{b}(", 8},
    {M(match_interpolated_call_name), "a#{b}%(", NO_MATCH},
    {M(match_signature_name), "@warn", 5},
    {M(match_property_name), "*zoom/**/:", 9},

    // Numbers and units.
    {M(match_number), "1.", 1},
    {M(match_number), "1E5", 1},
    {M(match_number), "1e1.5", 5},
    {M(match_number), "1e-3", 4},
    {M(match_number), "+.5", 3},
    {M(match_number), "-.5", 3},
    {M(match_number), ".", NO_MATCH},
    {M(match_number), "+", NO_MATCH},
    {M(match_number_with_unit), "10px-2", 4},
    {M(match_number_with_unit), "10px-em", 7},
    {M(match_number_with_unit), "10px*em/s", 9},
    {M(match_number_with_unit), "10px/em", 7},
    {M(match_number_with_unit), "10px/calc(1px)", 4},
    {M(match_number_with_unit), "10px/5", 4},
    {M(match_number_with_unit), "10", NO_MATCH},
    {M(match_number_with_unit), "1E5", 3},
    {M(match_dimension_with_minus), "10px- 5", 5},
    {M(match_dimension_with_minus), "10px-5", 4},
    {M(match_number_slash_number), "1 / 2;", 5},
    {M(match_percentage_before_number), "5%1", 2},
    {M(match_percentage_before_number), "5% 1", NO_MATCH},
    {M(match_number_before_signed_number), "1-2", 1},
    {M(match_signs_then_number), " - + 3", 6},
    {M(match_binomial), "2n+1", 4},
    {M(match_binomial), "-n", 2},
    {M(match_binomial), "n - 3", 5},
    {M(match_binomial), "2n + 1 - 3", 10},
    {M(match_binomial), "2N", NO_MATCH},

    // Colours count the whole run of hex digits.
    {M(match_hex_color_or_0x), "#abc", 4},
    {M(match_hex_color_or_0x), "0xabc", 5},
    {M(match_hex_color_or_0x), "#abcd", NO_MATCH},
    {M(match_hex_color_or_0x), "#abcdefg", 7},
    {M(match_hex_color_or_0x), "#1234567", NO_MATCH},
    {M(match_hex_color_with_alpha), "#abcd", 5},
    {M(match_hex_color_with_alpha), "#1234567", NO_MATCH},
    {M(match_hex_color_not_before_minus), "#abc-", NO_MATCH},
    {M(match_short_hex_color_not_before_minus), "0xabc", NO_MATCH},

    // Comments and spacing.
    {M(match_block_comment), "/* open", NO_MATCH},
    {M(match_block_comment), "/*/", NO_MATCH},
    {M(match_block_comment), "/**/", 4},
    {M(match_block_comment), "/* a */ b */", 7},
    {M(match_line_comment), "// x\r\ny", 4},
    {M(match_spacing), " // x\n  a", 8},
    {M(match_spacing), "/* x */", NO_MATCH},
    {M(match_spacing_or_comments), " /* x */ // y\na", 14},
    {M(match_optional_blanks_or_comments), " \t/**/\n", 6},
    {M(match_optional_whitespace_runs), " \t\n x", 4},
    {M(match_no_whitespace), " a", NO_MATCH},
    {M(match_no_whitespace), "a", 0},
    {M(match_end_of_input), "", 0},
    {M(match_end_of_input), "a", NO_MATCH},

    // Strings and interpolation.
    {M(match_quoted_string), "'a\\\nb'", 6},
    {M(match_quoted_string), "'abc", NO_MATCH},
    {M(match_quoted_string), "'abc\\", NO_MATCH},
    {M(match_quoted_string), "\"a#{\"}\"}\"x", 9},
    {M(match_quoted_string), "\"a#{b\"", 6},
    {M(match_static_quoted_string), "\"a#{b}\"", NO_MATCH},
    {M(match_static_quoted_string), "\"a\\#{b}\"", 8},
    {M(match_static_quoted_string), "'a#{'", 5},
    {M(match_interpolation), "#{\"}\"}x", 6},
    {M(match_interpolation), "#{a#{b}c}d", 9},
    {M(match_interpolation), "#{a", NO_MATCH},
    {M(match_interpolation), "#{a{b}c", 6},
    // The two quote flags are independent: a double quote inside single
    // quotes still opens a double-quoted run.
    {M(match_interpolation), "#{'\"'}x", NO_MATCH},
    {M(match_interpolation), "#{'a'}x", 6},
    {M(match_interpolation), "#{\\}}", 5},
    {M(match_interpolation), "#{\\", NO_MATCH},
    {M(match_empty_interpolation), "#{}", 3},
    {M(match_interpolation_then_string), "#{a}'b'", 7},
    {M(match_double_quoted_text_char), "#{", NO_MATCH},
    {M(match_double_quoted_text_char), "\\\"", 2},
    {M(match_until_closing_paren), "a(b)\")\"c)d", 9},
    {M(match_until_closing_paren), "a\\", NO_MATCH},
    {M(match_parenthesized), "(a)", 3},

    // url().
    {M(match_url_open), "url(", 4},
    {M(match_url_open), "url-prefix(", 11},
    {M(match_static_url), "url(a )", NO_MATCH},
    {M(match_static_url), "url(a b)", NO_MATCH},
    {M(match_static_url), "url( a/b.png)", 13},
    {M(match_static_url), "url(a#{b})", NO_MATCH},
    {M(match_url_body), "a )", 1},
    {M(match_url_body), "a{b};\\c)", 7},
    {M(match_url_body), "abc", NO_MATCH},
    {M(match_url_body), "a#{b}", 1},
    {M(match_url_close), " \t)", 3},
    {M(match_not_url_open), "url(", NO_MATCH},
    {M(match_not_url_open), "url-x(", 0},

    // Keywords and their word boundary.
    {M(match_at_media), "@media(min-width", 6},
    {M(match_at_media), "@media screen", 6},
    {M(match_at_media), "@media-x", NO_MATCH},
    {M(match_at_media), "@mediaX", NO_MATCH},
    {M(match_at_media), "@media#{$q}", NO_MATCH},
    {M(match_at_media), "@media", 6},
    {M(match_and_word), "AND", 3},
    {M(match_and_word), "And (", 3},
    {M(match_and_word), "andx", NO_MATCH},
    {M(match_and_word), "and-", NO_MATCH},
    {M(match_and_any_case), "andx", 3},
    {M(match_not_word), "NOT screen", 3},
    {M(match_not_word), "notscreen", NO_MATCH},
    {M(match_not_open), ":not(.a)", 5},
    {M(match_not_open), ":not( a)", 5},
    {M(match_not_open), ":not(a)", NO_MATCH},
    {M(match_else_if), "@else if", 8},
    {M(match_else_if), "@elseif", 7},
    {M(match_else_if), "@else/**/if", 11},
    {M(match_else_if), "@else iffy", NO_MATCH},
    {M(match_sass_directive), "@content;", 8},
    {M(match_sass_directive), "@font-face", NO_MATCH},
    {M(match_prefixed_at_supports), "-x-@supports", 12},
    {M(match_prefixed_at_supports), "@supportsx", 9},
    {M(match_important_flag), "! important", 11},
    {M(match_default_or_global_flag), "!global;", 7},
    {M(match_signature_name), "@debug", 6},

    // Operators and punctuation: ordered choice, never the longest.
    {M(match_comparison_operator), ">=", 2},
    {M(match_comparison_operator), "<", 1},
    {M(match_plus_or_double_minus), "- -", 3},
    {M(match_minus_not_before_space), "- ", NO_MATCH},
    {M(match_minus_not_before_number), "-.5", NO_MATCH},
    {M(match_minus_not_before_number), "-a", 1},
    {M(match_comment_start_free_slash), "/*", NO_MATCH},
    {M(match_attribute_case_flag), "I]", 2},
    {M(match_attribute_operator), "|=", 2},
    {M(match_attribute_operator), "*=", 2},
    {M(match_colons), ":::a", 3},
    {M(match_pseudo_prefix), "::", 2},
    {M(match_spaced_closing_brace), " \n}", 3},
    {M(match_declaration_end), "", 0},
    {M(match_end_brace_or_comma), ",", 1},

    // Selector pieces.
    {M(match_type_or_keyframe_selector), "ns|a", 4},
    {M(match_type_or_keyframe_selector), "*|*", 3},
    {M(match_type_or_keyframe_selector), "|a", 2},
    {M(match_type_or_keyframe_selector), "50%", 3},
    {M(match_type_or_keyframe_selector), "a|=b", 1},
    {M(match_id_name), "#1a", 3},
    {M(match_placeholder_name), "%p-1", 4},
    {M(match_pseudo_function_open), "::slotted/**/(", 14},
    {M(match_pseudo_name), "::before", 8},
    {M(match_static_pseudo_argument), "2n + 1 )", 8},
    {M(match_static_pseudo_argument), "odd)", NO_MATCH},
    {M(match_reference_combinator), "/foo/ b", 5},
    {M(match_reference_combinator), "/ns|foo/", 8},
    {M(match_variable_number_or_reference), "/a/", 3},
    {M(match_attribute_name), "ns|href=", 7},
    {M(match_selector_text), "a > b.c, d {", 11},
    {M(match_selector_text), "&-x {", 4},
    {M(match_selector_text), "&-- {", 4},
    {M(match_selector_text), "a:hover", 7},
    {M(match_selector_text), "[x=\"y\"]:not(.a)", 15},

    // Values.
    {M(match_value_pieces), "1.5.5", 3},
    {M(match_value_pieces), "a+1", 1},
    {M(match_value_pieces), "1px2px", 6},
    {M(match_value_pieces), "a1px", 4},
    {M(match_value_pieces), "", 0},
    {M(match_interpolated_value), "12#{$u}", 7},
    {M(match_interpolated_value), "a#{$b}c d", 7},
    {M(match_value_end), "! default", 9},
    {M(match_value_end), "...", 3},
    {M(match_space_list_end), ",", 1},
    {M(match_variable_colon), "$a /**/ :", 9},
    {M(match_static_value), "bold 12px/30px Georgia;", 23},
    {M(match_static_value), "a, b }", 6},
    {M(match_static_value), "1 +2;", 5},
    {M(match_static_value), "$a;", NO_MATCH},
    {M(match_static_value), "1 + 2;", NO_MATCH},
    {M(match_static_value), "a#{b};", NO_MATCH},
    {M(match_static_value), "a !important;", 13},
    {M(match_token_then_word), "1px solid", NO_MATCH},
    {M(match_token_then_word), "#abcxyz", 7},

    // Directive values and free text.
    {M(match_directive_value), "a b, c;", 6},
    {M(match_directive_value), "a { b", NO_MATCH},
    {M(match_directive_value), "a /* c */ }", 1},
    {M(match_directive_text), ":first {", 7},
    {M(match_directive_text), "a\\;b;", 4},
    {M(match_directive_text), "a#{b}", 1},
    {M(match_plain_value_text), "a b(c", 3},
    {M(match_plain_value_text), "url(x)", NO_MATCH},
    {M(match_plain_value_text_no_semicolon), "a;b", 1},
    {M(match_special_value_piece), "/* c */x", 7},
    {M(match_until_block_delimiter), "a/**/$b{", 7},
    {M(match_until_block_delimiter), "a b{", NO_MATCH},

    // Legacy IE syntax.
    {M(match_ie_function), "expression(a(b)) x", 16},
    {M(match_ie_function), "progid:DXImage.Alpha(opacity=5, x=1)", 36},
    {M(match_ie_keyword_argument), "opacity = (1)", 13},
  };

#undef M

  // The rows pin down near misses as well as plain matches. In match_interpolation, "#{a#{b}c}d"
  // gives 9 because an inner "#{" nests, but "#{a{b}c" gives 6 because a bare brace does not, so
  // the first "}" ends it. In match_until_closing_paren, the input a(b)")"c)d gives 9: the nested
  // pair and the quoted parenthesis are passed over and the closing one at offset 8 is included.
  // Similar names can differ on the word boundary: "andx" fails for match_and_word and gives 3 for
  // match_and_any_case.
  TEST(Matchers, MatchLengthOrNoMatch)
  {
    for (const Match_Case& row : match_cases) {
      const char* end = row.matcher(row.input);
      // Null has to be tested before the subtraction, because a null end has no distance from the
      // input. An empty match returns the input pointer itself and so becomes 0, not NO_MATCH.
      long got = end ? static_cast<long>(end - row.input) : NO_MATCH;
      // A non-fatal check, so one wrong row does not hide the ones after it. The name and input
      // are printed because nothing else tells the rows apart.
      EXPECT_EQ(got, row.length) << row.matcher_name << " on \"" << row.input << "\"";
    }
  }

  // No matcher fails by reading past the text: a null start gives null and
  // the NUL only ever ends a zero-length match.
  TEST(Matchers, NullStartAndEndOfText)
  {
    // Only the matcher column matters here; the inputs and lengths are ignored. A matcher with
    // several rows is simply checked several times.
    for (const Match_Case& row : match_cases) {
      EXPECT_EQ(row.matcher(nullptr), nullptr) << row.matcher_name;
      // A named array gives one address to compare the result with. Repeating the literal "" in
      // the check would not do, since equal literals need not share an address.
      const char empty[] = "";
      const char* end = row.matcher(empty);
      // Both outcomes are allowed because optional matchers and end-of-input matchers succeed on
      // empty text while the others fail. An end beyond the start would mean that the terminating
      // NUL was consumed as text.
      EXPECT_TRUE(end == nullptr || end == empty) << row.matcher_name;
    }
  }

  // The lex steps run spacing matchers without a leading skip, recognised by
  // identity; matchers of the same behaviour must stay distinct.
  TEST(Matchers, SpacingMatchersAreKnownByIdentity)
  {
    // Each matcher is passed as a template argument, so the answer depends on which function it is
    // and not on what it would match. A new spacing matcher that the lex steps should recognise
    // belongs in this list.
    const bool spacing[] = {
      is_spacing_matcher<match_whitespace>, is_spacing_matcher<match_no_whitespace>,
      is_spacing_matcher<match_spacing_or_comments>, is_spacing_matcher<match_spacing>,
      is_spacing_matcher<match_optional_whitespace>,
      is_spacing_matcher<match_optional_spacing_or_comments>,
      is_spacing_matcher<match_optional_spacing>,
    };
    for (bool known : spacing) EXPECT_TRUE(known);
    // These two also accept blanks, yet they must not be recognised: matching whitespace is not
    // enough to count as a spacing matcher.
    EXPECT_FALSE(is_spacing_matcher<match_optional_css_whitespace>);
    EXPECT_FALSE(is_spacing_matcher<match_optional_whitespace_runs>);
    // Compares function addresses. Turning one name of a pair into an alias of the other would
    // leave the match lengths unchanged but fail here.
    EXPECT_NE(match_comment, match_block_comment);
    EXPECT_NE(match_minus, match_minus_operator);
  }

  // The tail matcher starts after the "#{" and returns the position after the closing brace. In
  // "a}b" the brace is at offset 1, so the end is offset 2. A bound of 2 still includes the brace;
  // a bound of 1 leaves it outside, and the result is null even though the text continues.
  TEST(Matchers, InterpolationTailStopsAtBound)
  {
    const char text[] = "a}b";
    EXPECT_EQ(match_interpolation_tail(text), text + 2);
    EXPECT_EQ(match_interpolation_tail(text, text + 2), text + 2);
    EXPECT_EQ(match_interpolation_tail(text, text + 1), nullptr);
    // An escape whose byte lies beyond the bound is not stepped over.
    const char escaped[] = "\\}}";
    // The text is a backslash and two braces, and the bound leaves only the backslash inside.
    // Stepping two bytes over the escape would land on offset 2, already past the bound, where the
    // second brace could be taken for the end.
    EXPECT_EQ(match_interpolation_tail(escaped, escaped + 1), nullptr);
  }

  // One text with the expected results of two searches over the same bytes. The two columns differ
  // only where the interpolation lies inside a comment that also closes within the range.
  struct Find_Case {
    const char* name;
    const char* text;
    size_t range;      // bytes of the text searched
    long found;        // offset of the "#{" found, or NO_MATCH
    long outside;      // the same for the search that skips comments
  };

  TEST(Matchers, FindInterpolation)
  {
    const Find_Case cases[] = {
      {"plain", "ab#{c}", 6, 2, 2},
      {"escaped", "\\#{a}", 5, NO_MATCH, NO_MATCH},
      {"inside a comment", "/* #{a} */", 10, 3, NO_MATCH},
      {"right after a comment", "/* x */#{b}", 11, 7, 7},
      {"beyond the range", "ab#{c}", 2, NO_MATCH, NO_MATCH},
      {"split by the range end", "ab#{c}", 3, NO_MATCH, NO_MATCH},
      // A comment that closes only after the range used to hide the
      // interpolation, so the result depended on text after the range.
      {"a comment closing after the range does not hide an interpolation", "/* #{x} */", 7, 3, 3},
    };
    for (const Find_Case& row : cases) {
      // One past the last byte searched, which in several rows is not the end of the text. The
      // searches must respect this pointer and not rely on a NUL.
      const char* end = row.text + row.range;
      const char* a = find_interpolation(row.text, end);
      const char* b = find_interpolation_outside_comments(row.text, end);
      EXPECT_EQ(a ? a - row.text : NO_MATCH, row.found) << row.name;
      EXPECT_EQ(b ? b - row.text : NO_MATCH, row.outside) << row.name;
    }
  }

  TEST(Matchers, WhitespaceCharacterSet)
  {
    for (int c = 0; c < 256; ++c) {
      // The test for zero is needed because strchr also finds the terminating NUL of its string,
      // which would make byte 0 look like whitespace.
      bool expected = std::strchr(" \t\n\v\f\r", c) != nullptr && c != 0;
      // Where char is signed, the cast turns values from 128 up into negative ones. They must be
      // classified as non-whitespace too, so that bytes of a multi-byte character do not split a
      // token.
      EXPECT_EQ(is_whitespace_char(static_cast<char>(c)), expected) << "byte " << c;
    }
  }

}
