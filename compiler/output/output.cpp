/*
 * Writes a tree as the final CSS, building on Inspect and overriding the visits where CSS output
 * differs. Before a rule, supports or media block is written, a dry pass over its children finds
 * out whether it would print; if not, just the blocks nested in it are visited. Imports, and
 * comments met before any text, are set aside in a shared list. finish() must therefore come last:
 * it writes that list in front of the text, ends the text with a line feed, adds a character set
 * mark where needed and hands the result over.
 */
#include "output/output.hpp"

#include <cstdint>
#include <cstring>

#include "base/exceptions.hpp"
#include "base/paths.hpp"
#include "base/recursion_guard.hpp"
#include "base/utilities.hpp"
#include "output/number_text.hpp"

namespace Sass {

  namespace {

    // These run for every statement of every rule; the statement kind, a
    // plain field, rules a class out before any run-time type test.
    template <class T, class S>
    auto as(S* node, Statement_Kind kind) -> decltype(exact_cast<T>(node))
    {
      // Null, another kind or another class all give null, so callers can test the result alone.
      return node != nullptr && node->statement_kind() == kind ? exact_cast<T>(node) : nullptr;
    }

    template <class S>
    bool is_declaration(S* node)
    {
      return as<Declaration>(node, Statement_Kind::DECLARATION) != nullptr;
    }

    template <class S>
    bool is_directive(S* node)
    {
      return as<Directive>(node, Statement_Kind::DIRECTIVE) != nullptr;
    }

    // Words at a time, four to a test: the whole output is scanned once.
    bool is_ascii(std::string_view text)
    {
      // A byte outside ASCII has its top bit set, and the masks test that bit in eight bytes at
      // once. A text of 43 bytes takes one round of 32, one of 8 and three single bytes. The
      // copies into words avoid unaligned reads.
      const char* p = text.data();
      const char* end = p + text.size();
      for (; end - p >= 32; p += 32) {
        uint64_t words[4];
        std::memcpy(words, p, sizeof words);
        if ((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080ull) return false;
      }
      for (; end - p >= 8; p += 8) {
        uint64_t word;
        std::memcpy(&word, p, sizeof word);
        if (word & 0x8080808080808080ull) return false;
      }
      for (; p < end; ++p) {
        if (static_cast<unsigned char>(*p) >= 0x80) return false;
      }
      return true;
    }

    // Only the compressed style drops comments, and even there an important one stays.
    bool is_printable_comment(const Comment* comment, Output_Style style)
    {
      return style != Output_Style::COMPRESSED || comment->is_important();
    }

    // A declaration whose value prints as nothing: an unquoted empty string,
    // or an unbracketed list that is empty or holds only invisible items.
    bool prints_nothing(const Declaration* declaration)
    {
      // A plain name in the text prints itself.
      if (declaration->value_spelled_by_span()) return false;
      // A missing value does not count as printing nothing, so such a declaration is kept.
      const Expression* value = declaration->value().ptr();
      if (!value) return false;
      Expression_Kind kind = value->expression_kind();
      // The cheap kind test spares most other values the casts below.
      if (kind != Expression_Kind::STRING && kind != Expression_Kind::LIST) return false;
      if (const String_Constant* text = Cast<String_Constant>(value)) return text->is_invisible();
      if (const List* list = Cast<List>(value)) {
        // Brackets are text in themselves, even around an empty list.
        if (list->is_bracketed()) return false;
        for (const Expression_Obj& item : list->elements()) {
          // One visible item is enough to keep the whole declaration; null items are passed over.
          if (item && !item->is_invisible()) return false;
        }
        return true;
      }
      return false;
    }

    // The largest size_t, which no index into a block can reach.
    constexpr size_t no_entry = static_cast<size_t>(-1);

    // Of a rule of this selector and block (the writer has both at hand), the
    // first entry that makes it print, or no_entry when it prints nothing.
    size_t first_printing_entry(const Selector_List* selector, const Block* block, Output_Style style)
    {
      // Without a selector a rule cannot print, whatever its block holds.
      if (!selector || selector->empty() || !block || block->empty()) return no_entry;
      const auto& children = block->elements();
      for (size_t i = 0; i < children.size(); ++i) {
        const Statement* statement = children[i].ptr();
        if (!statement) return i;
        // Directives come before the block test because one with an empty block still prints, as
        // its head and {}.
        if (is_directive(statement)) return i;
        if (const Declaration* declaration = as<Declaration>(statement, Statement_Kind::DECLARATION)) {
          // A declaration that prints nothing must not decide: the rule's other
          // declarations would be lost with it.
          if (!prints_nothing(declaration)) return i;
          continue;
        }
        if (const Has_Block* holder = Cast<Has_Block>(statement)) {
          // A nested block counts only if something inside it prints, so a rule holding nothing
          // but empty blocks is left out.
          if (produces_output(holder->block().ptr(), style)) return i;
          continue;
        }
        if (const Comment* comment = as<Comment>(statement, Statement_Kind::COMMENT)) {
          if (is_printable_comment(comment, style)) return i;
          continue;
        }
        // Any kind not dealt with above is taken to print.
        return i;
      }
      return no_entry;
    }
  }

  // Answers for a bare block, without writing anything. It is broader than the rule's test for
  // declarations, which count here even with an empty value, and narrower for other kinds: a
  // statement that is no comment and has no block does not count. The overloads call each other
  // down the tree, and the guard here bounds that depth.
  bool produces_output(const Block* block, Output_Style style)
  {
    if (!block) return false;
    Recursion_Guard guard(*block, Backtraces());
    for (const Statement_Obj& child : block->elements()) {
      const Statement* statement = child.ptr();
      if (!statement) continue;
      if (is_declaration(statement) || is_directive(statement)) return true;
      if (const Comment* comment = as<Comment>(statement, Statement_Kind::COMMENT)) {
        if (is_printable_comment(comment, style)) return true;
      }
      else if (const Ruleset* ruleset = as<Ruleset>(statement, Statement_Kind::RULESET)) {
        // Rules, supports and media blocks go to their own overloads before the general block
        // case, so that their own conditions apply: a rule with an empty selector does not count,
        // however full its block.
        if (produces_output(ruleset, style)) return true;
      }
      else if (const Supports_Block* supports = as<Supports_Block>(statement, Statement_Kind::SUPPORTS)) {
        if (produces_output(supports, style)) return true;
      }
      else if (const Media_Block* media = as<Media_Block>(statement, Statement_Kind::MEDIA)) {
        if (produces_output(media, style)) return true;
      }
      else if (const Has_Block* holder = Cast<Has_Block>(statement)) {
        if (produces_output(holder->block().ptr(), style)) return true;
      }
    }
    return false;
  }

  bool produces_output(const Media_Block* media, Output_Style style)
  {
    return produces_output(media->block().ptr(), style);
  }

  // Stricter than the test for a plain block: comments do not count, so a supports block holding
  // only comments is not written, and nested blocks marked invisible are passed over.
  bool produces_output(const Supports_Block* supports, Output_Style style)
  {
    Block_Obj block = supports->block();
    if (!block) return false;
    for (const Statement_Obj& child : block->elements()) {
      const Statement* statement = child.ptr();
      if (!statement) continue;
      if (is_declaration(statement) || is_directive(statement)) return true;
      const Has_Block* holder = Cast<Has_Block>(statement);
      if (holder && !holder->is_invisible() && produces_output(holder->block().ptr(), style)) return true;
    }
    return false;
  }

  bool produces_output(const Ruleset* ruleset, Output_Style style)
  {
    return first_printing_entry(ruleset->selector().ptr(), ruleset->block().ptr(), style) != no_entry;
  }

  Output::Output(Emit_Options* options) : Inspect(options) {}

  Output::~Output() {}

  void Output::visit(Number* number)
  {
    // CSS has no compound units: 3 and 3px pass, while a product such as px*px, with two
    // numerators, or any denominator is an error.
    if (number->numerators.size() > 1 || !number->denominators.empty()) {
      throw Exception::InvalidValue({}, *number);
    }
    // The view points into the temporary Number_Text, which lives until this call ends, so it must
    // not be stored.
    write_token(Number_Text(*number, output_style(), options->precision).view(), number);
  }

  void Output::visit(Map* map)
  {
    // A map has no form in CSS, so one that gets this far is an error.
    throw Exception::InvalidValue({}, *map);
  }

  void Output::visit(Import* import)
  {
    // CSS wants imports ahead of the rules, so they wait for finish(), wherever in the tree they
    // stood.
    hoisted.push_back(import);
  }

  void Output::visit(Comment* comment)
  {
    if (!is_printable_comment(comment, output_style())) return;
    // A comment ahead of all text waits in the same list as the imports, which keeps their order:
    // a comment followed by an import comes out as comment, then import.
    if (text().empty()) {
      hoisted.push_back(comment);
      return;
    }
    {
      // While this flag is set the string visits keep line breaks, which they would otherwise
      // collapse; it ends before the spacing below is chosen.
      Saved_Flag in_comment(comment_mode, true);
      write_indentation();
      if (comment->text()) comment->text()->perform(this);
    }
    // Inside a block the compact style stays on one line, so a space follows the comment; at the
    // top level even that style breaks the line.
    if (depth > 0) {
      if (is_style(Output_Style::COMPACT)) {
        pending_spaces = 1;
      }
      else if (!is_style(Output_Style::COMPRESSED) && !in_value_comma_list()) {
        pending_linefeeds = 1;
        pending_spaces = 0;
      }
    }
    else if (!is_style(Output_Style::COMPRESSED)) {
      pending_linefeeds = 1;
      pending_spaces = 0;
    }
  }

  // For a parent that is not written itself. If a rule has no selector but holds a media block
  // with declarations, the media block is still written, without the rule's braces.
  void Output::write_nested_blocks_only(const Block* block)
  {
    if (!block) return;
    Recursion_Guard guard(*block, Backtraces());
    for (const Statement_Obj& child : block->elements()) {
      // Declarations are ruled out before the cast, as one written here would have no rule around
      // it.
      if (child && !is_declaration(child.ptr()) && Cast<Has_Block>(child.ptr())) child->perform(this);
    }
  }

  // The block must not be null. Callers have made sure of it, by a test of their own or because
  // produces_output() is false for a missing block.
  void Output::write_block_children(const Block* block, bool compact_breaks)
  {
    Recursion_Guard guard(*block, Backtraces());
    const auto& children = block->elements();
    for (size_t i = 0; i < children.size(); ++i) {
      if (i > 0 && compact_breaks) write_compact_break();
      if (children[i]) children[i]->perform(this);
    }
  }

  void Output::write_source_comment(const Ruleset* ruleset)
  {
    // The directory is looked up for the first comment and then kept for the rest.
    if (current_dir.empty()) current_dir = current_directory();
    Source_Span span = ruleset->pstate();
    write_indentation();
    // Relative to the working directory itself: a base of "." normalises to
    // the directory without its final "/", which would keep its last segment.
    write_text("/* line " + std::to_string(span.line() + 1) + ", " +
               relative_path(span.path_text(), current_dir, current_dir) + " */");
    request_linefeed();
  }

  void Output::visit(Ruleset* ruleset)
  {
    Block_Obj block = ruleset->block();
    Selector_List_Obj selector = ruleset->selector();
    // This decides before anything is written, since a selector and brace once out would leave an
    // empty rule behind.
    size_t first = first_printing_entry(selector.ptr(), block.ptr(), output_style());
    if (first == no_entry) {
      write_nested_blocks_only(block);
      return;
    }
    Recursion_Guard guard(*ruleset, Backtraces());
    size_t tabs = nested_tabs(ruleset);
    // The extra depth has to be in place for the source comment and the selector, and is taken
    // back before the closing brace; each path past this point must undo it.
    depth += tabs;
    if (options->source_comments) write_source_comment(ruleset);
    pending_mapping_node = selector.ptr();
    selector->perform(this);
    open_brace(block);
    const auto& children = block->elements();
    for (size_t i = 0; i < children.size(); ++i) {
      Statement* child = children[i].ptr();
      if (!child) continue;
      // The entry that decided is known to print.
      if (i != first) {
        // Entries other than the deciding one still need this test. If the first and third
        // declarations print nothing and the second does, first is 1 and only that one is written.
        // Comments and nested blocks need no test here, as their own visits leave out what does
        // not print.
        const Declaration* declaration = as<Declaration>(child, Statement_Kind::DECLARATION);
        if (declaration && prints_nothing(declaration)) continue;
      }
      child->perform(this);
    }
    depth -= tabs;
    close_brace(block);
  }

  void Output::visit(Keyframe_Rule* rule)
  {
    // The name is a selector list, so several steps such as 0%, 50% get their commas from
    // visit(Selector_List).
    if (Selector_List_Obj name = rule->name()) name->perform(this);
    if (Block_Obj block = rule->block()) {
      open_brace(nullptr);
      write_block_children(block, true);
      close_brace(nullptr);
    }
    else {
      write_colon();
    }
  }

  void Output::visit(Supports_Block* supports)
  {
    // An invisible block is dropped with everything in it, unlike one that merely has nothing to
    // print, whose nested blocks are still visited.
    if (supports->is_invisible()) return;
    Block_Obj block = supports->block();
    if (!produces_output(supports, output_style())) {
      write_nested_blocks_only(block);
      return;
    }
    size_t tabs = nested_tabs(supports);
    depth += tabs;
    write_indentation();
    write_token("@supports", supports);
    pending_spaces = 1;
    if (supports->condition()) supports->condition()->perform(this);
    open_brace(nullptr);
    write_block_children(block, true);
    depth -= tabs;
    close_brace(nullptr);
  }

  void Output::visit(Media_Block* media)
  {
    if (media->is_invisible()) return;
    Block_Obj block = media->block();
    if (!produces_output(media, output_style())) {
      write_nested_blocks_only(block);
      return;
    }
    size_t tabs = nested_tabs(media);
    depth += tabs;
    write_indentation();
    write_token("@media", media);
    pending_spaces = 1;
    if (media->media_queries()) {
      // The mode covers the queries alone; it ends before the brace, so lists inside the block are
      // written as usual.
      Saved_Flag media_list(media_list_mode, true);
      media->media_queries()->perform(this);
    }
    open_brace(nullptr);
    write_block_children(block, true);
    depth -= tabs;
    close_brace(nullptr);
  }

  // Unlike a rule, a directive is written even when empty, which is why the tests above count it
  // as output without looking inside. It ends in one of three ways: as a statement without a
  // block, with {} for an empty or invisible block, or with its children in braces.
  void Output::visit(Directive* directive)
  {
    write_directive_head(directive);
    if (const Expression_Obj& value = directive->value()) {
      pending_spaces = 1;
      // Directive values keep the nested form whatever the output style.
      write_token(value->to_string(Print_Options(Output_Style::NESTED, 5)), value);
    }
    Block_Obj block = directive->block();
    if (!block) {
      end_statement();
    }
    else if (block->empty() || block->is_invisible()) {
      request_space();
      write_text("{}");
    }
    else {
      open_brace(nullptr);
      write_block_children(block, directive->keyword() != "@font-face");
      close_brace(nullptr);
    }
  }

  // With keep_breaks set, as for comments, the text goes out as it is. Otherwise a single scan for
  // a line feed decides, and the usual text without one is written without a copy.
  void Output::write_text_token(const std::string& value, const AST_Node* node, bool keep_breaks)
  {
    // Without a line feed there is no line break to collapse.
    bool has_line_feed = !keep_breaks && std::memchr(value.data(), '\n', value.size()) != nullptr;
    if (has_line_feed) write_collapsed_token(value, node);
    else write_token(value, node);
  }

  void Output::visit(String_Quoted* text)
  {
    // A zero quote mark means the string prints bare; a quoted one is written whole, without
    // collapsing its breaks.
    if (text->quote_mark()) write_token(quote_text(text->value(), text->quote_mark()), text);
    else write_text_token(text->value(), text, comment_mode);
  }

  void Output::visit(String_Constant* text)
  {
    // Squeezing removes spaces within the text too, so it is done only for strings that say they
    // allow it.
    if (is_style(Output_Style::COMPRESSED) && text->can_compress_whitespace()) {
      write_squeezed_token(text);
      return;
    }
    write_text_token(text->value(), text, comment_mode || custom_property_mode);
  }

  // Drops whitespace throughout: "2n + 1" becomes "2n+1". The characters are listed one by one, so
  // the result depends neither on the locale nor on the sign of char for bytes above ASCII.
  void Output::write_squeezed_token(String_Constant* text)
  {
    std::string squeezed;
    for (char c : text->value()) {
      if (c != ' ' && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r') squeezed += c;
    }
    write_text_token(squeezed, text, comment_mode || custom_property_mode);
  }

  void Output::write_collapsed_token(const std::string& value, const AST_Node* node)
  {
    write_token(collapse_line_breaks(value), node);
  }

  // Meant to be called once, after the whole tree is written: the hoisted list is not emptied
  // here, so a second call would write it again.
  Output_Text Output::finish()
  {
    bool compressed = is_style(Output_Style::COMPRESSED);
    Emitter hoisted_emitter(options);
    // The recording flag must be set before the next line, where the writer takes over this
    // emitter's state.
    hoisted_emitter.source_map().recording = records_mappings();
    // A plain Inspect, because the visits of Output would put imports and leading comments back on
    // the list being walked.
    Inspect writer(hoisted_emitter);
    for (const Statement_Obj& statement : hoisted) {
      statement->perform(&writer);
      if (!compressed) {
        writer.pending_linefeeds = 1;
        writer.pending_spaces = 0;
      }
    }
    writer.settle_pending(compressed && text().empty());
    // The hoisted text goes in before the checks below, so that they see the complete output, even
    // when it consists of imports alone.
    prepend_output(writer.output());

    const std::string& linefeed = options->linefeed;
    std::string_view css = text();
    // The size test comes first because the subtraction would wrap for a text shorter than the
    // line feed, such as one character against "\r\n". Empty output stays empty.
    bool ends_with_linefeed =
      css.size() >= linefeed.size() && css.compare(css.size() - linefeed.size(), linefeed.size(), linefeed) == 0;
    if (!css.empty() && !ends_with_linefeed) write_text(linefeed);

    // The text is fetched anew, as the write above may have left the earlier view stale.
    if (!is_ascii(text())) {
      // Output with characters beyond ASCII must name its encoding. The compressed style uses the
      // three-byte UTF-8 byte order mark, shorter than the rule. Either one works only at the very
      // start, so it is added last, ahead even of the imports.
      charset_text = compressed ? "\xEF\xBB\xBF" : "@charset \"UTF-8\";" + linefeed;
      prepend_text(charset_text);
    }
    return take_output();
  }

}
