#ifndef VELMORA_OUTPUT_INSPECT_HPP
#define VELMORA_OUTPUT_INSPECT_HPP

#include <string>

#include "ast/ast.hpp"
#include "ast/selectors.hpp"
#include "output/emitter.hpp"

namespace Sass {

  // Writes any node of the tree as text into its Emitter: the base of the CSS
  // writer and the writer behind every node's text form.
  class Inspect : public Operation_CRTP<void, Inspect>, public Emitter {
  public:
    // Takes over the whole state of `emitter`: text, map, owed output and modes.
    explicit Inspect(const Emitter& emitter);
    // A new writer over the options, with nothing copied.
    explicit Inspect(Emit_Options* options);
    ~Inspect() override;

    // Statements.
    void visit(Block* block) override;
    void visit(Ruleset* ruleset) override;
    void visit(Keyframe_Rule* rule) override;
    void visit(Bubble* bubble) override;
    void visit(Media_Block* media) override;
    void visit(Supports_Block* supports) override;
    void visit(At_Root_Block* at_root) override;
    void visit(Directive* directive) override;
    void visit(Declaration* declaration) override;
    void visit(Assignment* assignment) override;
    void visit(Import* import) override;
    void visit(Import_Stub* stub) override;
    void visit(Warning* warning) override;
    void visit(Error* error) override;
    void visit(Debug* debug) override;
    void visit(Comment* comment) override;
    void visit(If* cond) override;
    void visit(For* loop) override;
    void visit(Each* loop) override;
    void visit(While* loop) override;
    void visit(Return* ret) override;
    void visit(Extension* extension) override;
    void visit(Definition* definition) override;
    void visit(Mixin_Call* call) override;
    void visit(Content* content) override;

    // Values and expressions.
    void visit(Map* map) override;
    void visit(List* list) override;
    void visit(Binary_Expression* expression) override;
    void visit(Unary_Expression* expression) override;
    void visit(Function_Call* call) override;
    void visit(Function_Call_Schema* call) override;
    void visit(Variable* variable) override;
    void visit(Error_Value* value) override;
    void visit(Warning_Value* value) override;
    void visit(Number* number) override;
    void visit(Color* color) override;
    void visit(Boolean* value) override;
    void visit(String_Schema* schema) override;
    void visit(String_Constant* text) override;
    void visit(String_Quoted* text) override;
    void visit(Supports_Operator* condition) override;
    void visit(Supports_Negation* condition) override;
    void visit(Supports_Declaration* condition) override;
    void visit(Supports_Interpolation* condition) override;
    void visit(Media_Query* query) override;
    void visit(Media_Query_Expression* expression) override;
    void visit(At_Root_Query* query) override;
    void visit(Function* function) override;
    void visit(Null* value) override;
    void visit(Parameter* parameter) override;
    void visit(Parameters* parameters) override;
    void visit(Argument* argument) override;
    void visit(Arguments* arguments) override;

    // Selectors.
    void visit(Selector_List* list) override;
    void visit(Complex_Selector* selector) override;
    void visit(Compound_Selector* compound) override;
    void visit(Parent_Selector* selector) override;
    void visit(Placeholder_Selector* selector) override;
    void visit(Element_Selector* selector) override;
    void visit(Id_Selector* selector) override;
    void visit(Class_Selector* selector) override;
    void visit(Attribute_Selector* selector) override;
    void visit(Pseudo_Selector* selector) override;
    void visit(Wrapped_Selector* selector) override;
    void visit(Selector_Schema* schema) override;

    // Abstract bases, traces and bare nodes write nothing.
    void visit_other(AST_Node*) {}

    virtual std::string opening_bracket(List* list);
    virtual std::string closing_bracket(List* list);

    // A root that nothing reads once it is written: each of its statements
    // is let go while it is still in the cache, one statement late, since
    // the writer may still owe a mapping to the last one written.
    Block* single_use_root = nullptr;

  protected:
    std::string_view plain_property_text(Declaration* declaration);
    // The keyword and the selector of a directive, as both writers print them.
    void write_directive_head(Directive* directive);

    void write_operation_tail(Binary_Expression* expression, bool left_interpolant);
    void write_keyword_statement(const char* keyword, Statement* statement, Expression* operand);
    void write_named_simple(Simple_Selector* selector, const std::string& name);
    void write_supports_operand(Supports_Condition* parent, const Supports_Condition_Obj& operand);
    // Every statement asks; only the nested style indents by tabs.
    size_t nested_tabs(const Statement* statement) const
    {
      return is_style(Output_Style::NESTED) ? statement->tabs() : 0;
    }
  };

}

#endif
