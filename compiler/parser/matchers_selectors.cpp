// Matchers for the pieces of a selector, and the look-ahead that tells
// whether a selector follows.

#include "parser/matchers.hpp"

#include "parser/matchers_common.hpp"

namespace Sass {
namespace Prelexer {

  namespace {

    constexpr char set_selector_chars[] = "*&%,()[]";

    // An optional namespace prefix: a name and a "|" that is not "|=".
    const char* namespace_prefix(const char* src)
    {
      if (!src) return nullptr;
      // A byte that starts no name leaves the name empty: only a "|" can follow.
      char c = *src;
      if (c != '*' && c != '#' && !may_start_identifier(c)) return c == '|' && src[1] != '=' ? src + 1 : nullptr;
      return sequence<match_namespace_name, exactly<'|'>, negate<exactly<'='>>>(src);
    }

  }

  const char* match_namespace_name(const char* src)
  {
    if (!src) return nullptr;
    if (const char* p = alternatives<
          exactly<'*'>,
          sequence<zero_plus<exactly<'-'>>, match_identifier_or_interpolation>
        >(src)) {
      return p;
    }
    return src;
  }

  const char* match_namespace_prefix(const char* src)
  {
    return sequence<zero_plus<exactly<'-'>>, match_identifier, exactly<'|'>>(src);
  }

  const char* match_interpolated_namespace_prefix(const char* src)
  {
    return sequence<zero_plus<exactly<'-'>>, match_identifier_or_interpolation, exactly<'|'>>(src);
  }

  const char* match_namespaced_identifier(const char* src)
  {
    return sequence<optional<match_namespace_prefix>, zero_plus<exactly<'-'>>, match_identifier>(src);
  }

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
    return sequence<exactly<'#'>, one_plus<match_identifier_char>>(src);
  }

  const char* match_hash_identifier(const char* src)
  {
    return sequence<exactly<'#'>, match_identifier>(src);
  }

  const char* match_placeholder_name(const char* src)
  {
    return sequence<exactly<'%'>, one_plus<match_identifier_char>>(src);
  }

  const char* match_attribute_name(const char* src)
  {
    return alternatives<sequence<optional<namespace_prefix>, match_identifier>, match_identifier>(src);
  }

  // The compositions below are tried at nearly every place of a selector.
  // Each first rules out, by the first byte, the places where none of its
  // alternatives can match.

  const char* match_type_or_keyframe_selector(const char* src)
  {
    if (!src) return nullptr;
    char c = *src;
    bool may_match = is_alnum_char(c) || is_nonascii_char(c) || c == '|' || c == '*' || c == '-' || c == '_' ||
                     c == '\\' || c == '+' || (c == '#' && src[1] == '{') || (c == '.' && is_digit_char(src[1]));
    if (!may_match) return nullptr;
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
    return sequence<optional<one_or_two_colons>, match_identifier>(src);
  }

  const char* match_pseudo_function_open(const char* src)
  {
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
    return sequence<
      exactly<'&'>, exactly<'-'>, zero_plus<exactly<'-'>>, word_boundary, match_optional_whitespace
    >(src);
  }

  const char* match_dash_spacing(const char* src)
  {
    if (!src) return nullptr;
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
    bool may_match = is_alnum_char(c) || is_nonascii_char(c) || c == '"' || c == '\'' || c == '#' || c == '-' ||
                     c == '_' || c == '\\' || c == '$' || c == '+' || c == '.';
    if (!may_match) return nullptr;
    // These start an identifier, and no alternative before it starts with them.
    if (is_letter_char(c) || is_nonascii_char(c) || c == '_') return match_identifier(src);
    return alternatives<
      match_quoted_string, match_interpolation, match_identifier, match_variable,
      match_percentage, match_binomial, match_number_with_unit, alnum
    >(src);
  }

  const char* match_selector_piece(const char* src)
  {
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
    const char* p = match_selector_piece(src);
    return p ? selector_piece_run(p) : nullptr;
  }

  const char* match_selector_sigil(const char* src)
  {
    if (!src) return nullptr;
    if ((src[0] == '#' && src[1] != '{') || src[0] == '.') return src + 1;
    const char* p = src;
    if (*p == ':') p += p[1] == ':' ? 2 : 1;
    return *p == 'u' && match_url_open(p) ? nullptr : p;
  }

  const char* match_selector_compound_text(const char* src)
  {
    if (!src) return nullptr;
    // The bytes that can start a namespace prefix, a sigil or a piece.
    char c = *src;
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
      if (!(name[0] == '|' && name[1] != '=')) {
        if (c == 'u' && match_url_open(src)) return nullptr;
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
      if (const char* p = match_parent_dash_suffix(src)) return p;
    }
    return one_plus<match_selector_token>(src);
  }

}
}
