#ifndef VELMORA_PARSER_MATCHERS_HPP
#define VELMORA_PARSER_MATCHERS_HPP

#include <cstddef>
#include <type_traits>

// Token matchers: pure functions from a place in a NUL-terminated text to the
// place just after their match, or null when there is none. A zero-length
// match returns the start itself. A null start gives null, so a sequence
// passes a failure along. No matcher reads past the terminating NUL.
//
// Every named matcher is a distinct function: the lex and peek steps of the
// parser compare matcher identities with the seven spacing matchers.
//
// The combinators are defined here; each later section in a file of its own,
// matchers_<kind>.cpp (the searches with the strings). The helpers that
// several of those files compose are in matchers_common.hpp.

namespace Sass {
namespace Prelexer {

  typedef const char* (*prelexer)(const char*);

  // Byte classes. ASCII only, and never through <cctype>: plain char is
  // signed and the locale must not matter.
  constexpr bool is_whitespace_char(char c)
  {
    return c == ' ' || (c >= '\t' && c <= '\r');
  }
  constexpr bool is_letter_char(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
  constexpr bool is_digit_char(char c) { return c >= '0' && c <= '9'; }
  constexpr bool is_hex_digit_char(char c)
  {
    return is_digit_char(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  }
  constexpr bool is_alnum_char(char c) { return is_letter_char(c) || is_digit_char(c); }
  constexpr bool is_nonascii_char(char c) { return static_cast<unsigned char>(c) >= 0x80; }
  constexpr bool is_printable_char(char c) { return c >= 0x20 && c <= 0x7E; }

  // ---------------------------------------------------------------------
  // Combinators
  // ---------------------------------------------------------------------

  template <char c>
  const char* exactly(const char* src)
  {
    return src && *src == c ? src + 1 : nullptr;
  }

  template <const char* str>
  const char* literal(const char* src)
  {
    if (!src) return nullptr;
    const char* pre = str;
    while (*pre) {
      if (*src != *pre) return nullptr;
      ++src, ++pre;
    }
    return src;
  }

  // `str` is written in lower case; an upper-case input letter matches too.
  template <const char* str>
  const char* literal_any_case(const char* src)
  {
    if (!src) return nullptr;
    const char* pre = str;
    while (*pre) {
      unsigned char in = static_cast<unsigned char>(*src);
      unsigned char want = static_cast<unsigned char>(*pre);
      if (in == 0 || (in != want && in + 32 != want)) return nullptr;
      ++src, ++pre;
    }
    return src;
  }

  // Zero-length: the byte after a keyword ends the word.
  inline const char* word_boundary(const char* src)
  {
    if (!src) return nullptr;
    char c = *src;
    if (is_alnum_char(c) || is_nonascii_char(c) || c == '-' || c == '#') return nullptr;
    return src;
  }

  template <const char* str>
  const char* keyword(const char* src)
  {
    return word_boundary(literal<str>(src));
  }

  template <const char* str>
  const char* keyword_any_case(const char* src)
  {
    return word_boundary(literal_any_case<str>(src));
  }

  // The bytes of a set as a table built at compile time, so a test is one
  // load instead of a walk over the set.
  struct Byte_Set {
    bool member[256];
  };

  constexpr Byte_Set byte_set_of(const char* set)
  {
    Byte_Set bytes{};
    for (const char* p = set; *p; ++p) bytes.member[static_cast<unsigned char>(*p)] = true;
    return bytes;
  }

  // The bytes for which `is_member` holds.
  template <class Predicate>
  constexpr Byte_Set byte_set_where(Predicate is_member)
  {
    Byte_Set bytes{};
    for (int c = 0; c < 256; ++c) bytes.member[c] = is_member(static_cast<char>(c));
    return bytes;
  }

  template <const char* set>
  struct Byte_Table {
    static constexpr Byte_Set bytes = byte_set_of(set);
  };

  template <const char* set>
  const char* char_of(const char* src)
  {
    if (!src || !*src) return nullptr;
    return Byte_Table<set>::bytes.member[static_cast<unsigned char>(*src)] ? src + 1 : nullptr;
  }

  template <const char* set>
  const char* any_char_but(const char* src)
  {
    if (!src || !*src) return nullptr;
    return Byte_Table<set>::bytes.member[static_cast<unsigned char>(*src)] ? nullptr : src + 1;
  }

  template <bool (*test)(char)>
  const char* char_class(const char* src)
  {
    return src && *src && test(*src) ? src + 1 : nullptr;
  }

  // One byte, or the start itself at the NUL.
  inline const char* any_char(const char* src)
  {
    if (!src) return nullptr;
    return *src ? src + 1 : src;
  }

  template <prelexer mx>
  const char* sequence(const char* src)
  {
    return mx(src);
  }
  template <prelexer mx1, prelexer mx2, prelexer... mxs>
  const char* sequence(const char* src)
  {
    const char* rslt = mx1(src);
    if (!rslt) return nullptr;
    return sequence<mx2, mxs...>(rslt);
  }

  // Ordered choice: the first alternative that succeeds, never the longest.
  template <prelexer mx>
  const char* alternatives(const char* src)
  {
    return mx(src);
  }
  template <prelexer mx1, prelexer mx2, prelexer... mxs>
  const char* alternatives(const char* src)
  {
    if (!src) return nullptr;
    if (const char* rslt = mx1(src)) return rslt;
    return alternatives<mx2, mxs...>(src);
  }

  // The repeated matcher must consume when it succeeds; a zero-length success
  // ends the repetition so that no composition can loop forever.
  template <prelexer mx>
  const char* zero_plus(const char* src)
  {
    if (!src) return nullptr;
    for (;;) {
      const char* p = mx(src);
      if (!p || p == src) return src;
      src = p;
    }
  }

  template <prelexer mx>
  const char* one_plus(const char* src)
  {
    const char* p = mx(src);
    if (!p) return nullptr;
    return zero_plus<mx>(p);
  }

  template <prelexer mx>
  const char* optional(const char* src)
  {
    if (!src) return nullptr;
    const char* p = mx(src);
    return p ? p : src;
  }

  template <prelexer mx>
  const char* negate(const char* src)
  {
    if (!src) return nullptr;
    return mx(src) ? nullptr : src;
  }

  template <prelexer mx>
  const char* lookahead(const char* src)
  {
    if (!src) return nullptr;
    return mx(src) ? src : nullptr;
  }

  template <prelexer mx, size_t min, size_t max>
  const char* between(const char* src)
  {
    if (!src) return nullptr;
    size_t count = 0;
    while (count < max) {
      const char* p = mx(src);
      if (!p || p == src) break;
      src = p;
      ++count;
    }
    return count >= min ? src : nullptr;
  }

  // The stop is tried first at every place and is not consumed; between two
  // stops the step must succeed and move forward.
  template <prelexer step, prelexer stop>
  const char* until(const char* src)
  {
    if (!src) return nullptr;
    for (;;) {
      if (stop(src)) return src;
      const char* p = step(src);
      if (!p || p == src) return nullptr;
      src = p;
    }
  }

  // ---------------------------------------------------------------------
  // Searches and the bounded interpolation scan
  // ---------------------------------------------------------------------

  // The rest of an interpolation whose "#{" was just consumed, up to and
  // including its closing "}"; null at the NUL or, when given, at `bound`.
  const char* match_interpolation_tail(const char* src, const char* bound = nullptr);

  // The first "#{" in [begin, end) that is not escaped, or null.
  const char* find_interpolation(const char* begin, const char* end);
  // The same, stepping over block comments that close before `end`.
  const char* find_interpolation_outside_comments(const char* begin, const char* end);

  // ---------------------------------------------------------------------
  // Spacing and comments
  // ---------------------------------------------------------------------

  const char* match_line_comment(const char* src);
  const char* match_block_comment(const char* src);
  const char* match_comment(const char* src);
  const char* match_whitespace_char(const char* src);
  const char* match_whitespace(const char* src);
  const char* match_optional_whitespace(const char* src);
  const char* match_optional_css_whitespace(const char* src);
  const char* match_optional_whitespace_runs(const char* src);
  const char* match_no_whitespace(const char* src);
  const char* match_spacing(const char* src);
  const char* match_optional_spacing(const char* src);
  const char* match_spacing_or_comments(const char* src);
  const char* match_optional_spacing_or_comments(const char* src);
  const char* match_optional_blanks_or_comments(const char* src);
  const char* match_whitespace_or_block_comment(const char* src);
  inline const char* match_end_of_input(const char* src) { return src && *src == 0 ? src : nullptr; }

  // False where no spacing or comment can start, so a skip can be left out.
  inline bool may_start_spacing(const char* src) { return is_whitespace_char(*src) || *src == '/'; }

  // Whether two matchers are one, decided when compiling: in position-independent
  // code a comparison of function addresses is left for run time.
  template <prelexer a, prelexer b>
  constexpr bool same_matcher =
    std::is_same<std::integral_constant<prelexer, a>, std::integral_constant<prelexer, b>>::value;

  // The seven matchers that the lex and peek steps run without a leading skip.
  template <prelexer mx>
  constexpr bool is_spacing_matcher =
    same_matcher<mx, match_whitespace> || same_matcher<mx, match_no_whitespace> ||
    same_matcher<mx, match_spacing_or_comments> || same_matcher<mx, match_spacing> ||
    same_matcher<mx, match_optional_whitespace> || same_matcher<mx, match_optional_spacing_or_comments> ||
    same_matcher<mx, match_optional_spacing>;

  // ---------------------------------------------------------------------
  // Identifiers and names
  // ---------------------------------------------------------------------

  const char* match_identifier_escape_char(const char* src);
  const char* match_identifier_start(const char* src);
  const char* match_identifier_char(const char* src);
  const char* match_identifier(const char* src);
  // False where match_identifier cannot match, so the call can be left out.
  inline bool may_start_identifier(char c)
  {
    return is_letter_char(c) || is_nonascii_char(c) || c == '-' || c == '_' || c == '\\';
  }
  const char* match_unicode_range_digits(const char* src);
  const char* match_dashed_identifier(const char* src);
  const char* match_identifier_or_interpolation(const char* src);
  const char* match_identifier_or_dash_run(const char* src);
  const char* match_alnum(const char* src);
  const char* match_letters(const char* src);
  const char* match_letters_and_signs(const char* src);
  const char* match_lowercase_and_dots(const char* src);
  const char* match_word_special_char(const char* src);
  const char* match_word_letters(const char* src);
  const char* match_word_chars(const char* src);
  const char* match_word_run(const char* src);
  const char* match_vendor_words(const char* src);
  const char* match_optional_vendor_prefix(const char* src);
  const char* match_at_identifier(const char* src);
  const char* match_variable(const char* src);
  const char* match_name_pieces(const char* src);
  // One step of match_name_pieces (null where its run ends).
  const char* match_name_piece(const char* src);
  const char* match_name_piece_after_interpolation(const char* src);
  const char* match_name_tail_after_interpolation(const char* src);
  const char* match_interpolated_name_part(const char* src);
  const char* match_interpolated_identifier(const char* src);
  const char* match_interpolated_word(const char* src);
  // The same two matches at `src`, whose name pieces end at `pieces`: a
  // caller that needs that end too scans the pieces only once.
  const char* match_interpolated_identifier_after(const char* src, const char* pieces);
  const char* match_interpolated_word_after(const char* src, const char* pieces);
  const char* match_simple_or_interpolated_name(const char* src);
  const char* match_interpolation_with_continuation(const char* src);
  const char* match_identifier_with_interpolation(const char* src);
  const char* match_interpolated_call_name(const char* src);
  const char* match_function_open(const char* src);
  const char* match_signature_name(const char* src);
  const char* match_property_name(const char* src);
  const char* match_interpolated_property_name(const char* src);
  const char* match_dotted_name_tail(const char* src);

  // ---------------------------------------------------------------------
  // Numbers, units and colours
  // ---------------------------------------------------------------------

  const char* match_digits(const char* src);
  const char* match_optional_digits(const char* src);
  const char* match_number(const char* src);
  const char* match_exponent(const char* src);
  const char* match_percentage(const char* src);
  const char* match_dashes_and_letter(const char* src);
  const char* match_unit_chars(const char* src);
  const char* match_unit(const char* src);
  const char* match_not_calc_open(const char* src);
  const char* match_number_with_unit(const char* src);
  const char* match_dimension_with_minus(const char* src);
  const char* match_number_slash_number(const char* src);
  const char* match_percentage_before_number(const char* src);
  const char* match_sign_before_number(const char* src);
  const char* match_number_before_signed_number(const char* src);
  const char* match_spacing_or_sign(const char* src);
  const char* match_signs_then_number(const char* src);
  const char* match_hex_digits(const char* src);
  const char* match_hex_digits_up_to_3(const char* src);
  const char* match_hex_escape_digits(const char* src);
  const char* match_hex_color_with_alpha(const char* src);
  const char* match_hex_color_or_0x(const char* src);
  const char* match_hex_color_not_before_minus(const char* src);
  const char* match_short_hex_color_not_before_minus(const char* src);
  const char* match_binomial(const char* src);
  const char* match_binomial_offset(const char* src);

  // ---------------------------------------------------------------------
  // Strings, interpolations and url()
  // ---------------------------------------------------------------------

  const char* match_interpolation(const char* src);
  const char* match_interpolation_open(const char* src);
  const char* match_interpolation_close(const char* src);
  const char* match_interpolation_ahead(const char* src);
  const char* match_empty_interpolation(const char* src);
  const char* match_interpolation_then_string(const char* src);
  const char* match_single_quoted_char(const char* src);
  const char* match_double_quoted_char(const char* src);
  const char* match_single_quoted_body(const char* src);
  const char* match_double_quoted_body(const char* src);
  const char* match_quoted_string(const char* src);
  const char* match_static_quoted_string(const char* src);
  const char* match_double_quoted_text_char(const char* src);
  const char* match_single_quoted_text_char(const char* src);
  const char* match_quoted_string_then_semicolon(const char* src);
  const char* match_quoted_string_before_minus(const char* src);
  const char* match_dash_letter_groups(const char* src);
  const char* match_url_open(const char* src);
  const char* match_not_url_open(const char* src);
  const char* match_url_char(const char* src);
  const char* match_url_body(const char* src);
  const char* match_url_close(const char* src);
  const char* match_static_url(const char* src);
  const char* match_url_prefix_and_body(const char* src);
  const char* match_until_closing_paren(const char* src);
  const char* match_parenthesized(const char* src);

  // ---------------------------------------------------------------------
  // Keywords (literal plus word boundary)
  // ---------------------------------------------------------------------

  const char* match_at_mixin(const char* src);
  const char* match_at_include(const char* src);
  const char* match_at_function(const char* src);
  const char* match_at_return(const char* src);
  const char* match_at_debug(const char* src);
  const char* match_at_warn(const char* src);
  const char* match_at_for(const char* src);
  const char* match_at_each(const char* src);
  const char* match_at_while(const char* src);
  const char* match_at_if(const char* src);
  const char* match_at_else(const char* src);
  const char* match_at_extend(const char* src);
  const char* match_at_import(const char* src);
  const char* match_at_media(const char* src);
  const char* match_at_charset(const char* src);
  const char* match_at_content(const char* src);
  const char* match_at_at_root(const char* src);
  const char* match_at_error(const char* src);
  const char* match_at_supports(const char* src);
  const char* match_with_word(const char* src);
  const char* match_without_word(const char* src);
  const char* match_from_word(const char* src);
  const char* match_to_word(const char* src);
  const char* match_through_word(const char* src);
  const char* match_in_word(const char* src);
  const char* match_null_word(const char* src);
  const char* match_true_word(const char* src);
  const char* match_false_word(const char* src);
  const char* match_important_word(const char* src);
  const char* match_optional_word(const char* src);
  const char* match_default_word(const char* src);
  const char* match_global_word(const char* src);
  const char* match_progid_word(const char* src);
  const char* match_expression_word(const char* src);
  const char* match_not_open(const char* src);

  // ASCII case-insensitive; the `_word` forms need a word boundary after them.
  const char* match_only_word(const char* src);
  const char* match_and_word(const char* src);
  const char* match_or_word(const char* src);
  const char* match_not_word(const char* src);
  const char* match_only_any_case(const char* src);
  const char* match_and_any_case(const char* src);
  const char* match_or_any_case(const char* src);
  const char* match_not_any_case(const char* src);

  const char* match_sass_directive(const char* src);
  const char* match_other_sass_directive(const char* src);
  const char* match_else_if(const char* src);
  const char* match_prefixed_at_supports(const char* src);
  const char* match_with_or_without_word(const char* src);
  const char* match_calc_open(const char* src);
  const char* match_calc_function_open(const char* src);
  const char* match_progid(const char* src);
  const char* match_important_flag(const char* src);
  const char* match_optional_flag(const char* src);
  const char* match_default_flag(const char* src);
  const char* match_global_flag(const char* src);
  const char* match_default_or_global_flag(const char* src);

  // ---------------------------------------------------------------------
  // Punctuation and operators
  // ---------------------------------------------------------------------

  // The one-byte matchers run around nearly every token, so the lex and peek
  // steps get their bodies inline.
  namespace byte_sets {
    inline constexpr char combinators[] = "+~>";
    inline constexpr char selector_stop[] = "){};!";
    inline constexpr char complex_selector_stop[] = ",){};!";
    inline constexpr char declaration_end[] = ";}";
  }

  inline const char* match_colon(const char* src) { return exactly<':'>(src); }
  inline const char* match_slash(const char* src) { return exactly<'/'>(src); }
  inline const char* match_comma(const char* src) { return exactly<','>(src); }
  inline const char* match_semicolon(const char* src) { return exactly<';'>(src); }
  inline const char* match_opening_brace(const char* src) { return exactly<'{'>(src); }
  inline const char* match_closing_brace(const char* src) { return exactly<'}'>(src); }
  inline const char* match_opening_paren(const char* src) { return exactly<'('>(src); }
  inline const char* match_closing_paren(const char* src) { return exactly<')'>(src); }
  inline const char* match_opening_bracket(const char* src) { return exactly<'['>(src); }
  inline const char* match_closing_bracket(const char* src) { return exactly<']'>(src); }
  inline const char* match_ampersand(const char* src) { return exactly<'&'>(src); }
  inline const char* match_dollar(const char* src) { return exactly<'$'>(src); }
  inline const char* match_equals_sign(const char* src) { return exactly<'='>(src); }
  inline const char* match_minus(const char* src) { return exactly<'-'>(src); }
  inline const char* match_plus(const char* src) { return exactly<'+'>(src); }
  inline const char* match_tilde(const char* src) { return exactly<'~'>(src); }
  inline const char* match_greater_char(const char* src) { return exactly<'>'>(src); }
  const char* match_ellipsis(const char* src);
  const char* match_double_dash(const char* src);
  const char* match_colons(const char* src);
  const char* match_pseudo_prefix(const char* src);
  const char* match_equal(const char* src);
  const char* match_not_equal(const char* src);
  const char* match_greater(const char* src);
  const char* match_greater_equal(const char* src);
  const char* match_less(const char* src);
  const char* match_less_equal(const char* src);
  const char* match_comparison_operator(const char* src);
  const char* match_multiplicative_operator(const char* src);
  inline const char* match_combinator_char(const char* src) { return char_of<byte_sets::combinators>(src); }
  const char* match_opening_group_char(const char* src);
  const char* match_percent_or_sign(const char* src);
  const char* match_block_delimiter(const char* src);
  const char* match_comma_brace_or_semicolon(const char* src);
  inline const char* match_selector_stop_char(const char* src) { return char_of<byte_sets::selector_stop>(src); }
  inline const char* match_complex_selector_stop_char(const char* src)
  {
    return char_of<byte_sets::complex_selector_stop>(src);
  }
  const char* match_plus_or_double_minus(const char* src);
  const char* match_minus_operator(const char* src);
  const char* match_minus_not_before_space(const char* src);
  const char* match_minus_not_before_number(const char* src);
  const char* match_comment_start_free_slash(const char* src);
  inline const char* match_semicolon_or_end(const char* src)
  {
    return alternatives<match_semicolon, match_end_of_input>(src);
  }
  inline const char* match_end_or_opening_brace(const char* src)
  {
    return alternatives<match_end_of_input, match_opening_brace>(src);
  }
  inline const char* match_end_brace_or_comma(const char* src)
  {
    return alternatives<match_end_of_input, match_opening_brace, match_comma>(src);
  }
  inline const char* match_declaration_end(const char* src)
  {
    return alternatives<char_of<byte_sets::declaration_end>, match_end_of_input>(src);
  }
  const char* match_spaced_closing_brace(const char* src);
  const char* match_attribute_end(const char* src);
  const char* match_attribute_case_flag(const char* src);
  const char* match_attribute_operator(const char* src);

  // ---------------------------------------------------------------------
  // Selectors
  // ---------------------------------------------------------------------

  const char* match_namespace_name(const char* src);
  const char* match_namespace_prefix(const char* src);
  const char* match_interpolated_namespace_prefix(const char* src);
  const char* match_namespaced_identifier(const char* src);
  const char* match_reference_combinator(const char* src);
  const char* match_class_name(const char* src);
  const char* match_id_name(const char* src);
  const char* match_hash_identifier(const char* src);
  const char* match_placeholder_name(const char* src);
  const char* match_attribute_name(const char* src);
  const char* match_type_or_keyframe_selector(const char* src);
  const char* match_pseudo_name(const char* src);
  const char* match_pseudo_function_open(const char* src);
  const char* match_static_value_or_binomial(const char* src);
  const char* match_static_pseudo_argument(const char* src);
  const char* match_variable_number_or_reference(const char* src);

  // The look-ahead that tells whether a selector follows.
  const char* match_parent_dash_suffix(const char* src);
  const char* match_dash_spacing(const char* src);
  const char* match_selector_value_token(const char* src);
  const char* match_selector_piece(const char* src);
  const char* match_selector_pieces(const char* src);
  const char* match_selector_sigil(const char* src);
  const char* match_selector_compound_text(const char* src);
  const char* match_selector_token(const char* src);
  const char* match_selector_text(const char* src);

  // ---------------------------------------------------------------------
  // Values and expressions
  // ---------------------------------------------------------------------

  const char* match_value_pieces(const char* src);
  // One step of match_value_pieces (null where its run ends); `took_number`
  // carries what the step before took.
  const char* match_value_piece(const char* src, bool& took_number);
  const char* match_interpolated_value_part(const char* src);
  const char* match_interpolated_value(const char* src);
  // match_interpolated_value at `src`, whose value pieces end at `pieces`.
  const char* match_interpolated_value_after(const char* src, const char* pieces);
  const char* match_value_end(const char* src);
  const char* match_comma_list_end(const char* src);
  const char* match_space_list_end(const char* src);
  const char* match_variable_colon(const char* src);
  const char* match_token_then_word(const char* src);

  // Static values: copied as they stand, no evaluation needed.
  const char* match_static_component(const char* src);
  const char* match_static_value_head(const char* src);
  const char* match_static_value_continuation(const char* src);
  const char* match_static_value(const char* src);

  // ---------------------------------------------------------------------
  // Directive values and free text
  // ---------------------------------------------------------------------

  const char* match_directive_value_token(const char* src);
  const char* match_directive_value(const char* src);
  const char* match_plain_value_chars(const char* src);
  const char* match_plain_value_text(const char* src);
  const char* match_plain_value_chars_no_semicolon(const char* src);
  const char* match_plain_value_text_no_semicolon(const char* src);
  const char* match_special_value_piece(const char* src);
  const char* match_stray_special_char(const char* src);
  const char* match_directive_text(const char* src);
  const char* match_skippable_token(const char* src);
  const char* match_until_block_delimiter(const char* src);

  // ---------------------------------------------------------------------
  // Legacy Internet Explorer syntax (filters and expressions)
  // ---------------------------------------------------------------------

  const char* match_ie_argument_name(const char* src);
  const char* match_ie_simple_value(const char* src);
  const char* match_ie_value(const char* src);
  const char* match_ie_keyword_argument(const char* src);
  const char* match_ie_next_argument(const char* src);
  const char* match_ie_next_arguments(const char* src);
  const char* match_ie_argument_list(const char* src);
  const char* match_ie_progid(const char* src);
  const char* match_ie_function(const char* src);

}
}

#endif
