// The parser's state and its lex and peek steps: token bookkeeping, the
// nesting guard, the number readers, and the interpolated-token reader.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/exceptions.hpp"
#include "least_context.hpp"
#include "parser/parser.hpp"
#include "tree_dump.hpp"

namespace {

  using namespace Sass;
  using namespace Sass::Prelexer;

  // The parser points into the given text and makes no copy, which is why the tests can compare
  // its positions with pointers into their own text. The text must therefore outlive the parser.
  Parser parser_over(const char* text)
  {
    return Parser::for_text(text, nullptr, Backtraces(), Source_Span("stdin", text));
  }

  TEST(LexSteps, TokenAfterSpacingAndLineCommentKeepsLinesAndColumns)
  {
    const char* text = "  //\n  foo";
    Parser parser = parser_over(text);
    ASSERT_NE(nullptr, parser.lex_token<match_identifier>());
    EXPECT_EQ(text, parser.token.prefix);
    EXPECT_EQ(text + 7, parser.token.begin);
    EXPECT_EQ(1u, parser.before_token.line);
    EXPECT_EQ(2u, parser.before_token.column);
    EXPECT_EQ(1u, parser.after_token.line);
    EXPECT_EQ(5u, parser.after_token.column);
    EXPECT_EQ(Offset(0, 3), parser.current_span.offset);
  }

  TEST(LexSteps, TokenOverALineBreakEndsAtTheLastLineColumn)
  {
    Parser parser = parser_over("/* a\n bc */x");
    ASSERT_NE(nullptr, parser.lex_token<match_block_comment>(false));
    EXPECT_EQ(Offset(1, 6), parser.current_span.offset);
  }

  // Even a matcher that accepts nothing fails to lex at the end, and no failed lex moves the
  // position. Peeking is the way to test for the end: it returns the current position, text + 1,
  // as a zero-length match.
  TEST(LexSteps, AtTheEndEveryLexFailsAndTheEndCanBePeeked)
  {
    const char* text = "a";
    Parser parser = parser_over(text);
    ASSERT_NE(nullptr, parser.lex_token<match_identifier>());
    Parser::Lexer_State before = parser.save_state();
    EXPECT_EQ(nullptr, parser.lex_token<match_identifier>());
    EXPECT_EQ(nullptr, parser.lex_token<match_optional_spacing>());
    EXPECT_EQ(before.position, parser.position);
    EXPECT_EQ(text + 1, parser.peek_token<match_end_of_input>());
  }

  // A null from lex_token means either no match or an empty one. Code that has to tell these apart
  // must peek, since a peek gives null only when the matcher fails.
  TEST(LexSteps, EmptyMatchIsNoTokenButAPeekReturnsTheStart)
  {
    const char* text = "x";
    Parser parser = parser_over(text);
    EXPECT_EQ(nullptr, parser.lex_token<match_optional_spacing>());
    EXPECT_EQ(text, parser.peek_token<match_optional_spacing>());
  }

  TEST(LexSteps, BlockCommentStopsAPlainLexButNotTheAfterCommentsSteps)
  {
    const char* text = "/* c */ foo";
    Parser parser = parser_over(text);
    EXPECT_EQ(nullptr, parser.lex_token<match_identifier>());
    EXPECT_EQ(text + 11, parser.peek_after_comments<match_identifier>());
    // The comment is skipped before the number is tried, so the failure has to undo that skip as
    // well. Otherwise the next step would start behind the comment.
    EXPECT_EQ(nullptr, parser.lex_after_comments<match_number>());
    EXPECT_EQ(text, parser.position);
    EXPECT_EQ(text + 11, parser.lex_after_comments<match_identifier>());
  }

  // The range holds only "ab", but the matcher sees the whole NUL-terminated text and would end at
  // offset 3. A match beyond the parser's end is rejected as a whole, not shortened to the two
  // bytes inside.
  TEST(LexSteps, RangeParserNeverLexesPastItsEnd)
  {
    const char* text = "abc def";
    Parser parser = Parser::for_text_range(Lexed_Token(nullptr, text, text + 2), nullptr, Backtraces(),
                                           Source_Span("stdin", text), text);
    EXPECT_EQ(nullptr, parser.lex_token<match_identifier>());
    EXPECT_EQ(nullptr, parser.peek_token<match_identifier>());
  }

  // One token form read from the start of a text. The consumed count is how far the position may
  // move: zero when nothing is returned, so that a caller can try something else from the same
  // place.
  struct Interpolated_Row {
    const char* name;
    const char* text;
    Interpolated_Form form;
    const char* dump;
    size_t consumed;
  };

  // The url row counts 4 bytes for "url(", 5 for each interpolation and 1 for the parenthesis, 15
  // in total, leaving " x" unread. In the dumps the quotes stay with the outer text pieces. The
  // last row fails only after its interpolation has been read, so the reader must restore the
  // starting position itself.
  TEST(LexSteps, InterpolatedTokens)
  {
    const Interpolated_Row rows[] = {
      {"plain string keeps its quotes", "\"ab\" x", Interpolated_Form::double_quoted, "'\"ab\"'", 4},
      {"string with an interpolation", "'a#{b}c'", Interpolated_Form::single_quoted,
       "#[''a' {#[{(sp 'b')}]} 'c'']", 8},
      {"unterminated string gives nothing and keeps the position", "\"ab", Interpolated_Form::double_quoted,
       "<null>", 0},
      // Adjacent interpolations used to give nothing after eating the first one.
      {"adjacent interpolations are read, not lost", "url(#{$a}#{$b}) x", Interpolated_Form::url,
       "#['url(' {#[{(sp $a)}]} {#[{(sp $b)}]} ')']", 15},
      {"a token that cannot be finished is given back", "\"a#{b}", Interpolated_Form::double_quoted,
       "<null>", 0},
    };
    for (const Interpolated_Row& row : rows) {
      SCOPED_TRACE(row.name);
      Parser parser = parser_over(row.text);
      Expression_Obj result = parser.lex_interpolated(row.form);
      EXPECT_EQ(row.dump, velmora_test::dump(result.ptr()));
      EXPECT_EQ(row.text + row.consumed, parser.position);
    }
  }

  TEST(Tokens, TextsAndEquality)
  {
    const char* text = "a b \t";
    Lexed_Token token(nullptr, text, text + 5);
    EXPECT_EQ("a b \t", token.to_string());
    EXPECT_EQ("a b", token.trimmed_text());
    // This token is nothing but a blank and a tab. Trimming has to stop at the token's beginning
    // and must not run back into the "b" before it.
    EXPECT_EQ("", Lexed_Token(nullptr, text + 3, text + 5).trimmed_text());
    const char* other = "xa b \t";
    // The same five bytes at a different address: tokens are equal by their text, not by where
    // they point.
    EXPECT_TRUE(token == Lexed_Token(nullptr, other + 1, other + 6));
  }

  // Parsing can start inside a larger source: offset 4 is the "b" after the brace. With no source
  // given, the text itself takes that role.
  TEST(ParserState, ForTextWithASourceParsesFromTheTextIntoTheSource)
  {
    const char* source = "a { b: c; }";
    Parser parser = Parser::for_text(source + 4, nullptr, Backtraces(), Source_Span("stdin", source), source);
    EXPECT_EQ(source, parser.source);
    EXPECT_EQ(source + 4, parser.position);
    Parser own = parser_over(source);
    EXPECT_EQ(source, own.source);
  }

  // Setting the counter to 511 directly puts the test one level below the limit. The first guard
  // reaches 512 and is allowed; the second must throw from its constructor. No destructor runs for
  // an object whose constructor threw, so the failed guard must leave the count at 512 itself.
  // Leaving the inner scope then brings it back to 511.
  TEST(ParserState, NestingGuardAllowsFiveHundredTwelveLevels)
  {
    Parser parser = parser_over("");
    parser.nesting_depth = 511;
    {
      Nesting_Guard guard(parser);
      EXPECT_EQ(512u, parser.nesting_depth);
      try {
        Nesting_Guard too_deep(parser);
        FAIL() << "the 513th level was allowed";
      } catch (const Exception::NestingLimitError& error) {
        EXPECT_EQ("Code too deeply neested", error.message);
      }
      EXPECT_EQ(512u, parser.nesting_depth);
    }
    EXPECT_EQ(511u, parser.nesting_depth);
  }

  // Spacing and comments are skipped while looking for a line break, and the end of the text
  // counts as one. A "{" found after the skipped part makes the answer false even when a line
  // break came first, as in " \n {".
  TEST(ParserState, LineEndAheadUnlessABlockOpens)
  {
    const std::pair<const char*, bool> rows[] = {
      {"  \n a", true}, {" /* c */ // d\r\n a", true}, {"", true}, {" a", false},
      {" \n {", false}, {" /* c */ {", false},
    };
    for (const auto& row : rows) {
      Parser parser = parser_over(row.first);
      EXPECT_EQ(row.second, parser.peek_line_end()) << '"' << row.first << '"';
    }
  }

  // The selector look-ahead answers plain words before "{" and a plain name
  // before ": " without the full scan; every other text goes to the scan.
  // Both must give the same answer for every text, also when the parser's end
  // cuts the text short.
  TEST(ParserState, SelectorLookaheadAnswersAsTheFullScan)
  {
    // Single characters build the awkward boundaries; the longer pieces let a whole comment,
    // interpolation or name fit within four steps. The number of texts grows with the fourth power
    // of this list, so each added piece makes the test noticeably slower.
    const std::vector<std::string> pieces = {
      "a", "u", "_", "-", "1", ".", "#", ":", " ", "{", "+", "(", "\\", "/", "\n",
      "ab", ".c", "#d", "_x-1", ": ", "url", "|", "--", "//c\n", "#{x}", "&",
    };
    std::string buffer;
    Parser parser = parser_over("");
    auto compare = [&](const std::string& text) {
      // The second round puts the last byte behind the parser's end while it stays readable in the
      // buffer. For "a{" the fast path must then not act on the "{" it could still see. The size
      // condition keeps the subtraction below from wrapping on an empty text.
      for (size_t cut = 0; cut < 2 && cut <= text.size(); ++cut) {
        buffer = text;
        // Assigning to the buffer may move its storage, so the parser's pointers are set again in
        // every round.
        parser.source = parser.position = buffer.c_str();
        parser.end = parser.position + text.size() - cut;
        Lookahead fast = parser.lookahead_for_selector(parser.position);
        Lookahead full = parser.scan_for_selector(parser.position);
        std::string where = "\"" + text + "\" cut " + std::to_string(cut);
        EXPECT_EQ(fast.found, full.found) << where;
        EXPECT_EQ(fast.error, full.error) << where;
        EXPECT_EQ(fast.position, full.position) << where;
        EXPECT_EQ(fast.parsable, full.parsable) << where;
        EXPECT_EQ(fast.has_interpolants, full.has_interpolants) << where;
        EXPECT_EQ(fast.is_custom_property, full.is_custom_property) << where;
      }
    };
    // Every sequence of up to four pieces.
    std::vector<std::string> texts = {""};
    // Each round appends every piece to every text of the round before, starting from the single
    // empty text: 26 texts, then 676, 17,576 and 456,976.
    for (size_t length = 1; length <= 4; ++length) {
      std::vector<std::string> longer;
      for (const std::string& text : texts) {
        for (const std::string& piece : pieces) longer.push_back(text + piece);
      }
      for (const std::string& text : longer) compare(text);
      texts = std::move(longer);
    }
  }

  // The zero column is a property of how the number is written, not a test for the value 0. It is
  // false for ".5" and "-0.5", and true for "10" and even for "0".
  struct Number_Row {
    const char* text;
    double value;
    const char* unit;
    bool zero;
  };

  // The unit is whatever follows the number, so "10px-" keeps its minus and "1E5" is the value 1
  // with unit E5, because an upper-case E is no exponent. In "1e3em" the first e belongs to the
  // number and the second starts the unit.
  TEST(Numbers, DimensionsFromText)
  {
    const Number_Row rows[] = {
      {"10px", 10, "px", true},   {"1e3em", 1000, "em", true}, {"5", 5, "", true},
      {" 2px", 2, "px", true},    {".5em", 0.5, "em", false},  {"-0.5", -0.5, "", false},
      {"10px-", 10, "px-", true}, {"1E5", 1, "E5", true},
    };
    for (const Number_Row& row : rows) {
      SCOPED_TRACE(row.text);
      Number_Obj number = Parser::dimension_from_text(Source_Span(), row.text);
      // Exact comparison is fine because these values, 0.5 included, have an exact binary form. A
      // row such as 0.1 would depend on the rounding of the conversion.
      EXPECT_EQ(row.value, number->value());
      EXPECT_EQ(row.unit, number->unit_text());
      EXPECT_EQ(row.zero, number->zero());
      EXPECT_TRUE(number->is_delayed());
    }
  }

  TEST(Numbers, ZeroFlagAndPercentages)
  {
    for (const char* text : {".5", "0.5", "-.5", "-0.5"}) EXPECT_FALSE(number_zero_flag(text)) << text;
    for (const char* text : {"1.5", "10", "0", "-1", ""}) EXPECT_TRUE(number_zero_flag(text)) << text;

    Parser parser = parser_over("");
    // The text is passed without its percent sign; the reader supplies the unit.
    Number_Obj percent = parser.percentage_from_text("50");
    EXPECT_EQ(50, percent->value());
    EXPECT_EQ("%", percent->unit_text());
    EXPECT_TRUE(percent->zero());
    Number_Obj half = parser.number_from_text(".5");
    EXPECT_EQ(0.5, half->value());
    EXPECT_FALSE(half->zero());
  }

  TEST(Spans, RulesAndComputedValuesReachTheirEnd)
  {
    const char* text = "a {\n  b: 1 + $c;\n  d: e;\n}";
    Parser parser = parser_over(text);
    Block_Obj root = parser.parse_stylesheet();
    Ruleset* rule = Cast<Ruleset>(root->at(0).ptr());
    ASSERT_NE(nullptr, rule);
    EXPECT_EQ(Position(0, 0), rule->pstate().position);
    EXPECT_EQ(Offset(3, 1), rule->pstate().offset);
    EXPECT_EQ(Offset(3, 1), rule->selector()->pstate().offset);
    Declaration* computed = Cast<Declaration>(rule->block()->at(0).ptr());
    Declaration* constant = Cast<Declaration>(rule->block()->at(1).ptr());
    ASSERT_TRUE(computed && constant);
    // A computed value widens the span by the distance to its end (added to
    // the name's own extent); a static one keeps the name's span.
    EXPECT_EQ(Position(1, 2), computed->pstate().position);
    // The value ends at column 11, before the semicolon. That is 9 columns from the name at column
    // 2, plus 1 for the name itself, which makes 10.
    EXPECT_EQ(Offset(0, 10), computed->pstate().offset);
    EXPECT_EQ(Position(2, 2), constant->pstate().position);
    EXPECT_EQ(Offset(0, 1), constant->pstate().offset);
  }

  TEST(ParserState, SelectorTextIsCopiedIntoTheContext)
  {
    // Declared before the list so that it is destroyed after it: the list's spans point into text
    // that the context owns.
    velmora_test::Least_Context context;
    Selector_List_Obj list;
    {
      std::string temporary = "a, b";
      list = Parser::selector_from_text(temporary.c_str(), &context, Backtraces(),
                                        Source_Span("stdin", nullptr));
    }
    // Must stop the test when it fails, because back() on an empty container is undefined.
    ASSERT_FALSE(context.owned_texts.empty());
    // The spans point into the kept copy, not into the freed temporary.
    ASSERT_EQ(2u, list->length());
    EXPECT_EQ(context.owned_texts.back(), list->at(1)->pstate().source);
    // In "a, b" the second selector starts at offset 3, after the comma and the blank.
    EXPECT_EQ(context.owned_texts.back() + 3, list->at(1)->pstate().begin);
    EXPECT_EQ("a, b", list->to_string());
  }

  TEST(ParserState, ReparseErrorsShowTheCallersSource)
  {
    const char* original = "x {}\n.a#{$b} { c: d }";
    Source_Span at(nullptr, original, Position(1, 0), Offset(0, 0));
    at.path = "stdin";
    std::string evaluated = ".a{";
    Parser parser = Parser::for_text(evaluated.c_str(), nullptr, Backtraces(), at);
    try {
      parser.parse_stylesheet();
      FAIL() << "no error";
    } catch (const Exception::Base& error) {
      EXPECT_EQ(1u, error.span.position.line);
      // Line 1 of the positions is a line of the original text, not of the buffer.
      EXPECT_EQ(original, error.span.source);
    }
  }

}
