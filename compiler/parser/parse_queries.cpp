/*
 * Parses the conditions and bodies of media, supports and at-root rules into syntax tree nodes by
 * recursive descent. The media and supports functions read the condition first and then hand the
 * body to parse_braced_block, while the at-root one also takes a bare ruleset as its body. They
 * work on the parser's shared position, token and current_span, which a successful lex step moves,
 * so a span or token text has to be used or saved before the next step. In the supports functions
 * a null condition means none was recognised, and the caller decides whether that is an error.
 */
#include "parser/parser.hpp"

#include "base/exceptions.hpp"

namespace Sass {

  using namespace Prelexer;

  namespace {

    const char* const SUPPORTS_EXPECTED = ": expected @supports condition (e.g. (display: flexbox)), was ";

    // A node is made before its parts are parsed, so its first span marks little more than the
    // start. Run this after the last part is consumed; the span is changed as a copy and has to be
    // stored back.
    template <class T>
    void widen_node(const Parser& parser, T& node)
    {
      Source_Span widened = node->pstate();
      parser.widen_to_current(widened);
      node->pstate(widened);
    }

  }

  Media_Block_Obj Parser::parse_media_rule()
  {
    scope_stack.push_back(Scope_Kind::media);
    Media_Block_Obj media = new Media_Block(current_span, {}, {});
    media->set_media_queries(parse_media_query_list());

    // Media rules nest, so the enclosing block is kept and put back after the body. The member is
    // switched only once the queries are parsed, and the body's selectors then record this block
    // as their own.
    Media_Block* enclosing = last_media_block;
    last_media_block = media.ptr();
    media->set_block(parse_braced_block(false));

    scope_stack.pop_back();
    last_media_block = enclosing;
    return media;
  }

  List_Obj Parser::parse_media_query_list()
  {
    lex_token<match_spacing_or_comments>();
    collapse_current_span();
    List_Obj queries = new List(current_span, 0, List_Separator::COMMA);
    // An opening brace right away gives an empty list. After a comma a query is required: "screen,
    // {" goes on to parse_media_query_expression, which raises an error because no "(" follows.
    if (!peek_after_comments<match_opening_brace>()) queries->append(parse_media_query());
    while (lex_after_comments<match_comma>()) queries->append(parse_media_query());
    widen_node(*this, queries);
    return queries;
  }

  Media_Query_Obj Parser::parse_media_query()
  {
    lex_token<match_spacing_or_comments>();
    collapse_current_span();
    Media_Query_Obj query = new Media_Query(current_span);

    if (lex_token<match_not_word>()) {
      query->is_negated(true);
      lex_token<match_spacing_or_comments>();
    } else if (lex_token<match_only_word>()) {
      query->is_restricted(true);
      lex_token<match_spacing_or_comments>();
    }

    if (lex_token<match_interpolated_word>()) {
      query->set_media_type(Cast<String>(parse_interpolated_identifier().ptr()));
    } else if (lex_token<match_identifier>()) {
      Expression_Obj type = parse_interpolated_text(token.begin, token.end, false, true);
      query->set_media_type(Cast<String>(type.ptr()));
    } else {
      // Without a media type the query has to start with an expression, as in "(min-width: 1px)";
      // further ones need an "and" before them.
      query->append(parse_media_query_expression());
    }

    while (lex_after_comments<match_and_word>()) query->append(parse_media_query_expression());

    // "#{$a} #{$b}" is one media type with a space between the two words.
    if (lex_token<match_interpolated_word>()) {
      String_Schema_Obj joined = new String_Schema(current_span, 0, true);
      joined->append(query->media_type());
      joined->append(new String_Constant(current_span, " "));
      joined->append(parse_interpolated_identifier());
      query->set_media_type(joined);
    }

    while (lex_after_comments<match_and_word>()) query->append(parse_media_query_expression());

    widen_node(*this, query);
    return query;
  }

  Media_Query_Expression_Obj Parser::parse_media_query_expression()
  {
    if (lex_token<match_interpolated_word>()) {
      Expression_Obj word = parse_interpolated_identifier();
      return new Media_Query_Expression(current_span, word, {}, true);
    }
    if (!lex_after_comments<match_opening_paren>()) {
      raise_error("media query expression must begin with '('");
    }
    if (peek_after_comments<match_closing_paren>()) {
      raise_error("media feature required in media query expression");
    }
    Expression_Obj feature = parse_additive();
    // Stays null for a feature that stands alone, as in "(color)"; only a colon brings a value.
    Expression_Obj value;
    if (lex_after_comments<match_colon>()) value = parse_list(true);
    if (!lex_after_comments<match_closing_paren>()) {
      raise_error("unclosed parenthesis in media query expression");
    }
    return new Media_Query_Expression(current_span, feature, value, false);
  }

  Supports_Block_Obj Parser::parse_supports_rule()
  {
    Supports_Condition_Obj condition = parse_supports_condition();
    if (!condition) raise_context_error("Invalid CSS", " after ", SUPPORTS_EXPECTED, false);
    Supports_Block_Obj supports = new Supports_Block(current_span, condition);
    supports->set_block(parse_braced_block(false));
    return supports;
  }

  // Returns null with no error when the text starts no condition, which parse_supports_group
  // relies on to try a declaration next. A "not" covers just the one group after it; an "and"
  // behind that group is not read here.
  Supports_Condition_Obj Parser::parse_supports_condition()
  {
    lex_token<match_spacing>();
    if (lex_token<match_not_word>()) {
      Supports_Condition_Obj negated = parse_supports_group();
      // A negation of nothing would reach the evaluator as a null condition.
      if (!negated) raise_context_error("Invalid CSS", " after ", SUPPORTS_EXPECTED, false);
      return new Supports_Negation(current_span, negated);
    }
    Supports_Condition_Obj condition = parse_supports_operation();
    if (!condition) condition = parse_supports_interpolation();
    return condition;
  }

  Supports_Condition_Obj Parser::parse_supports_operation()
  {
    Supports_Condition_Obj condition = parse_supports_group();
    if (!condition) return {};
    // The loop joins to the left without precedence: "(a: b) and (c: d) or (e: f)" becomes an OR
    // whose left side is the AND. Each operator puts the tree one level deeper though the parser
    // does not recurse, so the operators are counted here and not by the nesting guard.
    Chain_Guard length(*this);
    for (;;) {
      Supports_Operator_Code op;
      if (lex_token<match_and_word>()) {
        op = Supports_Operator_Code::AND;
      } else if (lex_token<match_or_word>()) {
        op = Supports_Operator_Code::OR;
      } else {
        break;
      }
      length.add();
      lex_token<match_spacing>();
      Supports_Condition_Obj right = parse_supports_group();
      if (!right) raise_context_error("Invalid CSS", " after ", SUPPORTS_EXPECTED, false);
      condition = new Supports_Operator(current_span, condition, right, op);
    }
    return condition;
  }

  Supports_Condition_Obj Parser::parse_supports_group()
  {
    if (Supports_Condition_Obj interpolation = parse_supports_interpolation()) return interpolation;
    if (!lex_token<match_opening_paren>()) return {};
    // Brackets nest through condition and group; bound them like bodies.
    Nesting_Guard guard(*this, &Parser::body_depth, body_limit);
    lex_token<match_spacing>();
    Supports_Condition_Obj inner = parse_supports_condition();
    // A condition is tried first because brackets may hold either kind. For "(display: flexbox)"
    // the inner call finds no "not", bracket or interpolation at "display" and returns null, so
    // the text is read as a declaration; for "((a: b) and (c: d))" it returns the operator.
    if (!inner) inner = parse_supports_declaration();
    if (!lex_token<match_closing_paren>()) raise_error("unclosed parenthesis in @supports declaration");
    lex_token<match_spacing>();
    return inner;
  }

  Supports_Condition_Obj Parser::parse_supports_interpolation()
  {
    if (!lex_token<match_interpolation>()) return {};
    Expression_Obj value = parse_interpolated_text(token.begin, token.end, false, true);
    if (!value) return {};
    return new Supports_Interpolation(current_span, value);
  }

  Supports_Condition_Obj Parser::parse_supports_declaration()
  {
    Expression_Obj feature = parse_additive();
    Expression_Obj value;
    if (lex_after_comments<match_colon>()) value = parse_list(true);
    if (!feature || !value) raise_error("@supports condition expected declaration");
    return new Supports_Declaration(feature->pstate(), feature, value);
  }

  At_Root_Block_Obj Parser::parse_at_root_rule()
  {
    scope_stack.push_back(Scope_Kind::at_root);
    // Saved now because parsing the query and the body moves current_span away from the start of
    // the rule.
    Source_Span at = current_span;
    At_Root_Query_Obj query;
    if (lex_after_comments<match_opening_paren>()) query = parse_at_root_expression();

    Block_Obj body;
    if (peek_after_comments<match_opening_brace>()) {
      lex_token<match_optional_whitespace>();
      body = parse_braced_block(true);
    } else {
      // No brace follows, so this may be the short form "@at-root .child { ... }". Its ruleset is
      // wrapped in a block of one member, so both forms give the node a block.
      Lookahead ahead = lookahead_for_selector(position);
      if (ahead.found) {
        Ruleset_Obj rule = parse_ruleset(ahead);
        body = new Block(Span_Of{*rule}, 1, true);
        body->append(rule);
      }
    }

    At_Root_Block_Obj at_root = new At_Root_Block(at, body);
    if (query) at_root->query(query);
    scope_stack.pop_back();
    return at_root;
  }

  At_Root_Query_Obj Parser::parse_at_root_expression()
  {
    if (peek_token<match_closing_paren>()) {
      raise_error("at-root feature required in at-root expression");
    }
    // Checked before parse_list, which would accept other expressions as the feature as well.
    if (!peek_token<match_with_or_without_word>()) {
      raise_expected(": expected \"with\" or \"without\", was ");
    }
    Expression_Obj feature = parse_list(false);
    if (!lex_after_comments<match_colon>()) raise_error("style declaration must contain a value");
    Expression_Obj expression = parse_list(false);

    List_Obj value;
    if (expression && expression->expression_kind() == Expression_Kind::LIST) {
      value = Cast<List>(expression.ptr());
    }
    // The query takes its value as a list. "(without: media supports)" already gives one, while
    // the single word in "(without: media)" is wrapped in a list of one member.
    if (!value) {
      value = new List(feature->pstate(), 1, List_Separator::SPACE, false, false);
      value->append(expression);
    }
    At_Root_Query_Obj query = new At_Root_Query(value->pstate(), feature, value);
    if (!lex_after_comments<match_closing_paren>()) {
      raise_error("unclosed parenthesis in @at-root expression");
    }
    return query;
  }

}
