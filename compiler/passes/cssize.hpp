#ifndef VELMORA_PASSES_CSSIZE_HPP
#define VELMORA_PASSES_CSSIZE_HPP

#include <utility>
#include <vector>

#include "ast/ast.hpp"
#include "base/backtrace.hpp"

namespace Sass {

  class Context;

  // Turns the expanded tree into the flat shape of CSS: nested properties get
  // hyphenated names, media, supports, at-root and other directive blocks move
  // out of the rules that hold them, nested media queries merge, and traces
  // and nested blocks are spliced into their parents. Builds new nodes for
  // what it changes, keeps a declaration that needs no change as it is, and
  // leaves the expander's blocks as they were.
  class Cssize : public Operation_CRTP<Statement*, Cssize> {
  public:
    explicit Cssize(Context& context);

    Statement* visit(Block* node) override;
    Statement* visit(Trace* node) override;
    Statement* visit(Declaration* node) override;
    Statement* visit(Ruleset* node) override;
    Statement* visit(Media_Block* node) override;
    Statement* visit(Supports_Block* node) override;
    Statement* visit(Directive* node) override;
    Statement* visit(Keyframe_Rule* node) override;
    Statement* visit(At_Root_Block* node) override;
    Statement* visit(Null* node) override;
    Statement* visit_other(AST_Node* node);

    List* merge_media_lists(Media_Block* inner, Media_Block* outer);
    Media_Query* merge_two_media_queries(Media_Query* q1, Media_Query* q2);

    // A tree that nothing reads after this pass: each of its root's
    // statements, and those of the traces only the root holds, is let go as
    // soon as it is done, while it is still in the cache, and the bubbled
    // tree reuses its memory. A rule of it that nothing else holds is made
    // over into its new rule in place.
    Block* single_use_root = nullptr;

  private:
    typedef std::vector<std::pair<bool, Block_Obj>> Bubble_Runs;

    Statement* parent() const;
    Block_Obj visit_block(const Block_Obj& block);
    // A single-use source lets go of each entry once it is done.
    void visit_children_into(Block* source, Block* output, bool single_use);
    void visit_trace_into(Trace* trace, Block* output, bool single_use);
    Block_Obj visit_rule_body(Block* body);
    // The rule handed on with `block`: the node itself when nothing else
    // holds it, else a new rule.
    Ruleset_Obj rule_with_block(Ruleset* node, Block* block);
    // A rule of properties alone, which ends a group unless a rule holds it.
    Statement* hand_over_alone(Ruleset_Obj rule);
    // An entry of a rule's body, with the rule on top of the parent stack.
    Statement* visit_rule_entry(Statement* entry);
    Bubble_Runs split_bubble_runs(Block* block);
    Block* splice_nested_blocks(Block* block);
    Block* lift_bubbles(Block* children, Has_Block* parent);
    Block* lift_one_bubble(Bubble* bubble, Block* children, Has_Block* parent, bool& produced);
    Bubble* wrap_media_bubble(Media_Block* m);
    Bubble* wrap_supports_bubble(Supports_Block* m);
    Bubble* wrap_directive_bubble(Directive* m);
    Bubble* wrap_at_root_bubble(At_Root_Block* m);
    Ruleset* copy_parent_rule_with(Block* entries);
    std::string media_type_text(Media_Query* query) const;

    Backtraces& traces;
    std::vector<Block*> block_stack;
    std::vector<Statement*> parent_stack;
    Print_Options print_options;
    // The single-use root's statement being visited, when nothing else holds it.
    Statement* sole_held_ = nullptr;
  };

}

#endif
