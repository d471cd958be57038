/*
 * Collects the output text and decides which separators go between its pieces. Spaces, line feeds
 * and a ";" are not written when asked for but recorded as owed, so a later call can still change
 * or drop them before the next text settles them. Braces, statement ends and indentation turn the
 * output style into such requests. While mappings are recorded, the position in the source map has
 * to move with the bytes written, which is why there are quick paths for plain text and measured
 * ones for mapped text.
 */
#include "output/emitter.hpp"

#include <cstring>
#include <stdexcept>

#include "base/utilities.hpp"

namespace Sass {

  namespace {

    bool is_whitespace_byte(char c)
    {
      return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    }

    std::string repeated(const std::string& text, size_t times)
    {
      std::string result;
      result.reserve(text.size() * times);
      for (size_t i = 0; i < times; ++i) result += text;
      return result;
    }

  }

  // Keeps the pointer, not a copy: style, indent and line feed are read from the options during
  // later writes, so they must outlive the emitter.
  Emitter::Emitter(Emit_Options* options)
    : depth(0), pending_spaces(0), pending_linefeeds(0), pending_delimiter(false),
      pending_mapping_node(nullptr), custom_property_mode(false), comment_mode(false),
      inline_selector_mode(false), media_list_mode(false), declaration_mode(false),
      space_list_mode(false), comma_list_mode(false), options(options)
  {}

  // Gives every field set by the constructor, except the options, its starting value again. A new
  // mode or pending field has to be added in both places, or one text's state would carry over
  // into the next.
  void Emitter::restart()
  {
    // A kept writer must not hold on to the storage of one huge text.
    constexpr size_t kept_storage = 4096;
    depth = 0;
    pending_spaces = 0;
    pending_linefeeds = 0;
    pending_delimiter = false;
    pending_mapping_node = nullptr;
    custom_property_mode = false;
    comment_mode = false;
    inline_selector_mode = false;
    media_list_mode = false;
    declaration_mode = false;
    space_list_mode = false;
    comma_list_mode = false;
    if (output_text.text.size() > kept_storage) output_text.text = Text_Buffer();
    else output_text.text.clear();
  }

  void Emitter::advance_position(std::string_view text)
  {
    output_text.source_map.current_position.advance_over(text.data(), text.data() + text.size());
  }

  void Emitter::write_pending()
  {
    // The common case, with no call and so no saved registers: no mappings,
    // a one-byte line feed, and at most a ";" and two bytes of one kind,
    // with room for them.
    const std::string& linefeed = options->linefeed;
    // Owed line feeds win over owed spaces: with one of each, just the line feed is written and
    // both counts are cleared.
    bool lines = pending_linefeeds > 0;
    size_t run = lines ? pending_linefeeds : pending_spaces;
    Text_Buffer& text = output_text.text;
    if (records_mappings() || linefeed.size() != 1 || run > 2 || !text.has_room(run + 1)) {
      write_pending_measured();
      return;
    }
    char* out = text.extend_within(run + (pending_delimiter ? 1 : 0));
    if (pending_delimiter) *out++ = ';';
    // Writing the first and the last byte covers a run of one or two without a loop; for a run of
    // one, both writes hit the same byte.
    if (run > 0) {
      char fill = lines ? linefeed[0] : ' ';
      out[0] = fill;
      out[run - 1] = fill;
    }
    pending_delimiter = false;
    pending_linefeeds = 0;
    pending_spaces = 0;
  }

  // Handles any run length and any line feed text. Bytes put straight into the buffer, the ";" and
  // the spaces, are added to the column here; line feeds go through append instead.
  void Emitter::write_pending_measured()
  {
    Text_Buffer& out = output_text.text;
    bool measured = records_mappings();
    if (pending_delimiter) {
      out.push_back(';');
      if (measured) ++output_text.source_map.current_position.column;
    }
    pending_delimiter = false;
    if (pending_linefeeds > 0) {
      for (size_t i = 0; i < pending_linefeeds; ++i) append(options->linefeed);
    }
    else if (pending_spaces > 0) {
      out.append_repeated(' ', pending_spaces);
      if (measured) output_text.source_map.current_position.column += pending_spaces;
    }
    pending_linefeeds = 0;
    pending_spaces = 0;
  }

  void Emitter::write_comment_text(std::string_view text)
  {
    append(join_comment_lines(std::string(text)));
  }

  void Emitter::write_indent_text()
  {
    if (comment_mode && is_style(Output_Style::COMPACT)) {
      write_text(repeated(options->indent, depth));
      return;
    }
    // The owed line break has to come out before the indentation, or the indentation would end up
    // on the previous line.
    flush_pending();
    for (size_t i = 0; i < depth; ++i) append(options->indent);
  }

  void Emitter::write_char(char c)
  {
    flush_pending();
    output_text.text.push_back(c);
    if (!records_mappings()) return;
    Position& position = output_text.source_map.current_position;
    if (c == '\n') {
      ++position.line;
      position.column = 0;
    }
    else {
      ++position.column;
    }
  }

  // Pending separators are flushed first so that the mapping starts at the token and not at the
  // white space before it. A node left in `pending_mapping_node` adds a second start at the same
  // place and is used up even when no mappings are recorded. A null node writes the text unmapped.
  void Emitter::write_mapped_token(std::string_view text, const AST_Node* node)
  {
    flush_pending();
    bool mapped = node && records_mappings();
    if (mapped) output_text.source_map.map_start(node->pstate());
    if (pending_mapping_node) {
      if (records_mappings()) output_text.source_map.map_start(pending_mapping_node->pstate());
      pending_mapping_node = nullptr;
    }
    write_text(text);
    if (mapped) output_text.source_map.map_end(node->pstate());
  }

  void Emitter::write_indentation()
  {
    if (is_style(Output_Style::COMPACT) || is_style(Output_Style::COMPRESSED)) return;
    if (in_value_comma_list()) return;
    // Blank lines are kept at the top level only: two owed line feeds inside a block shrink to
    // one.
    if (pending_linefeeds > 1 && depth > 0) pending_linefeeds = 1;
    write_indent_text();
  }

  // Writes the separators, indentation, name and colon in one step. On false nothing has been
  // written and the caller must write the head itself; the line feeds may already be cut to one,
  // as write_indentation would do anyway.
  bool Emitter::write_declaration_head(std::string_view name)
  {
    // Only the nested and expanded styles indent and owe nothing but line
    // breaks, spaces and a ";" here; a mapping or a comment needs the slow way.
    bool indenting = is_style(Output_Style::NESTED) || is_style(Output_Style::EXPANDED);
    if (name.empty() || !indenting || records_mappings() || comment_mode || in_value_comma_list()) return false;
    const std::string& linefeed = options->linefeed;
    if (pending_linefeeds > 1 && depth > 0) pending_linefeeds = 1;
    bool lines = pending_linefeeds > 0;
    size_t run = lines ? pending_linefeeds : pending_spaces;
    if (linefeed.size() != 1 || run > 2) return false;
    const std::string& indent = options->indent;
    size_t delimiter = pending_delimiter ? 1 : 0;
    // The exact size is claimed at once. An owed ";" and line feed, depth 2 with a two-space
    // indent and the name "color" take 1 + 1 + 4 + 5 + 1 = 12 bytes.
    char* out = output_text.text.extend(delimiter + run + indent.size() * depth + name.size() + 1);
    if (pending_delimiter) *out++ = ';';
    if (run > 0) {
      char fill = lines ? linefeed[0] : ' ';
      out[0] = fill;
      out[run - 1] = fill;
      out += run;
    }
    for (size_t i = 0; i < depth; ++i) {
      std::memcpy(out, indent.data(), indent.size());
      out += indent.size();
    }
    std::memcpy(out, name.data(), name.size());
    out[name.size()] = ':';
    pending_delimiter = false;
    pending_linefeeds = 0;
    // The space after the colon stays owed, so it appears only if something follows; a custom
    // property gets none added.
    pending_spaces = custom_property_mode ? 0 : 1;
    pending_mapping_node = nullptr;
    return true;
  }

  void Emitter::write_comma()
  {
    write_text(",");
    request_space();
  }

  // Owed spaces are dropped first so that none lands before the colon.
  void Emitter::write_colon()
  {
    pending_spaces = 0;
    write_text(":");
    if (!custom_property_mode) request_space();
  }

  void Emitter::write_compact_break()
  {
    if (!is_style(Output_Style::COMPACT)) return;
    pending_linefeeds = 1;
    pending_spaces = 0;
    write_indent_text();
  }

  // Owed line feeds are dropped to keep the brace on the line of the text before it. The flush
  // precedes the mapping so that it starts at the brace itself.
  void Emitter::open_brace(const AST_Node* node)
  {
    pending_linefeeds = 0;
    request_space();
    flush_pending();
    if (node && records_mappings()) output_text.source_map.map_start(node->pstate());
    write_text("{");
    request_linefeed();
    ++depth;
  }

  // The depth goes down first, so in the expanded style the brace is indented like the line that
  // opened the block. The nested and compact styles put it after a space on the line of the last
  // statement.
  void Emitter::close_brace(const AST_Node* node)
  {
    if (depth > 0) --depth;
    pending_linefeeds = 0;
    if (is_style(Output_Style::COMPRESSED)) {
      // The last ";" of a block is never written.
      pending_delimiter = false;
    }
    else if (is_style(Output_Style::EXPANDED)) {
      request_linefeed();
      write_indentation();
    }
    else {
      request_space();
    }
    write_text("}");
    if (node && records_mappings()) output_text.source_map.map_end(node->pstate());
    request_linefeed();
    if (depth == 0 && !is_style(Output_Style::COMPRESSED)) {
      // A blank line between top-level blocks.
      pending_linefeeds = 2;
      pending_spaces = 0;
    }
  }

  // Asking repeatedly still gives one space, and none is owed at the start of the output or after
  // "(". White space already at the end suffices unless a ";" is owed, since that will be written
  // after it.
  void Emitter::request_space()
  {
    if (is_style(Output_Style::COMPRESSED)) return;
    const Text_Buffer& text = output_text.text;
    if (text.empty()) return;
    char last = text.back();
    if (last == '(') return;
    if (is_whitespace_byte(last) && !pending_delimiter) return;
    pending_spaces = 1;
  }

  // Sets the count instead of adding to it, so repeated requests give one break. The compact style
  // owes a space instead, and the compressed style nothing.
  void Emitter::request_linefeed()
  {
    if (in_value_comma_list()) return;
    if (is_style(Output_Style::COMPACT)) {
      pending_spaces = 1;
    }
    else if (!is_style(Output_Style::COMPRESSED)) {
      pending_linefeeds = 1;
      pending_spaces = 0;
    }
  }

  // The ";" is only owed, which lets close_brace drop it in the compressed style. The compact
  // style separates statements by a space inside a block and by a line break at the top level.
  void Emitter::end_statement()
  {
    pending_delimiter = true;
    if (is_style(Output_Style::COMPACT)) {
      if (depth > 0) {
        pending_spaces = 1;
      }
      else {
        pending_linefeeds = 1;
        pending_spaces = 0;
      }
    }
    else if (!is_style(Output_Style::COMPRESSED) && !in_value_comma_list()) {
      pending_linefeeds = 1;
      pending_spaces = 0;
    }
  }

  void Emitter::prepend_output(const Output_Text& other)
  {
    // All entries are checked against the end of the other text before anything changes, so a
    // throw leaves this output as it was.
    const Position& end = other.source_map.current_position;
    for (const Mapping_Entry& entry : other.source_map.mappings) {
      if (entry.generated_line > end.line) throw std::runtime_error("prepend sourcemap has illegal line");
      if (entry.generated_line == end.line && entry.generated_column > end.column) {
        throw std::runtime_error("prepend sourcemap has illegal column");
      }
    }
    Source_Map& map = output_text.source_map;
    // The existing mappings are shifted before the others are inserted; the inserted ones already
    // start from the beginning of the joined text and must not move.
    map.shift_by(Offset::measure(other.text.data(), other.text.data() + other.text.size()));
    map.mappings.insert(map.mappings.begin(), other.source_map.mappings.begin(),
                        other.source_map.mappings.end());
    output_text.text.prepend(other.text.view());
  }

  void Emitter::prepend_text(const std::string& text)
  {
    // The byte-order mark occupies no column.
    if (text != "\xEF\xBB\xBF") {
      output_text.source_map.shift_by(Offset::measure(text.data(), text.data() + text.size()));
    }
    output_text.text.prepend(text);
  }

  // Writes what is still owed without trailing spaces and with at most one line feed, so the blank
  // line owed after a top-level block becomes a plain line end. The counts must be trimmed before
  // the flush.
  void Emitter::settle_pending(bool drop_delimiter)
  {
    pending_spaces = 0;
    if (drop_delimiter) pending_delimiter = false;
    if (pending_linefeeds > 1) pending_linefeeds = 1;
    flush_pending();
  }

}
