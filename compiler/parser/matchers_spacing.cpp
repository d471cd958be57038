// Matchers for whitespace runs and line and block comments.

#include "parser/matchers.hpp"

namespace Sass {
namespace Prelexer {

  // The spacing matchers run before nearly every token, so they are written
  // out as loops; each answers what its composition of whitespace runs and
  // comments would.

  namespace {

    constexpr char set_blanks[] = " \t";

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
          p = rest_of_line(p + 2);
        } else if (blocks && p[0] == '/' && p[1] == '*') {
          const char* closed = match_block_comment(p);
          if (!closed) break;
          p = closed;
        } else {
          break;
        }
      }
      return required && p == src ? nullptr : p;
    }

  }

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

  const char* match_optional_css_whitespace(const char* src) { return match_optional_whitespace(src); }

  const char* match_optional_whitespace_runs(const char* src) { return match_optional_whitespace(src); }

  const char* match_no_whitespace(const char* src)
  {
    if (!src) return nullptr;
    return is_whitespace_char(*src) ? nullptr : src;
  }

  const char* match_spacing(const char* src) { return spacing_run<false, true>(src); }

  const char* match_optional_spacing(const char* src) { return spacing_run<false, false>(src); }

  const char* match_spacing_or_comments(const char* src) { return spacing_run<true, true>(src); }

  const char* match_optional_spacing_or_comments(const char* src) { return spacing_run<true, false>(src); }

  const char* match_optional_blanks_or_comments(const char* src)
  {
    return zero_plus<alternatives<char_of<set_blanks>, match_line_comment, match_block_comment>>(src);
  }

  const char* match_whitespace_or_block_comment(const char* src)
  {
    return alternatives<match_whitespace, match_block_comment>(src);
  }

}
}
