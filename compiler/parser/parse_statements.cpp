#include "parser/parser.hpp"

#include <cstdint>
#include <cstring>
#include <optional>

#include <utf8.h>

#include "base/exceptions.hpp"

namespace Sass {

  using namespace Prelexer;

  namespace {

    struct Byte_Order_Mark {
      const char* bytes;
      size_t length;
      const char* encoding;
    };

    // Longer marks before the shorter ones they begin with.
    const Byte_Order_Mark byte_order_marks[] = {
      {"\xEF\xBB\xBF", 3, "UTF-8"},
      {"\xFE\xFF", 2, "UTF-16 (big endian)"},
      {"\xFF\xFE\x00\x00", 4, "UTF-32 (little endian)"},
      {"\xFF\xFE", 2, "UTF-16 (little endian)"},
      {"\x00\x00\xFE\xFF", 4, "UTF-32 (big endian)"},
      {"\x2B\x2F\x76\x38", 4, "UTF-7"},
      {"\x2B\x2F\x76\x39", 4, "UTF-7"},
      {"\x2B\x2F\x76\x2B", 4, "UTF-7"},
      {"\x2B\x2F\x76\x2F", 4, "UTF-7"},
      {"\xF7\x64\x4C", 3, "UTF-1"},
      {"\xDD\x73\x66\x73", 4, "UTF-EBCDIC"},
      {"\x0E\xFE\xFF", 3, "SCSU"},
      {"\xFB\xEE\x28", 3, "BOCU-1"},
      {"\x84\x31\x95\x33", 4, "GB-18030"},
    };

    const char* after_optional_spacing(const char* p)
    {
      if (!may_start_spacing(p)) return p;
      const char* skipped = match_optional_spacing(p);
      return skipped ? skipped : p;
    }

    // The first place from `p` on that is not plain ASCII without a NUL, or
    // near the end, read eight bytes at a time: most stylesheets are ASCII
    // throughout, and the checks for bad bytes need only start there.
    const char* past_plain_ascii(const char* p, const char* stop)
    {
      constexpr uint64_t ones = 0x0101010101010101ULL;
      constexpr uint64_t highs = 0x8080808080808080ULL;
      while (stop - p >= 8) {
        uint64_t word;
        std::memcpy(&word, p, sizeof word);
        // A high bit, or a zero byte (the subtraction borrows through it).
        if ((word & highs) || ((word - ones) & ~word & highs)) break;
        p += 8;
      }
      return p;
    }

    bool holds_interpolation(const char* begin, const char* stop)
    {
      for (const char* p = begin; p + 1 < stop; ++p) {
        if (p[0] == '#' && p[1] == '{') return true;
      }
      return false;
    }

    // The commonest starts of rules and declarations, answered as the
    // selector scan answers them: plain words (a letter or "_", then letters,
    // digits, "-" and "_"; each may follow a "." or "#") split by whitespace
    // and then a "{", or one plain name right before ":" and whitespace. The
    // scan reads each word as one compound text, each run of whitespace as one
    // token, and stops at the "{" or ":". False for anything else.
    bool plain_selector_lookahead(const char* start, const char* end, Lookahead& result)
    {
      const char* p = start;
      for (;;) {
        const char* word = p;
        if (*p == '.' || *p == '#') ++p;
        if (!is_letter_char(*p) && *p != '_') return false;
        do ++p; while (is_alnum_char(*p) || *p == '-' || *p == '_');
        if (*p == ':') {
          if (word != start || word[0] == '.' || word[0] == '#' || !is_whitespace_char(p[1]) || p > end) {
            return false;
          }
          result.error = p;
          result.position = p;
          result.parsable = true;
          return true;
        }
        const char* after_word = p;
        while (is_whitespace_char(*p)) ++p;
        if (*p == '{') {
          if (p >= end) return false;
          result.found = p;
          result.position = p;
          result.error = nullptr;
          result.parsable = true;
          return true;
        }
        if (p == after_word) return false;
      }
    }

  }

  Block_Obj Parser::parse_stylesheet()
  {
    check_byte_order_mark();

    const char* checked = past_plain_ascii(position, end);
    const char* invalid = utf8::find_invalid(checked, end);
    const char* nul = static_cast<const char*>(std::memchr(checked, 0, end - checked));
    if (invalid != end || nul) {
      const char* bad = (nul && nul < invalid) ? nul : invalid;
      current_span.position += Offset::measure(position, bad);
      throw Exception::InvalidSass(current_span, traces_to(current_span),
                                   bad == nul ? "Invalid null character in the stylesheet"
                                              : "Invalid UTF-8 sequence");
    }

    Block_Obj root = new Block(current_span, 0, true);
    if (context) context->apply_headers(root, span.path_text(), current_span);
    // What headers put in is none of this sheet's own statements.
    if (!root->empty()) plain_statements = false;
    block_stack.push_back(root);
    parse_statements(true);
    block_stack.pop_back();

    Source_Span root_span = root->pstate();
    widen_to_current(root_span);
    root->pstate(root_span);

    if (position != end) raise_expected(": expected selector or at-rule, was ");
    return root;
  }

  void Parser::check_byte_order_mark()
  {
    for (const Byte_Order_Mark& mark : byte_order_marks) {
      if (source + mark.length > end) continue;
      if (std::memcmp(source, mark.bytes, mark.length) != 0) continue;
      if (mark.length == 3 && mark.bytes[0] == '\xEF') {
        position += 3;
        return;
      }
      raise_error(std::string("only UTF-8 documents are currently supported; "
                              "your document appears to be ") + mark.encoding);
    }
  }

  bool Parser::parse_statements(bool is_root)
  {
    while (position < end) {
      // Mostly no block comment follows the spacing; then the spacing found
      // by the look for one is the spacing lexed next.
      const char* after_spacing = skip_before_token<match_comment>();
      if (after_spacing[0] == '/' && after_spacing[1] == '*') {
        parse_block_comments();
        lex_token<match_spacing>();
      } else if (after_spacing != position && *position != 0 && after_spacing <= end) {
        consume(position, after_spacing);
      }
      if (lex_token<match_semicolon>()) continue;
      if (peek_token<match_end_of_input>() || peek_token<match_closing_brace>()) break;
      const char* before = position;
      parse_statement(is_root);
      // Every statement consumes input; this keeps a stuck one from spinning.
      if (position == before) raise_expected(": expected selector or at-rule, was ");
    }
    return true;
  }

  bool Parser::parse_statement(bool is_root)
  {
    // The stack holds the block for the whole statement.
    Block* block = block_stack.empty() ? nullptr : block_stack.back().ptr();
    // parse_statements has read the comments and spacing before the statement.

    auto check_message_scope = [this]() {
      Scope_Kind kind = scope();
      if (kind == Scope_Kind::media || kind == Scope_Kind::properties || kind == Scope_Kind::at_root) {
        raise_error("Illegal nesting: Only properties may be nested beneath properties.");
      }
    };

    size_t appended_from = block ? block->length() : 0;
    // Every test but the variable, the rule and the declaration needs an "@".
    char first = *skip_before_token<match_at_identifier>();
    bool at_keyword = first == '@';
    Lookahead ahead;
    if (first == '$' && lex_token<match_variable>()) {
      block->append(parse_assignment());
    } else if (at_keyword && lex_token<match_at_error>()) {
      check_message_scope();
      Source_Span keyword = current_span;
      block->append(new Error(keyword, parse_list(true)));
    } else if (at_keyword && lex_token<match_at_debug>()) {
      check_message_scope();
      Source_Span keyword = current_span;
      block->append(new Debug(keyword, parse_list(true)));
    } else if (at_keyword && lex_token<match_at_warn>()) {
      check_message_scope();
      Source_Span keyword = current_span;
      block->append(new Warning(keyword, parse_list(true)));
    } else if (at_keyword && lex_token<match_at_if>()) {
      block->append(parse_if());
    } else if (at_keyword && lex_token<match_at_for>()) {
      block->append(parse_for());
    } else if (at_keyword && lex_token<match_at_each>()) {
      block->append(parse_each());
    } else if (at_keyword && lex_token<match_at_while>()) {
      block->append(parse_while());
    } else if (at_keyword && lex_token<match_at_return>()) {
      Source_Span keyword = current_span;
      if (peek_after_comments<match_declaration_end>()) {
        raise_expected(": expected expression (e.g. 1px, bold), was ");
      }
      block->append(new Return(keyword, parse_list(false)));
    } else if (at_keyword && lex_token<match_at_import>()) {
      Scope_Kind kind = scope();
      bool allowed = scope_stack.empty() || kind == Scope_Kind::function ||
                     kind == Scope_Kind::root || kind == Scope_Kind::rules ||
                     kind == Scope_Kind::media;
      if (!allowed && !peek_after_comments<match_url_open>()) {
        raise_error("Import directives may not be used within control directives or mixins.");
      }
      Import_Obj import = parse_import();
      if (!import->plain_imports().empty()) block->append(import);
      for (const Resolved_Include& include : import->resolved_includes()) {
        block->append(new Import_Stub(current_span, include));
      }
    } else if (at_keyword && lex_token<match_at_extend>()) {
      block->append(parse_extension());
    } else if (ahead = lookahead_for_selector(position), !ahead.error && !ahead.is_custom_property) {
      block->append(parse_ruleset(ahead));
    } else if (at_keyword && lex_token<match_at_media>()) {
      block->append(parse_media_rule());
    } else if (at_keyword && lex_token<match_at_at_root>()) {
      block->append(parse_at_root_rule());
    } else if (at_keyword && lex_token<match_at_include>()) {
      block->append(parse_include());
    } else if (at_keyword && lex_token<match_at_content>()) {
      block->append(new Content(current_span));
    } else if (at_keyword && lex_token<match_at_supports>()) {
      block->append(parse_supports_rule());
    } else if (at_keyword && lex_token<match_at_mixin>()) {
      block->append(parse_definition(Definition_Kind::MIXIN));
    } else if (at_keyword && lex_token<match_at_function>()) {
      block->append(parse_definition(Definition_Kind::FUNCTION));
    } else if (at_keyword && lex_token<match_at_charset>()) {
      lex_token<match_quoted_string_then_semicolon>();
    } else if (at_keyword && lex_token<match_sass_directive>()) {
      block->append(parse_keyword_directive());
    } else if (at_keyword && lex_token<match_prefixed_at_supports>()) {
      block->append(parse_prefixed_directive());
    } else if (at_keyword && lex_token<match_at_identifier>()) {
      block->append(parse_generic_directive());
    } else if (is_root && scope() != Scope_Kind::at_root) {
      lex_token<match_spacing>();
      if (position >= end) return true;
      raise_expected(": expected 1 selector or at-rule, was ");
    } else {
      Declaration_Obj declaration = parse_declaration();
      declaration->tabs(static_cast<uint32_t>(indentation));
      block->append(declaration);
      if (peek_token<match_opening_brace>()) parse_nested_declaration(declaration);
    }
    if (plain_statements && block) {
      for (size_t i = appended_from; i < block->length(); ++i) {
        if (!is_plain_statement(block->elements()[i].ptr(), block)) plain_statements = false;
      }
    }
    return true;
  }

  void Parser::parse_nested_declaration(Declaration_Obj declaration)
  {
    bool indented = declaration->is_indented();
    if (indented) ++indentation;
    scope_stack.push_back(Scope_Kind::properties);
    declaration->set_block(parse_braced_block(false));
    scope_stack.pop_back();
    if (indented) --indentation;
  }

  Extension_Obj Parser::parse_extension()
  {
    Lookahead ahead = lookahead_for_extension_target(position);
    if (!ahead.found) raise_expected(": expected selector, was ");
    Selector_List_Obj target;
    if (!ahead.has_interpolants) {
      target = parse_selector_group(true);
    } else {
      target = new Selector_List(current_span, 0);
      target->set_schema(parse_selector_interpolated(ahead.found, true));
    }
    return new Extension(current_span, target);
  }

  Block_Obj Parser::parse_braced_block(bool is_root, bool counted, const char* open)
  {
    // Bodies other than rule bodies are bounded here; rules have their own guard.
    std::optional<Nesting_Guard> guard;
    if (counted) guard.emplace(*this, &Parser::body_depth, body_limit);

    if (open) {
      // What lexing the spacing and the "{" would do.
      step_before_consume(open);
      consume(open, open + 1);
    } else if (!lex_after_comments<match_opening_brace>()) {
      raise_expected(": expected \"{\", was ");
    }
    // Room for one statement up front: growing an empty sequence costs more
    // than reserving, and nearly every body holds one.
    Block_Obj block = new Block(current_span, 1, is_root);
    block_stack.push_back(block);
    parse_statements(is_root);

    if (!lex_after_comments<match_closing_brace>()) raise_expected(": expected \"}\", was ");
    block_stack.pop_back();
    return block;
  }

  void Parser::parse_block_comments()
  {
    Block_Obj block;
    // Only a "/*" after the spacing can start one, and mostly none is there.
    for (const char* at = skip_before_token<match_comment>(); at[0] == '/' && at[1] == '*';
         at = skip_before_token<match_comment>()) {
      if (!lex_token<match_comment>()) break;
      if (!block) block = current_block();
      Source_Span comment_span = current_span;
      bool important = token.end - token.begin > 2 && token.begin[2] == '!';
      String_Obj text = parse_interpolated_text(token.begin, token.end, true, false);
      block->append(new Comment(comment_span, text, important));
    }
  }

  Lookahead Parser::lookahead_for_selector(const char* start)
  {
    if (!start) start = position;
    Lookahead result;
    if (plain_selector_lookahead(start, end, result)) return result;
    return scan_for_selector(start);
  }

  Lookahead Parser::scan_for_selector(const char* start)
  {
    Lookahead result;
    result.error = start;

    const char* match = match_selector_text(after_optional_spacing(start));
    if (!match || match > end) {
      result.parsable = true;
      return result;
    }

    for (const char* p = start; p < match; ++p) {
      if (p[0] == '#' && p + 1 < match && p[1] == '{') {
        result.has_interpolants = true;
        break;
      }
      if (*p == ':' && (p == start || p[-1] != '\\')) {
        result.is_custom_property = peek_token<match_double_dash>(start) != nullptr || p + 1 == match;
      }
    }

    result.error = match;
    result.position = match;
    const char* next = after_optional_spacing(match);
    if (next < end && (*next == '{' || *next == '(')) result.found = match;
    if (result.found || *match == 0) result.error = nullptr;
    result.parsable = !result.has_interpolants;
    return result;
  }

  Lookahead Parser::lookahead_for_extension_target(const char* start)
  {
    Lookahead result = lookahead_for_selector(start);
    if (result.position) {
      const char* next = after_optional_spacing(result.position);
      if (next < end && (*next == ';' || *next == '}')) result.found = result.position;
    }
    return result;
  }

  namespace {

    // The bytes of names and variables but escapes: those of identifiers
    // (with "+" and "?" of a unicode range), and "$".
    constexpr Byte_Set name_bytes = byte_set_where([](char byte) {
      return is_alnum_char(byte) || is_nonascii_char(byte) || byte == '-' || byte == '_' || byte == '$' ||
             byte == '+' || byte == '?';
    });

  }

  bool Parser::value_without_interpolation(const char* start) const
  {
    // The spacing before the value may hold a line comment, which the
    // look for an interpolation reads too.
    const char* from = after_optional_spacing(start);
    for (const char* p = start; p < from; ++p) {
      if (*p == '#') return false;
    }
    // The scan of lookahead_for_value crosses only names and variables (made
    // of these bytes, or escapes), comments, interpolations and groups before
    // them: it stops before the first other byte, unless that byte starts one.
    const char* p = from;
    while (p < end && name_bytes.member[static_cast<unsigned char>(*p)]) ++p;
    if (p == end) return true;
    return *p != '#' && *p != '\\' && *p != '/' && *p != '(';
  }

  Lookahead Parser::lookahead_for_value(const char* start)
  {
    if (!start) start = position;
    Lookahead result;
    const char* match = match_until_block_delimiter(after_optional_spacing(start));
    if (!match || match > end || match == start) return result;
    result.has_interpolants = holds_interpolation(start, match);
    result.position = match;
    const char* next = after_optional_spacing(match);
    if (next < end && (*next == '{' || *next == ';' || *next == '}')) result.found = match;
    return result;
  }

}
