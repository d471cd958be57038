#include "parser/parser.hpp"

#include "base/utilities.hpp"

namespace Sass {

  using namespace Prelexer;

  Ruleset_Obj Parser::parse_ruleset(const Lookahead& lookahead)
  {
    Nesting_Guard guard(*this);
    bool is_root = !block_stack.empty() && block_stack.back() && block_stack.back()->is_root();
    // The rule starts at its selector, also when no spacing stands before it.
    Source_Span rule_span = lex_token<match_optional_spacing>()
                              ? current_span
                              : Source_Span(span.path, source, after_token, Offset(0, 0));

    Selector_List_Obj selector;
    Source_Span selector_span;
    const char* open = nullptr;
    if (const char* name_end = lookahead.parsable ? plain_selector_name_end() : nullptr) {
      selector = parse_plain_selector_group(name_end, &selector_span);
      for (open = name_end; *open != '{'; ++open) {}
    } else if (lookahead.parsable) {
      selector = parse_selector_group(false, &selector_span);
    } else {
      selector_span = current_span;
      selector = new Selector_List(selector_span, 0);
      selector->set_schema(parse_selector_interpolated(lookahead.position, false));
    }

    scope_stack.push_back(Scope_Kind::rules);
    Block_Obj block = parse_braced_block(false, false, open);
    scope_stack.pop_back();

    widen_to_current(rule_span);
    widen_to_current(selector_span);
    selector->pstate(selector_span);

    Ruleset_Obj rule = new Ruleset(rule_span, std::move(selector), std::move(block));
    rule->is_root(is_root);
    return rule;
  }

  namespace {

    // The end of a plain name (a letter or "_", then letters, digits, "-" and
    // "_") that stands right before a ":" within the text, else null. For
    // such a name the look for an interpolated name fails and the plain
    // property name is the name itself, with no spacing before it.
    const char* plain_property_name_end(const char* p, const char* stop)
    {
      if (!is_letter_char(*p) && *p != '_') return nullptr;
      do ++p; while (is_alnum_char(*p) || *p == '-' || *p == '_');
      return *p == ':' && p <= stop ? p : nullptr;
    }

    // Where the spacing after the colon at `colon` ends and where a plain
    // name (as above) after it ends with its ";" or "}", for a declaration
    // whose value is only that name; false for any other.
    bool plain_static_value(const char* colon, const char* stop, const char*& spacing_end,
                            const char*& value_end)
    {
      const char* p = colon + 1;
      while (*p == ' ' || *p == '\t') ++p;
      spacing_end = p;
      if (!is_letter_char(*p) && *p != '_') return false;
      do ++p; while (is_alnum_char(*p) || *p == '-' || *p == '_');
      if (*p != ';' && *p != '}') return false;
      value_end = p + 1;
      return value_end <= stop;
    }

  }

  Declaration_Obj Parser::parse_declaration()
  {
    String_Obj property;
    Source_Span property_span;
    // The name's text is needed only for an error.
    Lexed_Token name;
    if (const char* plain_end = plain_property_name_end(position, end)) {
      consume(position, plain_end);
      property_span = current_span;
      name = token;
      // The colon, the spacing and the static value, lexed as the steps
      // below lex them for such a value; of the colon's and the spacing's
      // tokens only the move past them outlasts the value's.
      const char* spacing_end;
      const char* value_end;
      if (plain_static_value(position, end, spacing_end, value_end)) {
        step_before_consume(spacing_end);
        consume(position, value_end);
        // The declaration's span is the name's token, which spells the
        // property and leads to the value; a colour name is made at once.
        std::string text = static_value_text();
        Value_Obj value = find_color_by_name(text) ? color_or_string_from_name(std::move(text)) : nullptr;
        return new Declaration(property_span, Declaration::Property_In_Span(), value);
      }
      property = new String_Constant(property_span, name.begin, name.end);
    } else if (lex_token<match_interpolated_property_name>()) {
      property_span = current_span;
      name = token;
      property = parse_interpolated_identifier();
    } else if (lex_token<match_property_name>()) {
      property_span = current_span;
      name = token;
      property = new String_Constant(current_span, token.begin, token.end);
    } else {
      raise_expected(": expected \"}\", was ");
    }
    bool is_custom = name.end - name.begin >= 2 && name.begin[0] == '-' && name.begin[1] == '-';
    bool indented = true;

    if (!lex_after_comments<match_colons>()) {
      raise_error("property \"" + escape_line_breaks(name.to_string()) + "\" must be followed by a ':'");
    }
    const char* value_start = after_comments();
    if (!is_custom && peek_token<match_semicolon>(value_start)) {
      raise_error("style declaration must contain a value");
    }
    if (peek_token<match_opening_brace>(value_start)) indented = false;

    if (is_custom) {
      String_Schema_Obj value = parse_custom_property_value(true);
      return new Declaration(false, true, property_span, property, value);
    }

    lex_token<match_spacing_or_comments>();
    // Spacing and comments are behind, so the static value is lexed where a
    // peek past them would look; a miss changes nothing.
    if (lex_token<match_static_value>()) {
      Value_Obj value = static_value_from_token();
      return new Declaration(false, false, property_span, property, value);
    }

    // Where the value surely holds no interpolation, the look ahead is only
    // needed for an empty value.
    const char* list_start = position;
    bool plain = value_without_interpolation(list_start);
    Lookahead ahead;
    if (!plain) ahead = lookahead_for_value(list_start);
    Expression_Obj value;
    if (ahead.found && ahead.has_interpolants) {
      value = parse_value_schema(ahead.found);
    } else {
      value = parse_list(true);
      List* list = exact_cast<List>(value.ptr());
      if (list && !list->is_bracketed() && list->empty() && !peek_token<match_opening_brace>()) {
        if (plain) ahead = lookahead_for_value(list_start);
        if (!ahead.found) raise_expected(": expected expression (e.g. 1px, bold), was ");
      }
    }
    lex_token<match_spacing_or_comments>();
    Declaration_Obj declaration = new Declaration(false, false, property_span, property, value);
    declaration->is_indented(indented);
    Source_Span declaration_span = declaration->pstate();
    widen_to_current(declaration_span);
    declaration->pstate(declaration_span);
    return declaration;
  }

}
