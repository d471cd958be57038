#ifndef VELMORA_OUTPUT_EMITTER_HPP
#define VELMORA_OUTPUT_EMITTER_HPP

#include <string>
#include <string_view>
#include <utility>

#include "ast/node.hpp"
#include "output/source_map.hpp"

namespace Sass {

  // What an Emitter reads while writing: the text-form options followed by
  // the whitespace texts of the CSS styles. Borrowed, never owned.
  struct Emit_Options : Print_Options {
    Emit_Options(Output_Style style = Output_Style::NESTED, int32_t precision = 5,
                 std::string indent = "  ", std::string linefeed = "\n", bool source_comments = false)
      : Print_Options(style, precision, false), indent(std::move(indent)),
        linefeed(std::move(linefeed)), source_comments(source_comments) {}
    std::string indent;
    std::string linefeed;
    bool source_comments;
  };

  // The text sink of every writer. Whitespace and ";" are only ever owed and
  // written just before the next real text, so a following "}" or the end of
  // the output can still cancel or change them: this is how the styles differ.
  class Emitter {
  public:
    explicit Emitter(Emit_Options* options);
    virtual ~Emitter() {}

    // Back to the state of a new emitter over the same options, for a writer
    // kept to be used again; the text's storage stays unless it grew large.
    // Only for an emitter that keeps no mappings: its map stays untouched.
    void restart();

    // Writes what is owed; nearly every write finds nothing owed.
    void flush_pending()
    {
      if (pending_delimiter || pending_linefeeds > 0 || pending_spaces > 0) write_pending();
    }
    void write_text(std::string_view text)
    {
      flush_pending();
      if (comment_mode && is_style(Output_Style::COMPACT)) write_comment_text(text);
      else append(text);
    }
    void write_char(char c);
    // Text that stands for `node` (may be null) in the source map.
    void write_token(std::string_view text, const AST_Node* node)
    {
      if (records_mappings()) {
        write_mapped_token(text, node);
        return;
      }
      pending_mapping_node = nullptr;
      write_text(text);
    }

    void write_indentation();
    // A declaration's indentation, `name` and ":" written at once, what is
    // owed first, in the common case where that is the same as writing them
    // one by one; false, with nothing written, elsewhere.
    bool write_declaration_head(std::string_view name);
    void write_comma();
    void write_colon();
    void write_compact_break();
    void open_brace(const AST_Node* node);
    void close_brace(const AST_Node* node);

    void request_space();
    void request_linefeed();
    void end_statement();

    // Puts text in front of what was written, keeping the source map in step.
    void prepend_output(const Output_Text& other);
    void prepend_text(const std::string& text);

    // Settles what is owed at the end of a text: spaces go, a ";" goes when
    // `drop_delimiter`, at most one line break stays, and the rest is written.
    void settle_pending(bool drop_delimiter);

    const Output_Text& output() const { return output_text; }
    // Hands over what was written; the emitter is done after this.
    Output_Text take_output() { return std::move(output_text); }
    std::string_view text() const { return output_text.text.view(); }
    Source_Map& source_map() { return output_text.source_map; }
    bool records_mappings() const { return output_text.source_map.recording; }
    Output_Style output_style() const { return options->output_style; }
    Emit_Options& emit_options() const { return *options; }

    size_t depth;
    size_t pending_spaces;
    size_t pending_linefeeds;
    bool pending_delimiter;
    // Its mapping opens with the next token.
    const AST_Node* pending_mapping_node;
    bool custom_property_mode;
    bool comment_mode;
    bool inline_selector_mode;
    bool media_list_mode;
    bool declaration_mode;
    bool space_list_mode;
    bool comma_list_mode;

  protected:
    bool is_style(Output_Style style) const { return options->output_style == style; }
    // Inside a comma list of a declaration value no line structure is written.
    bool in_value_comma_list() const { return declaration_mode && comma_list_mode; }

    Output_Text output_text;
    Emit_Options* options;

  private:
    void write_pending();
    void write_pending_measured();
    void write_comment_text(std::string_view text);
    // write_token for a writer that keeps mappings; the common writer keeps none.
    void write_mapped_token(std::string_view text, const AST_Node* node);

    // Only a writer that keeps mappings follows its position.
    void append(std::string_view text)
    {
      if (text.size() == 1) output_text.text.push_back(text[0]);
      else output_text.text.append(text.data(), text.size());
      if (records_mappings()) advance_position(text);
    }
    void advance_position(std::string_view text);
    // The indentation of the current depth, owed space and lines first.
    void write_indent_text();
  };

}

#endif
