#ifndef VELMORA_PASSES_REMOVE_PLACEHOLDERS_HPP
#define VELMORA_PASSES_REMOVE_PLACEHOLDERS_HPP

#include "ast/ast.hpp"

namespace Sass {

  // Takes every complex selector that holds a placeholder out of the rules'
  // selector lists and out of the lists inside wrapped selectors.
  class Remove_Placeholders : public Operation_CRTP<void, Remove_Placeholders> {
  public:
    void visit(Block* node) override;
    void visit(Ruleset* node) override;
    void visit(Media_Block* node) override;
    void visit(Supports_Block* node) override;
    void visit(Directive* node) override;
    void visit_other(AST_Node*) {}

    // A new list of the members without placeholders (the same objects).
    static Selector_List* filter_selector_list(Selector_List* list);

  private:
    static Complex_Selector_Obj clean_wrapped_selectors(const Complex_Selector_Obj& complex);
    void visit_block(Block* block);
  };

}

#endif
