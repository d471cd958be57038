/*
 * Builds selector nodes from text: a group holds comma-separated chains, a chain links compounds
 * by combinators, and a compound collects simple selectors. Control runs down in that order, and
 * returns to a group for the argument of :not() and of pseudo functions that take selectors. A
 * selector with interpolation is instead cut into literal text and expressions and kept as a
 * schema. Chains parsed with standalone false get a parent reference in front unless they already
 * have one. Nodes record last_media_block while they are made, so it has to be set before a
 * selector is parsed.
 */
#include "parser/parser.hpp"

namespace Sass {

  using namespace Prelexer;

  namespace {

    // Moves the current span's start over text the parser steps past without
    // lexing it (the pieces of an interpolated selector).
    void advance_current_span(Parser& parser, const char* begin, const char* end)
    {
      // Only current_span moves; position and after_token stay where they are, and
      // parse_selector_interpolated counts on that when it works out the final position.
      parser.current_span.position += Offset::measure(begin, end);
      parser.current_span.offset = Offset(0, 0);
    }

    // The matcher run right at the position, with no spacing skipped.
    template <Matcher mx>
    bool matches_here(const Parser& parser)
    {
      // A parser may cover just a part of a longer text, as the nested one for an interpolation
      // does, so a match that runs past its end does not count.
      const char* p = mx(parser.position);
      return p && p <= parser.end;
    }

  }

  // Gives an empty span right behind the last token. Nodes made before their own tokens are lexed
  // start from it and are widened later; without it they would start at the token before them.
  void Parser::collapse_current_span()
  {
    current_span.position = after_token;
    current_span.offset = Offset(0, 0);
  }

  // With standalone false, chains without a parent reference get an implied one; arguments of
  // pseudo selectors pass true. The result is never null, but it may hold fewer members than
  // expected when a chain comes back null.
  Selector_List_Obj Parser::parse_selector_group(bool standalone, Source_Span* span_out)
  {
    Nesting_Guard guard(*this);
    // Kept here to be widened at the end, instead of read back from the node.
    Source_Span group_span = current_span;
    // Room for one member up front, as most lists hold just one.
    Selector_List_Obj group = new Selector_List(group_span, 1);
    // Nothing is in the list yet.
    group->set_own_media_block(last_media_block);
    if (peek_after_comments<match_end_brace_or_comma>()) {
      raise_expected(": expected selector, was ");
    }

    Complex_Selector_Obj last_chain;
    bool line_feed = false;
    bool comma_seen;
    do {
      comma_seen = false;
      line_feed = line_feed || peek_line_end();
      // A trailing comma before the end of the list is tolerated.
      if (peek_after_comments<match_selector_stop_char>()) break;
      Complex_Selector_Obj chain = parse_selector_chain(standalone);
      if (!chain) {
        // This early way out has to fill span_out too, since the caller stores that span in the
        // node; here it is not widened.
        if (span_out) *span_out = group_span;
        return group;
      }
      chain->has_line_feed(line_feed);
      line_feed = false;
      // Repeated commas count as one: "a,,b" gives two members. A line end after any of them is
      // remembered in line_feed and marks the next chain, not this one.
      while (peek_after_comments<match_comma>()) {
        lex_token<match_spacing_or_comments>();
        lex_token<match_comma>();
        comma_seen = true;
        line_feed = line_feed || peek_line_end();
      }
      group->append(chain);
      last_chain = chain;
    } while (comma_seen);

    // The flag starts with "!", which mostly is not there.
    while (*skip_before_token<match_optional_flag>(after_comments()) == '!' &&
           lex_after_comments<match_optional_flag>()) {
      group->is_optional(true);
    }

    widen_to_current(group_span);
    // A caller that takes the span stores the list's span itself, once it
    // has widened it further; storing it here too would be lost work.
    if (span_out) {
      *span_out = group_span;
    } else {
      group->pstate(group_span);
    }
    // The last link may have noted a line end that merely stands between the selector and what
    // follows the list, so its mark is cleared.
    if (last_chain) last_chain->last()->has_line_break(false);
    return group;
  }

  // Parses one compound and its combinator, then calls itself for the rest, so "a > b c" becomes a
  // link for a with CHILD, whose tail is a link for b with DESCENDANT, whose tail is c. Null means
  // that neither a compound nor a combinator was found.
  Complex_Selector_Obj Parser::parse_selector_chain(bool standalone)
  {
    Nesting_Guard guard(*this);
    const char* at = skip_before_token<match_block_comment>();
    if (at[0] == '/' && at[1] == '*') lex_token<match_block_comment>();
    lex_token<match_spacing_or_comments>();
    collapse_current_span();

    Source_Span link_span = current_span;
    Complex_Selector_Obj link = new Complex_Selector(link_span);
    if (peek_token<match_end_of_input>()) return {};

    Compound_Selector_Obj head;
    if (!peek_after_comments<match_combinator_char>()) head = parse_selector_compound();

    Combinator_Kind combinator = DESCENDANT_COMBINATOR;
    String_Obj reference;
    // Every combinator starts with its own byte: the one after the spacing
    // rules out the lex steps that cannot match.
    char next = *skip_before_token<match_plus>();
    if (next == '+' && lex_token<match_plus>()) {
      combinator = ADJACENT_SIBLING_COMBINATOR;
    } else if (next == '~' && lex_token<match_tilde>()) {
      combinator = GENERAL_SIBLING_COMBINATOR;
    } else if (next == '>' && lex_token<match_greater_char>()) {
      combinator = CHILD_COMBINATOR;
    } else if (next == '/') {
      // The state is saved before the slash so that an error in the middle of "/name/" is reported
      // from the slash on, not from where lexing stopped.
      Lexer_State before_slash = save_state();
      if (lex_token<match_comment_start_free_slash>()) {
        // An incomplete reference combinator is an error: ending the chain
        // here would silently drop the rest of the selector.
        if (!lex_token<match_namespaced_identifier>()) {
          restore_state(before_slash);
          raise_expected(": expected selector, was ");
        }
        reference = new String_Constant(current_span, token.begin, token.end);
        if (!lex_token<match_slash>()) {
          restore_state(before_slash);
          raise_expected(": expected selector, was ");
        }
        combinator = REFERENCE_COMBINATOR;
      }
    }

    // DESCENDANT is also the value for no combinator found, so together with a missing head it
    // means nothing was read. A leading combinator, as in "> a", passes with a null head.
    if (!head && combinator == DESCENDANT_COMBINATOR) return {};

    // Noted before the move, which leaves head empty; the choice of how to add the parent further
    // down depends on it.
    bool has_head = head;
    link->set_head(std::move(head));
    link->combinator(combinator);
    // The link has no tail yet, and its head was made with the media block.
    link->set_own_media_block(last_media_block);
    if (combinator == REFERENCE_COMBINATOR) link->set_reference(reference);
    link->has_line_break(peek_line_end());

    if (!peek_after_comments<match_complex_selector_stop_char>()) {
      // The tail is parsed as standalone so that just the outermost link gets the implied parent;
      // otherwise "a b" would gain one before b as well.
      link->set_tail(parse_selector_chain(true));
    }

    if (!standalone && !link->has_parent_ref()) {
      // With a head, "a b" gets a new outer link, giving "& a b". Without one, "> a" already has
      // its combinator and an empty head, so the parent fills that place and gives "& > a".
      const Compound_Selector_Obj& parent_head = implicit_parent();
      if (has_head) {
        // The outer link is made with its final span; a new link already
        // joins by descent.
        Source_Span outer_span = current_span;
        widen_to_current(outer_span);
        Complex_Selector_Obj outer = new Complex_Selector(outer_span, parent_head, std::move(link));
        // The shared head and the whole chain behind it already carry it.
        outer->set_own_media_block(last_media_block);
        return outer;
      }
      link->set_head(parent_head);
    }

    widen_to_current(link_span);
    link->pstate(link_span);
    return link;
  }

  // One parent compound is shared by the chains parsed under the same media block and made anew
  // when that block changes. A change to the returned node would show in all chains that hold it.
  // The reference is to the parser's own member, so a later call may replace what it refers to.
  const Compound_Selector_Obj& Parser::implicit_parent()
  {
    if (!implicit_parent_head || implicit_parent_media != last_media_block) {
      implicit_parent_head = new Compound_Selector(current_span);
      implicit_parent_head->set_own_media_block(last_media_block);
      Parent_Selector_Obj parent = new Parent_Selector(current_span, false);
      parent->set_own_media_block(last_media_block);
      implicit_parent_head->append(parent);
      implicit_parent_media = last_media_block;
    }
    return implicit_parent_head;
  }

  // Finds whether the whole selector is one class or id name before "{", and returns the end of
  // the name, without the spacing. ".box-1 {" gives the place after "1"; ".a.b {", ".a, .b {" and
  // a brace on the next line give null and take the general route. The position has to be right at
  // the "." or "#", as no leading spacing is skipped.
  const char* Parser::plain_selector_name_end() const
  {
    const char* p = position;
    if (*p != '.' && *p != '#') return nullptr;
    ++p;
    if (!is_letter_char(*p) && *p != '_') return nullptr;
    do ++p; while (is_alnum_char(*p) || *p == '-' || *p == '_');
    const char* name_end = p;
    while (*p == ' ' || *p == '\t') ++p;
    return *p == '{' && p < end ? name_end : nullptr;
  }

  // The steps of parse_selector_group, parse_selector_chain and
  // parse_selector_compound that such a name takes, in their order; the
  // tests and scans whose answers the name already gives are left out.
  Selector_List_Obj Parser::parse_plain_selector_group(const char* name_end, Source_Span* span_out)
  {
    Nesting_Guard group_guard(*this);
    Source_Span group_span = current_span;
    Selector_List_Obj group = new Selector_List(group_span, 1);
    group->set_own_media_block(last_media_block);

    // Two guards are held, one for the group and one for the chain, so the nesting depth counts as
    // it does on the general route.
    Nesting_Guard chain_guard(*this);
    collapse_current_span();
    Complex_Selector_Obj link = new Complex_Selector(current_span);
    Compound_Selector_Obj head = new Compound_Selector(current_span, 1);
    head->set_own_media_block(last_media_block);
    // Sets token and current_span to the name, which the two branches below read. The link and the
    // head are made before it and so start at the name, not at its end.
    consume(position, name_end);
    if (*token.begin == '.') {
      head->append(new Class_Selector(current_span, token.to_string()));
    } else {
      head->append(new Id_Selector(current_span, token.to_string()));
    }
    link->set_head(std::move(head));
    link->combinator(DESCENDANT_COMBINATOR);
    link->set_own_media_block(last_media_block);
    // The "&" in front is implied by a flag, not by a link of its own.
    link->parent_implied(true);
    group->append(link);

    widen_to_current(group_span);
    if (span_out) {
      *span_out = group_span;
    } else {
      group->pstate(group_span);
    }
    return group;
  }

  // Collects simple selectors until spacing, a combinator or a stop character, none of which it
  // consumes, so the chain can judge them. Spacing must not be skipped between members, or ".a .b"
  // would be read as ".a.b"; hence the steps that pass false or match right at the position. The
  // result can be empty.
  Compound_Selector_Obj Parser::parse_selector_compound()
  {
    // Room for one member up front, as most compounds hold just one.
    Compound_Selector_Obj compound = new Compound_Selector(current_span, 1);
    compound->set_own_media_block(last_media_block);
    lex_token<match_spacing>(false);

    for (;;) {
      if (position[0] == '/' && position[1] == '*') lex_token<match_block_comment>(false);
      // Spacing ends the compound and a "." not before a digit starts a class;
      // none of the steps before those answers can match at either.
      char c = *position;
      if (is_whitespace_char(c) && matches_here<match_whitespace>(*this)) break;
      if (c == '.' && !is_digit_char(position[1])) {
        Simple_Selector_Obj simple = parse_selector_simple();
        if (!simple) return {};
        compound->append(simple);
        continue;
      }
      if (may_start_identifier(*position) && matches_here<match_function_open>(*this)) {
        compound->append(parse_selector_simple());
      } else if (*position == '&' && lex_token<match_ampersand>(false)) {
        compound->has_written_parent(true);
        compound->append(new Parent_Selector(current_span, true));
        // The length already counts the parent just added, so more than one means something stood
        // before it. In ".a&b" the length is 2, index 0 holds ".a", and "&b" is reported as found.
        // The position is saved first because lexing the "b" moves current_span.
        if (compound->length() > 1) {
          Position at = current_span.position;
          std::string found = "&";
          if (lex_token<match_identifier>()) found += token.to_string();
          std::string before = compound->at(compound->length() - 2)->to_string();
          raise_error_at("Invalid CSS after \"" + before + "\": expected \"{\", was \"" + found +
                         "\"\n\n\"" + found +
                         "\" may only be used at the beginning of a compound selector.", at);
        }
      } else if (lex_token<match_type_or_keyframe_selector>(false)) {
        compound->append(new Element_Selector(current_span, token.to_string()));
      } else if ((is_whitespace_char(*position) && matches_here<match_whitespace>(*this)) ||
                 peek_token<match_end_of_input>() || peek_token<match_combinator_char>(after_comments()) ||
                 peek_token<match_complex_selector_stop_char>(after_comments())) {
        break;
      } else {
        Simple_Selector_Obj simple = parse_selector_simple();
        if (!simple) return {};
        compound->append(simple);
      }
    }

    if (!peek_after_comments<match_end_or_opening_brace>()) {
      compound->has_line_break(peek_line_end());
    }
    return compound;
  }

  // Each attempt either consumes its token or leaves the position for the next, so the order
  // decides between forms that start alike.
  Simple_Selector_Obj Parser::parse_selector_simple()
  {
    lex_token<match_spacing_or_comments>();
    if (lex_token<match_class_name>()) return new Class_Selector(current_span, token.to_string());
    if (lex_token<match_id_name>()) return new Id_Selector(current_span, token.to_string());
    if (lex_token<match_variable_number_or_reference>()) {
      return new Element_Selector(current_span, token.to_string());
    }
    // Tested before the pseudo branch, since ":not(" starts with a colon and would be taken there
    // too.
    if (peek_token<match_not_open>()) return parse_selector_not();
    if (peek_token<match_function_open>() || peek_token<match_colon>()) return parse_selector_pseudo();
    if (lex_token<match_opening_bracket>()) return parse_selector_attribute();
    if (lex_token<match_placeholder_name>()) {
      Placeholder_Selector_Obj placeholder = new Placeholder_Selector(current_span, token.to_string());
      placeholder->set_own_media_block(last_media_block);
      return placeholder;
    }
    raise_expected(": expected selector, was ");
  }

  Wrapped_Selector_Obj Parser::parse_selector_not()
  {
    lex_token<match_not_open>();
    // Name and span are copied before the argument is parsed, which replaces token and
    // current_span. The name still ends in the bracket, so ":not(" is cut to ":not" below.
    std::string name = token.to_string();
    Source_Span at = current_span;
    Selector_List_Obj argument = parse_selector_group(true);
    if (!lex_after_comments<match_closing_paren>()) raise_error("negated selector is missing ')'");
    name.pop_back();
    return new Wrapped_Selector(at, std::move(name), argument);
  }

  Simple_Selector_Obj Parser::parse_selector_pseudo()
  {
    if (lex_token<match_pseudo_function_open>()) {
      std::string name = token.to_string();
      name.pop_back();
      Source_Span at = current_span;
      // An argument such as "2n+1" is kept as text in a Pseudo_Selector, while others are parsed
      // as a selector list and wrapped. If the closing bracket is missing, both ways fall through
      // to the error at the end.
      if (peek_after_comments<match_static_pseudo_argument>()) {
        lex_after_comments<match_static_value_or_binomial>();
        String_Constant_Obj argument = new String_Constant(current_span, token.begin, token.end);
        if (lex_after_comments<match_closing_paren>()) {
          argument->can_compress_whitespace(true);
          return new Pseudo_Selector(at, std::move(name), argument);
        }
      } else if (Selector_List_Obj argument = parse_selector_group(true)) {
        if (lex_after_comments<match_closing_paren>()) return new Wrapped_Selector(at, std::move(name), argument);
      }
    } else if (lex_token<match_pseudo_name>()) {
      return new Pseudo_Selector(current_span, token.to_string());
    } else if (lex_token<match_pseudo_prefix>()) {
      raise_expected(": expected pseudoclass or pseudoelement, was ");
    }
    raise_expected(": expected \")\", was ");
  }

  // The opening bracket is already consumed and is the current token, so its span marks the
  // selector. Accepted are a name alone or a name, operator and value, each with an optional case
  // flag before the end; for '[type="a" i]' the flag is passed on as the character "i".
  Attribute_Selector_Obj Parser::parse_selector_attribute()
  {
    Source_Span at = current_span;
    if (!lex_after_comments<match_attribute_name>()) {
      raise_error("invalid attribute name in attribute selector");
    }
    std::string name = token.to_string();
    if (lex_after_comments<match_attribute_end>()) return new Attribute_Selector(at, std::move(name), "", {});
    if (lex_after_comments<match_attribute_case_flag>()) {
      return new Attribute_Selector(at, std::move(name), "", {}, *token.begin);
    }

    if (!lex_after_comments<match_attribute_operator>()) {
      raise_error("invalid operator in attribute selector for " + name);
    }
    std::string matcher = token.to_string();

    String_Obj value;
    if (lex_after_comments<match_identifier>()) {
      value = new String_Constant(current_span, token.begin, token.end);
    } else if (lex_after_comments<match_quoted_string>()) {
      // An interpolation inside the quotes stays an interpolation.
      Expression_Obj text = parse_interpolated_text(token.begin, token.end, true, true);
      value = Cast<String>(text.ptr());
    } else {
      raise_error("expected a string constant or identifier in attribute selector for " + name);
    }

    if (lex_after_comments<match_attribute_end>()) return new Attribute_Selector(at, std::move(name), matcher, value);
    if (lex_after_comments<match_attribute_case_flag>()) {
      return new Attribute_Selector(at, std::move(name), matcher, value, *token.begin);
    }
    raise_error("unterminated attribute selector for " + name);
  }

  // Splits the text up to end_of_selector into constants and expressions: ".a-#{$b} c" gives
  // ".a-", the value of the parsed "$b" expression node, and " c". The selector itself is not
  // parsed here, as its text is not known until the expressions are evaluated.
  Selector_Schema_Obj Parser::parse_selector_interpolated(const char* end_of_selector, bool standalone)
  {
    Nesting_Guard guard(*this);
    lex_token<match_optional_whitespace>();
    // The scan only moves forward, even when the caller's end lies behind.
    if (end_of_selector < position) end_of_selector = position;
    collapse_current_span();
    const Source_Span start = current_span;
    String_Schema_Obj contents = new String_Schema(current_span, 0, true);
    Selector_Schema_Obj schema = new Selector_Schema(current_span, contents, !standalone);
    schema->set_media_block(last_media_block);

    const char* scan = position;
    while (scan < end_of_selector) {
      const char* open = find_interpolation_outside_comments(scan, end_of_selector);
      if (!open) {
        contents->append(new String_Constant(current_span, std::string(scan, end_of_selector), true));
        break;
      }
      if (scan < open) {
        contents->append(new String_Constant(current_span, std::string(scan, open), true));
        advance_current_span(*this, scan, open);
      }
      const char* inner = open + 2;
      const char* close = match_interpolation_tail(inner, end_of_selector);
      // An interpolation that does not close before the selector's end, or holds nothing but
      // spacing, is an error. The position is moved inside the braces first so that the message
      // points there.
      if (!close || match_spaced_closing_brace(inner)) {
        position = inner;
        raise_expected(": expected expression (e.g. 1px, bold), was ");
      }
      advance_current_span(*this, open, inner);
      // The expression gets a parser of its own limited to this interpolation, so it cannot read
      // into the selector text behind it; this parser's position stays put.
      Parser child = nested_parser(inner, close);
      Expression_Obj expression = child.parse_list(false);
      if (expression) {
        expression->is_interpolant(true);
        contents->append(expression);
      }
      advance_current_span(*this, inner, close);
      scan = close;
    }

    // Nothing was lexed in the loop, so position and after_token still mark the same place.
    // Measuring the whole text from there gives the end position once, and all three members have
    // to move together or later spans would be off.
    Position reached = after_token;
    reached += Offset::measure(position, end_of_selector);
    position = end_of_selector;
    before_token = after_token = reached;
    Source_Span widened = start;
    widened.offset = offset_between(start.position, reached);
    contents->pstate(widened);
    schema->pstate(widened);
    return schema;
  }

}
