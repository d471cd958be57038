#ifndef VELMORA_PARSER_PARSER_HPP
#define VELMORA_PARSER_PARSER_HPP

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ast/ast.hpp"
#include "base/backtrace.hpp"
#include "base/limits.hpp"
#include "base/position.hpp"
#include "parser/import_resolver.hpp"
#include "parser/matchers.hpp"

namespace Sass {

  typedef Prelexer::prelexer Matcher;

  // The last token lexed; all three point into the source text.
  struct Lexed_Token {
    Lexed_Token() : prefix(nullptr), begin(nullptr), end(nullptr) {}
    Lexed_Token(const char* prefix, const char* begin, const char* end)
      : prefix(prefix), begin(begin), end(end) {}

    std::string to_string() const;
    // The text as a name compares: underscores read as dashes.
    std::string name_text() const;
    std::string trimmed_text() const;
    bool operator==(const Lexed_Token& other) const;

    const char* prefix;
    const char* begin;
    const char* end;
  };

  // What kind of body is being parsed; the statement parser reads the top.
  enum class Scope_Kind {
    root = 0, mixin = 1, function = 2, media = 3, control = 4,
    properties = 5, rules = 6, at_root = 7
  };

  // The result of the look-ahead scans (nothing consumed).
  struct Lookahead {
    Lookahead()
      : found(nullptr), error(nullptr), position(nullptr), parsable(false),
        has_interpolants(false), is_custom_property(false) {}
    const char* found;
    const char* error;
    const char* position;
    bool parsable;
    bool has_interpolants;
    bool is_custom_property;
  };

  // The three forms that `Parser::lex_interpolated` reads.
  enum class Interpolated_Form { url, double_quoted, single_quoted };

  class Parser;

  // One level of guarded recursion; more than `limit` open levels (or, with
  // a counter and bound of its own, more than `bound`) raise "Code too
  // deeply neested". The count is restored on every exit.
  class Nesting_Guard {
  public:
    static constexpr size_t limit = max_parse_nesting;
    explicit Nesting_Guard(Parser& parser);
    Nesting_Guard(Parser& parser, size_t Parser::* counter, size_t bound);
    ~Nesting_Guard();
    Nesting_Guard(const Nesting_Guard&) = delete;
    Nesting_Guard& operator=(const Nesting_Guard&) = delete;
    [[noreturn]] static void raise_limit(Parser& parser);
  private:
    Parser& parser;
    size_t Parser::* counter;
    size_t saved;
  };

  // Counts the operands of an operator chain against `Parser::chain_limit`;
  // the count runs on through nested groups and is restored on the way out.
  class Chain_Guard {
  public:
    explicit Chain_Guard(Parser& parser);
    ~Chain_Guard();
    Chain_Guard(const Chain_Guard&) = delete;
    Chain_Guard& operator=(const Chain_Guard&) = delete;
    void add();
  private:
    Parser& parser;
    size_t saved;
  };

  class Parser {
  public:
    // Bounds on recursion the guarded steps do not cover.
    static constexpr size_t body_limit = max_body_nesting;
    static constexpr size_t total_nesting_limit = max_total_parse_nesting;
    static constexpr size_t chain_limit = max_chain_length;

    Source_Span span;
    // The run that resolves this text's imports; null for a text without one.
    Import_Resolver* context;
    std::vector<Block_Obj> block_stack;
    // Empty at the root, so a parser made for a short text allocates nothing.
    std::vector<Scope_Kind> scope_stack;
    Media_Block* last_media_block;
    // The implicit parent that heads a nested selector written without "&":
    // nothing changes it once made, so the rules of one media context share it.
    Compound_Selector_Obj implicit_parent_head;
    Media_Block* implicit_parent_media = nullptr;
    const char* source;
    const char* position;
    const char* end;
    Position before_token;
    Position after_token;
    Source_Span current_span;
    // The caller's traces, which a parse leaves as it found them: they are
    // read, not copied, and only an error copies them. A temporary handed in
    // is kept alive here.
    const Backtraces* traces;
    std::shared_ptr<const Backtraces> kept_traces;
    size_t indentation;
    size_t nesting_depth;
    Lexed_Token token;
    // Open bodies parsed by `parse_braced_block` outside rule bodies.
    size_t body_depth;
    // Guarded steps open in the parsers around this one (for interpolations).
    size_t outer_depth;
    // Operands of the operator chains open at this point.
    size_t chain_depth;
    // Whether every statement parsed so far is one the nesting check cannot
    // reject wherever it stands (see is_plain_statement).
    bool plain_statements = true;
    // A run of dashes [begin, end) at whose first dash no factor led by a
    // name matched, with the `end` of the parser then (see parse_factor).
    struct Dash_Run {
      const char* begin;
      const char* end;
      const char* bound;
    };
    Dash_Run bare_dashes;
    // A run of value or name pieces at whose start the look for an
    // interpolated value or name failed, as it then fails at each later piece
    // of the run (from there the run ends at the same place); and how far the
    // parser has followed the run piece by piece. Without them adjacent
    // strings or variables each rescanned the rest of their run.
    struct Piece_Run {
      const char* cursor;
      const char* end;
      bool took_number;
    };
    Piece_Run plain_value_run;
    Piece_Run plain_name_run;
    // The place is where a piece of the run starts; `step` reads one piece.
    template <typename Step>
    static bool within_run(Piece_Run& run, const char* at, Step step);

    Parser(Import_Resolver* context, const Source_Span& span, const Backtraces& traces);
    ~Parser();
    Parser(Parser&&) = default;

    // A parser over a NUL-terminated text. `length`, when given, is the real
    // length of the text, so a NUL inside it is reported instead of ending it.
    static Parser for_text(const char* text, Import_Resolver* context, const Backtraces& traces,
                           Source_Span span, const char* source = nullptr,
                           size_t length = SIZE_MAX);
    static Parser for_text(const char* text, Import_Resolver* context, Backtraces&& traces,
                           Source_Span span, const char* source = nullptr,
                           size_t length = SIZE_MAX);
    // As for_text, for a text read as a selector only: no statement is
    // parsed, so no root block is opened. The traces must outlive the parser.
    static Parser for_selector_text(const char* text, Import_Resolver* context, const Backtraces& traces,
                                    Source_Span span, const char* source = nullptr,
                                    size_t length = SIZE_MAX);
    static Parser for_selector_text(const char* text, Import_Resolver* context, Backtraces&& traces,
                                    Source_Span span, const char* source = nullptr,
                                    size_t length = SIZE_MAX) = delete;
    static Parser for_text_range(const Lexed_Token& range, Import_Resolver* context,
                                 const Backtraces& traces, Source_Span span,
                                 const char* source = nullptr);
    static Parser for_text_range(const Lexed_Token& range, Import_Resolver* context,
                                 Backtraces&& traces, Source_Span span,
                                 const char* source = nullptr);
    static Selector_List_Obj selector_from_text(const char* text, Import_Resolver* context,
                                                const Backtraces& traces, Source_Span span,
                                                const char* source = nullptr);

    Number_Obj number_from_text(const std::string& text);
    Number_Obj percentage_from_text(const std::string& text);
    bool peek_line_end();
    void set_last_media_block(Media_Block* block) { last_media_block = block; }

    // The traces an error at `at` reports: the caller's, then the place.
    Backtraces traces_to(const Source_Span& at) const;
    [[noreturn]] void raise_error_at(const std::string& message, const Position& at);
    [[noreturn]] void raise_error(const std::string& message);
    [[noreturn]] void raise_context_error(const std::string& message, const std::string& prefix,
                                          const std::string& middle, bool trim = true);
    // "Invalid CSS" + " after " + ... + middle + ..., trim set: the common form.
    [[noreturn]] void raise_expected(const std::string& middle, bool trim = true);

    // Lex and peek steps.
    template <Matcher mx> const char* lex_token(bool skip_leading_spacing = true);
    template <Matcher mx> const char* peek_token(const char* start = nullptr) const;
    template <Matcher mx> const char* peek_after_comments() const;
    // Where peek_after_comments tries its matcher: past spacing and comments
    // that end within the text, else the position itself.
    const char* after_comments() const;
    // match_spacing_or_comments at the place; the last answer is kept, since
    // the peek and lex steps often ask it several times at one place.
    const char* spacing_or_comments_at(const char* at) const
    {
      if (at != spacing_from) {
        spacing_from = at;
        spacing_to = Prelexer::match_spacing_or_comments(at);
      }
      return spacing_to;
    }
    // match_quoted_string at the place, kept likewise: a value that starts
    // with a string is looked at as several forms before it is lexed.
    const char* quoted_string_at(const char* at) const
    {
      if (at != quoted_from) {
        quoted_from = at;
        quoted_to = Prelexer::match_quoted_string(at);
      }
      return quoted_to;
    }
    template <Matcher mx> const char* lex_after_comments();
    template <Matcher mx> const char* skip_before_token(const char* start = nullptr) const;
    Expression_Obj lex_interpolated(Interpolated_Form form);

    // The five fields a tentative match saves and restores together.
    struct Lexer_State {
      const char* position;
      Position before_token;
      Position after_token;
      Source_Span current_span;
      Lexed_Token token;
    };
    Lexer_State save_state() const;
    void restore_state(const Lexer_State& state);

    // Statements.
    Block_Obj parse_stylesheet();
    void check_byte_order_mark();
    bool parse_statements(bool is_root);
    bool parse_statement(bool is_root);
    // `open`, when given, is where the "{" stands after nothing but spaces
    // and tabs.
    Block_Obj parse_braced_block(bool is_root, bool counted = true, const char* open = nullptr);
    void parse_block_comments();
    Lookahead lookahead_for_selector(const char* start = nullptr);
    // The full scan behind lookahead_for_selector, which answers the
    // commonest shapes without it (the tests compare the two).
    Lookahead scan_for_selector(const char* start);
    Lookahead lookahead_for_extension_target(const char* start = nullptr);
    Lookahead lookahead_for_value(const char* start = nullptr);
    // False unless lookahead_for_value(start) surely finds no interpolation
    // (found or not), which a short scan mostly tells.
    bool value_without_interpolation(const char* start) const;
    Extension_Obj parse_extension();
    void parse_nested_declaration(Declaration_Obj declaration);

    // Definitions, includes, parameters, arguments and imports.
    Assignment_Obj parse_assignment();
    Expression_Obj parse_lone_variable();
    Definition_Obj parse_definition(Definition_Kind kind);
    Parameters_Obj parse_parameter_list();
    Parameter_Obj parse_parameter();
    Mixin_Call_Obj parse_include();
    Arguments_Obj parse_argument_list();
    Argument_Obj parse_argument();
    Import_Obj parse_import();

    // Rulesets and declarations.
    Ruleset_Obj parse_ruleset(const Lookahead& lookahead);
    Declaration_Obj parse_declaration();

    // Control directives.
    If_Obj parse_if();
    For_Obj parse_for();
    Each_Obj parse_each();
    While_Obj parse_while();
    const char* lex_loop_variable();

    // Expressions.
    Expression_Obj parse_list(bool delayed);
    Expression_Obj parse_comma_list(bool delayed);
    Expression_Obj parse_space_list();
    // A list item's first factor, read before the operator levels so that an
    // item of that factor alone skips them; the levels then start from it.
    struct Lead_Factor {
      Source_Span start;
      Expression_Obj factor;
    };
    Expression_Obj parse_space_list_item();
    // Whether no operator level goes on past the operand just read: what
    // follows it starts no operator, no operator word and no comment.
    bool operand_ends_chain() const;
    template <Matcher word, Expression_Obj (Parser::*operand)(const Lead_Factor*)>
    Expression_Obj parse_word_chain(const Lead_Factor* lead, Operator_Kind kind);
    Expression_Obj parse_or_expression(const Lead_Factor* lead = nullptr);
    Expression_Obj parse_and_expression(const Lead_Factor* lead = nullptr);
    Expression_Obj parse_comparison(const Lead_Factor* lead = nullptr);
    Expression_Obj parse_additive(const Lead_Factor* lead = nullptr);
    Expression_Obj parse_multiplicative(const Lead_Factor* lead = nullptr);
    Expression_Obj parse_factor();
    Expression_Obj parse_paren_contents();
    Expression_Obj parse_bracket_contents();
    Expression_Obj fold_chain(Expression_Obj base, const std::vector<Expression_Obj>& operands,
                              const Operator_Record& op);
    Expression_Obj fold_operations(Expression_Obj base, const std::vector<Expression_Obj>& operands,
                                   const std::vector<Operator_Record>& ops, size_t i);
    bool lex_sign_prefix();

    // Values, strings, interpolation and calls.
    Expression_Obj parse_value();
    static Number_Obj dimension_from_text(const Source_Span& span, const std::string& text);
    static Value_Obj color_from_hex_text(const Source_Span& span, const std::string& text);
    // The text is taken by value: a string is made of it without a copy.
    Value_Obj color_or_string_from_name(std::string text);
    String_Obj parse_interpolated_text(const char* begin, const char* end,
                                           bool constant, bool css);
    String_Schema_Obj parse_value_schema(const char* stop);
    String_Obj parse_interpolated_identifier();
    String_Obj parse_ie_function();
    String_Schema_Obj parse_ie_keyword_argument();
    Function_Call_Obj parse_calc_function();
    String_Obj parse_url_function();
    String_Obj parse_url_argument();
    Function_Call_Obj parse_function_call();
    Function_Call_Schema_Obj parse_function_call_schema();
    String_Schema_Obj parse_custom_property_value(bool top_level);
    String_Schema_Obj parse_custom_property_token(bool top_level);
    // The value of the static value token just lexed (up to its ";" or "}").
    Value_Obj static_value_from_token();
    // The text of that value, with the lexer state set as after its node.
    std::string static_value_text();

    // selectors, queries and directives
    // `span_out`, when given, receives the span the list reaches; the list
    // then keeps the span it was made with, for the caller to set.
    Selector_List_Obj parse_selector_group(bool standalone, Source_Span* span_out = nullptr);
    // The end of a selector that is one class or id name followed by spaces
    // or tabs and its "{" (null for any other), which the plain group takes.
    const char* plain_selector_name_end() const;
    Selector_List_Obj parse_plain_selector_group(const char* name_end, Source_Span* span_out);
    Selector_Schema_Obj parse_selector_interpolated(const char* end_of_selector, bool standalone);
    Complex_Selector_Obj parse_selector_chain(bool standalone);
    Compound_Selector_Obj parse_selector_compound();
    Simple_Selector_Obj parse_selector_simple();
    // The parent that heads a selector written without "&" (see implicit_parent_head).
    const Compound_Selector_Obj& implicit_parent();
    Wrapped_Selector_Obj parse_selector_not();
    Simple_Selector_Obj parse_selector_pseudo();
    Attribute_Selector_Obj parse_selector_attribute();

    Media_Block_Obj parse_media_rule();
    List_Obj parse_media_query_list();
    Media_Query_Obj parse_media_query();
    Media_Query_Expression_Obj parse_media_query_expression();
    Supports_Block_Obj parse_supports_rule();
    Supports_Condition_Obj parse_supports_condition();
    Supports_Condition_Obj parse_supports_operation();
    Supports_Condition_Obj parse_supports_group();
    Supports_Condition_Obj parse_supports_interpolation();
    Supports_Condition_Obj parse_supports_declaration();
    At_Root_Block_Obj parse_at_root_rule();
    At_Root_Query_Obj parse_at_root_expression();

    Directive_Obj parse_keyword_directive();
    Directive_Obj parse_prefixed_directive();
    Directive_Obj parse_generic_directive();
    String_Schema_Obj parse_directive_value();
    Expression_Obj parse_directive_value_token();
    Expression_Obj parse_directive_quoted_string();
    Expression_Obj parse_directive_interpolation();
    // Moves the current span to where the last token ended, with no extent.
    void collapse_current_span();
    // end of selectors, queries and directives

    // Helpers shared by the grammar files.
    Block_Obj current_block() const { return block_stack.empty() ? Block_Obj() : block_stack.back(); }
    Scope_Kind scope() const { return scope_stack.empty() ? Scope_Kind::root : scope_stack.back(); }
    // Widens a span to the end of the current span: its offset grows by the
    // displacement from its start to that end.
    void widen_to_current(Source_Span& target) const;
    // The start span reaching to the end of the current span.
    Source_Span span_from(const Source_Span& start) const;
    // A child parser over [begin, end) that inherits context, traces and depth.
    Parser nested_parser(const char* begin, const char* end) const;
    // Takes a temporary's traces over, for a parser that outlives them.
    void keep_traces(Backtraces&& given);
    // The expression between "#{" and "}", read by a nested parser.
    Expression_Obj parse_interpolation_inside(const char* begin, const char* end, bool delayed);
    // Text and interpolation parts of [begin, end) appended to the schema.
    void append_interpolated_parts(String_Schema_Obj schema, const char* begin, const char* end,
                                   bool constant, bool css, bool delayed,
                                   const std::string& unterminated);
    // Moves back inside the token lexed last, keeping lines and columns true.
    void seek_within_token(const Lexer_State& after, const char* target);
    // Skips spacing and comments; the current span then starts where they end.
    void advance_to_next_token();
    // Spacing or a comment starts at the place (within `end`).
    bool spacing_at(const char* at) const;

    // The source that error spans name (the caller's, for a re-parse).
    const char* error_source;
    // Records a lexed token from `begin` to `token_end` (bookkeeping of a lex step).
    const char* consume(const char* begin, const char* token_end);
    // Moves the position to `to` as consume would, for text a second consume
    // follows at once: that one writes every field but the line and column.
    void step_before_consume(const char* to);

  private:
    // The place and answer spacing_or_comments_at keeps (the text never changes).
    mutable const char* spacing_from = nullptr;
    mutable const char* spacing_to = nullptr;
    mutable const char* quoted_from = nullptr;
    mutable const char* quoted_to = nullptr;
  };

  // Displacement between two places, and the sum of two displacements.
  inline Offset offset_between(const Position& from, const Position& to)
  {
    return Offset(to.line - from.line, to.line == from.line ? to.column - from.column : to.column);
  }

  inline Offset offset_sum(const Offset& a, const Offset& b)
  {
    return Offset(a.line + b.line, b.line > 0 ? b.column : a.column + b.column);
  }

  inline void Parser::widen_to_current(Source_Span& target) const
  {
    Offset reach = offset_sum(offset_between(target.position, current_span.position),
                              current_span.offset);
    target.offset = offset_sum(target.offset, reach);
  }

  // The guards run around every rule, selector and body, so they are inline.
  inline Nesting_Guard::Nesting_Guard(Parser& parser, size_t Parser::* counter, size_t bound)
    : parser(parser), counter(counter), saved(parser.*counter)
  {
    if (++(parser.*counter) > bound) {
      // The destructor does not run for a throwing constructor.
      parser.*counter = saved;
      raise_limit(parser);
    }
  }

  inline Nesting_Guard::Nesting_Guard(Parser& parser)
    : Nesting_Guard(parser, &Parser::nesting_depth, limit)
  {
    // Interpolations get parsers of their own, each with the full count;
    // their sum is bounded too, so nesting them never exhausts the stack.
    if (parser.nesting_depth + parser.outer_depth > Parser::total_nesting_limit) {
      parser.nesting_depth = saved;
      raise_limit(parser);
    }
  }

  inline Nesting_Guard::~Nesting_Guard() { parser.*counter = saved; }

  template <typename Step>
  bool Parser::within_run(Piece_Run& run, const char* at, Step step)
  {
    if (!run.cursor || at < run.cursor || at >= run.end) return false;
    while (run.cursor < at) {
      run.cursor = step(run.cursor, run.took_number);
      if (!run.cursor) return false;
    }
    return run.cursor == at;
  }

  // False when the literal drops its leading zero (".5", "0.5", "-.5", "-0.5").
  bool number_zero_flag(const std::string& text);

  // Lex and peek steps, instantiated per matcher.

  template <Matcher mx>
  const char* Parser::lex_token(bool skip_leading_spacing)
  {
    if (*position == 0) return nullptr;
    // Every spacing matcher but the zero-length one needs spacing or a "/" at its start.
    if (Prelexer::is_spacing_matcher<mx> && !Prelexer::same_matcher<mx, Prelexer::match_no_whitespace> &&
        !Prelexer::may_start_spacing(position)) {
      return nullptr;
    }
    const char* begin = position;
    if (skip_leading_spacing && !Prelexer::is_spacing_matcher<mx> && Prelexer::may_start_spacing(position)) {
      const char* skipped = Prelexer::match_optional_spacing(position);
      if (skipped) begin = skipped;
    }
    const char* token_end = Prelexer::same_matcher<mx, Prelexer::match_spacing_or_comments> ? spacing_or_comments_at(begin)
                            : Prelexer::same_matcher<mx, Prelexer::match_quoted_string> ? quoted_string_at(begin)
                            : mx(begin);
    if (!token_end || token_end > end || token_end == begin) return nullptr;
    return consume(begin, token_end);
  }

  template <Matcher mx>
  const char* Parser::skip_before_token(const char* start) const
  {
    if (!start) start = position;
    if (!Prelexer::is_spacing_matcher<mx> && Prelexer::may_start_spacing(start)) {
      const char* skipped = Prelexer::match_optional_spacing(start);
      if (skipped) start = skipped;
    }
    return start;
  }

  template <Matcher mx>
  const char* Parser::peek_token(const char* start) const
  {
    const char* from = skip_before_token<mx>(start);
    const char* match = mx(from);
    return match && match <= end ? match : nullptr;
  }

  inline const char* Parser::after_comments() const
  {
    const char* start = Prelexer::may_start_spacing(position) ? spacing_or_comments_at(position) : nullptr;
    return !start || start > end ? position : start;
  }

  template <Matcher mx>
  const char* Parser::peek_after_comments() const
  {
    return peek_token<mx>(after_comments());
  }

  // The spacing and the token are lexed only once both are known to match,
  // so a failure leaves the state as it was with nothing to restore.
  template <Matcher mx>
  const char* Parser::lex_after_comments()
  {
    const char* spacing_end = nullptr;
    if (*position != 0 && Prelexer::may_start_spacing(position)) {
      const char* skipped = spacing_or_comments_at(position);
      if (skipped && skipped <= end && skipped != position) spacing_end = skipped;
    }
    const char* from = spacing_end ? spacing_end : position;
    if (*from == 0) return nullptr;
    const char* begin = skip_before_token<mx>(from);
    const char* token_end = mx(begin);
    if (!token_end || token_end > end || token_end == begin) return nullptr;
    if (spacing_end) step_before_consume(spacing_end);
    return consume(begin, token_end);
  }

}

#endif
