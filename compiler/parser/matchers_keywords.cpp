// Matchers for keywords and flags: a literal followed by a word boundary.

#include "parser/matchers.hpp"

namespace Sass {
namespace Prelexer {

  namespace {

    // The texts are named arrays because a string literal cannot be a template argument. The s_
    // texts go to literal<>, which tests no boundary after them; the k_ texts go to keyword<> and
    // the any-case matchers. That is why "@else", "@supports" and "progid" appear under both
    // prefixes, and why swapping one for the other changes what is accepted.
    constexpr char s_at_else[] = "@else";
    constexpr char s_at_supports[] = "@supports";
    constexpr char s_progid[] = "progid";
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

  }

  // Each of these returns the position just after its word, or null. The boundary keeps a longer
  // word from matching by its start: "@important" is not taken for "@import", nor "@format" for
  // "@for".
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
  // "with" is also the start of "without"; the boundary alone tells the two apart.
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
  // Only the word itself is taken here and in match_expression_word. The ":" or "(" that must
  // follow is tested by match_ie_progid and match_ie_function.
  const char* match_progid_word(const char* src) { return keyword<k_progid>(src); }
  const char* match_expression_word(const char* src) { return keyword<k_expression>(src); }
  // The boundary is tested after the parenthesis.
  const char* match_not_open(const char* src) { return keyword<k_not_open>(src); }

  // These four accept any letter case, so "AND" matches as "and" does, and they still need the
  // boundary.
  const char* match_only_word(const char* src) { return keyword_any_case<k_only>(src); }
  const char* match_and_word(const char* src) { return keyword_any_case<k_and>(src); }
  const char* match_or_word(const char* src) { return keyword_any_case<k_or>(src); }
  const char* match_not_word(const char* src) { return keyword_any_case<k_not>(src); }
  // The same four words without the boundary: on "android" match_and_any_case returns the position
  // after "and", where match_and_word gives null. Choose between the two sets by whether more name
  // characters may follow.
  const char* match_only_any_case(const char* src) { return literal_any_case<k_only>(src); }
  const char* match_and_any_case(const char* src) { return literal_any_case<k_and>(src); }
  const char* match_or_any_case(const char* src) { return literal_any_case<k_or>(src); }
  const char* match_not_any_case(const char* src) { return literal_any_case<k_not>(src); }

  // No text in this list or the next is the start of another, so the order does not affect the
  // result. "@supports" is in neither list and gives null here; it has its own matchers.
  const char* match_sass_directive(const char* src)
  {
    return alternatives<
      match_at_mixin, match_at_include, match_at_function, match_at_return, match_other_sass_directive
    >(src);
  }

  // Called directly, this leaves out "@mixin", "@include", "@function" and "@return", which only
  // match_sass_directive adds. A new directive placed here is accepted by both.
  const char* match_other_sass_directive(const char* src)
  {
    return alternatives<
      match_at_debug, match_at_warn, match_at_for, match_at_each, match_at_while, match_at_if,
      match_at_else, match_at_extend, match_at_import, match_at_media, match_at_charset,
      match_at_content, match_at_at_root, match_at_error
    >(src);
  }

  // "@else" is a bare literal so that "@elseif" matches too: the literal takes five characters,
  // the spacing takes none, and "if" follows. With keyword<> the boundary would fail at the "i".
  // The "if" does need its boundary, so "@else iffy" gives null. match_at_else also accepts the
  // start of "@else if", so a caller telling the two apart must try this one first.
  const char* match_else_if(const char* src)
  {
    return sequence<literal<s_at_else>, match_optional_spacing_or_comments, keyword<k_bare_if>>(src);
  }

  const char* match_prefixed_at_supports(const char* src)
  {
    return sequence<
      optional<sequence<exactly<'-'>, match_alnum, exactly<'-'>>>,
      literal<s_at_supports>
    >(src);
  }

  // Trying "with" first is sound only because of its boundary: on "without" it fails at the "o"
  // and the second choice is tried. As a bare literal it would match and leave "out" behind.
  const char* match_with_or_without_word(const char* src)
  {
    return alternatives<match_with_word, match_without_word>(src);
  }

  // Stops after the word and does not test for a "(". On "-webkit-calc(" the prefix takes
  // "-webkit-", the keyword takes "calc", and the result points at the parenthesis.
  const char* match_calc_open(const char* src)
  {
    return sequence<match_optional_vendor_prefix, keyword<k_calc>>(src);
  }

  // Takes the "(" as well, which must follow "calc" directly, with no space or comment between.
  const char* match_calc_function_open(const char* src)
  {
    return sequence<match_calc_open, exactly<'('>>(src);
  }

  // The part after the colon may be empty and holds only lower-case letters and dots, so the match
  // ends before the first other character: "progid:a.bC" stops at the "C". match_ie_progid is the
  // one that takes full names and arguments.
  const char* match_progid(const char* src)
  {
    return sequence<literal<s_progid>, exactly<':'>, match_lowercase_and_dots>(src);
  }

  // Spacing may stand between the "!" and the word, so "! important" matches; the word's boundary
  // rejects "!importantly". The three flags below follow the same pattern.
  const char* match_important_flag(const char* src)
  {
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

  // Takes one flag per call and no spacing before it. For "!default !global" the caller must skip
  // the space and call again.
  const char* match_default_or_global_flag(const char* src)
  {
    return alternatives<match_default_flag, match_global_flag>(src);
  }

}
}
