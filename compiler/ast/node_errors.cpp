/*
 * Turns the nodes involved in an error into text at the moment the error is constructed. Node
 * pointers go through small helpers that accept null and then yield an empty text. Most
 * constructors here give Base a general message along with the span and the backtraces, then
 * assign the specific text in the body; those for operations pass the finished text up through
 * their base constructor.
 */
#include "base/exceptions.hpp"

#include "ast/expressions.hpp"
#include "ast/selectors.hpp"
#include "ast/values.hpp"

// The exception constructors whose messages print nodes. Each message is
// built here, once; the errors keep only texts.

namespace Sass {

  namespace Exception {

    namespace {

      std::string nested_text(const AST_Node* node) { return node ? node->to_string() : ""; }

      std::string sass_text(const AST_Node* node)
      {
        return node ? node->to_string(Print_Options(Output_Style::TO_SASS)) : "";
      }

      std::string inspect_text(const AST_Node* node) { return node ? node->inspect() : ""; }

      // Without a node the error still gets a span, a default-constructed one.
      Source_Span span_of(const AST_Node* node) { return node ? node->pstate() : Source_Span(); }

    }

    // The error is placed at the nested selector; the parent shows up in the text alone.
    InvalidParent::InvalidParent(const Selector* parent, Backtraces backtraces, const Selector* selector)
      : Base(span_of(selector), invalid_sass_message, std::move(backtraces))
    {
      // For a selector printed as & and a parent printed as a > this reads: Invalid parent
      // selector for "&": "a >".
      message = "Invalid parent selector for \"" + nested_text(selector) + "\": \"" + nested_text(parent) + "\"";
    }

    InvalidVarKwdType::InvalidVarKwdType(Source_Span span, Backtraces backtraces, std::string name,
                                         const Argument* argument)
      : Base(span, invalid_sass_message, std::move(backtraces)), name(name)
    {
      // The member took a copy, so the parameter of the same name, which hides it here, still
      // holds its text.
      message = "Variable keyword argument map must have string keys.\n" + name + " is not a string in " +
                nested_text(argument) + ".";
    }

    InvalidArgumentType::InvalidArgumentType(Backtraces backtraces, const Value* value, Source_Span span,
                                             std::string function, std::string argument, std::string type)
      : Base(span, invalid_sass_message, std::move(backtraces)), function(function), argument(argument), type(type)
    {
      // Argument $c, value 1, type color and function f give: $c: "1" is not a color for `f'.
      message = argument + ": \"" + nested_text(value) + "\" is not a " + type + " for `" + function + "'";
    }

    DuplicateKeyError::DuplicateKeyError(Backtraces backtraces, const Map& map, const Expression& map_expression)
      : Base(map_expression.pstate(), invalid_sass_message, std::move(backtraces))
    {
      // The key is taken from the map, while the quoted source and the span come from the
      // expression.
      message = "Duplicate key " + inspect_text(map.get_duplicate_key().ptr()) + " in map (" +
                map_expression.inspect() + ").";
    }

    TypeMismatch::TypeMismatch(Backtraces backtraces, const Expression& expression, std::string type)
      : Base(expression.pstate(), invalid_sass_message, std::move(backtraces)), type(type)
    {
      message = expression.to_string() + " is not an " + type + ".";
    }

    InvalidValue::InvalidValue(Backtraces backtraces, const Expression& value)
      : Base(value.pstate(), invalid_sass_message, std::move(backtraces))
    {
      message = value.to_string() + " isn't a valid CSS value.";
    }

    AlphaChannelsNotEqual::AlphaChannelsNotEqual(const Expression& left, const Expression& right, Operator_Kind op)
      : OperationError("Alpha channels must be equal: " + left.to_string() + " " + operator_name(op) + " " +
                       right.to_string() + "."),
        op(op) {}

    // Delegates to the constructor that takes a finished text. The right operand is printed in
    // Sass style, the left one in the default style.
    UndefinedOperation::UndefinedOperation(const Expression& left, const Expression& right, Operator_Kind op)
      : UndefinedOperation(std::string(undefined_operation_message) + ": \"" + left.to_string() + " " +
                             operator_name(op) + " " + sass_text(&right) + "\".",
                           op) {}

    // Both operands are printed with inspect here, unlike in the UndefinedOperation constructor
    // above.
    InvalidNullOperation::InvalidNullOperation(const Expression& left, const Expression& right, Operator_Kind op)
      : UndefinedOperation(std::string(null_operation_message) + ": \"" + left.inspect() + " " +
                             operator_name(op) + " " + right.inspect() + "\".",
                           op) {}

  }

}
