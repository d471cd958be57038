#ifndef VELMORA_EVAL_OPERATORS_HPP
#define VELMORA_EVAL_OPERATORS_HPP

#include <string>

#include "ast/ast.hpp"
#include "base/exceptions.hpp"

// The value operations behind arithmetic and comparison. They never change
// their operands and raise Exception::OperationError subclasses without a
// position; the binary-expression handler adds it.

namespace Sass {

  // "&&" ... "%" for the operators, "[OPS]" for NUM_OPS, "invalid" otherwise.
  const char* operator_symbol(int kind);

  double number_add(double a, double b);
  double number_subtract(double a, double b);
  double number_multiply(double a, double b);
  double number_divide(double a, double b);
  // Takes the divisor's sign: -5 mod 3 is 1, 5 mod -3 is -1.
  double number_modulo(double a, double b);

  typedef double (*Number_Operation)(double, double);
  // Indexed by Operator_Kind; empty for the logical and comparison operators.
  extern const Number_Operation number_op_table[NUM_OPS];

  // A null operand stands for a missing one and raises the undefined operation.
  bool compare_eq(const Expression* left, const Expression* right);
  bool compare_neq(const Expression* left, const Expression* right);
  // "Less than" for exact numbers; `kind` names the operator in the error.
  bool compare_numbers(const Expression* left, const Expression* right, Operator_Kind kind);
  bool compare_lt(const Expression* left, const Expression* right);
  bool compare_gt(const Expression* left, const Expression* right);
  bool compare_lte(const Expression* left, const Expression* right);
  bool compare_gte(const Expression* left, const Expression* right);

  // The result, a new value no handle holds yet, takes the span of `at` as
  // that node stores it.
  Value* operate_numbers(Operator_Kind kind, const Number& left, const Number& right, Span_Of at);
  Value_Obj operate_colors(Operator_Kind kind, const Color& left, const Color& right,
                           const Print_Options& options, const Source_Span& span);
  Value_Obj operate_number_color(Operator_Kind kind, const Number& left, const Color& right,
                                 const Print_Options& options, const Source_Span& span);
  Value_Obj operate_color_number(Operator_Kind kind, const Color& left, const Number& right,
                                 const Print_Options& options, const Source_Span& span);
  Value_Obj operate_strings(const Value& left, const Value& right, const Operator_Record& op,
                            const Print_Options& options, const Source_Span& span, bool no_space);

  void warn_color_math_deprecated(const std::string& left, const std::string& right, Operator_Kind kind,
                                  const Source_Span& span);

}

#endif
