// Matchers for quoted strings, interpolations and url(), and the bounded
// searches for an interpolation.

#include "parser/matchers.hpp"

#include <algorithm>
#include <vector>

#include "parser/matchers_common.hpp"

namespace Sass {
namespace Prelexer {

  namespace {

    constexpr char s_url[] = "url";
    constexpr char s_url_open[] = "url(";
    constexpr char s_crlf[] = "\r\n";
    constexpr char set_uU[] = "Uu";
    constexpr char set_squote[] = "'";
    constexpr char set_dquote[] = "\"";
    constexpr char set_dquote_text_stop[] = "\"\\#";
    constexpr char set_squote_text_stop[] = "'\\#";
    constexpr char set_url_specials[] = "#%&";

    bool is_url_range(char c) { return c >= 0x2A && c <= 0x7E; }

    const char* unicode_range_start(const char* src)
    {
      return sequence<char_of<set_uU>, exactly<'+'>, match_unicode_range_digits>(src);
    }

    const char* line_break(const char* src)
    {
      return alternatives<exactly<'\n'>, literal<s_crlf>, exactly<'\r'>>(src);
    }

    // The closing scan shared by interpolations and parentheses: escapes are
    // stepped over and the quote flags are independent of each other.
    template <prelexer open, char close>
    const char* closing_scan(const char* src, const char* bound)
    {
      if (!src) return nullptr;
      size_t level = 0;
      bool in_dquote = false;
      bool in_squote = false;
      while (*src && (!bound || src < bound)) {
        char c = *src;
        if (c == '\\') {
          ++src;
          if (!*src || (bound && src >= bound)) return nullptr;
          ++src;
          continue;
        }
        if (c == '"') in_dquote = !in_dquote;
        else if (c == '\'') in_squote = !in_squote;
        else if (!in_dquote && !in_squote) {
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
      return nullptr;
    }

    // The ends of interpolation tails already found within one match, by the
    // place after their "#{" (all at or after `base`, and all for one bound).
    class Tail_Ends {
    public:
      explicit Tail_Ends(const char* base) : base(base) {}

      bool known(const char* start) const { return index(start) < ends.size() && ends[index(start)]; }
      // The end, or null for a tail without end; only when known.
      const char* end(const char* start) const
      {
        const char* found = ends[index(start)];
        return found == none() ? nullptr : found;
      }
      void set(const char* start, const char* end)
      {
        size_t i = index(start);
        if (i >= ends.size()) ends.resize(std::max(i + 1, 2 * ends.size()), nullptr);
        ends[i] = end ? end : none();
      }

    private:
      size_t index(const char* start) const { return static_cast<size_t>(start - base); }
      static const char* none()
      {
        static const char mark = 0;
        return &mark;
      }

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
      if (!src) return nullptr;
      if (known.known(src)) return known.end(src);
      std::vector<const char*> open(1, src);
      auto fail = [&]() -> const char* {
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
        if (c == '"') {
          in_dquote = !in_dquote;
        } else if (c == '\'') {
          in_squote = !in_squote;
        } else if (!in_dquote && !in_squote) {
          if (c == '#' && p[1] == '{') {
            const char* inner = p + 2;
            if (!known.known(inner)) {
              open.push_back(inner);
              p = inner;
            } else if (const char* inner_end = known.end(inner)) {
              p = inner_end;
            } else {
              return fail();
            }
            continue;
          }
          if (c == '}') {
            const char* close = p + 1;
            known.set(open.back(), close);
            open.pop_back();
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
      Tail_Ends known(src);
      for (;;) {
        char c = *src;
        // A byte that starts no escape, range or interpolation is plain text.
        if (c && c != *quote && c != '\\' && c != '#' && c != 'u' && c != 'U') {
          ++src;
          continue;
        }
        const char* p = sequence<exactly<'\\'>, line_break>(src);
        if (!p) p = short_escape(src);
        if (!p) p = unicode_range_start(src);
        if (!p && src[0] == '#' && src[1] == '{') p = interpolation_tail_known(src + 2, nullptr, known);
        if (!p) p = any_char_but<quote>(src);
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
    return closing_scan<literal<s_interpolation_open>, '}'>(src, bound);
  }

  const char* find_interpolation(const char* begin, const char* end)
  {
    if (!begin) return nullptr;
    for (const char* p = begin; p < end && *p; ++p) {
      if (*p == '\\') {
        if (p + 1 >= end || !p[1]) return nullptr;
        ++p;
        continue;
      }
      if (p[0] == '#' && p + 1 < end && p[1] == '{') return p;
    }
    return nullptr;
  }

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
  // Strings, interpolations and url()
  // ---------------------------------------------------------------------

  const char* match_interpolation(const char* src)
  {
    return sequence<literal<s_interpolation_open>, interpolation_tail>(src);
  }

  const char* match_interpolation_open(const char* src) { return literal<s_interpolation_open>(src); }

  const char* match_interpolation_close(const char* src) { return exactly<'}'>(src); }

  const char* match_interpolation_ahead(const char* src)
  {
    return lookahead<literal<s_interpolation_open>>(src);
  }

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
    return alternatives<short_escape, unicode_range_start, match_interpolation, any_char_but<set_squote>>(src);
  }

  const char* match_double_quoted_char(const char* src)
  {
    return alternatives<short_escape, unicode_range_start, match_interpolation, any_char_but<set_dquote>>(src);
  }

  const char* match_single_quoted_body(const char* src) { return quoted_body<set_squote>(src); }

  const char* match_double_quoted_body(const char* src) { return quoted_body<set_dquote>(src); }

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
    for (const char* p = src; p < end; ++p) {
      if (*p == '\\') {
        ++p;
        continue;
      }
      if (p[0] == '#' && p + 1 < end && p[1] == '{' && interpolation_tail_known(p + 2, end, known)) {
        return nullptr;
      }
    }
    return end;
  }

  const char* match_double_quoted_text_char(const char* src)
  {
    return alternatives<
      sequence<exactly<'\\'>, any_char>,
      sequence<exactly<'#'>, negate<exactly<'{'>>>,
      any_char_but<set_dquote_text_stop>
    >(src);
  }

  const char* match_single_quoted_text_char(const char* src)
  {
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

  const char* match_quoted_string_before_minus(const char* src)
  {
    return sequence<match_quoted_string, lookahead<exactly<'-'>>>(src);
  }

  const char* match_dash_letter_groups(const char* src)
  {
    return zero_plus<sequence<exactly<'-'>, match_letters>>(src);
  }

  const char* match_url_open(const char* src)
  {
    return sequence<literal<s_url>, match_dash_letter_groups, exactly<'('>>(src);
  }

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
    return until<
      match_url_char,
      alternatives<sequence<match_optional_css_whitespace, exactly<')'>>, literal<s_interpolation_open>>
    >(src);
  }

  const char* match_url_close(const char* src)
  {
    return sequence<match_optional_css_whitespace, exactly<')'>>(src);
  }

  const char* match_static_url(const char* src)
  {
    return sequence<
      literal<s_url>, exactly<'('>, match_optional_css_whitespace, match_url_body, exactly<')'>
    >(src);
  }

  const char* match_url_prefix_and_body(const char* src)
  {
    return sequence<match_url_open, match_optional_css_whitespace, match_url_body>(src);
  }

  const char* match_until_closing_paren(const char* src)
  {
    return closing_scan<exactly<'('>, ')'>(src, nullptr);
  }

  const char* match_parenthesized(const char* src)
  {
    return sequence<exactly<'('>, match_until_closing_paren>(src);
  }

}
}
