/*
 * Reads single values from the stylesheet text and builds their tree nodes: numbers, colors,
 * strings, variables, function calls, urls and custom property values. parse_value tries the token
 * forms in a fixed order and hands a value made of several joined pieces to parse_value_schema,
 * which collects the pieces in a String_Schema. Text holding "#{...}" is cut into constant parts
 * and expressions, and a child parser from nested_parser reads the inside of an interpolation. The
 * methods share the lexer state: a lex_token that matches moves position and replaces token and
 * current_span. So a method copies the text, pointers or span it still needs before it lexes on or
 * calls another reader.
 */
#include "parser/parser.hpp"

#include <cstdlib>

#include "ast/colors.hpp"
#include "base/exceptions.hpp"
#include "base/utilities.hpp"
#include "base/warnings.hpp"

namespace Sass {

  using namespace Prelexer;

  namespace {

    const char* const expected_expression = ": expected expression (e.g. 1px, bold), was ";

    // The callers pass two digits, so the result lies between 0 and 255: "ff" gives 255. It is a
    // double so that dividing an alpha by 255 keeps its fraction.
    double hex_value(const std::string& digits)
    {
      return static_cast<double>(std::strtoul(digits.c_str(), nullptr, 16));
    }

    // Restores the parser's `end` when a bounded read ends.
    class End_Restore {
    public:
      // Both initializers read the parameter before the body overwrites it, so `saved` holds the
      // old limit. The parameter and the member refer to the same variable, which the body then
      // sets to `stop`.
      End_Restore(const char*& end, const char* stop) : end(end), saved(end) { end = stop; }
      // Runs when an error is thrown too, so the parser does not keep the narrowed limit.
      ~End_Restore() { end = saved; }
      End_Restore(const End_Restore&) = delete;
      End_Restore& operator=(const End_Restore&) = delete;
    private:
      // A reference to the parser's own field, so an object of this class must not outlive the
      // parser.
      const char*& end;
      const char* saved;
    };

    // The second byte is read only after a "#", so `p` may stand on a terminating NUL.
    bool is_interpolation_open(const char* p) { return p[0] == '#' && p[1] == '{'; }

  }

  // Reads one value at position. The order of the tests is part of the grammar: longer or more
  // special forms come before the general ones that would take their beginning, and a branch moved
  // up or down can change what the same text means. When no form matches, the error at the end
  // leaves the method by throwing.
  Expression_Obj Parser::parse_value()
  {
    lex_token<match_spacing_or_comments>();

    // None of the forms tried before the variable matches at a "$" (the run
    // kept for interpolated values holds without the look there).
    if (*skip_before_token<match_variable>() == '$' && lex_token<match_variable>()) {
      return new Variable(current_span, token.name_text());
    }
    if (lex_token<match_ampersand>()) {
      // Only the first "&" has been lexed here, so position stands on a second one if there is
      // any. The warning does not stop the read: the first "&" is still returned as a parent
      // selector.
      if (*position == '&') {
        print_warning_at("In Sass, \"&&\" means two copies of the parent selector. "
                         "You probably want to use \"and\" instead.", current_span);
      }
      return new Parent_Selector(current_span, true);
    }
    if (lex_token<match_important_flag>()) return new String_Constant(current_span, "!important");
    if (lex_token<match_percentage_before_number>()) return percentage_from_text(token.to_string());
    if (lex_token<match_number_before_signed_number>()) return number_from_text(token.to_string());
    const char* from = skip_before_token<match_interpolated_value>();
    // A string is scanned once for the forms that start with one: its value
    // pieces go on from its end.
    const char* quoted = (*from == '"' || *from == '\'') ? quoted_string_at(from) : nullptr;
    // A string with a "-" right after its closing quote is returned alone, before the interpolated
    // forms are tried. The "-" stays unread for the caller.
    if (quoted && *quoted == '-' && lex_token<match_quoted_string>()) {
      return parse_interpolated_text(token.begin, token.end, false, true);
    }
    // plain_value_run remembers a stretch of value pieces in which the interpolated form has
    // already failed. A later value starting inside that stretch skips the scan, which would
    // otherwise be repeated from piece to piece over a long run.
    if (!within_run(plain_value_run, from, match_value_piece)) {
      const char* pieces = match_value_pieces(quoted ? quoted : from);
      const char* run = match_interpolated_value_after(from, pieces);
      // A match that goes past `end` is not used, but it is not remembered as a failure either:
      // `end` may be narrowed for a bounded read, and the same text could match under a wider
      // limit.
      if (run && run <= end) return parse_value_schema(run);
      // Only a failure of the match itself holds for any `end`.
      if (!run) plain_value_run = Piece_Run{from, pieces, false};
    }
    if (lex_token<match_quoted_string>()) return parse_interpolated_text(token.begin, token.end, false, true);
    // The words true, false and null are tested before identifiers, since they are spelled like
    // identifiers and would otherwise become strings.
    if (lex_token<match_true_word>()) return new Boolean(current_span, true);
    if (lex_token<match_false_word>()) return new Boolean(current_span, false);
    if (lex_token<match_null_word>()) return new Null(current_span);
    if (lex_token<match_identifier>()) return color_or_string_from_name(token.to_string());
    if (lex_token<match_percentage>()) return percentage_from_text(token.to_string());
    // Hex colors come before the general "#" names. A text that has the form of neither color nor
    // number ends up as a string in one of the branches below.
    if (lex_token<match_hex_color_not_before_minus>() || lex_token<match_hex_color_with_alpha>()) {
      return color_from_hex_text(current_span, token.to_string());
    }
    if (lex_token<match_hash_identifier>()) {
      return new String_Quoted(current_span, token.to_string(), 0, false, false, true, true);
    }
    if (lex_token<match_dimension_with_minus>()) return dimension_from_text(current_span, token.to_string());
    if (lex_token<match_token_then_word>()) return new String_Constant(current_span, token.begin, token.end);
    if (lex_token<match_number>()) return number_from_text(token.to_string());
    if (lex_token<match_variable>()) {
      return new Variable(current_span, token.name_text());
    }
    raise_expected(expected_expression);
  }

  // Splits a text such as "10px" into number and unit. The numeric part is found by its characters
  // and the unit is whatever match_number leaves over, so "10px" gives 10 and "px".
  Number_Obj Parser::dimension_from_text(const Source_Span& span, const std::string& text)
  {
    size_t start = text.find_first_not_of(" \n\r\t");
    // A blank or empty text has no first character to find; starting at 0 keeps the substr below
    // within range.
    if (start == std::string::npos) start = 0;
    const char* numeric_chars = "-+0123456789.";
    size_t stop = text.find_first_not_of(numeric_chars, start);
    // An "e" belongs to the number only if a digit or sign follows it. In "1e3px" the scan goes on
    // after the "e" and stops at "p", giving "1e3"; in "1em" it stops at the "e", giving "1" with
    // the unit "em".
    if (stop != std::string::npos && text[stop] == 'e' && stop + 1 < text.size() &&
        (Prelexer::is_digit_char(text[stop + 1]) || text[stop + 1] == '-' || text[stop + 1] == '+')) {
      stop = text.find_first_not_of(numeric_chars, stop + 1);
    }
    std::string numeric = text.substr(start, stop == std::string::npos ? std::string::npos : stop - start);
    double value = text_to_double(numeric.c_str());

    std::string unit;
    const char* begin = text.c_str() + start;
    if (const char* number_end = match_number(begin)) unit = std::string(number_end);

    Number_Obj number = new Number(span, value, unit, number_zero_flag(text));
    number->set_delayed(true);
    return number;
  }

  // Turns "#" and hex digits into a color with channels from 0 to 255 and alpha from 0 to 1. Text
  // without the "#", or with a number of digits other than 3, 4, 6 or 8, becomes a string and
  // raises no error.
  Value_Obj Parser::color_from_hex_text(const Source_Span& span, const std::string& text)
  {
    if (text.empty() || text[0] != '#') {
      return new String_Quoted(span, text, 0, false, false, true, true);
    }
    double r = 0, g = 0, b = 0, a = 1;
    // The short form repeats each digit: in "#abc" the "a" is read as "aa", which is 170, and "b"
    // and "c" give 187 and 204.
    auto doubled = [&](size_t i) { return hex_value(std::string(2, text[i])); };
    auto pair = [&](size_t i) { return hex_value(text.substr(i, 2)); };
    // The sizes count the "#", so 4 and 5 are the short forms and 7 and 9 the long ones.
    // "#ff000080" has size 9: red 255, green and blue 0, and alpha 128 / 255, about 0.5.
    switch (text.size()) {
      case 4: r = doubled(1); g = doubled(2); b = doubled(3); break;
      case 5: r = doubled(1); g = doubled(2); b = doubled(3); a = doubled(4) / 255; break;
      case 7: r = pair(1); g = pair(3); b = pair(5); break;
      case 9: r = pair(1); g = pair(3); b = pair(5); a = pair(7) / 255; break;
      default: return new String_Quoted(span, text, 0, false, false, true, true);
    }
    // The text goes along with the channels, as "#abc" and "#aabbcc" have the same channels and
    // could not be told apart by them.
    return new Color(span, r, g, b, a, text);
  }

  Value_Obj Parser::color_or_string_from_name(std::string text)
  {
    if (const Color* named = find_color_by_name(text)) {
      // The entry found is const and serves every use of the name, so a new Color takes the
      // position and spelling of this one.
      Color_Obj color = new Color(named);
      color->pstate(current_span);
      color->disp(text);
      color->set_delayed(true);
      return color;
    }
    return new String_Constant(current_span, std::move(text), true);
  }

  // Makes a parser for a part of the text, with the same context and source. `traces` must be set,
  // since it is dereferenced here.
  Parser Parser::nested_parser(const char* begin, const char* stop) const
  {
    Parser child = for_text_range(Lexed_Token(nullptr, begin, stop), context, *traces,
                                  current_span, source);
    // The child takes over the nesting reached so far, so that limits count through child parsers:
    // with an outer depth of 3 and 4 levels open here, it starts from 7. Without this, nested
    // interpolations would each start again from zero.
    child.outer_depth = outer_depth + nesting_depth;
    child.error_source = error_source;
    return child;
  }

  // The expression is read by a child parser, so position and token of this parser stay as they
  // are. The callers rely on that: they go on with their own pointers and still use token for
  // error messages.
  Expression_Obj Parser::parse_interpolation_inside(const char* begin, const char* stop, bool delayed)
  {
    Parser child = nested_parser(begin, stop);
    Expression_Obj inner = child.parse_list(delayed);
    inner->is_interpolant(true);
    return inner;
  }

  // Appends the text from `begin` to `stop` in source order, as constants and expressions by
  // turns. For "a#{$b}c" that is "a", the variable and "c". No empty constant is added where an
  // interpolation starts the text or two of them touch.
  void Parser::append_interpolated_parts(String_Schema_Obj schema, const char* begin, const char* stop,
                                         bool constant, bool css, bool delayed,
                                         const std::string& unterminated)
  {
    // Block comments are passed with `constant` set. Their whole text lies inside a comment, so
    // the finder that leaves comments out would miss their interpolations.
    auto find = constant ? find_interpolation : find_interpolation_outside_comments;
    while (begin < stop) {
      const char* open = find(begin, stop);
      if (!open) {
        schema->append(new String_Constant(current_span, std::string(begin, stop), css));
        break;
      }
      if (open > begin) schema->append(new String_Constant(current_span, std::string(begin, open), css));
      if (match_spaced_closing_brace(open + 2)) {
        // Moves position into the empty "#{}" so that the error is reported there and not after
        // the whole token.
        position = open + 2;
        raise_expected(expected_expression);
      }
      const char* close = match_interpolation_tail(open + 2, stop);
      if (!close) raise_error(unterminated + token.to_string());
      // `close` stands just past the "}", so the expression lies between open + 2 and close - 1,
      // and the next round starts at `close`.
      schema->append(parse_interpolation_inside(open + 2, close - 1, delayed));
      begin = close;
    }
  }

  // Gives a plain string when there is no interpolation, otherwise a schema of parts. It reads
  // only the given range and does not move position, so the caller must have lexed the text
  // already; current_span is taken as its place.
  String_Obj Parser::parse_interpolated_text(const char* begin, const char* stop, bool constant, bool css)
  {
    auto find = constant ? find_interpolation : find_interpolation_outside_comments;
    if (!find(begin, stop)) {
      String_Quoted_Obj text = new String_Quoted(current_span, std::string(begin, stop), 0,
                                                 false, false, true, css);
      // For non-constant text, a quoted string has its mark replaced by '*', so its node no longer
      // says which of the two quotes was written.
      if (!constant && text->quote_mark()) text->quote_mark('*');
      return text;
    }
    String_Schema_Obj schema = new String_Schema(current_span, 0, css);
    schema->is_interpolant(true);
    append_interpolated_parts(schema, begin, stop, constant, css, false,
                              "unterminated interpolant inside string constant ");
    return schema;
  }

  // Reads the pieces of a joined value from position up to `stop` into one schema. Text that no
  // branch can read is added as it stands, so nothing before `stop` is lost and the caller can go
  // on from there.
  String_Schema_Obj Parser::parse_value_schema(const char* stop)
  {
    String_Schema_Obj schema = new String_Schema(current_span, 0, true);
    if (peek_token<match_closing_brace>()) raise_expected(expected_expression);
    // The limit keeps the nested reads, such as parse_list and parse_function_call, from running
    // past this value. It holds until the method returns or throws.
    End_Restore bounded(end, stop);

    // A call found at no dash of a run is found at none of the run's other
    // dashes either (the name they start is the same): this is where such a
    // run ends, so the look for a call does not rescan it from each dash.
    const char* dashes_without_call = position;
    while (position < stop) {
      lex_token<match_whitespace>();
      // For "--a" the look at the first dash fails and dashes_without_call moves to the "a". The
      // second dash is then passed without a look, and the next one happens at the "a".
      const char* call = position < dashes_without_call ? nullptr : peek_token<match_function_open>();
      if (call && call < stop) {
        schema->append(parse_function_call());
        continue;
      }
      if (*position == '-' && position >= dashes_without_call) {
        dashes_without_call = position;
        while (*dashes_without_call == '-') ++dashes_without_call;
      }
      if (lex_token<match_interpolation_open>()) {
        if (peek_token<match_interpolation_close>()) raise_expected(expected_expression);
        Expression_Obj inner;
        // Two numbers with a slash are kept as text, so "#{10/2}" yields "10/2" and no division.
        // This must be tried before parse_list, which would read the numbers as values.
        if (lex_token<match_number_slash_number>()) {
          inner = new String_Constant(current_span, token.begin, token.end);
        } else {
          inner = parse_list(true);
        }
        inner->is_interpolant(true);
        schema->append(inner);
        if (!lex_token<match_interpolation_close>()) raise_expected(": expected \"}\", was ");
      } else if (lex_token<match_percent_or_sign>()) {
        schema->append(new String_Constant(current_span, token.begin, token.end));
      } else if (lex_token<match_quoted_string>()) {
        schema->append(parse_interpolated_text(token.begin, token.end, false, true));
        // A "-" after a string ends the reading by pieces; the rest up to `stop` is then added as
        // one constant below.
        if (peek_token<match_minus>()) break;
      } else if (lex_token<match_identifier>()) {
        schema->append(new String_Constant(current_span, token.begin, token.end));
      } else if (lex_token<match_variable>()) {
        schema->append(new Variable(current_span, token.name_text()));
      } else if (lex_token<match_percentage>()) {
        schema->append(percentage_from_text(token.to_string()));
      } else if (lex_token<match_number_with_unit>()) {
        // Numbers with a unit come before plain ones: from "10px" the plain form would take "10"
        // and leave "px" to become a separate piece.
        schema->append(dimension_from_text(current_span, token.to_string()));
      } else if (lex_token<match_number>()) {
        schema->append(number_from_text(token.to_string()));
      } else if (lex_token<match_short_hex_color_not_before_minus>()) {
        schema->append(color_from_hex_text(current_span, token.to_string()));
      } else if (lex_token<match_hash_identifier>()) {
        schema->append(new String_Quoted(current_span, token.to_string(), 0, false, false, true, true));
      } else if (peek_token<match_parenthesized>()) {
        schema->append(parse_factor());
      } else {
        break;
      }
    }
    if (position < stop) {
      // consume makes the unread rest the current token, which the next line copies, and moves
      // position to `stop`.
      consume(position, stop);
      schema->append(new String_Constant(current_span, token.begin, token.end));
    }
    return schema;
  }

  // Puts the lexer at `target`, a place inside the token of the saved state `after`. `target` must
  // not lie before that token's begin, because line and column are counted from there.
  void Parser::seek_within_token(const Lexer_State& after, const char* target)
  {
    restore_state(after);
    position = target;
    after_token = after.before_token;
    // The qualified assignment replaces only the Offset part of after_token; what else it holds
    // stays as copied from before_token.
    after_token.Offset::operator=(after_token.advance_over(after.token.begin, target));
  }

  // Works on the token lexed last, so the caller must lex the name before the call. The result is
  // a constant if the name has no interpolation, otherwise a schema of its parts.
  String_Obj Parser::parse_interpolated_identifier()
  {
    // Copied because parse_value_schema below lexes new tokens and overwrites `token`.
    const char* begin = token.begin;
    const char* stop = token.end;
    if (!find_interpolation_outside_comments(begin, stop)) {
      return new String_Constant(current_span, begin, stop);
    }
    String_Schema_Obj schema = new String_Schema(current_span, 0, true);
    // Text pieces are read again from inside the token; afterwards the
    // lexer stands after the token as before.
    Lexer_State after = save_state();
    const char* i = begin;
    while (i < stop) {
      const char* open = find_interpolation_outside_comments(i, stop);
      // For "a#{$b}c" the first round reads "a" up to `open` and then the interpolation; the
      // second finds no `open`, reads "c" up to `stop` and ends the loop.
      if (!open || open > i) {
        seek_within_token(after, i);
        schema->append(parse_value_schema(open ? open : stop));
        // Brings back token, position and span after the text piece, so that messages name the
        // whole identifier and the caller finds the lexer after it.
        restore_state(after);
        if (!open) break;
      }
      if (match_spaced_closing_brace(open + 2)) {
        position = open;
        raise_expected(expected_expression);
      }
      const char* close = match_interpolation_tail(open + 2, stop);
      if (!close) raise_error("unterminated interpolant inside interpolated identifier " + token.to_string());
      schema->append(parse_interpolation_inside(open + 2, close - 1, true));
      i = close;
    }
    return schema;
  }

  String_Obj Parser::parse_ie_function()
  {
    // Takes the whole call as one token. The lines below read that token without a test, so the
    // method must be called where this form is known to match.
    lex_token<match_ie_function>();
    if (!find_interpolation_outside_comments(token.begin, token.end)) {
      return new String_Quoted(current_span, token.to_string(), 0, false, false, true, true);
    }
    String_Schema_Obj schema = new String_Schema(current_span, 0, true);
    append_interpolated_parts(schema, token.begin, token.end, false, true, false,
                              "unterminated interpolant inside IE function ");
    return schema;
  }

  // Reads an argument such as "opacity=50" as up to three parts: the name, the "=" and the value.
  // A part that is missing is left out without an error, so the schema may hold fewer parts or
  // none.
  String_Schema_Obj Parser::parse_ie_keyword_argument()
  {
    String_Schema_Obj schema = new String_Schema(current_span, 3, true);
    if (lex_token<match_variable>()) {
      schema->append(new Variable(current_span, token.name_text()));
    } else if (lex_token<match_simple_or_interpolated_name>()) {
      schema->append(new String_Constant(current_span, token.begin, token.end));
    }
    if (lex_token<match_equals_sign>()) {
      schema->append(new String_Constant(current_span, token.begin, token.end));
    }
    if (peek_token<match_variable>()) {
      schema->append(parse_list(false));
    } else if (lex_token<match_number>()) {
      schema->append(number_from_text(token.to_string()));
    } else if (peek_token<match_ie_value>()) {
      schema->append(parse_list(false));
    }
    return schema;
  }

  // Keeps the argument as text: "calc(1px + 2px)" becomes a call with the single string argument
  // "1px + 2px", not a computed sum.
  Function_Call_Obj Parser::parse_calc_function()
  {
    lex_token<match_identifier>();
    std::string name = token.to_string();
    Source_Span call_span = current_span;
    lex_token<match_opening_paren>();
    Source_Span argument_span = current_span;
    const char* inner = position;
    // The list itself is dropped. Reading it moves position over the argument, nested parentheses
    // included, so that the closing parenthesis found next is the one of this call.
    parse_list(false);
    // The argument is the whole text up to the closing parenthesis, also
    // where the value reader stopped early (as at a colon).
    if (!lex_token<match_until_closing_paren>()) raise_error("unclosed parenthesis");
    // position stands just after the ")", which is not part of the argument.
    const char* inner_end = position - 1;
    Arguments_Obj arguments = new Arguments(argument_span);
    arguments->append(new Argument(argument_span,
                                   parse_interpolated_text(inner, inner_end, false, true)));
    return new Function_Call(call_span, name, arguments);
  }

  // Joins opening, argument and closing into one constant, or into a schema if the argument holds
  // interpolations. A missing argument counts as empty text, and a missing ")" raises no error
  // here.
  String_Obj Parser::parse_url_function()
  {
    std::string prefix = lex_token<match_url_open>() ? token.to_string() : std::string();
    lex_token<match_optional_whitespace>();
    String_Obj argument = parse_url_argument();
    std::string suffix = lex_token<match_url_close>() ? token.to_string() : std::string();
    if (exact_cast<String_Schema>(argument.ptr())) {
      String_Schema_Obj schema = new String_Schema(current_span, 0, true);
      schema->append(new String_Constant(current_span, prefix, true));
      schema->append(argument);
      schema->append(new String_Constant(current_span, suffix, true));
      return schema;
    }
    std::string text = argument ? argument->to_string(Print_Options(Output_Style::NESTED, 5)) : "";
    return new String_Constant(current_span, prefix + text + suffix, true);
  }

  // Returns null if the argument is empty, if an interpolation is not closed, or if spacing stands
  // before one; the caller must expect that.
  String_Obj Parser::parse_url_argument()
  {
    const char* start = position;
    // A url may start with "//" (protocol-relative): only whitespace is
    // skipped before it, never a line comment.
    std::string raw;
    const char* body_start = *position ? match_optional_whitespace(position) : nullptr;
    if (const char* body_end = body_start ? match_url_body(body_start) : nullptr) {
      if (body_end <= end && body_end != body_start) raw = std::string(body_start, consume(body_start, body_end));
    }
    if (peek_token<match_interpolation_open>()) {
      // Walks over interpolations and the plain text after each one. For "a#{$b}c.png" the "a" is
      // already consumed, `scan` goes from the "#" to the end of "c.png", and the whole text is
      // then split again from `start`, so the "a" is included.
      const char* scan = position;
      while (true) {
        const char* at = match_optional_spacing(scan);
        if (!at) at = scan;
        if (!is_interpolation_open(at)) {
          if (scan > position) consume(position, scan);
          return parse_interpolated_text(start, scan, false, true);
        }
        if (at != scan) return String_Obj();
        const char* close = match_interpolation_tail(at + 2, end);
        if (!close) return String_Obj();
        const char* body = match_url_body(close);
        if (!body || body > end) return String_Obj();
        scan = body;
      }
    }
    if (raw.empty()) return String_Obj();
    return new String_Constant(current_span, trim_trailing_whitespace(raw), true);
  }

  Function_Call_Obj Parser::parse_function_call()
  {
    lex_token<match_identifier>();
    std::string name = token.to_string();
    // "content-exists" has 14 characters, so the size test spares other lengths the conversion.
    // Underscores count as dashes, so "content_exists" is refused as well.
    if (name.size() == 14 && underscores_to_dashes(name) == "content-exists" && scope() != Scope_Kind::mixin) {
      raise_error("Cannot call content-exists() except within a mixin.");
    }
    // Taken before the arguments are read, as that moves current_span away from the name.
    Source_Span call_span = current_span;
    Arguments_Obj arguments = parse_argument_list();
    return new Function_Call(call_span, name, arguments);
  }

  // The interpolated name must be the current token when this is called, as
  // parse_interpolated_identifier does not lex it.
  Function_Call_Schema_Obj Parser::parse_function_call_schema()
  {
    String_Obj name = parse_interpolated_identifier();
    Source_Span call_span = current_span;
    Arguments_Obj arguments = parse_argument_list();
    return new Function_Call_Schema(call_span, name, arguments);
  }

  // Collects tokens until one comes back null and puts their parts into one flat schema. The
  // result is null, not an empty schema, if there was none.
  String_Schema_Obj Parser::parse_custom_property_value(bool top_level)
  {
    String_Schema_Obj value = new String_Schema(current_span, 0, true);
    bool any = false;
    while (String_Schema_Obj piece = parse_custom_property_token(top_level)) {
      any = true;
      for (const Expression_Obj& part : piece->elements()) value->append(part);
    }
    return any ? value : String_Schema_Obj();
  }

  // Reads one piece: plain text, an interpolation, a quoted string or a bracketed group. Only at
  // the top level does a ";" end the text; inside brackets, where parse_custom_property_value
  // calls back with false, it is part of the value, as in "{a;b}".
  String_Schema_Obj Parser::parse_custom_property_token(bool top_level)
  {
    String_Schema_Obj schema = new String_Schema(current_span, 0, true);
    bool plain = top_level
                   ? (lex_token<match_plain_value_text_no_semicolon>(false) ||
                      lex_token<match_special_value_piece>(false))
                   : (lex_token<match_plain_value_text>(false) ||
                      lex_token<match_special_value_piece>(false));
    if (plain) {
      schema->append(new String_Constant(current_span, token.begin, token.end));
    } else if (lex_token<match_interpolation>() || lex_token<match_quoted_string>()) {
      bool constant = token.begin[0] == '#';
      String_Obj text = parse_interpolated_text(token.begin, token.end, constant, true);
      if (String_Schema* parts = exact_cast<String_Schema>(text.ptr())) {
        for (const Expression_Obj& part : parts->elements()) schema->append(part);
      } else {
        schema->append(text);
      }
    } else {
      const char* next = match_optional_spacing(position);
      if (!next) next = position;
      // A closing bracket or the end of the text matches nothing here, so the schema stays empty
      // and null is returned. That ends the inner value and lets the call that read the opening
      // bracket take the closing one.
      if (next < end && (*next == '(' || *next == '[' || *next == '{')) {
        // Brackets nest without bound in the input; the body counter bounds them.
        Nesting_Guard guard(*this, &Parser::body_depth, body_limit);
        char opener = *next;
        if (opener == '(') lex_token<match_opening_paren>();
        else if (opener == '[') lex_token<match_opening_bracket>();
        else lex_token<match_opening_brace>();
        schema->append(new String_Constant(current_span, token.begin, token.end));
        // Null for an empty group such as "()", which then gives just its two bracket constants.
        if (String_Schema_Obj inner = parse_custom_property_value(false)) {
          for (const Expression_Obj& part : inner->elements()) schema->append(part);
        }
        bool closed = opener == '(' ? lex_token<match_closing_paren>() != nullptr
                    : opener == '[' ? lex_token<match_closing_bracket>() != nullptr
                                    : lex_token<match_closing_brace>() != nullptr;
        if (!closed) {
          raise_expected(opener == '(' ? ": expected \")\", was "
                         : opener == '[' ? ": expected \"]\", was " : ": expected \"}\", was ");
        }
        schema->append(new String_Constant(current_span, token.begin, token.end));
      }
    }
    return schema->empty() ? String_Schema_Obj() : schema;
  }

  Value_Obj Parser::static_value_from_token() { return color_or_string_from_name(static_value_text()); }

  // Gives the text of a token that ends with ";" or "}", without that byte and the whitespace
  // before it: "red ;" gives "red". Call it once, right after lexing such a token, since each call
  // steps the lexer back by one byte.
  std::string Parser::static_value_text()
  {
    // The closing ";" or "}" belongs to the declaration.
    --position;
    // The byte given back is never a line break, so taking one off the columns is enough.
    // Position, after_token and current_span must move together, or later spans would be off by
    // one.
    --after_token.column;
    --current_span.offset.column;
    const char* stop = token.end - 1;
    while (stop > token.begin && is_whitespace_char(stop[-1])) --stop;
    return std::string(token.begin, stop);
  }

}
