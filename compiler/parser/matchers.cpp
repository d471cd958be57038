/*
 * Recognises the tokens of SCSS text. A matcher takes a place in NUL-terminated text and returns
 * the place after what it took, or null when nothing fits, so matchers nest and serve as template
 * arguments of combinators such as sequence and alternatives. Small matchers for characters, names
 * and numbers are composed into those for selectors, values and directives; the ones written as
 * loops give the result of such a composition with less rescanning. Nothing is kept between calls,
 * except that match_value_piece carries a flag for its caller and a Tail_Ends remembers
 * interpolation ends during one match.
 */
#include "parser/matchers.hpp"

#include <algorithm>
#include <vector>

namespace Sass {
namespace Prelexer {

  namespace {

    // Texts and sets used as template arguments.
    constexpr char s_line_comment[] = "//";
    // A string literal cannot be a template argument, so the texts need named arrays.
    constexpr char s_interpolation_open[] = "#{";
    constexpr char s_ellipsis[] = "...";
    constexpr char s_double_dash[] = "--";
    constexpr char s_0x[] = "0x";
    constexpr char s_url[] = "url";
    constexpr char s_url_open[] = "url(";
    constexpr char s_calc_open[] = "calc(";
    constexpr char s_crlf[] = "\r\n";
    constexpr char s_equal[] = "==";
    constexpr char s_not_equal[] = "!=";
    constexpr char s_greater_equal[] = ">=";
    constexpr char s_less_equal[] = "<=";
    constexpr char s_at_warn[] = "@warn";
    constexpr char s_at_error[] = "@error";
    constexpr char s_at_debug[] = "@debug";
    constexpr char s_at_else[] = "@else";
    constexpr char s_at_supports[] = "@supports";
    constexpr char s_progid[] = "progid";
    constexpr char s_tilde_equal[] = "~=";
    constexpr char s_pipe_equal[] = "|=";
    constexpr char s_caret_equal[] = "^=";
    constexpr char s_dollar_equal[] = "$=";
    constexpr char s_star_equal[] = "*=";

    // These go to keyword, keyword_any_case or literal_any_case, while literal takes the s_ texts;
    // that is why "@warn" or "@else" stands in both groups.
    constexpr char k_mixin[] = "@mixin";
    constexpr char k_include[] = "@include";
    constexpr char k_function[] = "@function";
    constexpr char k_return[] = "@return";
    constexpr char k_debug[] = "@debug";
    constexpr char k_warn[] = "@warn";
    constexpr char k_for[] = "@for";
    constexpr char k_each[] = "@each";
    constexpr char k_while[] = "@while";
    constexpr char k_if[] = "@if";
    constexpr char k_else[] = "@else";
    constexpr char k_extend[] = "@extend";
    constexpr char k_import[] = "@import";
    constexpr char k_media[] = "@media";
    constexpr char k_charset[] = "@charset";
    constexpr char k_content[] = "@content";
    constexpr char k_at_root[] = "@at-root";
    constexpr char k_error[] = "@error";
    constexpr char k_supports[] = "@supports";
    constexpr char k_with[] = "with";
    constexpr char k_without[] = "without";
    constexpr char k_from[] = "from";
    constexpr char k_to[] = "to";
    constexpr char k_through[] = "through";
    constexpr char k_in[] = "in";
    constexpr char k_null[] = "null";
    constexpr char k_true[] = "true";
    constexpr char k_false[] = "false";
    constexpr char k_important[] = "important";
    constexpr char k_optional[] = "optional";
    constexpr char k_default[] = "default";
    constexpr char k_global[] = "global";
    constexpr char k_progid[] = "progid";
    constexpr char k_expression[] = "expression";
    constexpr char k_calc[] = "calc";
    constexpr char k_bare_if[] = "if";
    constexpr char k_not_open[] = ":not(";
    constexpr char k_only[] = "only";
    constexpr char k_and[] = "and";
    constexpr char k_or[] = "or";
    constexpr char k_not[] = "not";

    constexpr char set_signs[] = "-+";
    constexpr char set_uU[] = "Uu";
    constexpr char set_iI[] = "iI";
    constexpr char set_blanks[] = " \t";
    constexpr char set_line_ends[] = "\n\r";
    constexpr char set_squote[] = "'";
    constexpr char set_dquote[] = "\"";
    // The backslash and "#" stop plain text so that match_double_quoted_text_char can treat an
    // escape as a pair and tell "#{" from a lone "#".
    constexpr char set_dquote_text_stop[] = "\"\\#";
    constexpr char set_squote_text_stop[] = "'\\#";
    constexpr char set_url_specials[] = "#%&";
    constexpr char set_multiplicative[] = "*/%";
    constexpr char set_group_open[] = "([{";
    constexpr char set_percent_sign[] = "%-+";
    constexpr char set_block_delims[] = "{};";
    constexpr char set_comma_brace_semi[] = ",{;";
    constexpr char set_declaration_end[] = ";}";
    constexpr char set_attribute_end[] = "]/";
    constexpr char set_slash_comma[] = "/,";
    constexpr char set_slash_star[] = "/*";
    constexpr char set_selector_chars[] = "*&%,()[]";
    constexpr char set_value_end[] = "})]{:";
    // "#" and "/" stop plain text because the next character decides whether they open an
    // interpolation or a comment; match_special_value_piece looks at it.
    constexpr char set_plain_value_stop[] = "()[]{}\"'#/";
    constexpr char set_plain_value_stop_semi[] = "()[]{}\"'#/;";
    constexpr char set_directive_text_stop[] = "\"'#!;{}";

    bool is_lower_char(char c) { return c >= 'a' && c <= 'z'; }
    bool is_whitespace_test(char c) { return is_whitespace_char(c); }
    bool is_letter_test(char c) { return is_letter_char(c); }
    bool is_hex_test(char c) { return is_hex_digit_char(c); }
    bool is_alnum_test(char c) { return is_alnum_char(c); }
    bool is_nonascii_test(char c) { return is_nonascii_char(c); }
    bool is_printable_test(char c) { return is_printable_char(c); }
    // The range runs from "*" to "~". Spaces, both quotes, "$" and the parentheses lie below it
    // and are left out, and bytes from 0x80 up fail whether char is signed or not.
    bool is_url_range(char c) { return c >= 0x2A && c <= 0x7E; }

    const char* letter(const char* src) { return char_class<is_letter_test>(src); }
    const char* lower_letter(const char* src) { return char_class<is_lower_char>(src); }
    const char* hex_digit(const char* src) { return char_class<is_hex_test>(src); }
    const char* alnum(const char* src) { return char_class<is_alnum_test>(src); }
    const char* nonascii(const char* src) { return char_class<is_nonascii_test>(src); }
    const char* sign(const char* src) { return char_of<set_signs>(src); }

    // The unsigned number without exponent that several matchers test for:
    // digits, a "." and digits, or digits alone.
    const char* unsigned_number(const char* src)
    {
      if (!src) return nullptr;
      const char* p = src;
      while (is_digit_char(*p)) ++p;
      // A "." counts only with a digit after it: "1." gives "1" and leaves the dot, ".5" is taken
      // whole, and "1.5.2" gives "1.5".
      if (*p == '.' && is_digit_char(p[1])) {
        p += 2;
        while (is_digit_char(*p)) ++p;
        return p;
      }
      // No digit was taken, so there is no number here.
      return p == src ? nullptr : p;
    }

    // Takes at most three hex digits, or else one character, and then at most one space: "\abcd"
    // gives "\abc" and leaves the "d". Compare hex_escape, which takes more digits and all the
    // whitespace after them.
    const char* short_escape(const char* src)
    {
      return sequence<
        exactly<'\\'>,
        alternatives<between<hex_digit, 1, 3>, any_char>,
        optional<exactly<' '>>
      >(src);
    }

    // The whitespace after the digits belongs to the escape, since it is what separates them from
    // a following character that could be read as one more digit.
    const char* hex_escape(const char* src)
    {
      return sequence<
        exactly<'\\'>,
        between<hex_digit, 1, 7>,
        zero_plus<char_class<is_whitespace_test>>
      >(src);
    }

    const char* printable_escape(const char* src)
    {
      return sequence<
        exactly<'\\'>,
        alternatives<char_class<is_printable_test>, nonascii>
      >(src);
    }

    const char* unicode_range_start(const char* src)
    {
      return sequence<char_of<set_uU>, exactly<'+'>, match_unicode_range_digits>(src);
    }

    // "#" then a run of hex digits whose whole length is `a` or `b`.
    template <size_t a, size_t b>
    const char* hex_run_after(const char* src)
    {
      if (!src) return nullptr;
      const char* p = src;
      while (is_hex_digit_char(*p)) ++p;
      // The run is measured to its end before its length is compared, so with lengths 3 and 6 the
      // digits of "#abcd" fail as a whole instead of giving "#abc" and a leftover "d".
      size_t len = static_cast<size_t>(p - src);
      return len == a || len == b ? p : nullptr;
    }

    const char* hash_color_3_or_6(const char* src)
    {
      return sequence<exactly<'#'>, hex_run_after<3, 6>>(src);
    }

    const char* hash_color_4_or_8(const char* src)
    {
      return sequence<exactly<'#'>, hex_run_after<4, 8>>(src);
    }

    // An optional namespace prefix: a name and a "|" that is not "|=".
    const char* namespace_prefix(const char* src)
    {
      // For "svg|a" the result lies after the "|". For "lang|=en" it is null, which leaves the
      // "|=" to be read as an attribute operator.
      if (!src) return nullptr;
      // A byte that starts no name leaves the name empty: only a "|" can follow.
      char c = *src;
      if (c != '*' && c != '#' && !may_start_identifier(c)) return c == '|' && src[1] != '=' ? src + 1 : nullptr;
      // match_namespace_name also succeeds with an empty name, so the "|" that follows decides the
      // match.
      return sequence<match_namespace_name, exactly<'|'>, negate<exactly<'='>>>(src);
    }

    const char* one_or_two_colons(const char* src)
    {
      return sequence<exactly<':'>, optional<exactly<':'>>>(src);
    }

    // Gives the two-argument scan the shape that sequence needs; without a bound it runs to the
    // NUL at most.
    const char* interpolation_tail(const char* src)
    {
      return match_interpolation_tail(src, nullptr);
    }

    const char* line_break(const char* src)
    {
      // The pair "\r\n" is tried before the single "\r", which would otherwise take half of it.
      return alternatives<exactly<'\n'>, literal<s_crlf>, exactly<'\r'>>(src);
    }

    // Refuses a name with "%" right after it, so "#{$n}%" is not taken as a name that leaves its
    // percent sign behind.
    const char* interpolated_identifier_not_percent(const char* src)
    {
      return sequence<match_interpolated_identifier, negate<exactly<'%'>>>(src);
    }

    // The closing scan shared by interpolations and parentheses: escapes are
    // stepped over and the quote flags are independent of each other.
    template <prelexer open, char close>
    const char* closing_scan(const char* src, const char* bound)
    {
      if (!src) return nullptr;
      // Counts the nested openings still waiting for their close. In "a#{b}c}" it rises to 1 at
      // the "#{" and falls to 0 at the first "}", so the second "}" is the one returned.
      size_t level = 0;
      bool in_dquote = false;
      bool in_squote = false;
      while (*src && (!bound || src < bound)) {
        char c = *src;
        if (c == '\\') {
          ++src;
          // A backslash with nothing after it inside the bound leaves no room for a close.
          if (!*src || (bound && src >= bound)) return nullptr;
          ++src;
          continue;
        }
        if (c == '"') in_dquote = !in_dquote;
        else if (c == '\'') in_squote = !in_squote;
        else if (!in_dquote && !in_squote) {
          // Only the full opening text raises the level: in an interpolation a "{" without its "#"
          // does not, though a "}" outside quotes always counts as a close.
          if (const char* p = open(src)) {
            ++level;
            src = p;
            continue;
          }
          if (c == close) {
            if (level == 0) return src + 1;
            --level;
          }
        }
        ++src;
      }
      // The text or the bound ended before the matching close.
      return nullptr;
    }


    // The ends of interpolation tails already found within one match, by the
    // place after their "#{" (all at or after `base`, and all for one bound).
    class Tail_Ends {
    public:
      explicit Tail_Ends(const char* base) : base(base) {}

      // A place beyond the vector has not been looked at, just like one whose entry is null.
      bool known(const char* start) const { return index(start) < ends.size() && ends[index(start)]; }
      // The end, or null for a tail without end; only when known.
      const char* end(const char* start) const
      {
        // Indexes without a range check, so known(start) must have answered true first.
        const char* found = ends[index(start)];
        return found == none() ? nullptr : found;
      }
      void set(const char* start, const char* end)
      {
        size_t i = index(start);
        // Growth at least doubles, which keeps the cost of many increasing places low: setting
        // index 5 in an empty vector makes 6 entries, and index 6 then makes 12. The new entries
        // are null, that is, unknown.
        if (i >= ends.size()) ends.resize(std::max(i + 1, 2 * ends.size()), nullptr);
        // A tail without end is stored as the mark, because a null entry already means that
        // nothing is known.
        ends[i] = end ? end : none();
      }

    private:
      size_t index(const char* start) const { return static_cast<size_t>(start - base); }
      static const char* none()
      {
        // The address of this private object cannot equal a pointer into the text, so it cannot be
        // mistaken for a real end.
        static const char mark = 0;
        return &mark;
      }

      // Subtracted from each start to get its index; a start before it would wrap round to a huge
      // one.
      const char* base;
      // Null where nothing is known yet.
      std::vector<const char*> ends;
    };

    // The interpolation tail as closing_scan answers it, with every nested
    // interpolation's tail taken from or added to `known`: the text inside a
    // nested interpolation is scanned once, not once for each interpolation
    // around it. A nested tail starts outside quotes, and the scan around it
    // goes on from its end in the state it had at its "#{", so its end is
    // where the level drops back, and a nested tail without end leaves the
    // tails around it without end.
    const char* interpolation_tail_known(const char* src, const char* bound, Tail_Ends& known)
    {
      // Traced on "a#{b}c}" from offset 0: the "#{" pushes offset 3, the first "}" records 5 as
      // the end for 3 and pops it, and the second "}" records 7 for 0 and returns it. A later
      // question about offset 3 is answered from the cache.
      if (!src) return nullptr;
      if (known.known(src)) return known.end(src);
      // The starts of the tails being scanned, outermost first. It stays non-empty until the scan
      // returns, which the calls of back rely on.
      std::vector<const char*> open(1, src);
      auto fail = [&]() -> const char* {
        // A tail that does not close takes the tails around it down too, so each open start is
        // recorded as endless and will not be scanned again.
        for (const char* start : open) known.set(start, nullptr);
        return nullptr;
      };
      const char* p = src;
      bool in_dquote = false;
      bool in_squote = false;
      while (*p && (!bound || p < bound)) {
        char c = *p;
        if (c == '\\') {
          ++p;
          if (!*p || (bound && p >= bound)) return fail();
          ++p;
          continue;
        }
        // The flags must toggle just as in closing_scan, each without regard to the other, or the
        // two scans would give different ends for the same text.
        if (c == '"') {
          in_dquote = !in_dquote;
        } else if (c == '\'') {
          in_squote = !in_squote;
        } else if (!in_dquote && !in_squote) {
          if (c == '#' && p[1] == '{') {
            const char* inner = p + 2;
            // An unknown inner tail is entered by pushing its start rather than by recursion, so
            // deep nesting costs vector entries and not call stack.
            if (!known.known(inner)) {
              open.push_back(inner);
              p = inner;
            } else if (const char* inner_end = known.end(inner)) {
              // Its end is known, so the scan jumps over the whole inner interpolation.
              p = inner_end;
            } else {
              return fail();
            }
            continue;
          }
          if (c == '}') {
            const char* close = p + 1;
            // The innermost open tail is the one this "}" closes.
            known.set(open.back(), close);
            open.pop_back();
            // The tail that was asked for has closed; the tails nested in it were recorded on the
            // way.
            if (open.empty()) return close;
            p = close;
            continue;
          }
        }
        ++p;
      }
      return fail();
    }

    // The body of a quoted string: escaped line breaks, then the quoted
    // characters (short escapes, "u+" ranges, interpolations, any byte but
    // the quote), as match_double_quoted_char and its single-quoted twin
    // answer them; the tails of the interpolations tried share what they found.
    template <const char* quote>
    const char* quoted_body(const char* src)
    {
      if (!src) return nullptr;
      // Shared by all interpolations of this string. The base is the start of the body, and tails
      // start after it.
      Tail_Ends known(src);
      for (;;) {
        char c = *src;
        // A byte that starts no escape, range or interpolation is plain text.
        if (c && c != *quote && c != '\\' && c != '#' && c != 'u' && c != 'U') {
          ++src;
          continue;
        }
        // Tried before short_escape, so that a backslash before "\r\n" takes both bytes of the
        // line break.
        const char* p = sequence<exactly<'\\'>, line_break>(src);
        if (!p) p = short_escape(src);
        if (!p) p = unicode_range_start(src);
        // Quotes inside an interpolation are passed over with it: in "a#{"b"}c" the inner quotes
        // do not end the string. Without a closing "}" the "#" falls through to the plain
        // character below.
        if (!p && src[0] == '#' && src[1] == '{') p = interpolation_tail_known(src + 2, nullptr, known);
        if (!p) p = any_char_but<quote>(src);
        // Stops before the quote or at the end of the text and returns that place, not null; the
        // caller checks for the closing quote.
        if (!p || p == src) return src;
        src = p;
      }
    }
  }

  // ---------------------------------------------------------------------
  // Searches and the bounded interpolation scan
  // ---------------------------------------------------------------------

  const char* match_interpolation_tail(const char* src, const char* bound)
  {
    // The caller has already taken the opening "#{", so the level starts at 0 and the first
    // unmatched "}" is the answer. A null bound means the scan runs up to the NUL.
    return closing_scan<literal<s_interpolation_open>, '}'>(src, bound);
  }

  // Finds the first "#{" that lies wholly within the range and is not escaped; "\#{" is passed
  // over. It does not check that the interpolation is closed.
  const char* find_interpolation(const char* begin, const char* end)
  {
    if (!begin) return nullptr;
    for (const char* p = begin; p < end && *p; ++p) {
      if (*p == '\\') {
        // An escape cut off by the end of the range leaves nothing more to search.
        if (p + 1 >= end || !p[1]) return nullptr;
        // Steps onto the escaped character; the loop's own step then passes it.
        ++p;
        continue;
      }
      if (p[0] == '#' && p + 1 < end && p[1] == '{') return p;
    }
    return nullptr;
  }

  // Works like find_interpolation but also jumps over block comments that close within the range.
  // Line comments get no such treatment.
  const char* find_interpolation_outside_comments(const char* begin, const char* end)
  {
    if (!begin) return nullptr;
    const char* p = begin;
    while (p < end && *p) {
      if (*p == '\\') {
        if (p + 1 >= end || !p[1]) return nullptr;
        p += 2;
        continue;
      }
      // A comment that closes beyond the range is no comment here: otherwise
      // the result would depend on unrelated text after the range. The scan
      // for its close stops at the range's end, so the search stays linear.
      if (p[0] == '/' && p + 1 < end && p[1] == '*') {
        const char* close = p + 2;
        while (close + 1 < end && *close && !(close[0] == '*' && close[1] == '/')) ++close;
        if (close + 1 < end && close[0] == '*' && close[1] == '/') {
          p = close + 2;
          continue;
        }
      }
      if (p[0] == '#' && p + 1 < end && p[1] == '{') return p;
      ++p;
    }
    return nullptr;
  }

  // ---------------------------------------------------------------------
  // Spacing and comments
  // ---------------------------------------------------------------------

  // The spacing matchers run before nearly every token, so they are written
  // out as loops; each answers what its composition of whitespace runs and
  // comments would.

  namespace {

    // After a "//": the rest of the line, up to a line break or the NUL.
    const char* rest_of_line(const char* p)
    {
      while (*p && *p != '\n' && *p != '\r') ++p;
      return p;
    }

    // Whitespace runs and line comments, and block comments when `blocks`;
    // null when the first step fails and `required`.
    template <bool blocks, bool required>
    const char* spacing_run(const char* src)
    {
      if (!src) return nullptr;
      const char* p = src;
      for (;;) {
        if (is_whitespace_char(*p)) {
          do ++p; while (is_whitespace_char(*p));
        } else if (p[0] == '/' && p[1] == '/') {
          // The line break is left for the whitespace branch in the next round.
          p = rest_of_line(p + 2);
        } else if (blocks && p[0] == '/' && p[1] == '*') {
          // An unclosed block comment is not spacing: the run ends before its "/", and the spaces
          // already passed stay taken.
          const char* closed = match_block_comment(p);
          if (!closed) break;
          p = closed;
        } else {
          break;
        }
      }
      // The two flags give the four public variants below. With "required" an empty run is a
      // failure; without it the start is returned.
      return required && p == src ? nullptr : p;
    }

  }

  // The result is the place of the line break or the NUL, which is not part of the comment.
  const char* match_line_comment(const char* src)
  {
    if (!src || src[0] != '/' || src[1] != '/') return nullptr;
    return rest_of_line(src + 2);
  }

  const char* match_block_comment(const char* src)
  {
    if (!src || src[0] != '/' || src[1] != '*') return nullptr;
    for (const char* p = src + 2; *p; ++p) {
      if (p[0] == '*' && p[1] == '/') return p + 2;
    }
    return nullptr;
  }

  // Block comments only: "//" text is not matched here.
  const char* match_comment(const char* src) { return match_block_comment(src); }

  const char* match_whitespace_char(const char* src)
  {
    return src && is_whitespace_char(*src) ? src + 1 : nullptr;
  }

  const char* match_whitespace(const char* src)
  {
    if (!src || !is_whitespace_char(*src)) return nullptr;
    do ++src; while (is_whitespace_char(*src));
    return src;
  }

  const char* match_optional_whitespace(const char* src)
  {
    if (!src) return nullptr;
    while (is_whitespace_char(*src)) ++src;
    return src;
  }

  // Takes whitespace only, so a comment inside "url(" is left for the url characters to read.
  const char* match_optional_css_whitespace(const char* src) { return match_optional_whitespace(src); }

  const char* match_optional_whitespace_runs(const char* src) { return match_optional_whitespace(src); }

  // Consumes nothing: it hands back its argument as a yes, so it works as a condition within a
  // sequence.
  const char* match_no_whitespace(const char* src)
  {
    if (!src) return nullptr;
    return is_whitespace_char(*src) ? nullptr : src;
  }

  const char* match_spacing(const char* src) { return spacing_run<false, true>(src); }

  const char* match_optional_spacing(const char* src) { return spacing_run<false, false>(src); }

  // Adds block comments to what match_spacing takes, and like it fails when there is nothing to
  // take.
  const char* match_spacing_or_comments(const char* src) { return spacing_run<true, true>(src); }

  const char* match_optional_spacing_or_comments(const char* src) { return spacing_run<true, false>(src); }

  // Takes spaces and tabs but no line breaks, so a run stops at the end of its line unless a block
  // comment carries it further.
  const char* match_optional_blanks_or_comments(const char* src)
  {
    return zero_plus<alternatives<char_of<set_blanks>, match_line_comment, match_block_comment>>(src);
  }

  const char* match_whitespace_or_block_comment(const char* src)
  {
    return alternatives<match_whitespace, match_block_comment>(src);
  }


  // ---------------------------------------------------------------------
  // Identifiers and names
  // ---------------------------------------------------------------------

  const char* match_identifier_escape_char(const char* src)
  {
    // The order matters for escapes. In "\26 x" hex_escape takes the backslash, both digits and
    // the space, while printable_escape alone would stop after "\2". A text such as "\g" fails as
    // hex and is taken by printable_escape.
    return alternatives<
      exactly<'-'>, exactly<'_'>, nonascii, hex_escape, printable_escape, short_escape
    >(src);
  }

  namespace {

    // One unit of an identifier at `p` (a "u+" range, a letter, a digit when
    // allowed, a non-ASCII byte, "-", "_" or an escape), or null. Written out
    // for speed; the alternatives are tried in the order of the definitions
    // of match_identifier_start and match_identifier_char.
    template <bool digits>
    const char* identifier_unit(const char* p)
    {
      char c = *p;
      // "u+26" is one unit, and so is "u+a", since "a" is a hex digit. In "u+x" no range digit
      // follows, so only the "u" is taken and the "+" is left.
      if ((c == 'u' || c == 'U') && p[1] == '+') {
        if (const char* range = match_unicode_range_digits(p + 2)) return range;
        return p + 1;
      }
      // The template flag is the one difference between a start unit and a later unit: a digit
      // cannot begin a name.
      if (is_letter_char(c) || (digits && is_digit_char(c)) || is_nonascii_char(c) || c == '-' || c == '_') {
        return p + 1;
      }
      if (c == '\\') return match_identifier_escape_char(p);
      return nullptr;
    }

  }

  const char* match_identifier_start(const char* src)
  {
    // identifier_unit reads its argument at once, so null is caught here.
    return src ? identifier_unit<false>(src) : nullptr;
  }

  const char* match_identifier_char(const char* src)
  {
    return src ? identifier_unit<true>(src) : nullptr;
  }

  // Leading dashes, a start unit, then any units (a start unit is also a
  // character unit of the same length, so one run covers both repetitions).
  const char* match_identifier(const char* src)
  {
    if (!src) return nullptr;
    while (*src == '-') ++src;
    // A dash run alone is no identifier, and neither is one followed by a digit: "-moz-box" is
    // taken whole, "--" and "-1" give null.
    const char* p = identifier_unit<false>(src);
    if (!p) return nullptr;
    while (const char* next = identifier_unit<true>(p)) p = next;
    return p;
  }

  const char* match_unicode_range_digits(const char* src)
  {
    if (!src) return nullptr;
    const char* p = src;
    size_t taken = 0;
    while (taken < 6 && is_hex_digit_char(*p)) ++p, ++taken;
    while (taken < 6 && *p == '?') ++p, ++taken;
    return taken > 0 ? p : nullptr;
  }

  const char* match_dashed_identifier(const char* src)
  {
    // match_identifier skips leading dashes itself, so taking them first does not change what is
    // matched.
    return sequence<zero_plus<exactly<'-'>>, match_identifier>(src);
  }

  const char* match_identifier_or_interpolation(const char* src)
  {
    return alternatives<match_identifier, match_interpolation>(src);
  }

  namespace {

    // Every identifier tried inside a run of dashes scans to the run's end and
    // fails alike when none follows it, so the loops over names step past the
    // whole run at once instead of rescanning it from each of its dashes.
    const char* past_dashes(const char* p)
    {
      while (*p == '-') ++p;
      return p;
    }

  }

  // Takes identifiers and dash runs for as long as they follow one another. It does not fail on
  // real text: where neither fits it returns the start, as for "1a", and "--1" ends before the
  // "1".
  const char* match_identifier_or_dash_run(const char* src)
  {
    if (!src) return nullptr;
    for (;;) {
      if (const char* p = match_identifier(src)) src = p;
      else if (*src == '-') src = past_dashes(src);
      else return src;
    }
  }

  const char* match_alnum(const char* src) { return one_plus<alnum>(src); }

  const char* match_letters(const char* src) { return one_plus<letter>(src); }

  // Signs may stand anywhere in the run, also at its start or end.
  const char* match_letters_and_signs(const char* src)
  {
    return one_plus<alternatives<letter, exactly<'+'>, exactly<'-'>>>(src);
  }

  // May take nothing, so a sequence goes on even where no such character stands.
  const char* match_lowercase_and_dots(const char* src)
  {
    return zero_plus<alternatives<lower_letter, exactly<'.'>>>(src);
  }

  const char* match_word_special_char(const char* src)
  {
    return alternatives<nonascii, short_escape, exactly<'_'>>(src);
  }

  // The first part of a word: digits are refused here and allowed by match_word_chars, so that a
  // word cannot start with a digit.
  const char* match_word_letters(const char* src)
  {
    return one_plus<alternatives<letter, match_word_special_char>>(src);
  }

  const char* match_word_chars(const char* src)
  {
    return zero_plus<alternatives<alnum, match_word_special_char>>(src);
  }

  // Each round begins with a letter or a special character and then takes digits as well; a "-"
  // ends the run.
  const char* match_word_run(const char* src)
  {
    return one_plus<sequence<match_word_letters, match_word_chars>>(src);
  }

  // A word counts only with dashes after it. In "webkit-calc" the first round takes "webkit-", and
  // the second fails on "calc" since no dash follows.
  const char* match_vendor_words(const char* src)
  {
    return one_plus<sequence<match_word_letters, match_word_chars, one_plus<exactly<'-'>>>>(src);
  }

  // Takes "-webkit-" from "-webkit-calc(" and nothing from "calc(", so the name itself is left for
  // the next matcher in both cases.
  const char* match_optional_vendor_prefix(const char* src)
  {
    return optional<sequence<one_plus<exactly<'-'>>, match_vendor_words>>(src);
  }

  const char* match_at_identifier(const char* src)
  {
    return sequence<exactly<'@'>, match_identifier>(src);
  }

  const char* match_variable(const char* src)
  {
    return sequence<exactly<'$'>, match_identifier>(src);
  }

  // Identifiers (each may follow a "$") and dashes, as a loop.
  const char* match_name_piece(const char* src)
  {
    if (!src) return nullptr;
    // A "$" needs an identifier right after it: "$1" gives null, as the dash fallback below looks
    // at the "$" and not at what follows it.
    const char* p = match_identifier(*src == '$' ? src + 1 : src);
    return !p && *src == '-' ? past_dashes(src) : p;
  }

  const char* match_name_pieces(const char* src)
  {
    // Returns the start when no piece fits, so an interpolation may also come first in a name.
    if (!src) return nullptr;
    while (const char* p = match_name_piece(src)) src = p;
    return src;
  }

  // After an interpolation a name may go on with digits or a quoted string, which match_name_piece
  // refuses. The identifier is tried before the single dash, so "-b" is one piece.
  const char* match_name_piece_after_interpolation(const char* src)
  {
    return alternatives<
      match_digits,
      sequence<optional<exactly<'$'>>, match_identifier>,
      match_quoted_string,
      exactly<'-'>
    >(src);
  }

  const char* match_name_tail_after_interpolation(const char* src)
  {
    if (!src) return nullptr;
    for (;;) {
      const char* p = match_name_piece_after_interpolation(src);
      if (!p) return src;
      // A single dash taken means no identifier starts in the run.
      src = *src == '-' && p == src + 1 ? past_dashes(src) : p;
    }
  }

  // In "col-#{$i}-wide" the name pieces take "col-", the tail runs past the "}", and the rest
  // takes "-wide".
  const char* match_interpolated_name_part(const char* src)
  {
    return sequence<
      match_name_pieces,
      literal<s_interpolation_open>,
      interpolation_tail,
      match_name_tail_after_interpolation
    >(src);
  }

  const char* match_interpolated_identifier(const char* src)
  {
    if (!src) return nullptr;
    // The first part's "#{" comes right after its name pieces; most texts
    // fail there, before the costlier whole match. (A scan over every byte a
    // name can hold instead crossed whole runs of signs at each sign of them.)
    const char* p = match_name_pieces(src);
    // When p[0] is the NUL the test stops before reading p[1].
    if (p[0] != '#' || p[1] != '{') return nullptr;
    // Further parts may begin directly with "#{": in "a#{b}c#{d}" the first part takes "a#{b}c"
    // and the second, with no name pieces, takes "#{d}".
    return one_plus<match_interpolated_name_part>(src);
  }

  const char* match_interpolated_word(const char* src)
  {
    return interpolated_identifier_not_percent(src);
  }

  // The interpolated form has to come first: match_identifier would succeed on "a#{b}" with just
  // the "a".
  const char* match_simple_or_interpolated_name(const char* src)
  {
    return alternatives<interpolated_identifier_not_percent, match_identifier>(src);
  }

  // Something must follow the "}" directly, namely digits, an identifier or a sign. An
  // interpolation that ends the name fails here.
  const char* match_interpolation_with_continuation(const char* src)
  {
    return sequence<
      literal<s_interpolation_open>,
      interpolation_tail,
      alternatives<match_digits, match_identifier, exactly<'+'>, exactly<'-'>>
    >(src);
  }

  // Each further group may have more name text before its interpolations. Since each interpolation
  // needs a continuation, "a#{b}-c" matches and "a#{b}" does not.
  const char* match_identifier_with_interpolation(const char* src)
  {
    return sequence<
      match_identifier_or_dash_run,
      one_plus<match_interpolation_with_continuation>,
      zero_plus<sequence<match_identifier_or_dash_run, one_plus<match_interpolation_with_continuation>>>
    >(src);
  }

  // A name may end in its interpolation right before the "(": without that,
  // `translate#{$axis}(1px)` lost its parentheses.
  const char* match_interpolated_call_name(const char* src)
  {
    // For "translate#{$axis}(" the first alternative fails because "(" is no continuation, and the
    // second accepts the name ending in its interpolation. The "(" is looked at but not taken.
    return sequence<
      alternatives<
        match_identifier_with_interpolation,
        sequence<match_identifier_or_dash_run, one_plus<sequence<literal<s_interpolation_open>, interpolation_tail>>>
      >,
      negate<exactly<'%'>>,
      lookahead<exactly<'('>>
    >(src);
  }

  // A block comment may stand between the name and the "(", but no whitespace may. The "(" is part
  // of the match.
  const char* match_function_open(const char* src)
  {
    return sequence<match_identifier, optional<match_block_comment>, exactly<'('>>(src);
  }

  // Besides ordinary names a signature may be called "*" or carry the name of one of three
  // directives.
  const char* match_signature_name(const char* src)
  {
    return alternatives<
      match_identifier, exactly<'*'>, literal<s_at_warn>, literal<s_at_error>, literal<s_at_debug>
    >(src);
  }

  // Accepts a "*" in front of the name, and counts block comments that touch its end as part of
  // the match; whitespace before a comment ends it.
  const char* match_property_name(const char* src)
  {
    return sequence<optional<exactly<'*'>>, match_identifier, zero_plus<match_block_comment>>(src);
  }

  const char* match_interpolated_property_name(const char* src)
  {
    return sequence<optional<exactly<'*'>>, interpolated_identifier_not_percent>(src);
  }

  // Takes groups such as ".a.b". A dot without a name after it is left in place, and no group at
  // all is still a match.
  const char* match_dotted_name_tail(const char* src)
  {
    return zero_plus<sequence<
      exactly<'.'>,
      alternatives<interpolated_identifier_not_percent, match_identifier>
    >>(src);
  }

  // ---------------------------------------------------------------------
  // Numbers, units and colours
  // ---------------------------------------------------------------------

  const char* match_digits(const char* src)
  {
    if (!src || !is_digit_char(*src)) return nullptr;
    do ++src; while (is_digit_char(*src));
    return src;
  }

  const char* match_optional_digits(const char* src)
  {
    if (!src) return nullptr;
    while (is_digit_char(*src)) ++src;
    return src;
  }

  // The sign is optional and the exponent is kept only when it is complete. "1e3" is taken whole,
  // while in "1em" no digit follows the "e", so the result is "1" and "em" remains as the unit.
  const char* match_number(const char* src)
  {
    if (!src) return nullptr;
    const char* p = unsigned_number(*src == '+' || *src == '-' ? src + 1 : src);
    if (!p) return nullptr;
    const char* exponent = match_exponent(p);
    return exponent ? exponent : p;
  }

  const char* match_exponent(const char* src)
  {
    // Only a lowercase "e" starts an exponent.
    if (!src || *src != 'e') return nullptr;
    const char* p = src + 1;
    // The exponent may carry one sign, and a fraction as well, since it is read by the same helper
    // as the number itself.
    return unsigned_number(*p == '+' || *p == '-' ? p + 1 : p);
  }

  const char* match_percentage(const char* src)
  {
    return sequence<match_number, exactly<'%'>>(src);
  }

  // Dashes count only when a letter or special character follows, so a unit can contain a dash yet
  // does not swallow a subtraction: in "10px-5" the unit ends after "px".
  const char* match_dashes_and_letter(const char* src)
  {
    return sequence<
      exactly<'-'>, zero_plus<exactly<'-'>>, alternatives<letter, match_word_special_char>
    >(src);
  }

  const char* match_unit_chars(const char* src)
  {
    return zero_plus<alternatives<alnum, match_word_special_char, match_dashes_and_letter>>(src);
  }

  // A "*" joins further units, as in "px*em", and each one may have its own leading dash. A "*"
  // before a digit is not taken, so it stays an operator.
  const char* match_unit(const char* src)
  {
    return sequence<
      optional<exactly<'-'>>,
      alternatives<letter, match_word_special_char>,
      match_unit_chars,
      zero_plus<sequence<
        exactly<'*'>,
        optional<exactly<'-'>>,
        alternatives<letter, match_word_special_char>,
        match_unit_chars
      >>
    >(src);
  }

  // Consumes nothing; it keeps a following "calc(" from being read as a unit.
  const char* match_not_calc_open(const char* src)
  {
    return negate<literal<s_calc_open>>(src);
  }

  // The unit is required, so a bare "10" fails. "10px/s" is taken whole, but "10px/2" gives
  // "10px", as "2" starts no unit, and "10px/calc(" stops before the "/".
  const char* match_number_with_unit(const char* src)
  {
    return sequence<
      match_number,
      match_unit,
      optional<sequence<exactly<'/'>, match_not_calc_open, match_unit>>
    >(src);
  }

  // The "-" is taken only with whitespace right after it: "10px- 5" gives "10px-", "10px-5" gives
  // "10px".
  const char* match_dimension_with_minus(const char* src)
  {
    return sequence<
      match_number_with_unit,
      optional<sequence<exactly<'-'>, lookahead<match_whitespace_char>>>
    >(src);
  }

  // Both sides are plain numbers, so "16 / 9" matches and "16px/9" does not. Whitespace is allowed
  // around the "/", comments are not.
  const char* match_number_slash_number(const char* src)
  {
    return sequence<
      match_number, match_optional_whitespace, exactly<'/'>, match_optional_whitespace, match_number
    >(src);
  }

  // The second number is looked at and left; "10%" before anything else fails.
  const char* match_percentage_before_number(const char* src)
  {
    return sequence<match_number, exactly<'%'>, lookahead<match_number>>(src);
  }

  // Consumes nothing. The sign is required here, though match_number alone would do without one.
  const char* match_sign_before_number(const char* src)
  {
    return lookahead<sequence<sign, match_number>>(src);
  }

  // For "1-2" the result lies after the "1", with "-2" still to be read. In "1 - 2" the space
  // makes it fail.
  const char* match_number_before_signed_number(const char* src)
  {
    return sequence<match_number, match_sign_before_number>(src);
  }

  const char* match_spacing_or_sign(const char* src)
  {
    return alternatives<match_spacing, exactly<'-'>, exactly<'+'>>(src);
  }

  // At least one space or sign must come first. The run takes all the signs, so in "- +5" the
  // number itself is read as "5" without a sign.
  const char* match_signs_then_number(const char* src)
  {
    return sequence<one_plus<match_spacing_or_sign>, match_number>(src);
  }

  const char* match_hex_digits(const char* src) { return one_plus<hex_digit>(src); }

  const char* match_hex_digits_up_to_3(const char* src) { return between<hex_digit, 1, 3>(src); }

  const char* match_hex_escape_digits(const char* src) { return between<hex_digit, 1, 7>(src); }

  const char* match_hex_color_with_alpha(const char* src) { return hash_color_4_or_8(src); }

  // Accepts three or six digits after "#" or "0x". Digit runs of other lengths fail as a whole.
  const char* match_hex_color_or_0x(const char* src)
  {
    return alternatives<
      hash_color_3_or_6,
      sequence<literal<s_0x>, hex_run_after<3, 6>>
    >(src);
  }

  // With a "-" next the text is not taken as a colour, so "#abc-x" is not cut in two after "#abc".
  const char* match_hex_color_not_before_minus(const char* src)
  {
    return sequence<match_hex_color_or_0x, negate<exactly<'-'>>>(src);
  }

  const char* match_short_hex_color_not_before_minus(const char* src)
  {
    return sequence<hash_color_3_or_6, negate<exactly<'-'>>>(src);
  }

  // Sign and digits are both optional, so "n", "-n" and "2n + 1" all match. A plain number without
  // the "n" does not.
  const char* match_binomial(const char* src)
  {
    return sequence<
      optional<sign>, match_optional_digits, exactly<'n'>, zero_plus<match_binomial_offset>
    >(src);
  }

  // An offset is taken as a whole or not at all: in "2n )" no sign follows the space, so the match
  // ends right after the "n".
  const char* match_binomial_offset(const char* src)
  {
    return sequence<match_optional_spacing, sign, match_optional_spacing, match_digits>(src);
  }

  // ---------------------------------------------------------------------
  // Strings, interpolations and url()
  // ---------------------------------------------------------------------

  const char* match_interpolation(const char* src)
  {
    // The tail scan starts after the "#{" and steps over nested interpolations and quoted braces,
    // so the result is after the matching "}".
    return sequence<literal<s_interpolation_open>, interpolation_tail>(src);
  }

  const char* match_interpolation_open(const char* src) { return literal<s_interpolation_open>(src); }

  const char* match_interpolation_close(const char* src) { return exactly<'}'>(src); }

  // Consumes nothing: the "#{" stays in place for whatever reads the interpolation.
  // quoted_later_piece-style callers thus end their text right before it.
  const char* match_interpolation_ahead(const char* src)
  {
    return lookahead<literal<s_interpolation_open>>(src);
  }

  // Matches the two parts with nothing between them; "#{ }" with a space fails.
  const char* match_empty_interpolation(const char* src)
  {
    return sequence<literal<s_interpolation_open>, exactly<'}'>>(src);
  }

  const char* match_interpolation_then_string(const char* src)
  {
    return sequence<match_interpolation, optional<match_quoted_string>>(src);
  }

  const char* match_single_quoted_char(const char* src)
  {
    // The interpolation has to come before the plain character, or a quote inside it would end the
    // string. quoted_body spells out the same choices, so a change here must be made there too.
    return alternatives<short_escape, unicode_range_start, match_interpolation, any_char_but<set_squote>>(src);
  }

  const char* match_double_quoted_char(const char* src)
  {
    return alternatives<short_escape, unicode_range_start, match_interpolation, any_char_but<set_dquote>>(src);
  }

  const char* match_single_quoted_body(const char* src) { return quoted_body<set_squote>(src); }

  const char* match_double_quoted_body(const char* src) { return quoted_body<set_dquote>(src); }

  // Needs the closing quote, so an unterminated string gives null. Interpolations are allowed and
  // may hold quotes of their own.
  const char* match_quoted_string(const char* src)
  {
    return alternatives<
      sequence<exactly<'\''>, match_single_quoted_body, exactly<'\''>>,
      sequence<exactly<'"'>, match_double_quoted_body, exactly<'"'>>
    >(src);
  }

  const char* match_static_quoted_string(const char* src)
  {
    const char* end = match_quoted_string(src);
    if (!end) return nullptr;
    // An interpolation that completes inside the string closes before its
    // end, so the count can be bounded by the match.
    Tail_Ends known(src);
    // Walks the matched string again and steps over escaped characters. An interpolation that
    // closes before the end makes the string non-static and gives null; a "#{" that does not close
    // there is plain text.
    for (const char* p = src; p < end; ++p) {
      if (*p == '\\') {
        ++p;
        continue;
      }
      // The cache must be a separate one from that of the first match: the ends here are bounded
      // by the string's end, and one cache holds answers for one bound.
      if (p[0] == '#' && p + 1 < end && p[1] == '{' && interpolation_tail_known(p + 2, end, known)) {
        return nullptr;
      }
    }
    return end;
  }

  const char* match_double_quoted_text_char(const char* src)
  {
    // An escape is taken as a pair, so in "\#{" the "\#" goes first and the "{" is then plain. An
    // unescaped "#{" and the quote match nothing, which is how the callers find the end of the
    // text.
    return alternatives<
      sequence<exactly<'\\'>, any_char>,
      sequence<exactly<'#'>, negate<exactly<'{'>>>,
      any_char_but<set_dquote_text_stop>
    >(src);
  }

  const char* match_single_quoted_text_char(const char* src)
  {
    // Differs from the double-quoted form in its stop set: a double quote is plain text here.
    return alternatives<
      sequence<exactly<'\\'>, any_char>,
      sequence<exactly<'#'>, negate<exactly<'{'>>>,
      any_char_but<set_squote_text_stop>
    >(src);
  }

  const char* match_quoted_string_then_semicolon(const char* src)
  {
    return sequence<match_quoted_string, match_optional_whitespace, exactly<';'>>(src);
  }

  // The "-" is only looked at and remains to be read.
  const char* match_quoted_string_before_minus(const char* src)
  {
    return sequence<match_quoted_string, lookahead<exactly<'-'>>>(src);
  }

  const char* match_dash_letter_groups(const char* src)
  {
    return zero_plus<sequence<exactly<'-'>, match_letters>>(src);
  }

  // Also accepts dashed forms such as "url-prefix(". The dashed groups hold letters, so a digit
  // between "url" and "(" makes it fail.
  const char* match_url_open(const char* src)
  {
    return sequence<literal<s_url>, match_dash_letter_groups, exactly<'('>>(src);
  }

  // Consumes nothing, and refuses the plain "url(" only; dashed forms such as "url-prefix(" pass.
  const char* match_not_url_open(const char* src)
  {
    return negate<literal<s_url_open>>(src);
  }

  const char* match_url_char(const char* src)
  {
    return alternatives<char_of<set_url_specials>, char_class<is_url_range>, nonascii>(src);
  }

  const char* match_url_body(const char* src)
  {
    // "#" is itself a url character, so it is the stop that keeps "#{" out of the body. The ")"
    // and the whitespace before it are left too. The body may be empty, but a space between two
    // characters of the url makes the match fail.
    return until<
      match_url_char,
      alternatives<sequence<match_optional_css_whitespace, exactly<')'>>, literal<s_interpolation_open>>
    >(src);
  }

  const char* match_url_close(const char* src)
  {
    return sequence<match_optional_css_whitespace, exactly<')'>>(src);
  }

  // The body also stops at "#{", where the required ")" then fails, so a url with an interpolation
  // is not static.
  const char* match_static_url(const char* src)
  {
    return sequence<
      literal<s_url>, exactly<'('>, match_optional_css_whitespace, match_url_body, exactly<')'>
    >(src);
  }

  // Leaves the end open: what follows is either the ")" or an interpolation.
  const char* match_url_prefix_and_body(const char* src)
  {
    return sequence<match_url_open, match_optional_css_whitespace, match_url_body>(src);
  }

  const char* match_until_closing_paren(const char* src)
  {
    // The caller has taken the first "(". Nested pairs are counted and quoted parentheses ignored,
    // so for "a(b)c)" the result is after the last ")".
    return closing_scan<exactly<'('>, ')'>(src, nullptr);
  }

  const char* match_parenthesized(const char* src)
  {
    return sequence<exactly<'('>, match_until_closing_paren>(src);
  }

  // ---------------------------------------------------------------------
  // Keywords
  // ---------------------------------------------------------------------

  const char* match_at_mixin(const char* src) { return keyword<k_mixin>(src); }
  const char* match_at_include(const char* src) { return keyword<k_include>(src); }
  const char* match_at_function(const char* src) { return keyword<k_function>(src); }
  const char* match_at_return(const char* src) { return keyword<k_return>(src); }
  const char* match_at_debug(const char* src) { return keyword<k_debug>(src); }
  const char* match_at_warn(const char* src) { return keyword<k_warn>(src); }
  const char* match_at_for(const char* src) { return keyword<k_for>(src); }
  const char* match_at_each(const char* src) { return keyword<k_each>(src); }
  const char* match_at_while(const char* src) { return keyword<k_while>(src); }
  const char* match_at_if(const char* src) { return keyword<k_if>(src); }
  const char* match_at_else(const char* src) { return keyword<k_else>(src); }
  const char* match_at_extend(const char* src) { return keyword<k_extend>(src); }
  const char* match_at_import(const char* src) { return keyword<k_import>(src); }
  const char* match_at_media(const char* src) { return keyword<k_media>(src); }
  const char* match_at_charset(const char* src) { return keyword<k_charset>(src); }
  const char* match_at_content(const char* src) { return keyword<k_content>(src); }
  const char* match_at_at_root(const char* src) { return keyword<k_at_root>(src); }
  const char* match_at_error(const char* src) { return keyword<k_error>(src); }
  const char* match_at_supports(const char* src) { return keyword<k_supports>(src); }
  const char* match_with_word(const char* src) { return keyword<k_with>(src); }
  const char* match_without_word(const char* src) { return keyword<k_without>(src); }
  const char* match_from_word(const char* src) { return keyword<k_from>(src); }
  const char* match_to_word(const char* src) { return keyword<k_to>(src); }
  const char* match_through_word(const char* src) { return keyword<k_through>(src); }
  const char* match_in_word(const char* src) { return keyword<k_in>(src); }
  const char* match_null_word(const char* src) { return keyword<k_null>(src); }
  const char* match_true_word(const char* src) { return keyword<k_true>(src); }
  const char* match_false_word(const char* src) { return keyword<k_false>(src); }
  const char* match_important_word(const char* src) { return keyword<k_important>(src); }
  const char* match_optional_word(const char* src) { return keyword<k_optional>(src); }
  const char* match_default_word(const char* src) { return keyword<k_default>(src); }
  const char* match_global_word(const char* src) { return keyword<k_global>(src); }
  const char* match_progid_word(const char* src) { return keyword<k_progid>(src); }
  const char* match_expression_word(const char* src) { return keyword<k_expression>(src); }
  // The boundary is tested after the parenthesis.
  const char* match_not_open(const char* src) { return keyword<k_not_open>(src); }

  // CSS keywords that may be written in any case, still with a word boundary after them.
  const char* match_only_word(const char* src) { return keyword_any_case<k_only>(src); }
  const char* match_and_word(const char* src) { return keyword_any_case<k_and>(src); }
  const char* match_or_word(const char* src) { return keyword_any_case<k_or>(src); }
  const char* match_not_word(const char* src) { return keyword_any_case<k_not>(src); }
  // Without the boundary test these also match the start of a longer word.
  const char* match_only_any_case(const char* src) { return literal_any_case<k_only>(src); }
  const char* match_and_any_case(const char* src) { return literal_any_case<k_and>(src); }
  const char* match_or_any_case(const char* src) { return literal_any_case<k_or>(src); }
  const char* match_not_any_case(const char* src) { return literal_any_case<k_not>(src); }

  const char* match_sass_directive(const char* src)
  {
    // The first four are tried here and the remaining directives by match_other_sass_directive, so
    // a caller can also test for those alone.
    return alternatives<
      match_at_mixin, match_at_include, match_at_function, match_at_return, match_other_sass_directive
    >(src);
  }

  const char* match_other_sass_directive(const char* src)
  {
    // "@supports" is not among these; it has matchers of its own.
    return alternatives<
      match_at_debug, match_at_warn, match_at_for, match_at_each, match_at_while, match_at_if,
      match_at_else, match_at_extend, match_at_import, match_at_media, match_at_charset,
      match_at_content, match_at_at_root, match_at_error
    >(src);
  }

  const char* match_else_if(const char* src)
  {
    // "@else" is a literal and the spacing optional, so "@elseif" matches as well as "@else if"; a
    // boundary after "@else" would refuse the joined form. The boundary after "if" still holds.
    return sequence<literal<s_at_else>, match_optional_spacing_or_comments, keyword<k_bare_if>>(src);
  }

  const char* match_prefixed_at_supports(const char* src)
  {
    // The optional prefix stands before the "@", with a dash on both sides.
    return sequence<
      optional<sequence<exactly<'-'>, match_alnum, exactly<'-'>>>,
      literal<s_at_supports>
    >(src);
  }

  const char* match_with_or_without_word(const char* src)
  {
    // The word boundary keeps "with" from matching the first half of "without", so the second
    // alternative is reached.
    return alternatives<match_with_word, match_without_word>(src);
  }

  const char* match_calc_open(const char* src)
  {
    return sequence<match_optional_vendor_prefix, keyword<k_calc>>(src);
  }

  // The name and the "(" must touch. Vendor prefixes are allowed, as in "-webkit-calc(".
  const char* match_calc_function_open(const char* src)
  {
    return sequence<match_calc_open, exactly<'('>>(src);
  }

  const char* match_progid(const char* src)
  {
    // The name ends at the first character that is neither a lowercase letter nor a dot, and may
    // even be empty; match_ie_progid reads the fuller form.
    return sequence<literal<s_progid>, exactly<':'>, match_lowercase_and_dots>(src);
  }

  const char* match_important_flag(const char* src)
  {
    // Spacing and line comments may stand between the "!" and the word, so "! important" matches
    // too.
    return sequence<exactly<'!'>, match_optional_spacing, match_important_word>(src);
  }

  const char* match_optional_flag(const char* src)
  {
    return sequence<exactly<'!'>, match_optional_spacing, match_optional_word>(src);
  }

  const char* match_default_flag(const char* src)
  {
    return sequence<exactly<'!'>, match_optional_spacing, match_default_word>(src);
  }

  const char* match_global_flag(const char* src)
  {
    return sequence<exactly<'!'>, match_optional_spacing, match_global_word>(src);
  }

  const char* match_default_or_global_flag(const char* src)
  {
    return alternatives<match_default_flag, match_global_flag>(src);
  }

  // ---------------------------------------------------------------------
  // Punctuation and operators
  // ---------------------------------------------------------------------

  const char* match_ellipsis(const char* src) { return literal<s_ellipsis>(src); }
  const char* match_double_dash(const char* src) { return literal<s_double_dash>(src); }
  const char* match_colons(const char* src) { return one_plus<exactly<':'>>(src); }
  // Takes at most two colons, where match_colons takes the whole run.
  const char* match_pseudo_prefix(const char* src) { return one_or_two_colons(src); }
  const char* match_equal(const char* src) { return literal<s_equal>(src); }
  const char* match_not_equal(const char* src) { return literal<s_not_equal>(src); }
  const char* match_greater(const char* src) { return exactly<'>'>(src); }
  const char* match_greater_equal(const char* src) { return literal<s_greater_equal>(src); }
  const char* match_less(const char* src) { return exactly<'<'>(src); }
  const char* match_less_equal(const char* src) { return literal<s_less_equal>(src); }

  const char* match_comparison_operator(const char* src)
  {
    // The two-character forms come before their first characters: with ">" ahead of ">=", the text
    // ">=" would give ">" and leave the "=".
    return alternatives<
      match_equal, match_not_equal, match_greater_equal, match_greater, match_less_equal, match_less
    >(src);
  }

  const char* match_multiplicative_operator(const char* src) { return char_of<set_multiplicative>(src); }
  const char* match_opening_group_char(const char* src) { return char_of<set_group_open>(src); }
  const char* match_percent_or_sign(const char* src) { return char_of<set_percent_sign>(src); }
  const char* match_block_delimiter(const char* src) { return char_of<set_block_delims>(src); }
  const char* match_comma_brace_or_semicolon(const char* src) { return char_of<set_comma_brace_semi>(src); }

  // Two minus signs, also with spacing between them, are taken together as one operator; a single
  // minus fails.
  const char* match_plus_or_double_minus(const char* src)
  {
    return alternatives<exactly<'+'>, sequence<exactly<'-'>, match_optional_spacing, exactly<'-'>>>(src);
  }

  const char* match_minus_operator(const char* src) { return exactly<'-'>(src); }

  // Only the character right after the "-" decides: "-a" matches, "- a" does not. That character
  // is not consumed.
  const char* match_minus_not_before_space(const char* src)
  {
    return sequence<exactly<'-'>, negate<match_whitespace_char>>(src);
  }

  const char* match_minus_not_before_number(const char* src)
  {
    // Refuses "-5" and "-.5", which are signed numbers, and takes just the "-" of "-a".
    return sequence<exactly<'-'>, negate<unsigned_number>>(src);
  }

  const char* match_comment_start_free_slash(const char* src)
  {
    // Refuses the start of a block comment; the first "/" of a "//" passes.
    return sequence<exactly<'/'>, negate<exactly<'*'>>>(src);
  }





  const char* match_spaced_closing_brace(const char* src)
  {
    return sequence<match_optional_whitespace, exactly<'}'>>(src);
  }

  const char* match_attribute_end(const char* src) { return char_of<set_attribute_end>(src); }

  const char* match_attribute_case_flag(const char* src)
  {
    // Takes the flag together with the character that ends it, so an "i" which begins a longer
    // name is not mistaken for a flag.
    return sequence<char_of<set_iI>, char_of<set_attribute_end>>(src);
  }

  const char* match_attribute_operator(const char* src)
  {
    // Plain "=" and the five two-character forms start with different characters, so their order
    // does not matter.
    return alternatives<
      exactly<'='>, literal<s_tilde_equal>, literal<s_pipe_equal>, literal<s_caret_equal>,
      literal<s_dollar_equal>, literal<s_star_equal>
    >(src);
  }

  // ---------------------------------------------------------------------
  // Selectors
  // ---------------------------------------------------------------------

  const char* match_namespace_name(const char* src)
  {
    if (!src) return nullptr;
    if (const char* p = alternatives<
          exactly<'*'>,
          sequence<zero_plus<exactly<'-'>>, match_identifier_or_interpolation>
        >(src)) {
      return p;
    }
    // An empty name is a match too, so "|a" can be read as a name in an empty namespace. Callers
    // have to test for the "|" themselves.
    return src;
  }

  const char* match_namespace_prefix(const char* src)
  {
    // Unlike namespace_prefix this needs a real name and does not look behind the "|", so it also
    // takes "a|" from "a|=b".
    return sequence<zero_plus<exactly<'-'>>, match_identifier, exactly<'|'>>(src);
  }

  const char* match_interpolated_namespace_prefix(const char* src)
  {
    return sequence<zero_plus<exactly<'-'>>, match_identifier_or_interpolation, exactly<'|'>>(src);
  }

  const char* match_namespaced_identifier(const char* src)
  {
    // When no "|" follows the first name, the optional prefix takes nothing and that name is read
    // as the identifier.
    return sequence<optional<match_namespace_prefix>, zero_plus<exactly<'-'>>, match_identifier>(src);
  }

  // Takes a name between two slashes, such as "/deep/", with an optional namespace. No whitespace
  // is allowed inside.
  const char* match_reference_combinator(const char* src)
  {
    return sequence<
      exactly<'/'>,
      optional<match_interpolated_namespace_prefix>,
      zero_plus<exactly<'-'>>,
      match_identifier_or_interpolation,
      exactly<'/'>
    >(src);
  }

  const char* match_class_name(const char* src)
  {
    return sequence<exactly<'.'>, match_identifier>(src);
  }

  const char* match_id_name(const char* src)
  {
    // Built from character units rather than an identifier, so the name may start with a digit:
    // "#1a" matches here and fails in match_hash_identifier.
    return sequence<exactly<'#'>, one_plus<match_identifier_char>>(src);
  }

  const char* match_hash_identifier(const char* src)
  {
    return sequence<exactly<'#'>, match_identifier>(src);
  }

  const char* match_placeholder_name(const char* src)
  {
    // As with ids, a digit may come first.
    return sequence<exactly<'%'>, one_plus<match_identifier_char>>(src);
  }

  const char* match_attribute_name(const char* src)
  {
    // The second alternative serves when a prefix matches but no name follows it: from "a|]" it
    // still takes the "a".
    return alternatives<sequence<optional<namespace_prefix>, match_identifier>, match_identifier>(src);
  }

  // The compositions below are tried at nearly every place of a selector.
  // Each first rules out, by the first byte, the places where none of its
  // alternatives can match.

  const char* match_type_or_keyframe_selector(const char* src)
  {
    if (!src) return nullptr;
    char c = *src;
    // This must cover the first byte of each alternative below. One added there with a new first
    // byte would never be reached unless it is added here too.
    bool may_match = is_alnum_char(c) || is_nonascii_char(c) || c == '|' || c == '*' || c == '-' || c == '_' ||
                     c == '\\' || c == '+' || (c == '#' && src[1] == '{') || (c == '.' && is_digit_char(src[1]));
    if (!may_match) return nullptr;
    // Keyframe stops need the longer number forms first: "50%" fails with a unit and is then taken
    // as a percentage, where match_number alone would leave the "%". Character units come last and
    // accept names that begin with a digit.
    return alternatives<
      sequence<optional<namespace_prefix>, match_identifier>,
      sequence<optional<namespace_prefix>, exactly<'*'>>,
      match_number_with_unit,
      match_percentage,
      match_number,
      one_plus<match_identifier_char>
    >(src);
  }

  const char* match_pseudo_name(const char* src)
  {
    // The colons are optional, so a bare name matches as well.
    return sequence<optional<one_or_two_colons>, match_identifier>(src);
  }

  const char* match_pseudo_function_open(const char* src)
  {
    // The match runs through the "(", and a block comment may stand before it, as in
    // match_function_open.
    return sequence<
      optional<one_or_two_colons>, match_identifier, optional<match_block_comment>, exactly<'('>
    >(src);
  }

  const char* match_static_value_or_binomial(const char* src)
  {
    return alternatives<match_static_value, match_binomial>(src);
  }

  const char* match_static_pseudo_argument(const char* src)
  {
    // For "2n + 1)" the static value fails, since no ";" or "}" follows, and match_binomial reads
    // "2n + 1". The ")" is part of the match.
    return sequence<match_static_value_or_binomial, match_optional_spacing, exactly<')'>>(src);
  }

  const char* match_variable_number_or_reference(const char* src)
  {
    return alternatives<
      match_variable,
      match_number,
      sequence<exactly<'/'>, match_namespaced_identifier, exactly<'/'>>
    >(src);
  }

  const char* match_parent_dash_suffix(const char* src)
  {
    // The whitespace after the dashes is taken as well.
    return sequence<
      exactly<'&'>, exactly<'-'>, zero_plus<exactly<'-'>>, word_boundary, match_optional_whitespace
    >(src);
  }

  const char* match_dash_spacing(const char* src)
  {
    if (!src) return nullptr;
    // Whitespace is passed only after a dash: "- - a" leads to the "a", while " a" gives back its
    // start.
    while (*src == '-') {
      ++src;
      while (is_whitespace_char(*src)) ++src;
    }
    return src;
  }

  const char* match_selector_value_token(const char* src)
  {
    if (!src) return nullptr;
    char c = *src;
    // Rules out most places by their first byte. The list has to name the first byte of every
    // alternative below.
    bool may_match = is_alnum_char(c) || is_nonascii_char(c) || c == '"' || c == '\'' || c == '#' || c == '-' ||
                     c == '_' || c == '\\' || c == '$' || c == '+' || c == '.';
    if (!may_match) return nullptr;
    // These start an identifier, and no alternative before it starts with them.
    if (is_letter_char(c) || is_nonascii_char(c) || c == '_') return match_identifier(src);
    // A plain "12" has neither unit nor "%", so it falls through to alnum, which takes just the
    // "1"; selector_piece_run deals with the digits after it. "2n+1" is read as a binomial before
    // it could be taken as a number with the unit "n".
    return alternatives<
      match_quoted_string, match_interpolation, match_identifier, match_variable,
      match_percentage, match_binomial, match_number_with_unit, alnum
    >(src);
  }

  const char* match_selector_piece(const char* src)
  {
    // Dashes and the whitespace after them belong to the piece, but alone they make none: a "!",
    // "*" or value token must follow.
    const char* p = match_dash_spacing(src);
    if (!p) return nullptr;
    // Each alternative has its own first byte: "!", "*" or a value token's.
    if (*p == '!') return sequence<exactly<'!'>, match_optional_spacing, match_optional_word>(p);
    if (*p == '*') return p + 1;
    return match_selector_value_token(p);
  }

  namespace {

    // zero_plus<match_selector_piece>. A digit that no number form takes is
    // one piece by itself, and so is every digit after it in its run (they
    // read the same number): the run is stepped over at once rather than
    // read again from each of its digits.
    const char* selector_piece_run(const char* src)
    {
      for (;;) {
        const char* p = match_selector_piece(src);
        if (!p || p == src) return src;
        // Finds the token again behind its dashes, since p - src would count those too. A piece
        // that ends one byte after a digit is the lone-digit case.
        const char* token = match_dash_spacing(src);
        if (is_digit_char(*token) && p == token + 1) {
          while (is_digit_char(*p)) ++p;
        }
        src = p;
      }
    }

  }

  const char* match_selector_pieces(const char* src)
  {
    // The first piece is required, the others are not.
    const char* p = match_selector_piece(src);
    return p ? selector_piece_run(p) : nullptr;
  }

  const char* match_selector_sigil(const char* src)
  {
    if (!src) return nullptr;
    // "#" before "{" is an interpolation and no sigil, so it is left for the pieces to read.
    if ((src[0] == '#' && src[1] != '{') || src[0] == '.') return src + 1;
    const char* p = src;
    if (*p == ':') p += p[1] == ':' ? 2 : 1;
    // With neither "#", "." nor ":" the sigil is empty and p is the start. A url opening is
    // refused, so that its text is not split up as selector names. The test for "u" spares the
    // full match at most places.
    return *p == 'u' && match_url_open(p) ? nullptr : p;
  }

  const char* match_selector_compound_text(const char* src)
  {
    if (!src) return nullptr;
    // The bytes that can start a namespace prefix, a sigil or a piece.
    char c = *src;
    // Wider than the test in match_selector_value_token, as a namespace prefix or sigil may come
    // first here. A new first byte for any of them must be added to this list.
    bool may_match = is_alnum_char(c) || is_nonascii_char(c) || c == '#' || c == '.' || c == ':' || c == '-' ||
                     c == '!' || c == '*' || c == '"' || c == '\'' || c == '_' || c == '\\' || c == '$' ||
                     c == '+' || c == '|';
    if (!may_match) return nullptr;
    // A "." starts no namespace prefix and is the whole sigil.
    if (c == '.') {
      const char* p = match_selector_pieces(src + 1);
      if (!p) return nullptr;
      while (*p == '-') ++p;
      return p;
    }
    if (is_letter_char(c) || is_nonascii_char(c) || c == '_') {
      // The identifier here is both the namespace name and the first piece;
      // without a "|" after it the sigil is empty, so it is scanned once.
      const char* name = match_identifier(src);
      // name cannot be null: the bytes let in above each make an identifier unit by themselves. A
      // "|" that is not "|=" means a namespace prefix, which goes to the general sequence below.
      if (!(name[0] == '|' && name[1] != '=')) {
        // Repeats the refusal that match_selector_sigil makes on the general path, since this path
        // does not call it.
        if (c == 'u' && match_url_open(src)) return nullptr;
        // The identifier already counts as the required first piece, so further pieces are
        // optional.
        const char* p = selector_piece_run(name);
        while (*p == '-') ++p;
        return p;
      }
    }
    return sequence<
      optional<namespace_prefix>, match_selector_sigil, match_selector_pieces, zero_plus<exactly<'-'>>
    >(src);
  }

  const char* match_selector_token(const char* src)
  {
    if (!src) return nullptr;
    // Only the compound text can start with a byte outside these.
    switch (*src) {
      case ' ': case '\t': case '\n': case '\v': case '\f': case '\r': case '/': case '*': case '&': case '%':
      case ',': case '(': case ')': case '[': case ']': case '+': case '~': case '>': case '=': case '|': case '^':
      case '$':
        break;
      default:
        return match_selector_compound_text(src);
    }
    // Several bytes fit more than one alternative: "/" may open a comment or a "/name/"
    // combinator, and "$" may begin "$=" or a variable. The compound text is tried after the
    // shorter, more specific forms.
    return alternatives<
      match_whitespace,
      match_block_comment,
      match_line_comment,
      match_reference_combinator,
      char_of<set_selector_chars>,
      match_combinator_char,
      match_attribute_operator,
      match_selector_compound_text
    >(src);
  }

  const char* match_selector_text(const char* src)
  {
    if (src && *src == '&') {
      // Dashes alone make no selector piece, so without this step the text "&- " would end after
      // the "&" and leave its dash behind.
      if (const char* p = match_parent_dash_suffix(src)) return p;
    }
    return one_plus<match_selector_token>(src);
  }

  // ---------------------------------------------------------------------
  // Values and expressions
  // ---------------------------------------------------------------------

  const char* match_value_piece(const char* src, bool& took_number)
  {
    if (!src) return nullptr;
    // These may follow a number, and a number may follow them, so the flag is cleared. The
    // percentage comes before the plain number, which would leave the "%".
    if (const char* p = alternatives<match_quoted_string, match_identifier, match_percentage, hash_color_3_or_6>(src)) {
      took_number = false;
      return p;
    }
    // A number never directly follows a number, and "+" ends the run.
    if (took_number || *src == '+') return nullptr;
    const char* p = alternatives<match_number_with_unit, match_number>(src);
    if (p) took_number = true;
    return p;
  }

  const char* match_value_pieces(const char* src)
  {
    if (!src) return nullptr;
    // Each run starts afresh, so a number may directly follow an interpolation that came after
    // another number.
    bool took_number = false;
    while (const char* p = match_value_piece(src, took_number)) src = p;
    return src;
  }

  const char* match_interpolated_value_part(const char* src)
  {
    // The interpolation is required and the pieces around it may be missing. "10#{$u}" matches
    // with "10" before it and nothing after it.
    return sequence<
      match_value_pieces, literal<s_interpolation_open>, interpolation_tail, match_value_pieces
    >(src);
  }

  const char* match_interpolated_value(const char* src)
  {
    return one_plus<match_interpolated_value_part>(src);
  }

  const char* match_value_end(const char* src)
  {
    // Accepts any one sign that a value is over: a closing or opening bracket from the set, a
    // colon, the end of the text, "..." or a "!default" or "!global" flag. Other flags such as
    // "!important" do not end a value.
    return alternatives<
      char_of<set_value_end>,
      match_end_of_input,
      literal<s_ellipsis>,
      sequence<exactly<'!'>, match_optional_spacing, alternatives<match_default_word, match_global_word>>
    >(src);
  }

  const char* match_comma_list_end(const char* src)
  {
    // A comma is not an end here, because it separates the items of this list.
    return alternatives<exactly<';'>, match_value_end>(src);
  }

  const char* match_space_list_end(const char* src)
  {
    // Adds the comma to the ends of a comma list: a space list nested in a comma list is over at
    // the next comma.
    return alternatives<exactly<','>, exactly<';'>, match_value_end>(src);
  }

  const char* match_variable_colon(const char* src)
  {
    // Spacing and comments may stand before the ":", which is part of the match.
    return sequence<exactly<'$'>, match_identifier, match_optional_spacing_or_comments, exactly<':'>>(src);
  }

  const char* match_token_then_word(const char* src)
  {
    // Finds a word that touches the token before it, as the "b" in the text "a"b, where the quoted
    // part is the token.
    return sequence<alternatives<match_identifier, match_static_component>, match_word_run>(src);
  }

  const char* match_static_component(const char* src)
  {
    // Longer forms come first: "50%" and "10px" would each lose their ending if match_number were
    // tried before the others. "!important" is accepted without spacing after the "!", which is
    // narrower than match_important_flag.
    return alternatives<
      match_static_quoted_string,
      match_percentage,
      hash_color_3_or_6,
      hash_color_4_or_8,
      exactly<'|'>,
      match_number_with_unit,
      match_number,
      sequence<exactly<'!'>, match_important_word>
    >(src);
  }

  const char* match_static_value_head(const char* src)
  {
    return sequence<alternatives<match_identifier, match_static_component>, zero_plus<match_identifier>>(src);
  }

  const char* match_static_value_continuation(const char* src)
  {
    // Both separators start with spacing, "/" or ",".
    if (!src || !(is_whitespace_char(*src) || *src == '/' || *src == ',')) return nullptr;
    // The separator with "/" or "," is tried first and takes the whitespace on both sides.
    // Whitespace alone would match the start of " , b" and then fail on the comma.
    return sequence<
      alternatives<
        sequence<match_optional_whitespace, char_of<set_slash_comma>, match_optional_whitespace>,
        match_whitespace
      >,
      alternatives<match_identifier, match_static_component>
    >(src);
  }

  // Traced on "1px solid red;": the head takes "1px", two continuations take " solid" and " red",
  // and the ";" completes the match. A variable, a call or an interpolation leaves something other
  // than ";" or "}" next, so the whole match fails. The final ";" or "}" is included in the
  // result.
  const char* match_static_value(const char* src)
  {
    return sequence<
      match_static_value_head,
      zero_plus<match_static_value_continuation>,
      match_optional_whitespace_runs,
      char_of<set_declaration_end>
    >(src);
  }

  // ---------------------------------------------------------------------
  // Directive values and free text
  // ---------------------------------------------------------------------

  const char* match_directive_value_token(const char* src)
  {
    // Leading spacing and comments are taken only together with a token, so a run of tokens ends
    // before any trailing spacing. A plain "12" matches no number form here and goes through alnum
    // one digit at a time.
    return sequence<
      match_optional_spacing_or_comments,
      alternatives<
        exactly<','>,
        sequence<exactly<'!'>, match_optional_spacing, match_optional_word>,
        exactly<'('>,
        exactly<')'>,
        match_quoted_string,
        match_interpolation,
        match_identifier,
        match_percentage,
        match_number_with_unit,
        match_variable,
        alnum,
        sequence<exactly<'\\'>, any_char>
      >
    >(src);
  }

  const char* match_directive_value(const char* src)
  {
    // The tokens must reach a ";", a "}" or the end of the text, or the value is refused as a
    // whole. That terminator and the spacing before it are looked at but not taken. With no tokens
    // the value is empty and still matches.
    return sequence<
      zero_plus<match_directive_value_token>,
      lookahead<sequence<
        match_optional_spacing_or_comments,
        alternatives<exactly<';'>, exactly<'}'>, match_end_of_input>
      >>
    >(src);
  }

  const char* match_plain_value_chars(const char* src)
  {
    return one_plus<any_char_but<set_plain_value_stop>>(src);
  }

  const char* match_plain_value_text(const char* src)
  {
    // The url test is made once, at the start of the run.
    return sequence<match_not_url_open, match_plain_value_chars>(src);
  }

  const char* match_plain_value_chars_no_semicolon(const char* src)
  {
    return one_plus<any_char_but<set_plain_value_stop_semi>>(src);
  }

  const char* match_plain_value_text_no_semicolon(const char* src)
  {
    // For places where a ";" ends the value; the other form takes it as ordinary text.
    return sequence<match_not_url_open, match_plain_value_chars_no_semicolon>(src);
  }

  const char* match_special_value_piece(const char* src)
  {
    // Takes the pieces at which plain text stops: a "#" or "/" that opens nothing, and whole
    // strings, urls and comments without interpolation. "#{" matches none of them and so is left
    // for the caller.
    return alternatives<
      sequence<exactly<'#'>, negate<exactly<'{'>>>,
      sequence<exactly<'/'>, negate<exactly<'*'>>>,
      match_static_quoted_string,
      match_static_url,
      match_block_comment
    >(src);
  }

  const char* match_stray_special_char(const char* src)
  {
    // A "/" passes unless it starts a comment, and a "!" unless a letter follows, so flags such as
    // "!default" are not swallowed as text.
    return alternatives<
      sequence<exactly<'/'>, negate<char_of<set_slash_star>>>,
      sequence<exactly<'\\'>, exactly<'#'>, negate<exactly<'{'>>>,
      sequence<exactly<'!'>, negate<letter>>
    >(src);
  }

  const char* match_directive_text(const char* src)
  {
    // An escape goes first as a pair, so "\;" does not end the text. Here the url test is repeated
    // for each character, so the run also stops before a "url(" in its middle.
    return one_plus<alternatives<
      sequence<exactly<'\\'>, any_char>,
      sequence<match_not_url_open, any_char_but<set_directive_text_stop>>,
      match_stray_special_char
    >>(src);
  }

  const char* match_skippable_token(const char* src)
  {
    // Takes whole units so that braces or semicolons inside comments and interpolations are not
    // seen as delimiters. A parenthesised part counts only when an interpolation follows its ")".
    return alternatives<
      match_block_comment,
      match_interpolation_then_string,
      match_identifier,
      match_variable,
      sequence<exactly<'('>, match_until_closing_paren, match_interpolation_then_string>
    >(src);
  }

  const char* match_until_block_delimiter(const char* src)
  {
    // Traced on "a#{b}{": the identifier takes "a", the interpolation is skipped with its braces,
    // and the search stops at the last "{".
    return until<match_skippable_token, char_of<set_block_delims>>(src);
  }

  // ---------------------------------------------------------------------
  // Legacy Internet Explorer syntax
  // ---------------------------------------------------------------------

  const char* match_ie_argument_name(const char* src)
  {
    // The interpolated name is tried before the plain one, which would stop at the "#{".
    return alternatives<match_variable, interpolated_identifier_not_percent, match_identifier>(src);
  }

  const char* match_ie_simple_value(const char* src)
  {
    return alternatives<
      match_variable, interpolated_identifier_not_percent, match_identifier, match_quoted_string,
      match_number, hash_color_3_or_6, hash_color_4_or_8
    >(src);
  }

  const char* match_ie_value(const char* src)
  {
    // A value in parentheses is skipped to its matching ")" without a look at what it holds.
    return alternatives<match_ie_simple_value, sequence<exactly<'('>, match_until_closing_paren>>(src);
  }

  const char* match_ie_keyword_argument(const char* src)
  {
    return sequence<
      match_ie_argument_name, match_optional_spacing, exactly<'='>, match_optional_spacing, match_ie_value
    >(src);
  }

  const char* match_ie_next_argument(const char* src)
  {
    // Starts with the comma, so the first argument has to be read separately. The value here must
    // be a simple one; parentheses are not accepted.
    return sequence<
      match_optional_spacing, exactly<','>, match_optional_spacing, match_ie_argument_name,
      match_optional_spacing, exactly<'='>, match_optional_spacing, match_ie_simple_value
    >(src);
  }

  const char* match_ie_next_arguments(const char* src)
  {
    return zero_plus<match_ie_next_argument>(src);
  }

  const char* match_ie_argument_list(const char* src)
  {
    // The arguments are optional as a group, so "()" and "( )" match, but a comma must be followed
    // by a full name and value.
    return sequence<
      exactly<'('>,
      match_optional_spacing,
      optional<sequence<
        match_ie_argument_name, match_optional_spacing, exactly<'='>, match_optional_spacing,
        match_ie_simple_value, match_ie_next_arguments
      >>,
      match_optional_spacing,
      exactly<')'>
    >(src);
  }

  const char* match_ie_progid(const char* src)
  {
    // No argument list is needed after the dotted name, and several in a row are accepted.
    return sequence<
      match_progid_word, exactly<':'>, match_simple_or_interpolated_name, match_dotted_name_tail,
      zero_plus<match_ie_argument_list>
    >(src);
  }

  const char* match_ie_function(const char* src)
  {
    // The content of "expression(" is not analysed: everything up to the matching ")" is taken as
    // it stands.
    return alternatives<
      sequence<match_expression_word, exactly<'('>, match_until_closing_paren>,
      match_ie_progid
    >(src);
  }

}
}
