/*
 * Lexes a quoted string or a url whose text may be broken up by interpolations. The chosen form
 * supplies two matchers, one for the text up to the first "#{" and one for each text after an
 * interpolation; each match is consumed and then read back through token. Text without an
 * interpolation becomes one String_Constant, otherwise a String_Schema collects texts and parsed
 * expressions in source order.
 */
#include "parser/parser.hpp"

namespace Sass {

  using namespace Prelexer;

  namespace {

    const char* url_first_piece(const char* src)
    {
      // A null from match_url_open passes through the whitespace matcher, so one test covers both.
      const char* p = match_optional_css_whitespace(match_url_open(src));
      if (!p) return nullptr;
      if (const char* quoted = match_quoted_string(p)) return quoted;
      return match_url_body(p);
    }

    // Takes the ")" too when it comes next: after the interpolation in "url(#{$f}.png)" the piece
    // is ".png)".
    const char* url_later_piece(const char* src)
    {
      const char* p = match_url_body(src);
      if (!p) return nullptr;
      const char* closed = match_url_close(p);
      return closed ? closed : p;
    }

    // Takes text up to and including the closing quote, or up to a "#{" that it leaves; an
    // unterminated string gives null.
    template <char quote, prelexer text_char>
    const char* quoted_later_piece(const char* src)
    {
      if (!src) return nullptr;
      const char* p = src;
      while (const char* next = text_char(p)) {
        if (next == p) break;
        p = next;
      }
      if (*p == quote) return p + 1;
      return match_interpolation_ahead(p);
    }

    template <char quote, prelexer text_char>
    const char* quoted_first_piece(const char* src)
    {
      if (!src || *src != quote) return nullptr;
      return quoted_later_piece<quote, text_char>(src + 1);
    }

    bool interpolation_follows(const char* p) { return p[0] == '#' && p[1] == '{'; }

  }

  Expression_Obj Parser::lex_interpolated(Interpolated_Form form)
  {
    prelexer first = nullptr;
    prelexer later = nullptr;
    switch (form) {
      case Interpolated_Form::url:
        first = url_first_piece;
        later = url_later_piece;
        break;
      case Interpolated_Form::double_quoted:
        first = quoted_first_piece<'"', match_double_quoted_text_char>;
        later = quoted_later_piece<'"', match_double_quoted_text_char>;
        break;
      case Interpolated_Form::single_quoted:
        first = quoted_first_piece<'\'', match_single_quoted_text_char>;
        later = quoted_later_piece<'\'', match_single_quoted_text_char>;
        break;
    }

    // Everything consumed is given back when the token turns out unusable,
    // so the caller can read the text another way.
    Lexer_State saved = save_state();
    // The matchers know nothing of end, so a match that runs past it is refused here.
    auto lex_piece = [&](prelexer piece, bool may_be_empty) -> bool {
      if (*position == 0) return false;
      const char* piece_end = piece(position);
      if (!piece_end || piece_end > end) return false;
      if (piece_end == position) return may_be_empty;
      consume(position, piece_end);
      return true;
    };

    if (!lex_piece(first, false)) return Expression_Obj();
    String_Schema_Obj schema = new String_Schema(current_span, 0, true);
    schema->append(new String_Constant(current_span, token.begin, token.end));
    if (!interpolation_follows(position)) return new String_Constant(current_span, token.begin, token.end);

    while (true) {
      const char* before = position;
      if (Expression_Obj inner = parse_directive_interpolation()) schema->append(inner);
      // An interpolation that consumed nothing would repeat this loop forever.
      if (position == before) {
        restore_state(saved);
        return Expression_Obj();
      }
      // Two interpolations side by side leave an empty text between them.
      if (interpolation_follows(position)) continue;
      if (*position == 0 || !lex_piece(later, false)) {
        restore_state(saved);
        return Expression_Obj();
      }
      schema->append(new String_Constant(current_span, token.begin, token.end));
      // The text ended with its closing quote or parenthesis, so the schema is complete.
      if (!interpolation_follows(position)) return schema;
    }
  }

}
