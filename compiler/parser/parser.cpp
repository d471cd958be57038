/*
 * Sets up parsers over a text or a range of one, records what each lex step consumed, and turns a
 * failure into a syntax error. The factories fill in the text pointers that the constructor leaves
 * null, so a parser has to come from one of them before it lexes. From then on `consume` moves the
 * position, line and column counters, current span and last token together, and the error
 * functions read their place from those fields. Errors leave as exceptions, so the guards count on
 * their destructors to put the depth counters back.
 */
#include "parser/parser.hpp"

#include <algorithm>
#include <cstring>

#include "base/exceptions.hpp"
#include "base/utilities.hpp"

namespace Sass {

  using namespace Prelexer;

  namespace {

    // The error window: this many characters on the left, one more on the right.
    constexpr size_t window_chars = 18;
    // An elided left text keeps this many bytes after its "...".
    constexpr size_t elided_bytes = 15;

    // UTF-8 bytes 0x80 to 0xBF continue a character. In "é" (0xC3 0xA9) the second byte tests
    // true, so the steps below move over both bytes as one.
    bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
    bool is_line_break(char c) { return c == '\n' || c == '\r'; }

    // Gives the start of the character before `p`, never going below `floor`. At or below `floor`
    // it answers `floor`, so callers that loop need their own check to stop.
    const char* step_back(const char* p, const char* floor)
    {
      if (p <= floor) return floor;
      --p;
      while (p > floor && is_continuation(*p)) --p;
      return p;
    }

    // Gives the start of the next character. A cut-off character at the end of the text stops at
    // `limit`, and a `p` already there comes back unchanged.
    const char* step_forward(const char* p, const char* limit)
    {
      if (p >= limit) return p;
      ++p;
      while (p < limit && is_continuation(*p)) ++p;
      return p;
    }

  }

  // An unset or reversed token reads as an empty string, so the text helpers below need no null
  // checks of their own.
  std::string Lexed_Token::to_string() const
  {
    if (!begin || !end || end < begin) return std::string();
    return std::string(begin, end);
  }

  std::string Lexed_Token::name_text() const
  {
    std::string text = to_string();
    // Most names hold no underscore.
    if (std::memchr(text.data(), '_', text.size())) std::replace(text.begin(), text.end(), '_', '-');
    return text;
  }

  // Only trailing whitespace goes; leading whitespace stays, and a text of nothing but whitespace
  // becomes empty.
  std::string Lexed_Token::trimmed_text() const
  {
    std::string text = to_string();
    size_t keep = text.size();
    while (keep > 0 && is_whitespace_char(text[keep - 1])) --keep;
    text.resize(keep);
    return text;
  }

  // Compares the characters, not the pointers: the same word lexed at two places is equal,
  // whatever spacing stood before it.
  bool Lexed_Token::operator==(const Lexed_Token& other) const
  {
    return to_string() == other.to_string();
  }

  Chain_Guard::Chain_Guard(Parser& parser) : parser(parser), saved(parser.chain_depth) {}

  // Runs during unwinding too, so a chain abandoned by an exception gives its operands back to the
  // count.
  Chain_Guard::~Chain_Guard() { parser.chain_depth = saved; }

  void Chain_Guard::add()
  {
    // Counts first and compares after: the operand that brings the count to `chain_limit` still
    // passes, and the next one raises. The guard is fully constructed by then, so its destructor
    // undoes the increment.
    if (++parser.chain_depth > Parser::chain_limit) Nesting_Guard::raise_limit(parser);
  }

  void Nesting_Guard::raise_limit(Parser& parser)
  {
    // The innermost frame names the place, as for the other syntax errors:
    // past an import the traces end at the @import that led here.
    throw Exception::NestingLimitError(parser.current_span, parser.traces_to(parser.current_span));
  }

  // Holds the address of `traces` and no copy, so the caller's object must outlive the parser
  // unless `keep_traces` takes over.
  Parser::Parser(Import_Resolver* context, const Source_Span& span, const Backtraces& traces)
    : span(span), context(context), block_stack(), scope_stack(),
      last_media_block(nullptr), source(nullptr), position(nullptr), end(nullptr),
      before_token(span.position), after_token(span.position), current_span(span),
      traces(&traces), indentation(0), nesting_depth(0), token(), body_depth(0),
      outer_depth(0), chain_depth(0), bare_dashes{nullptr, nullptr, nullptr},
      plain_value_run{nullptr, nullptr, false}, plain_name_run{nullptr, nullptr, false},
      error_source(nullptr) {}

  Parser::~Parser() {}

  Parser Parser::for_text(const char* text, Import_Resolver* context, const Backtraces& traces,
                          Source_Span span, const char* source, size_t length)
  {
    Parser parser = for_selector_text(text, context, traces, span, source, length);
    // The call above cleared the offset of its own copy of the span; this copy needs the same
    // before the root block takes it.
    span.offset = Offset(0, 0);
    parser.block_stack.push_back(new Block(span, 0, true));
    return parser;
  }

  Parser Parser::for_selector_text(const char* text, Import_Resolver* context, const Backtraces& traces,
                                   Source_Span span, const char* source, size_t length)
  {
    span.offset = Offset(0, 0);
    Parser parser(context, span, traces);
    parser.source = source ? source : text;
    // A null `text` starts the parse at `source`. One of the two must be non-null when no `length`
    // is given, since the end is then found with strlen.
    parser.position = text ? text : parser.source;
    parser.end = parser.position +
                 (length != SIZE_MAX ? length : std::strlen(parser.position));
    // A re-parse of a text made elsewhere counts its positions from the
    // caller's span; its errors then show the caller's source, whose lines
    // those positions name.
    parser.error_source = (!source && span.source && span.source != text) ? span.source : parser.source;
    return parser;
  }

  Parser Parser::for_text(const char* text, Import_Resolver* context, Backtraces&& traces,
                          Source_Span span, const char* source, size_t length)
  {
    Parser parser = for_text(text, context, traces, span, source, length);
    // Until this line the parser points at the caller's temporary. The named parameter is an
    // lvalue, so the call above picked the overload that only borrows the traces.
    parser.keep_traces(std::move(traces));
    return parser;
  }

  Parser Parser::for_text_range(const Lexed_Token& range, Import_Resolver* context,
                                const Backtraces& traces, Source_Span span, const char* source)
  {
    Parser parser(context, span, traces);
    parser.source = source ? source : range.begin;
    parser.position = range.begin ? range.begin : parser.source;
    // A range without an end runs up to the NUL of its text. With an end, lexing rejects tokens
    // that reach past it, though the matchers themselves may read further.
    parser.end = range.end ? range.end : parser.position + std::strlen(parser.position);
    parser.error_source = parser.source;
    parser.block_stack.push_back(new Block(span, 0, true));
    return parser;
  }

  Parser Parser::for_text_range(const Lexed_Token& range, Import_Resolver* context, Backtraces&& traces,
                                Source_Span span, const char* source)
  {
    Parser parser = for_text_range(range, context, traces, span, source);
    parser.keep_traces(std::move(traces));
    return parser;
  }

  void Parser::keep_traces(Backtraces&& given)
  {
    // The traces live on the heap behind a shared pointer, so their address stays the same when
    // the parser is moved out of a factory, and `traces` stays valid.
    kept_traces = std::make_shared<const Backtraces>(std::move(given));
    traces = kept_traces.get();
  }

  Selector_List_Obj Parser::selector_from_text(const char* text, Import_Resolver* context,
                                               const Backtraces& traces, Source_Span span,
                                               const char* source)
  {
    // Selector texts are often temporaries; the spans of the parsed selectors
    // must outlive them, so the context keeps a copy.
    if (context && text && !source) text = context->keep_text(text);
    Parser parser = for_selector_text(text, context, traces, span, source);
    return parser.parse_selector_group(false);
  }

  Number_Obj Parser::number_from_text(const std::string& text)
  {
    Number_Obj number = new Number(current_span, text_to_double(text.c_str()), "",
                                   number_zero_flag(text));
    number->set_delayed(true);
    return number;
  }

  Number_Obj Parser::percentage_from_text(const std::string& text)
  {
    Number_Obj number = new Number(current_span, text_to_double(text.c_str()), "%", true);
    number->set_delayed(true);
    return number;
  }

  // Looks ahead without consuming anything. Blanks and comments are passed over in turn until
  // something else stands there; a "/" that opens no comment ends the scan and makes the answer
  // false.
  bool Parser::peek_line_end()
  {
    const char* p = position;
    while (true) {
      while (*p == ' ' || *p == '\t') ++p;
      if (*p != '/') break;
      if (const char* after = match_line_comment(p)) { p = after; continue; }
      if (const char* after = match_block_comment(p)) { p = after; continue; }
      break;
    }
    if (*p != '\n' && *p != '\r' && *p != 0) return false;
    // Starts over from the position and crosses line breaks as well: a line end whose next token
    // is "{" on a later line does not count.
    return !peek_after_comments<match_opening_brace>();
  }

  // Covers only the lexer fields. The block and scope stacks and the depth counters are not saved,
  // so a tentative match must leave those as it found them.
  Parser::Lexer_State Parser::save_state() const
  {
    return Lexer_State{position, before_token, after_token, current_span, token};
  }

  void Parser::restore_state(const Lexer_State& state)
  {
    position = state.position;
    before_token = state.before_token;
    after_token = state.after_token;
    current_span = state.current_span;
    token = state.token;
  }

  namespace {

    // Offset::advance_over, here where every lexed token runs it twice.
    inline void advance_offset(Offset& at, const char* p, const char* stop)
    {
      for (; p < stop; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        // Printable ASCII first: nearly all of a source.
        if (static_cast<unsigned char>(c - 0x20) < 0x60) {
          ++at.column;
          continue;
        }
        // A NUL ends the count, and whatever follows it in the range leaves the place unchanged.
        if (c == 0) break;
        if (c == '\n') {
          ++at.line;
          at.column = 0;
        } else if (c < 0xC0) {
          // Lead bytes of multi-byte characters add no column.
          ++at.column;
        }
      }
    }

  }

  // `begin` is where the token starts after skipped spacing, `position` where that spacing starts.
  // With column 4 reached and two blanks before "red", `before_token` gets column 6, `after_token`
  // column 9 and the span an offset of 3 columns.
  const char* Parser::consume(const char* begin, const char* token_end)
  {
    token = Lexed_Token(position, begin, token_end);
    advance_offset(after_token, position, begin);
    before_token = after_token;
    advance_offset(after_token, begin, token_end);
    current_span.position = before_token;
    current_span.path = span.path;
    current_span.source = source;
    current_span.offset = Offset(after_token.line - before_token.line,
                                 after_token.line == before_token.line
                                   ? after_token.column - before_token.column
                                   : after_token.column);
    current_span.prefix = position;
    current_span.begin = begin;
    current_span.end = token_end;
    // Moves last, because the token, the counters and the span prefix above all need the old
    // position.
    position = token_end;
    return token_end;
  }

  // Leaves `before_token`, the current span and the token out of date, so nothing may read them
  // until the `consume` that follows.
  void Parser::step_before_consume(const char* to)
  {
    advance_offset(after_token, position, to);
    position = to;
  }

  Source_Span Parser::span_from(const Source_Span& start) const
  {
    Source_Span result = start;
    result.offset = offset_sum(offset_between(start.position, current_span.position),
                               current_span.offset);
    return result;
  }

  Backtraces Parser::traces_to(const Source_Span& at) const
  {
    Backtraces reported = *traces;
    reported.push_back(Backtrace(at, ""));
    return reported;
  }

  void Parser::raise_error_at(const std::string& message, const Position& at)
  {
    // A line of 0 counts as no place given, and the start of the last token stands in for it.
    Position used = at.line != 0 ? at : before_token;
    Source_Span error_span(span.path, error_source ? error_source : source, used, Offset(0, 0));
    throw Exception::InvalidSass(error_span, traces_to(error_span), message);
  }

  void Parser::raise_error(const std::string& message)
  {
    raise_error_at(message, current_span.position);
  }

  // Quotes the text on both sides of the failure, each side staying within its line. The left part
  // ends with the character before the failure, or with the last non-blank one when `trim` is set;
  // the right part starts at the first non-blank character from the position on.
  void Parser::raise_context_error(const std::string& message, const std::string& prefix,
                                   const std::string& middle, bool trim)
  {
    if (!source || !*source) {
      if (current_span.source) source = current_span.source;
    }
    const char* floor = source ? source : position;
    // The window may show text beyond this parser's own range, up to the NUL, so `end` must point
    // into a NUL-terminated text.
    const char* limit = end;
    while (*limit) ++limit;

    const char* failure = position;
    while (failure < limit && is_whitespace_char(*failure)) ++failure;
    // Skipping blanks can leave the range of a parser that covers only part of a text; the failure
    // then stays at the position.
    if (failure > end) failure = position;

    const char* anchor = failure > floor ? step_back(failure, floor) : failure;
    if (trim) {
      while (anchor > floor && anchor < limit && is_whitespace_char(*anchor)) {
        anchor = step_back(anchor, floor);
      }
    }

    const char* left_end = *anchor ? step_forward(anchor, limit) : anchor;
    const char* left_begin = left_end;
    size_t left_chars = 0;
    bool ellipsis = false;
    while (left_begin > floor) {
      if (left_chars >= window_chars) {
        const char* before = step_back(left_begin, floor);
        // Dots are wanted only when the line goes on to the left. A line that starts exactly 18
        // characters back is shown whole.
        ellipsis = !is_line_break(*before);
        break;
      }
      const char* before = step_back(left_begin, floor);
      if (is_line_break(*before)) break;
      left_begin = before;
      ++left_chars;
    }

    const char* right_end = failure;
    size_t right_chars = 0;
    while (right_end < limit) {
      // Tested before the step, so a nineteenth character is still taken.
      if (right_chars > window_chars) break;
      if (is_line_break(*right_end)) break;
      right_end = step_forward(right_end, limit);
      ++right_chars;
    }

    std::string left(left_begin, left_end);
    std::string right(failure, right_end);
    if (left.size() > elided_bytes && ellipsis) {
      // Eighteen ASCII characters lose their first 3 bytes. Eighteen two-byte characters make 36
      // bytes and a cut at 21, inside a character; the loop moves it to 22, which leaves 14 bytes
      // or 7 characters.
      size_t cut = left.size() - elided_bytes;
      // Never start inside a multi-byte character.
      while (cut < left.size() && is_continuation(left[cut])) ++cut;
      left = "..." + left.substr(cut);
    }
    // The reported place is the start of the last lexed token, while the quoted text surrounds the
    // position where matching failed.
    raise_error(message + prefix + quote_text(left, 0) + middle + quote_text(right, 0));
  }

  void Parser::raise_expected(const std::string& middle, bool trim)
  {
    raise_context_error("Invalid CSS", " after ", middle, trim);
  }

}
