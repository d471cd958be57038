#ifndef VELMORA_PASSES_CHECK_NESTING_HPP
#define VELMORA_PASSES_CHECK_NESTING_HPP

#include <vector>

#include "ast/ast.hpp"
#include "base/backtrace.hpp"

namespace Sass {

  // Rejects statements that stand where the language does not allow them.
  // One checker serves every walk of a compile: each walk starts at a root
  // block and leaves the checker as it found it.
  class CheckNesting : public Operation_CRTP<Statement*, CheckNesting> {
  public:
    CheckNesting() = default;

    // A stylesheet other than the entry may be imported inside a rule, so its
    // first walk, which sees it alone, leaves the placement of declarations
    // and @extend to the walk over the expanded tree.
    void check_placement(bool check) { check_placement_ = check; }

    Statement* visit(Block* node) override;
    Statement* visit(Ruleset* node) override;
    Statement* visit(Declaration* node) override;
    Statement* visit(Definition* node) override;
    Statement* visit(If* node) override;
    Statement* visit_other(Statement* node);
    Statement* visit_other(AST_Node* node);

    static bool is_transparent_parent(Statement* node, Statement* grandparent);

  private:
    Statement* visit_statement(Statement* node);
    Statement* visit_children(Statement* node);
    // `block` is the node's own block (may be null).
    Statement* visit_children(Statement* node, Block* block);
    // A block-bearing statement whose block is `block`.
    Statement* visit_owner(Statement* node, Block* block);
    Statement* visit_at_root_children(At_Root_Block* node, Statement* saved_parent);
    void perform_on(Statement* node);

    bool check_node(Statement* node);
    void check_mixin_definition(Definition* node);
    void check_function_definition(Definition* node);
    void check_function_child(Statement* node);
    void check_property_parent(Statement* parent, Declaration* node);
    void check_property_value(Expression* value);
    void check_property_child(Statement* node);
    bool stack_has_control_or_mixin() const;

    std::vector<Statement*> parents;
    Backtraces traces;
    Statement* parent = nullptr;
    Definition* current_mixin = nullptr;
    bool check_placement_ = true;
  };

  [[noreturn]] void throw_nesting_error(AST_Node* node, Backtraces traces, const std::string& message);

}

#endif
