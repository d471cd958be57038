// The hot matchers are written out as loops, and the string matchers share
// the interpolation tails they scan. Each must answer exactly what its
// composition of the general combinators answers; the compositions are kept
// here as the reference and both are run over every short text of an
// alphabet that reaches each branch, and over many longer random texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "parser/matchers.hpp"

using namespace Sass::Prelexer;

namespace {

  namespace reference {

    // Named arrays, because a string literal can't be a template argument.
    constexpr char slashes[] = "//";
    constexpr char line_ends[] = "\n\r";
    constexpr char crlf[] = "\r\n";
    constexpr char signs[] = "-+";
    constexpr char u_letters[] = "Uu";
    constexpr char selector_chars[] = "*&%,()[]";
    constexpr char squote[] = "'";
    constexpr char dquote[] = "\"";

    // char_class takes its test as a template argument, so each character test gets a named
    // function here.
    bool ws_test(char c) { return is_whitespace_char(c); }
    bool letter_test(char c) { return is_letter_char(c); }
    bool digit_test(char c) { return is_digit_char(c); }
    bool alnum_test(char c) { return is_alnum_char(c); }
    bool nonascii_test(char c) { return is_nonascii_char(c); }

    // A matcher returns the position after what it matched, or null when it does not match.
    const char* ws_char(const char* s) { return char_class<ws_test>(s); }
    const char* letter(const char* s) { return char_class<letter_test>(s); }
    const char* digit(const char* s) { return char_class<digit_test>(s); }
    const char* alnum(const char* s) { return char_class<alnum_test>(s); }
    const char* nonascii(const char* s) { return char_class<nonascii_test>(s); }
    const char* sign(const char* s) { return char_of<signs>(s); }

    // Needs at least one character, while the optional form below also accepts none and then
    // returns its start.
    const char* whitespace(const char* s) { return one_plus<ws_char>(s); }
    const char* optional_whitespace(const char* s) { return zero_plus<ws_char>(s); }
    // The first run already takes all the whitespace, so this ends where optional_whitespace does.
    const char* whitespace_runs(const char* s) { return zero_plus<whitespace>(s); }
    const char* no_whitespace(const char* s) { return negate<ws_char>(s); }
    // Stops in front of the line end, which is left for the whitespace matcher: "// a\nb" matches
    // four characters.
    const char* line_comment(const char* s)
    {
      return sequence<literal<slashes>, zero_plus<any_char_but<line_ends>>>(s);
    }
    const char* spacing(const char* s) { return one_plus<alternatives<whitespace, line_comment>>(s); }
    const char* optional_spacing(const char* s) { return zero_plus<alternatives<whitespace, line_comment>>(s); }
    const char* spacing_or_comments(const char* s)
    {
      return one_plus<alternatives<whitespace, line_comment, match_block_comment>>(s);
    }
    const char* optional_spacing_or_comments(const char* s)
    {
      return zero_plus<alternatives<whitespace, line_comment, match_block_comment>>(s);
    }

    const char* unicode_range_start(const char* s)
    {
      return sequence<char_of<u_letters>, exactly<'+'>, match_unicode_range_digits>(s);
    }
    // alternatives takes the first choice that matches, so the unicode range must precede the
    // letter, which would take just the "U" of a range. Digits are missing here because they can't
    // begin a name; identifier_char adds them.
    const char* identifier_start(const char* s)
    {
      return alternatives<unicode_range_start, letter, nonascii, match_identifier_escape_char>(s);
    }
    const char* identifier_char(const char* s)
    {
      return alternatives<unicode_range_start, letter, digit, nonascii, match_identifier_escape_char>(s);
    }
    // Any number of dashes may lead, but a start character must follow: "--a1" matches whole, "--"
    // and "-1" don't match.
    const char* identifier(const char* s)
    {
      return sequence<zero_plus<exactly<'-'>>, identifier_start, zero_plus<identifier_start>,
                      zero_plus<identifier_char>>(s);
    }

    const char* digits(const char* s) { return one_plus<digit>(s); }
    const char* optional_digits(const char* s) { return zero_plus<digit>(s); }
    // The form with a point is tried first; plain digits would end "1.5" after the "1". Digits
    // must follow the point, so "1." matches only "1".
    const char* unsigned_number(const char* s)
    {
      return alternatives<sequence<optional_digits, exactly<'.'>, digits>, digits>(s);
    }
    // Only a lower-case "e" counts, and the number after it may have a fraction.
    const char* exponent(const char* s) { return sequence<exactly<'e'>, optional<sign>, unsigned_number>(s); }
    // "-.5e+2" matches whole. In "1em" the exponent fails for lack of digits, so the match ends
    // after the "1" and leaves the unit.
    const char* number(const char* s) { return sequence<optional<sign>, unsigned_number, optional<exponent>>(s); }

    // The bar must not be followed by "=", or the "a|" of "a|=b" would be taken for a prefix.
    const char* namespace_prefix(const char* s)
    {
      return sequence<match_namespace_name, exactly<'|'>, negate<exactly<'='>>>(s);
    }
    // Unit and percentage come before the plain number, which would end "50%" after "50". The
    // parts are the library's own matchers, several of which have pairs of their own below.
    const char* type_or_keyframe_selector(const char* s)
    {
      return alternatives<
        sequence<optional<namespace_prefix>, match_identifier>,
        sequence<optional<namespace_prefix>, exactly<'*'>>,
        match_number_with_unit, match_percentage, match_number, one_plus<match_identifier_char>
      >(s);
    }
    // The last choice takes a single letter or digit, so it must stay behind those that take whole
    // tokens.
    const char* selector_value_token(const char* s)
    {
      return alternatives<
        match_quoted_string, match_interpolation, match_identifier, match_variable,
        match_percentage, match_binomial, match_number_with_unit, alnum
      >(s);
    }
    // Can't fail, only match nothing. A "$" counts only with a name behind it: "a$b--" matches
    // whole, "a$1" ends after the "a".
    const char* name_pieces(const char* s)
    {
      return zero_plus<alternatives<sequence<optional<exactly<'$'>>, match_identifier>, exactly<'-'>>>(s);
    }
    const char* identifier_or_dash_run(const char* s)
    {
      return zero_plus<alternatives<match_identifier, exactly<'-'>>>(s);
    }
    const char* name_tail_after_interpolation(const char* s)
    {
      return zero_plus<match_name_piece_after_interpolation>(s);
    }
    const char* interpolated_identifier(const char* s) { return one_plus<match_interpolated_name_part>(s); }
    // A "%" straight after the name rejects the whole match.
    const char* interpolated_word(const char* s)
    {
      return sequence<interpolated_identifier, negate<exactly<'%'>>>(s);
    }
    // Whitespace is taken only after a dash, so "- - a" ends at the "a" while " - a" matches
    // nothing.
    const char* dash_spacing(const char* s)
    {
      return zero_plus<sequence<exactly<'-'>, match_optional_whitespace>>(s);
    }
    // After "!" both the spacing and the word are optional, so a lone "!" is a piece.
    const char* selector_piece(const char* s)
    {
      return sequence<
        dash_spacing,
        alternatives<
          sequence<exactly<'!'>, match_optional_spacing, match_optional_word>, exactly<'*'>, selector_value_token
        >
      >(s);
    }
    const char* selector_text(const char* s)
    {
      return alternatives<match_parent_dash_suffix, one_plus<match_selector_token>>(s);
    }
    const char* one_or_two_colons(const char* s) { return sequence<exactly<':'>, optional<exactly<':'>>>(s); }
    // "#" is no sigil in front of "{", where an interpolation begins. The last choice may match
    // nothing at all, so a plain name passes; it fails only where "url(" follows, with or without
    // colons. The "." and "#" choices make no such check, so ".url(" passes.
    const char* selector_sigil(const char* s)
    {
      return alternatives<
        sequence<exactly<'#'>, negate<exactly<'{'>>>,
        exactly<'.'>,
        sequence<optional<one_or_two_colons>, negate<match_url_open>>
      >(s);
    }
    // A piece takes leading dashes only with something behind them. The dashes at the end of "a--"
    // therefore need the last step.
    const char* selector_compound_text(const char* s)
    {
      return sequence<
        optional<namespace_prefix>, selector_sigil, one_plus<selector_piece>, zero_plus<exactly<'-'>>
      >(s);
    }
    const char* selector_token(const char* s)
    {
      return alternatives<
        match_whitespace, match_block_comment, match_line_comment, match_reference_combinator,
        char_of<selector_chars>, match_combinator_char, match_attribute_operator, match_selector_compound_text
      >(s);
    }

    // "\r\n" is tried before a lone "\r", so that both bytes count as one break.
    const char* line_break(const char* s) { return alternatives<exactly<'\n'>, literal<crlf>, exactly<'\r'>>(s); }
    // An escaped line break is tried first, as one unit; the body ends in front of the closing
    // quote, which quoted_string checks.
    const char* single_quoted_body(const char* s)
    {
      return zero_plus<alternatives<sequence<exactly<'\\'>, line_break>, match_single_quoted_char>>(s);
    }
    const char* double_quoted_body(const char* s)
    {
      return zero_plus<alternatives<sequence<exactly<'\\'>, line_break>, match_double_quoted_char>>(s);
    }
    // Returns null when the closing quote is missing.
    const char* quoted_string(const char* s)
    {
      return alternatives<
        sequence<exactly<'\''>, single_quoted_body, exactly<'\''>>,
        sequence<exactly<'"'>, double_quoted_body, exactly<'"'>>
      >(s);
    }
    // Accepts a quoted string only if it holds no closed interpolation: "#{a" between quotes
    // matches, "#{a}" does not.
    const char* static_quoted_string(const char* s)
    {
      const char* end = quoted_string(s);
      if (!end) return nullptr;
      for (const char* p = s; p < end; ++p) {
        if (*p == '\\') {
          // Skips the escaped character together with the loop's own step, so an escaped "#" opens
          // nothing.
          ++p;
          continue;
        }
        // The tail is sought only up to the end of this string; a "}" further on in the text
        // doesn't close it.
        if (p[0] == '#' && p + 1 < end && p[1] == '{' && match_interpolation_tail(p + 2, end)) return nullptr;
      }
      return end;
    }

  }

  // The forms that take the end of the pieces from their caller, given it.
  const char* interpolated_word_after_pieces(const char* s)
  {
    // The second argument must be the end of the pieces counted from the same start.
    return s ? match_interpolated_word_after(s, match_name_pieces(s)) : nullptr;
  }
  const char* interpolated_value_after_pieces(const char* s)
  {
    // The table sets this against match_interpolated_value, so the pair checks that the two
    // library forms agree.
    return s ? match_interpolated_value_after(s, match_value_pieces(s)) : nullptr;
  }

  // Both matchers get the same pointer; the answer of composed is taken as the right one.
  struct Pair {
    const char* name;
    prelexer fast;
    prelexer composed;
  };

  // A matcher rewritten as a loop is checked only if it has a row here. Two rows may share a
  // reference, as match_optional_whitespace and match_optional_css_whitespace do, and then must
  // answer alike.
  const Pair pairs[] = {
    {"match_whitespace_char", match_whitespace_char, reference::ws_char},
    {"match_whitespace", match_whitespace, reference::whitespace},
    {"match_optional_whitespace", match_optional_whitespace, reference::optional_whitespace},
    {"match_optional_css_whitespace", match_optional_css_whitespace, reference::optional_whitespace},
    {"match_optional_whitespace_runs", match_optional_whitespace_runs, reference::whitespace_runs},
    {"match_no_whitespace", match_no_whitespace, reference::no_whitespace},
    {"match_line_comment", match_line_comment, reference::line_comment},
    {"match_spacing", match_spacing, reference::spacing},
    {"match_optional_spacing", match_optional_spacing, reference::optional_spacing},
    {"match_spacing_or_comments", match_spacing_or_comments, reference::spacing_or_comments},
    {"match_optional_spacing_or_comments", match_optional_spacing_or_comments,
     reference::optional_spacing_or_comments},
    {"match_identifier_start", match_identifier_start, reference::identifier_start},
    {"match_identifier_char", match_identifier_char, reference::identifier_char},
    {"match_identifier", match_identifier, reference::identifier},
    {"match_digits", match_digits, reference::digits},
    {"match_optional_digits", match_optional_digits, reference::optional_digits},
    {"match_number", match_number, reference::number},
    {"match_exponent", match_exponent, reference::exponent},
    {"match_type_or_keyframe_selector", match_type_or_keyframe_selector, reference::type_or_keyframe_selector},
    {"match_selector_value_token", match_selector_value_token, reference::selector_value_token},
    {"match_name_pieces", match_name_pieces, reference::name_pieces},
    {"match_identifier_or_dash_run", match_identifier_or_dash_run, reference::identifier_or_dash_run},
    {"match_name_tail_after_interpolation", match_name_tail_after_interpolation,
     reference::name_tail_after_interpolation},
    {"match_interpolated_identifier", match_interpolated_identifier, reference::interpolated_identifier},
    {"match_interpolated_word_after", interpolated_word_after_pieces, reference::interpolated_word},
    {"match_interpolated_value_after", interpolated_value_after_pieces, match_interpolated_value},
    {"match_dash_spacing", match_dash_spacing, reference::dash_spacing},
    {"match_selector_piece", match_selector_piece, reference::selector_piece},
    {"match_selector_text", match_selector_text, reference::selector_text},
    {"match_selector_sigil", match_selector_sigil, reference::selector_sigil},
    {"match_selector_compound_text", match_selector_compound_text, reference::selector_compound_text},
    {"match_selector_token", match_selector_token, reference::selector_token},
    {"match_single_quoted_body", match_single_quoted_body, reference::single_quoted_body},
    {"match_double_quoted_body", match_double_quoted_body, reference::double_quoted_body},
    {"match_quoted_string", match_quoted_string, reference::quoted_string},
    {"match_static_quoted_string", match_static_quoted_string, reference::static_quoted_string},
  };

  // Every byte some branch of the matchers above turns on.
  const std::string alphabet = std::string(" \t\n\r\v/*aenuU+-.0f9?_\\\xC3#{}\"'|=$%:(&!", 35) + '\0';

  // Makes unprintable bytes visible in failure messages: a NUL byte shows as \x00. Backslashes are
  // not doubled.
  std::string show(const std::string& text)
  {
    std::string out;
    // Read as unsigned, since a negative char would be widened and print as \xFFFFFFC3 instead of
    // \xC3.
    for (unsigned char c : text) {
      if (c >= 0x20 && c < 0x7F) {
        out += static_cast<char>(c);
      } else {
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
        out += buffer;
      }
    }
    return out;
  }

  // Both answers at every start inside the text, so the texts' suffixes are
  // tried too; the first difference is reported with the matcher's name.
  void expect_same(const Pair& pair, const std::string& text, int& failures)
  {
    // The start may equal the size, which tries the empty text. The caller's counter stops the
    // work after five differences.
    for (size_t start = 0; start <= text.size() && failures < 5; ++start) {
      const char* at = text.c_str() + start;
      const char* fast = pair.fast(at);
      const char* composed = pair.composed(at);
      if (fast != composed) {
        ++failures;
        // Prints the matched lengths, with -1 standing for no match, so it can't be confused with
        // an empty match of length 0.
        ADD_FAILURE() << pair.name << " on \"" << show(text.substr(start)) << "\": "
                      << (fast ? long(fast - at) : -1L) << " instead of " << (composed ? long(composed - at) : -1L);
      }
    }
  }

  // With 36 bytes in the alphabet this makes 1 + 36 + 1,296 + 46,656 = 47,989 texts, each tried
  // with each pair.
  TEST(MatcherEquivalence, EveryShortText)
  {
    // Holds one empty string, the seed from which the longer texts grow.
    std::vector<std::string> texts(1);
    for (size_t length = 1; length <= 3; ++length) {
      // Collected apart, because adding to texts during the loop over it would invalidate the
      // iteration.
      std::vector<std::string> longer;
      for (const std::string& text : texts) {
        // Extends only the texts of the previous length; the shorter ones have been extended
        // already and would give duplicates.
        if (text.size() + 1 != length) continue;
        for (char c : alphabet) longer.push_back(text + c);
      }
      texts.insert(texts.end(), longer.begin(), longer.end());
    }
    for (const Pair& pair : pairs) {
      // Counted anew for each pair, so one broken matcher doesn't hide the others.
      int failures = 0;
      for (const std::string& text : texts) expect_same(pair, text, failures);
    }
  }

  // Words the alphabet cannot spell in three bytes: "url(" ends a selector sigil.
  TEST(MatcherEquivalence, TextsWithWords)
  {
    const std::string texts[] = {
      "url(x)", ":url(a)", "::url(", "url-a(b)", "urlx", "u|url(", ".url(", "#url(", "au|b", "a|=b", "ab|c d",
    };
    for (const Pair& pair : pairs) {
      int failures = 0;
      for (const std::string& text : texts) expect_same(pair, text, failures);
    }
  }

  TEST(MatcherEquivalence, RandomLongerTexts)
  {
    // A fixed seed and a generator of its own give the same texts on each run and platform, so a
    // failure can be repeated. The state runs on from pair to pair, which therefore see different
    // texts.
    uint32_t state = 12345;
    auto next = [&state]() {
      state = state * 1103515245u + 12345u;
      // The low bits of such a generator repeat after few steps; the shift drops the worst of
      // them.
      return state >> 8;
    };
    for (const Pair& pair : pairs) {
      int failures = 0;
      for (int i = 0; i < 3000 && failures < 5; ++i) {
        std::string text;
        // Strings and interpolations need their openers often enough to matter.
        if (i % 3 == 0) text += (i % 2 ? '"' : '\'');
        // Between 4 and 23 picks, each adding one or two bytes.
        size_t length = 4 + next() % 20;
        for (size_t k = 0; k < length; ++k) {
          // One pick in five adds "#{", which single random bytes would seldom spell. The others
          // still reach the whole alphabet, as 5 and its size 36 share no factor.
          uint32_t pick = next();
          if (pick % 5 == 0) text += "#{";
          else text += alphabet[pick % alphabet.size()];
        }
        expect_same(pair, text, failures);
      }
    }
  }

}
