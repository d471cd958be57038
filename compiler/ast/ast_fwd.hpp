#ifndef VELMORA_AST_AST_FWD_HPP
#define VELMORA_AST_AST_FWD_HPP

#include <cstddef>
#include <cstdint>

#include "base/memory.hpp"

// Every class of the syntax tree, declared once so headers can name each
// other's handles without pulling in the whole tree.

// The flat-interface value that the To_C visitor produces.
union Sass_Value;

// Classes that a visitor dispatches to, in handler order.
#define VELMORA_VISITED_CLASSES(X) \
  X(Selector_List) X(Complex_Selector) X(Compound_Selector) X(Wrapped_Selector) \
  X(Pseudo_Selector) X(Attribute_Selector) X(Id_Selector) X(Class_Selector) \
  X(Element_Selector) X(Placeholder_Selector) X(Selector_Schema) \
  X(Arguments) X(Argument) X(Parameters) X(Parameter) \
  X(Parent_Selector) X(Null) \
  X(At_Root_Query) X(Media_Query_Expression) X(Media_Query) \
  X(Supports_Interpolation) X(Supports_Declaration) X(Supports_Negation) \
  X(Supports_Operator) X(Supports_Condition) \
  X(String_Constant) X(String_Quoted) X(String_Schema) X(Boolean) X(Color) \
  X(Number) X(Variable) X(Error_Value) X(Warning_Value) X(Function_Call_Schema) \
  X(Function_Call) X(Unary_Expression) X(Binary_Expression) X(Function) X(Map) X(List) \
  X(Mixin_Call) X(Definition) X(Extension) X(Content) X(Return) X(While) X(Each) \
  X(For) X(If) X(Comment) X(Debug) X(Error) X(Warning) X(Import_Stub) X(Import) \
  X(Assignment) X(Declaration) X(Keyframe_Rule) X(Directive) X(At_Root_Block) \
  X(Media_Block) X(Supports_Block) X(Trace) X(Bubble) X(Ruleset) X(Block) \
  X(AST_Node)

// Abstract bases that are not dispatched to by name.
#define VELMORA_ABSTRACT_CLASSES(X) \
  X(Expression) X(Value) X(PreValue) X(String) X(Statement) X(Has_Block) \
  X(Selector) X(Simple_Selector)

namespace Sass {

#define VELMORA_DECLARE_CLASS(name) class name; typedef SharedImpl<name> name##_Obj;
  VELMORA_VISITED_CLASSES(VELMORA_DECLARE_CLASS)
  VELMORA_ABSTRACT_CLASSES(VELMORA_DECLARE_CLASS)
#undef VELMORA_DECLARE_CLASS

  // The concrete class of a node as a small number, so that class tests
  // need no run-time type search. AST_Node stands for a class outside the list.
#define VELMORA_CLASS_CODE(name) name,
  enum class Node_Class : uint8_t { VELMORA_VISITED_CLASSES(VELMORA_CLASS_CODE) };
  constexpr size_t node_class_count = size_t(Node_Class::AST_Node) + 1;

  // Every class a node can be tested for: the listed ones, then the abstract bases.
  enum class Class_Target : uint8_t {
    VELMORA_VISITED_CLASSES(VELMORA_CLASS_CODE) VELMORA_ABSTRACT_CLASSES(VELMORA_CLASS_CODE) end
  };
#undef VELMORA_CLASS_CODE
  constexpr size_t class_target_count = size_t(Class_Target::end);

  template <class T> struct Class_Code;
#define VELMORA_CLASS_CODE(name)                                           \
  template <> struct Class_Code<name> {                                   \
    static constexpr Node_Class value = Node_Class::name;                 \
    static constexpr Class_Target target = Class_Target::name;            \
  };
  VELMORA_VISITED_CLASSES(VELMORA_CLASS_CODE)
#undef VELMORA_CLASS_CODE
#define VELMORA_CLASS_CODE(name) \
  template <> struct Class_Code<name> { static constexpr Class_Target target = Class_Target::name; };
  VELMORA_ABSTRACT_CLASSES(VELMORA_CLASS_CODE)
#undef VELMORA_CLASS_CODE

  // Plain records and helpers that are not nodes.
  class Extension_Map;
  class Import_Request;
  class Resolved_Include;
  struct Print_Options;

  template <class T> class Operation;

}

#endif
