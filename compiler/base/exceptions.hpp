#ifndef VELMORA_BASE_EXCEPTIONS_HPP
#define VELMORA_BASE_EXCEPTIONS_HPP

#include <cstdint>
#include <stdexcept>
#include <string>

#include "base/backtrace.hpp"
#include "base/constants.hpp"
#include "base/position.hpp"

namespace Sass {

  class AST_Node;
  class Expression;
  class Value;
  class Map;
  class Argument;
  class Selector;
  class Units;

  // Codes of the binary operators; NUM_OPS is their number.
  enum Operator_Kind : int32_t {
    AND, OR, EQ, NEQ, GT, GTE, LT, LTE, ADD, SUB, MUL, DIV, MOD, NUM_OPS
  };

  // The operator's word in messages: "and" ... "mod", "[OPS]" for NUM_OPS,
  // "invalid" for anything else.
  const char* operator_name(Operator_Kind op);

  // Raise Exception::InvalidSyntax; the second form first appends a frame
  // (span, empty caller text) to the caller's traces, which keep it.
  [[noreturn]] void throw_syntax_error(std::string message, Source_Span span);
  [[noreturn]] void throw_syntax_error(std::string message, Source_Span span, Backtraces& traces);

  // Errors hold texts, never nodes: every message is built when the error is
  // made, so nothing reads the tree after unwinding may have freed it.
  namespace Exception {

    using Sass::throw_syntax_error;

    // An error with a position and a copy of the call trace.
    class Base : public std::runtime_error {
    public:
      Base(Source_Span span, std::string message = invalid_sass_message, Backtraces backtraces = {});
      ~Base() noexcept override = default;

      const char* what() const noexcept override { return message.c_str(); }
      virtual std::string error_type() const { return type_label; }

      std::string message;
      std::string type_label;
      Source_Span span;
      Backtraces backtraces;
    };

    class InvalidSass : public Base {
    public:
      InvalidSass(Source_Span span, Backtraces backtraces, std::string message);
    };

    class InvalidSyntax : public Base {
    public:
      InvalidSyntax(Source_Span span, Backtraces backtraces, std::string message);
    };

    class NestingLimitError : public Base {
    public:
      NestingLimitError(Source_Span span, Backtraces backtraces, std::string message = nesting_limit_message);
    };

    class MissingArgument : public Base {
    public:
      MissingArgument(Source_Span span, Backtraces backtraces, std::string function,
                      std::string argument, std::string kind);

      std::string function;
      std::string argument;
      std::string kind;
    };

    class StackError : public Base {
    public:
      // Any node with `pstate()`; taken as a template so base needs no node class.
      template <class Node>
      StackError(Backtraces backtraces, const Node& node)
        : Base(node.pstate(), "stack level too deep", std::move(backtraces)) {}

      std::string error_type() const override { return "SystemStackError"; }
    };

    class OperationError;

    // An operation error given the position of the expression that failed.
    class SassValueError : public Base {
    public:
      SassValueError(Backtraces backtraces, Source_Span span, const OperationError& error);
    };

    // The constructors of the classes below print nodes; they are defined
    // with the syntax tree, in ast/node_errors.cpp.

    class InvalidParent : public Base {
    public:
      InvalidParent(const Selector* parent, Backtraces backtraces, const Selector* selector);
    };

    class InvalidVarKwdType : public Base {
    public:
      InvalidVarKwdType(Source_Span span, Backtraces backtraces, std::string name, const Argument* argument);

      std::string name;
    };

    class InvalidArgumentType : public Base {
    public:
      // `value` may be null: it then prints as "".
      InvalidArgumentType(Backtraces backtraces, const Value* value, Source_Span span,
                          std::string function, std::string argument, std::string type);

      std::string function;
      std::string argument;
      std::string type;
    };

    class DuplicateKeyError : public Base {
    public:
      DuplicateKeyError(Backtraces backtraces, const Map& map, const Expression& map_expression);
    };

    class TypeMismatch : public Base {
    public:
      TypeMismatch(Backtraces backtraces, const Expression& expression, std::string type);

      std::string type;
    };

    class InvalidValue : public Base {
    public:
      InvalidValue(Backtraces backtraces, const Expression& value);
    };

    // The position-less errors of the value operations and the path functions.
    class OperationError : public std::runtime_error {
    public:
      explicit OperationError(std::string message = undefined_operation_message);
      ~OperationError() noexcept override = default;

      const char* what() const noexcept override { return message.c_str(); }
      virtual std::string error_type() const { return "Error"; }

      std::string message;
    };

    class ZeroDivisionError : public OperationError {
    public:
      ZeroDivisionError(const Expression& left, const Expression& right);

      std::string error_type() const override { return "ZeroDivisionError"; }
    };

    class IncompatibleUnits : public OperationError {
    public:
      // Names `right` first: factor_to_match passes (other, this).
      IncompatibleUnits(const Units& left, const Units& right);
    };

    // Defined in ast/node_errors.cpp.
    class AlphaChannelsNotEqual : public OperationError {
    public:
      AlphaChannelsNotEqual(const Expression& left, const Expression& right, Operator_Kind op);

      Operator_Kind op;
    };

    // Defined in ast/node_errors.cpp, except the message constructor.
    class UndefinedOperation : public OperationError {
    public:
      UndefinedOperation(const Expression& left, const Expression& right, Operator_Kind op);

      Operator_Kind op;

    protected:
      UndefinedOperation(std::string message, Operator_Kind op);
    };

    // Defined in ast/node_errors.cpp.
    class InvalidNullOperation : public UndefinedOperation {
    public:
      InvalidNullOperation(const Expression& left, const Expression& right, Operator_Kind op);
    };

  }

}

#endif
