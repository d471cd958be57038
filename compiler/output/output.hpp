#ifndef VELMORA_OUTPUT_OUTPUT_HPP
#define VELMORA_OUTPUT_OUTPUT_HPP

#include <string>
#include <vector>

#include "output/inspect.hpp"

namespace Sass {

  // Whether a block-bearing statement would print anything in the style.
  bool produces_output(const Block* block, Output_Style style);
  bool produces_output(const Media_Block* media, Output_Style style);
  bool produces_output(const Supports_Block* supports, Output_Style style);
  bool produces_output(const Ruleset* ruleset, Output_Style style);

  // The CSS writer: the inspect writer that refuses values CSS cannot hold,
  // skips what would print nothing, hoists imports and leading comments and
  // finishes the text with its final line break and charset.
  class Output : public Inspect {
  public:
    explicit Output(Emit_Options* options);
    ~Output() override;

    void visit(Number* number) override;
    void visit(Import* import) override;
    void visit(Map* map) override;
    void visit(Comment* comment) override;
    void visit(Ruleset* ruleset) override;
    void visit(Keyframe_Rule* rule) override;
    void visit(Supports_Block* supports) override;
    void visit(Media_Block* media) override;
    void visit(Directive* directive) override;
    void visit(String_Quoted* text) override;
    void visit(String_Constant* text) override;

    // Call once, after the tree was written and what it left owed was settled.
    Output_Text finish();

    std::string charset_text;
    // Imports, and comments met before any output, in the order met.
    std::vector<Statement_Obj> hoisted;
    // Source comments show paths relative to this directory; the compile
    // context sets the one it captured, else the process's is read.
    std::string current_dir;

  private:
    // A string's text as a token, its line breaks collapsed to spaces unless kept.
    void write_text_token(const std::string& value, const AST_Node* node, bool keep_breaks);
    // The rare cases, kept out of the common path: a compressed string
    // without its whitespace, a text with line feeds.
    void write_squeezed_token(String_Constant* text);
    void write_collapsed_token(const std::string& value, const AST_Node* node);
    void write_source_comment(const Ruleset* ruleset);
    void write_block_children(const Block* block, bool compact_breaks);
    void write_nested_blocks_only(const Block* block);
  };

}

#endif
