/*
 * Parses at-rules into a directive node with an optional selector, value and block. The keyword
 * must already be in token. One route tries a selector and then reads the value as text or as an
 * expression list; the generic route collects the value piece by piece into a string schema. Both
 * finish by reading a braced block if one follows.
 */
#include "parser/parser.hpp"

namespace Sass {

  using namespace Prelexer;

  namespace {

    // The range being parsed may stop before the terminating zero, so both limits are checked.
    bool at_end_of_input(const Parser& parser)
    {
      return parser.position >= parser.end || *parser.position == 0;
    }

  }

  Directive_Obj Parser::parse_keyword_directive()
  {
    std::string keyword = token.to_string();
    // parse_if consumes each else that follows its conditional, so one that arrives here has no
    // conditional before it.
    if (keyword == "@else") raise_error("Invalid CSS: @else must come after @if");
    Directive_Obj directive = new Directive(current_span, keyword);

    Lookahead ahead = lookahead_for_extension_target(position);
    if (ahead.found && !ahead.has_interpolants) directive->set_selector(parse_selector_group(false));

    lex_token<match_spacing_or_comments>();
    // Raw text is tried first. Otherwise anything except a block delimiter is parsed as an
    // expression list, and a directive with nothing there keeps its value unset.
    if (lex_token<match_directive_value>()) {
      directive->set_value(parse_interpolated_text(token.begin, token.end, false, true));
    } else if (!peek_token<match_block_delimiter>()) {
      directive->set_value(parse_list(false));
    }

    lex_token<match_spacing_or_comments>();
    if (peek_token<match_opening_brace>()) directive->set_block(parse_braced_block(false));
    return directive;
  }

  Directive_Obj Parser::parse_prefixed_directive()
  {
    return parse_keyword_directive();
  }

  Directive_Obj Parser::parse_generic_directive()
  {
    Directive_Obj directive = new Directive(current_span, token.to_string());
    directive->set_value(parse_directive_value());
    if (peek_token<match_opening_brace>()) directive->set_block(parse_braced_block(false));
    return directive;
  }

  String_Schema_Obj Parser::parse_directive_value()
  {
    // Built before anything is lexed, so its span is that of the keyword.
    String_Schema_Obj value = new String_Schema(current_span, 0, true);
    if (at_end_of_input(*this)) return {};
    lex_token<match_whitespace>();
    Expression_Obj piece = parse_directive_value_token();
    // No first piece means no value at all: the caller gets null, not an empty schema.
    if (!piece) return {};
    value->append(piece);
    if (!at_end_of_input(*this)) {
      while ((piece = parse_directive_value_token())) value->append(piece);
      lex_token<match_spacing>();
    }
    // Drops the spacing left in front of the block or the end of the statement.
    value->rtrim();
    return value;
  }

  // Returns one piece per call, from the first form that fits. Null means that no form fits, which
  // ends the loop in parse_directive_value and leaves the rest unread.
  Expression_Obj Parser::parse_directive_value_token()
  {
    if (at_end_of_input(*this)) return {};
    if (lex_token<match_directive_text>(false)) {
      return new String_Constant(current_span, token.to_string(), true);
    }
    if (Expression_Obj quoted = parse_directive_quoted_string()) return quoted;
    if (Expression_Obj url = lex_interpolated(Interpolated_Form::url)) return url;
    if (Expression_Obj interpolation = parse_directive_interpolation()) return interpolation;
    if (lex_token<match_hex_color_or_0x>()) return color_from_hex_text(current_span, token.to_string());
    return {};
  }

  Expression_Obj Parser::parse_directive_quoted_string()
  {
    if (Expression_Obj quoted = lex_interpolated(Interpolated_Form::double_quoted)) return quoted;
    return lex_interpolated(Interpolated_Form::single_quoted);
  }

  Expression_Obj Parser::parse_directive_interpolation()
  {
    if (!lex_token<match_interpolation>()) return {};
    return parse_interpolated_text(token.begin, token.end, true, true);
  }

}
