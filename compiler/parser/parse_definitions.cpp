/*
 * Parses variable assignments, mixin and function definitions, mixin calls and imports, together
 * with the parameter and argument lists they use. All of it works on the shared lexer state: every
 * successful lex replaces token and current_span, so names and spans are copied out before the
 * next read. List items are read as space lists, which leaves the comma to separate them. Imports
 * are handled in two phases, first reading the whole statement and then resolving its paths.
 */
#include "parser/parser.hpp"

#include <utility>

#include "base/utilities.hpp"

namespace Sass {

  using namespace Prelexer;

  // Expects token to hold the variable just lexed. The value takes one of three routes: a schema
  // when lookahead finds interpolation, the short path for a lone variable when nothing was looked
  // ahead or found, and parse_list whenever those yield null.
  Assignment_Obj Parser::parse_assignment()
  {
    std::string name = token.name_text();
    Source_Span assignment_span = current_span;
    if (!lex_token<match_colon>()) {
      raise_error("expected ':' after " + name + " in assignment statement");
    }
    // Caught here because parse_list would accept "$a: ;" and return an empty list.
    if (peek_after_comments<match_semicolon_or_end>()) {
      raise_expected(": expected expression (e.g. 1px, bold), was ");
    }
    Lookahead ahead;
    if (!value_without_interpolation(position)) ahead = lookahead_for_value(position);
    Expression_Obj value;
    if (ahead.found && ahead.has_interpolants) value = parse_value_schema(ahead.found);
    else if (!ahead.found) value = parse_lone_variable();
    if (!value) value = parse_list(false);
    bool is_default = false;
    bool is_global = false;
    // Flags may come in either order and may repeat, so "!global !default" sets both.
    while (peek_token<match_default_or_global_flag>()) {
      if (lex_token<match_default_flag>()) {
        is_default = true;
      } else if (lex_token<match_global_flag>()) {
        is_global = true;
      } else {
        break;
      }
    }
    return new Assignment(assignment_span, name, value, is_default, is_global);
  }

  // Most assigned values are one variable before the flags: it is read by
  // the steps the expression levels take for it, with the same spans, but
  // without passing through them. Null when the value is anything else, or
  // when the levels would reach the nesting limits.
  Expression_Obj Parser::parse_lone_variable()
  {
    // One for each Nesting_Guard on the normal path: list, comma list, space list, or, and,
    // comparison, additive, multiplicative and factor. Adding or removing a guarded level there
    // means changing this number.
    constexpr size_t levels = 9;
    if (nesting_depth + levels > Nesting_Guard::limit ||
        nesting_depth + levels + outer_depth > total_nesting_limit) {
      // Falling back to parse_list lets the regular guards meet the limit and report it.
      return {};
    }
    // The checks move local pointers only. Until they all pass the lexer state is untouched, so a
    // null result lets parse_list start from the same position.
    const char* lead = position;
    while (lead < end && is_whitespace_char(*lead)) ++lead;
    if (lead >= end || *lead != '$') return {};
    const char* name_end = match_variable(lead);
    if (!name_end || name_end > end) return {};
    // Newlines and comments are not skipped here; a value followed by one goes through parse_list
    // instead.
    const char* after = name_end;
    while (after < end && (*after == ' ' || *after == '\t')) ++after;
    if (after >= end) return {};
    // "$b;" and "$b !default;" pass. "$b + 1" fails on the "+", and "$b != 1" fails because its
    // "!" starts no flag.
    if (*after != ';' && !(*after == '!' && match_default_or_global_flag(after))) return {};
    advance_to_next_token();
    Source_Span start = current_span;
    lex_token<match_variable>();
    Expression_Obj value = new Variable(current_span, token.name_text());
    value->pstate(span_from(start));
    // Matches what parse_list(false) does to a single value.
    value->set_delayed(false);
    return value;
  }

  Definition_Obj Parser::parse_definition(Definition_Kind kind)
  {
    // The keyword is still in token at this point and is kept for the error message.
    std::string keyword = token.to_string();
    if (!lex_token<match_identifier>()) {
      raise_error("invalid name in " + keyword + " definition");
    }
    std::string name = token.name_text();
    Source_Span name_span = current_span;
    // The expression parser reads these words as operators, so a function with such a name could
    // not be called. Mixins are called by a separate directive and may use them.
    if (kind == Definition_Kind::FUNCTION && (name == "and" || name == "or" || name == "not")) {
      raise_error("Invalid function name \"" + name + "\".");
    }
    Parameters_Obj parameters = parse_parameter_list();
    // Pushed after the parameter list, so default values are parsed in the surrounding scope and
    // only the body in the new one.
    scope_stack.push_back(kind == Definition_Kind::MIXIN ? Scope_Kind::mixin : Scope_Kind::function);
    Block_Obj body = parse_braced_block(false);
    scope_stack.pop_back();
    return new Definition(kind, name_span, name, parameters, body);
  }

  // Without an opening parenthesis the result is an empty list, so "@mixin a" and "@mixin a()"
  // give the same parameters. A trailing comma is accepted, because the loop tests for the closing
  // parenthesis before each item.
  Parameters_Obj Parser::parse_parameter_list()
  {
    Parameters_Obj parameters = new Parameters(current_span);
    if (!lex_after_comments<match_opening_paren>()) return parameters;
    if (!peek_after_comments<match_closing_paren>()) {
      while (!peek_token<match_closing_paren>()) {
        parameters->append(parse_parameter());
        if (!lex_after_comments<match_comma>()) break;
      }
    }
    if (!lex_after_comments<match_closing_paren>()) raise_expected(": expected \")\", was ");
    return parameters;
  }

  Parameter_Obj Parser::parse_parameter()
  {
    const char* variable_expected = ": expected variable (e.g. $foo), was ";
    if (peek_token<match_comma_brace_or_semicolon>()) raise_expected(variable_expected);
    while (lex_token<match_whitespace_or_block_comment>()) {}
    if (!lex_token<match_variable>()) raise_expected(variable_expected);
    std::string name = token.name_text();
    Source_Span parameter_span = current_span;
    while (lex_token<match_whitespace_or_block_comment>()) {}
    Expression_Obj default_value;
    bool is_rest = false;
    // A parameter has either a default value or the rest marker, never both: after a default is
    // read, "..." is not looked for.
    if (lex_token<match_colon>()) {
      while (lex_token<match_comment>()) {}
      default_value = parse_space_list();
    } else if (lex_token<match_ellipsis>()) {
      is_rest = true;
    }
    return new Parameter(parameter_span, name, default_value, is_rest);
  }

  Mixin_Call_Obj Parser::parse_include()
  {
    if (!lex_token<match_identifier>()) raise_expected(": expected identifier, was ");
    std::string name = token.name_text();
    Source_Span call_span = current_span;
    Arguments_Obj arguments = parse_argument_list();
    // Stays null when no block follows the call, which differs from an empty block.
    Block_Obj content;
    if (peek_token<match_opening_brace>()) content = parse_braced_block(false);
    return new Mixin_Call(call_span, name, arguments, content);
  }

  // Works as parse_parameter_list does: missing parentheses give an empty list, and a comma before
  // the closing one is allowed.
  Arguments_Obj Parser::parse_argument_list()
  {
    Arguments_Obj arguments = new Arguments(current_span);
    if (!lex_after_comments<match_opening_paren>()) return arguments;
    if (!peek_after_comments<match_closing_paren>()) {
      while (!peek_token<match_closing_paren>()) {
        arguments->append(parse_argument());
        if (!lex_after_comments<match_comma>()) break;
      }
    }
    if (!lex_after_comments<match_closing_paren>()) {
      raise_expected(": expected expression (e.g. 1px, bold), was ");
    }
    return arguments;
  }

  Argument_Obj Parser::parse_argument()
  {
    if (peek_token<match_comma_brace_or_semicolon>()) raise_expected(": expected \")\", was ");
    if (const char* empty = peek_after_comments<match_empty_interpolation>()) {
      // The right text starts after the "#{".
      const char* open = empty;
      while (open > position && !(open[0] == '#' && open[1] == '{')) --open;
      position = open + 2;
      raise_expected(": expected expression (e.g. 1px, bold), was ");
    }
    // The colon decides: "$a: 1" is a named argument, while "$a + 1" goes on to be read as a
    // positional value.
    if (peek_after_comments<match_variable_colon>()) {
      lex_after_comments<match_variable>();
      std::string name = token.name_text();
      Source_Span argument_span = current_span;
      lex_after_comments<match_colon>();
      Expression_Obj value = parse_space_list();
      return new Argument(argument_span, value, name);
    }
    Expression_Obj value = parse_space_list();
    bool is_rest = false;
    bool is_keyword = false;
    if (lex_after_comments<match_ellipsis>()) {
      List* list = Cast<List>(value.ptr());
      // A map literal such as (a: 1)... is known to hold keywords at parse time, as
      // parse_paren_contents marks it MAP_PAIRS. Anything else, including a variable that holds a
      // map, is flagged as a rest argument.
      if (value->expression_kind() == Expression_Kind::MAP ||
          (list && list->separator() == List_Separator::MAP_PAIRS)) {
        is_keyword = true;
      } else {
        is_rest = true;
      }
    }
    return new Argument(current_span, value, "", is_rest, is_keyword);
  }

  // Reads all entries and any media queries before a path is resolved, so the import node already
  // carries its queries when importers receive it.
  Import_Obj Parser::parse_import()
  {
    Import_Obj import = new Import(current_span);
    // Quoted paths as written (call null), and url() calls (text empty), in source order.
    std::vector<std::pair<std::string, Function_Call_Obj>> entries;
    bool first = true;
    do {
      while (lex_token<match_comment>()) {}
      if (lex_token<match_quoted_string>()) {
        entries.emplace_back(token.to_string(), Function_Call_Obj());
      } else if (lex_token<match_url_open>()) {
        Arguments_Obj arguments = new Arguments(current_span);
        // Created before the argument is read, while current_span still covers the "url(" token.
        Function_Call_Obj call = new Function_Call(current_span, "url", arguments);
        Expression_Obj argument;
        if (lex_token<match_quoted_string>()) {
          // The three argument forms go from narrow to wide: a quoted string, then a bare URL,
          // then any expression list that has a closing parenthesis ahead.
          argument = parse_interpolated_text(token.begin, token.end, false, true);
        } else if (String_Obj url = parse_url_argument()) {
          argument = url;
        } else if (peek_token<match_until_closing_paren>()) {
          argument = parse_list(false);
        } else {
          raise_error("malformed URL");
        }
        if (!lex_token<match_closing_paren>()) raise_error("URI is missing ')'");
        arguments->append(new Argument(argument->pstate(), argument));
        entries.emplace_back(std::string(), call);
      } else {
        raise_error(first ? "@import directive requires a url or quoted path"
                          : "expecting another url or quoted path in @import list");
      }
      first = false;
    } while (lex_after_comments<match_comma>());

    // Whatever stands between the last entry and the end of the declaration is taken as media
    // queries, as in @import "a" screen;
    if (!peek_after_comments<match_declaration_end>()) {
      import->set_media_queries(parse_media_query_list());
    }

    // The files imported here are parsed inside this nesting.
    struct Nesting_Carry {
      Import_Resolver* context;
      Import_Resolver::Import_Nesting saved;
      // Restores the saved nesting on every way out, including an error thrown while an imported
      // file is parsed. The saved value is taken before the depths are replaced below.
      ~Nesting_Carry() { if (context) context->set_import_nesting(saved); }
    } carry{context, context ? context->import_nesting() : Import_Resolver::Import_Nesting()};
    if (context) context->set_import_nesting(Import_Resolver::Import_Nesting{nesting_depth, body_depth});

    for (const auto& entry : entries) {
      if (entry.second) {
        import->plain_imports().push_back(entry.second);
        continue;
      }
      std::string path = unquote_text(entry.first, nullptr, false, true);
      if (!context) raise_error("File to import not found or unreadable: " + path + ".");
      // Importers receive the unquoted path. Only when they decline is the entry added as a single
      // import, with its quotes still on.
      if (!context->run_importers(path, span.path_text(), current_span, import)) {
        context->add_single_import(import, entry.first, span.path_text());
      }
    }
    return import;
  }

}
