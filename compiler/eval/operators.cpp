/*
 * Carries out Sass's binary operations on numbers, colours and strings. Eval::visit settles the
 * short cases itself, namely logical operators, divisions kept as written and numbers that need no
 * unit conversion, and hands the rest to operate_resolved. That one finishes the other number
 * pairs and passes colours, strings and interpolated operands on to operate_mixed. The value
 * operations raise errors without a position, which protect or raise_at rethrows at the
 * expression. Ownership matters throughout: a number held by one operand handle and nothing else
 * is overwritten with the result, so handles must not hide other users of a node.
 */
#include "eval/operators.hpp"

#include <cmath>
#include <cstdint>
#include <utility>

#include "base/recursion_guard.hpp"
#include "base/utilities.hpp"
#include "base/warnings.hpp"
#include "context/context.hpp"
#include "eval/eval.hpp"
#include "eval/values_convert.hpp"
#include "parser/matchers.hpp"
#include "parser/parser.hpp"

namespace Sass {

  namespace {

    // Indexed by Operator_Kind, so the order has to follow the enumeration. The table of number
    // operations and the range tests on kinds depend on the same order.
    const char* const operator_symbols[NUM_OPS] = {
      "&&", "||", "==", "!=", ">", ">=", "<", "<=", "+", "-", "*", "/", "%"
    };

    const char color_functions_address[] = "https://sass-lang.com/documentation/modules/color";

    // The channel or value operation of an arithmetic operator; raises the
    // undefined operation for any other operator.
    Number_Operation arithmetic_of(Operator_Kind kind, const Expression& left, const Expression& right)
    {
      // The range is tested first because the kind is the index. Logical and comparison operators
      // have null entries and end in the same error as a kind outside the table.
      Number_Operation operation = kind >= 0 && kind < NUM_OPS ? number_op_table[kind] : nullptr;
      if (!operation) throw Exception::UndefinedOperation(left, right, kind);
      return operation;
    }

    // The remainder of fmod has the dividend's sign. When the signs differ, adding the divisor
    // moves it to the divisor's side: -5.5 and 3 give -2.5, then 0.5. A zero remainder is left
    // alone, or -6 and 3 would give 3.
    [[gnu::noinline]] double fractional_modulo(double a, double b)
    {
      double r = std::fmod(a, b);
      bool opposite = (a > 0 && b < 0) || (a < 0 && b > 0);
      if (opposite && r != 0) return r + b;
      return r;
    }

    // Takes the divisor's sign. Whole operands, the common case, divide
    // exactly in integers, far cheaper than fmod; a zero remainder keeps the
    // dividend's sign as fmod's does.
    [[gnu::always_inline]] inline double modulo(double a, double b)
    {
      // Below this size a double holds every whole number exactly, and the casts stay within
      // int64_t. NaN and the infinities fail the comparison, so they go to fmod and do not reach a
      // cast.
      const double exact_limit = 9007199254740992.0;
      if (std::fabs(a) < exact_limit && std::fabs(b) < exact_limit) {
        int64_t dividend = static_cast<int64_t>(a);
        int64_t divisor = static_cast<int64_t>(b);
        // Casting back shows whether a fraction was lost: 2.5 becomes 2 and no longer matches. The
        // last test keeps a zero divisor away from integer division, which is undefined for it.
        if (static_cast<double>(dividend) == a && static_cast<double>(divisor) == b && divisor != 0) {
          int64_t r = dividend % divisor;
          if (r == 0) return std::copysign(0.0, a);
          // C++ gives the remainder the dividend's sign, as fmod does: -7 and 3 leave -1,
          // corrected to 2, while 7 and -3 leave 1, corrected to -2.
          return static_cast<double>((r < 0) != (divisor < 0) ? r + divisor : r);
        }
      }
      return fractional_modulo(a, b);
    }

    // The operation of an arithmetic operator, inline for the common ones.
    [[gnu::always_inline]] inline double arithmetic(Operator_Kind kind, double a, double b)
    {
      // Whatever is not one of the four named operators counts as modulo, so callers must have
      // ruled out logical operators and comparisons.
      switch (kind) {
        case ADD: return a + b;
        case SUB: return a - b;
        case MUL: return a * b;
        case DIV: return a / b;
        default: return modulo(a, b);
      }
    }

    // What division and modulo by zero give.
    [[gnu::noinline]] Value* zero_divisor_result(Operator_Kind kind, double dividend, Span_Of at)
    {
      // The result is text and not a number: 5 / 0 gives `Infinity`, while 0 / 0 and 5 % 0 give
      // `NaN`.
      return new String_Quoted(at.node.pstate(), kind == DIV && dividend != 0 ? "Infinity" : "NaN");
    }

    // operate_numbers for an arithmetic operator and operands without units.
    inline Value* operate_unitless(Operator_Kind kind, const Number& left, const Number& right, Span_Of at)
    {
      double l = left.value();
      double r = right.value();
      // Tested ahead of the arithmetic, which would otherwise put an infinite or NaN value into a
      // number.
      if (r == 0 && (kind == MOD || kind == DIV)) return zero_divisor_result(kind, l, at);
      return new Number(at, left, arithmetic(kind, l, r));
    }

    // Whether an arithmetic operation gives the left operand's units without
    // converting or cancelling, so that it cannot fail: both in the same
    // units that cancel nothing, or a right side without units to multiply
    // or divide by.
    [[gnu::always_inline]] inline bool keeps_units(Operator_Kind kind, const Number& left, const Number& right)
    {
      // Comparisons are turned away even without units, because the callers use this answer to
      // produce a number.
      if (left.is_unitless() && right.is_unitless()) return kind >= ADD && kind <= MOD;
      if (!left.cancels_nothing()) return false;
      // A unit on the right would end up in the result: 2px * 3px is no longer in px, whereas 2px
      // * 3 is.
      if (kind == MUL || kind == DIV) return right.is_unitless();
      // Lists of the same lengths here hold one unit each, in the same list.
      return (kind == ADD || kind == SUB || kind == MOD) && right.cancels_nothing() &&
             left.numerators.size() == right.numerators.size() &&
             left.denominators.size() == right.denominators.size() && left.only_unit() == right.only_unit();
    }

    // Kept out of line so that the copying of unit lists does not swell into_operand, which is
    // inlined into its callers.
    [[gnu::noinline]] Number* in_own_units(Span_Of at, const Number& like, double value)
    {
      return new Number(at, like, value, like);
    }

    // An operation that `keeps_units`. Its result takes the place of an
    // operand only the operation holds, when there is one: no one else sees
    // it change.
    template <class Handle>
    [[gnu::always_inline]] inline Expression* into_operand(Operator_Kind kind, Handle& lhs, Handle& rhs,
                                                           Number& left, Number& right, Span_Of at)
    {
      // Both values are read first, since one of the two operand nodes may be overwritten below.
      double l = left.value();
      double r = right.value();
      if (r == 0 && (kind == MOD || kind == DIV)) return zero_divisor_result(kind, l, at);
      double value = arithmetic(kind, l, r);
      Handle* held = nullptr;
      // A count of 1 means that evaluation made this value for the operation alone. In `$a + 1 +
      // 2` the sum `$a + 1` is such a value, and its node is used again for the final result. An
      // empty handle means that the parsed node still owns the operand, which must then stay
      // unchanged.
      if (lhs && lhs->refcount() == 1) {
        held = &lhs;
      }
      else if (rhs && rhs->refcount() == 1) {
        // The right node becomes the result and so needs the left one's units. With `$w` at 10px,
        // `$w * (1 + 2)` reuses the node of the 3, gives it px and turns it into 30px.
        held = &rhs;
        // Only a unitless right side can differ from the left one's units.
        if (right.is_unitless() && !left.is_unitless()) static_cast<Units&>(right) = left;
      }
      // Neither operand is free to change, for example two variables or two literals, so the
      // result gets a node of its own.
      if (!held) return left.is_unitless() ? new Number(at, left, value) : in_own_units(at, left, value);
      static_cast<Number*>(held->ptr())->become_result(at, left, value);
      // Disowning empties the handle without freeing the node, which passes to the caller.
      return held->disown();
    }

    Value_Obj unquoted_text(const Source_Span& span, const std::string& text)
    {
      return new String_Quoted(span, text);
    }

    // The text a string operation uses for an operand.
    std::string operand_text(const Value& value, const Print_Options& options)
    {
      // A quoted string contributes its text without the marks; any other value is used as it
      // prints.
      if (const String_Quoted* quoted = exact_cast<String_Quoted>(&value)) return quoted->value();
      return value.to_string(options);
    }

    // The right operand's value in the left one's units, after both have
    // cancelled what they can. A right side of at most one unit has nothing
    // to cancel, and against no units or the same units it converts as is.
    double value_in_units_of(const Number& left, const Number& right)
    {
      const Units& left_units = left;
      // The value needs no conversion here: in 2 + 3px the left side has no units, so the 3 is
      // used as it stands.
      if (right.cancels_nothing() && (right.is_unitless() || left.is_unitless() || left_units == right)) {
        return right.value();
      }
      // The cancelling is done on copies of the units, because the operands may belong to the
      // parsed tree or to a variable.
      Units target(left_units);
      target.cancel_units();
      Units own(right);
      // Cancelling may convert between units and returns the factor that leaves, so the value is
      // scaled by it before it is matched to the left side's units.
      double cancelled = right.value() * own.cancel_units();
      return cancelled * own.factor_to_match(target);
    }

  }

  const char* operator_symbol(int kind)
  {
    // Takes a plain int, so a kind outside the enumeration gets a text too and does not read past
    // the table.
    if (kind >= 0 && kind < NUM_OPS) return operator_symbols[kind];
    if (kind == NUM_OPS) return "[OPS]";
    return "invalid";
  }

  double number_add(double a, double b) { return a + b; }
  double number_subtract(double a, double b) { return a - b; }
  double number_multiply(double a, double b) { return a * b; }
  double number_divide(double a, double b) { return a / b; }

  // Shares its routine with the inline path, so a colour channel and a plain number get the same
  // remainder for the same input.
  double number_modulo(double a, double b) { return modulo(a, b); }

  // The eight null entries belong to the logical and comparison operators, which give no number.
  // arithmetic_of turns them into an error; operate_number_color reads the table directly, but
  // just for ADD and MUL.
  const Number_Operation number_op_table[NUM_OPS] = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    number_add, number_subtract, number_multiply, number_divide, number_modulo
  };

  bool compare_eq(const Expression* left, const Expression* right)
  {
    if (!left || !right) {
      // A missing operand is an error and does not count as unequal. A Null stands in for it,
      // because the exception needs two values to name.
      Null missing(Source_Span{});
      throw Exception::UndefinedOperation(left ? *left : missing, right ? *right : missing, EQ);
    }
    return *left == *right;
  }

  bool compare_neq(const Expression* left, const Expression* right) { return !compare_eq(left, right); }

  // Answers `left < right` whatever `kind` is; the kind serves to name the operator in the error.
  // The four functions below derive their results from this answer and from equality. Operands
  // that are not both numbers raise the error.
  bool compare_numbers(const Expression* left, const Expression* right, Operator_Kind kind)
  {
    const Number* l = exact_cast<Number>(left);
    const Number* r = exact_cast<Number>(right);
    if (l && r) return *l < *r;
    Null missing(Source_Span{});
    throw Exception::UndefinedOperation(left ? *left : missing, right ? *right : missing, kind);
  }

  bool compare_lt(const Expression* left, const Expression* right) { return compare_numbers(left, right, LT); }

  bool compare_gt(const Expression* left, const Expression* right)
  {
    // Greater means neither less nor equal: 3 and 3 pass the first test and fail the second.
    return !compare_numbers(left, right, GT) && compare_neq(left, right);
  }

  bool compare_lte(const Expression* left, const Expression* right)
  {
    // The order comparison runs first, so operands that are not both numbers raise the error even
    // when they are equal, as in `a <= a`.
    return compare_numbers(left, right, LTE) || compare_eq(left, right);
  }

  bool compare_gte(const Expression* left, const Expression* right)
  {
    return !compare_numbers(left, right, GTE) || compare_eq(left, right);
  }

  Value* operate_numbers(Operator_Kind kind, const Number& left, const Number& right, Span_Of at)
  {
    // ADD to MOD form one run in the enumeration, so two bounds are enough to turn away every
    // other operator.
    if (kind < ADD || kind > MOD) throw Exception::UndefinedOperation(left, right, kind);
    if (left.is_unitless() && right.is_unitless()) return operate_unitless(kind, left, right, at);
    double l = left.value();
    double r = right.value();
    if (r == 0 && (kind == MOD || kind == DIV)) return zero_divisor_result(kind, l, at);

    if (kind == MUL || kind == DIV) {
      // The result starts with the left side's units, and the right side's are added after it. For
      // 6px / 2px the value is 3, with px above and px below the line.
      Number_Obj result = new Number(at, left, arithmetic(kind, l, r), left);
      // Division turns the right side's fraction over: its numerators go below the line and its
      // denominators above.
      const Unit_List& to_numerators = kind == MUL ? right.numerators : right.denominators;
      const Unit_List& to_denominators = kind == MUL ? right.denominators : right.numerators;
      result->numerators.insert(result->numerators.end(), to_numerators.begin(), to_numerators.end());
      result->denominators.insert(result->denominators.end(), to_denominators.begin(), to_denominators.end());
      // Cancelling returns the factor of the conversions it makes, which has to go into the value.
      // For 1in / 2px that is 0.5 times 96, or 48 without a unit.
      result->value(result->value() * result->cancel_units());
      return result.disown();
    }
    // The conversion may fail: it comes before the result is made.
    double value = arithmetic(kind, l, value_in_units_of(left, right));
    // The result is in the left side's units unless it has none: 2 + 3px gives 5px.
    return new Number(at, left, value, left.is_unitless() ? right : left);
  }

  Value_Obj operate_colors(Operator_Kind kind, const Color& left, const Color& right, const Print_Options&,
                           const Source_Span& span)
  {
    // Alpha takes no part in the arithmetic and is copied from the left colour, so both sides must
    // agree on it.
    if (left.a() != right.a()) throw Exception::AlphaChannelsNotEqual(left, right, kind);
    // One zero channel in the divisor is enough to fail: dividing by #ff00ff is refused because
    // its green is 0.
    if ((kind == DIV || kind == MOD) && (right.r() == 0 || right.g() == 0 || right.b() == 0)) {
      throw Exception::ZeroDivisionError(left, right);
    }
    // Looked up before the warning, so an operator that does not apply raises its error without a
    // deprecation message first.
    Number_Operation operation = arithmetic_of(kind, left, right);
    warn_color_math_deprecated(left.to_string(), right.to_string(), kind, span);
    // The operator works on each channel separately: #010203 + #040506 gives #050709.
    return new Color(span, operation(left.r(), right.r()), operation(left.g(), right.g()),
                     operation(left.b(), right.b()), left.a());
  }

  Value_Obj operate_number_color(Operator_Kind kind, const Number& left, const Color& right,
                                 const Print_Options& options, const Source_Span& span)
  {
    // The order of operands makes no difference to these two, so the number is applied to each
    // channel: 2 * #010203 has the channels 2, 4 and 6.
    if (kind == ADD || kind == MUL) {
      warn_color_math_deprecated(left.to_string(), right.to_string(options), kind, span);
      Number_Operation operation = number_op_table[kind];
      double n = left.value();
      return new Color(span, operation(n, right.r()), operation(n, right.g()), operation(n, right.b()), right.a());
    }
    // Nothing is computed here. The result is text, made of the two printed operands with the bare
    // operator symbol between them.
    if (kind == SUB || kind == DIV) {
      warn_color_math_deprecated(left.to_string(), right.to_string(options), kind, span);
      return unquoted_text(span, left.to_string(options) + operator_symbol(kind) + right.to_string(options));
    }
    throw Exception::UndefinedOperation(left, right, kind);
  }

  Value_Obj operate_color_number(Operator_Kind kind, const Color& left, const Number& right, const Print_Options&,
                                 const Source_Span& span)
  {
    // The number divides every channel, so a zero is refused once, up front.
    if ((kind == DIV || kind == MOD) && right.value() == 0) throw Exception::ZeroDivisionError(left, right);
    Number_Operation operation = arithmetic_of(kind, left, right);
    warn_color_math_deprecated(left.to_string(), right.to_string(), kind, span);
    double n = right.value();
    // The colour supplies the left operand of each channel, so subtraction and division keep their
    // direction: #060606 / 2 has channels of 3. Alpha is unchanged.
    return new Color(span, operation(left.r(), n), operation(left.g(), n), operation(left.b(), n), left.a());
  }

  Value_Obj operate_strings(const Value& left, const Value& right, const Operator_Record& op,
                            const Print_Options& options, const Source_Span& span, bool no_space)
  {
    std::string left_text = operand_text(left, options);
    std::string right_text = operand_text(right, options);
    // Null would print as text like other values, so it has to be refused explicitly, whatever the
    // operator.
    if (exact_cast<Null>(&left) || exact_cast<Null>(&right)) {
      throw Exception::InvalidNullOperation(left, right, op.kind);
    }
    // The texts are joined without their marks. operate_mixed gives the result an operand's quote
    // mark afterwards, so a sum is quoted as a whole or not at all.
    if (op.kind == ADD) {
      return new String_Quoted(span, left_text + right_text, 0, false, true);
    }
    if (op.kind == SUB || op.kind == DIV) {
      std::string separator = op.kind == SUB ? "-" : "/";
      // Spaces are put back where the source had them, unless the caller asks for none: `a / b`
      // then comes out as `a/b`.
      if (!no_space) {
        if (op.ws_before) separator = " " + separator;
        if (op.ws_after) separator += " ";
      }
      const String_Quoted* left_quoted = Cast<String_Quoted>(&left);
      const String_Quoted* right_quoted = Cast<String_Quoted>(&right);
      // Unlike in a sum, the operands stay separate words, so each quoted one gets its marks back:
      // `"a" - b` comes out as `"a"-b`.
      if (left_quoted && left_quoted->quote_mark()) left_text = quote_text(left_quoted->value());
      if (right_quoted && right_quoted->quote_mark()) right_text = quote_text(right_quoted->value());
      return new String_Constant(span, left_text + separator + right_text);
    }
    throw Exception::UndefinedOperation(left, right, op.kind);
  }

  void warn_color_math_deprecated(const std::string& left, const std::string& right, Operator_Kind kind,
                                  const Source_Span& span)
  {
    const char* word = "";
    switch (kind) {
      case ADD: word = "plus"; break;
      case SUB: word = "minus"; break;
      case MUL: word = "times"; break;
      case DIV: word = "div"; break;
      default: break;
    }
    // The operands arrive as printed text, so the same message serves a colour on either side or
    // on both.
    std::string message = "The operation `" + left + " " + word + " " + right +
                          "` is deprecated and will be an error in future versions.";
    std::string advice = std::string("Consider using Sass's color functions instead.\n") + color_functions_address;
    print_deprecation_warning(message, advice, false, span);
  }

}

// The evaluator's handler for binary expressions, which chooses among the
// operations above.

namespace Sass {

  namespace {

    // Relies on the six comparisons standing in one run from EQ to LTE, after the logical
    // operators and before the arithmetic ones.
    bool is_comparison(Operator_Kind kind) { return kind >= EQ && kind <= LTE; }

    bool is_arithmetic(Operator_Kind kind) { return kind >= ADD && kind <= MOD; }

    // Numbers, colours and variables are the only classes of their kinds,
    // so the kind, a plain field, tells them without a virtual call.
    Number* as_number(Expression* operand)
    {
      return operand && operand->expression_kind() == Expression_Kind::NUMBER ? static_cast<Number*>(operand) : nullptr;
    }

    Color* as_color(Expression* operand)
    {
      return operand && operand->expression_kind() == Expression_Kind::COLOR ? static_cast<Color*>(operand) : nullptr;
    }

    bool is_variable(const Expression* operand)
    {
      return operand && operand->expression_kind() == Expression_Kind::VARIABLE;
    }

    bool is_call(const Expression* operand)
    {
      return operand && operand->expression_kind() == Expression_Kind::FUNCTION_CALL;
    }

    // An operand as written that is neither a string nor an operation, nor
    // any other class without a kind of its own.
    bool plain_kind(const Expression_Obj& operand)
    {
      // Turning away both kinds rules out schemas and operations without asking for the class.
      // is_plain in operate_resolved is more exact: it admits strings that are not schemas.
      Expression_Kind kind = operand->expression_kind();
      return kind != Expression_Kind::STRING && kind != Expression_Kind::NONE;
    }

    // An operation has no kind: any other kind spares the virtual call.
    Binary_Expression* as_operation(Expression* operand)
    {
      if (!operand || operand->expression_kind() != Expression_Kind::NONE) return nullptr;
      return exact_cast<Binary_Expression>(operand);
    }

    // Raises the error of a value operation at the expression's position.
    [[noreturn, gnu::noinline]] void raise_at(Backtraces& traces, const AST_Node& at,
                                              const Exception::OperationError& error)
    {
      // The span is unpacked once an operation has failed, so successful ones do not pay for it.
      // The trace is added first, so that the new exception includes this expression.
      Source_Span span = at.pstate();
      traces.push_back(Backtrace(span));
      throw Exception::SassValueError(traces, span, error);
    }

    template <class Operation>
    auto protect(Backtraces& traces, const AST_Node& at, Operation operation) -> decltype(operation())
    {
      // Runs the operation in place and returns what it returns. Exceptions other than an
      // OperationError pass through unchanged.
      try {
        return operation();
      }
      catch (const Exception::OperationError& error) {
        raise_at(traces, at, error);
      }
    }

    bool interpolated_on_right(const Expression* operand)
    {
      // Asked about a left operand, whose right end meets the operator. interpolated_on_left is
      // its mirror for right operands. Expressions other than schemas and operations do not count
      // as interpolated.
      if (const String_Schema* schema = exact_cast<String_Schema>(operand)) return schema->is_right_interpolant();
      if (const Binary_Expression* binary = exact_cast<Binary_Expression>(operand)) {
        return binary->is_right_interpolant();
      }
      return false;
    }

    bool interpolated_on_left(const Expression* operand)
    {
      if (const String_Schema* schema = exact_cast<String_Schema>(operand)) return schema->is_left_interpolant();
      if (const Binary_Expression* binary = exact_cast<Binary_Expression>(operand)) {
        return binary->is_left_interpolant();
      }
      return false;
    }

    bool has_interpolated_schema(const Expression* operand)
    {
      const String_Schema* schema = Cast<String_Schema>(operand);
      return schema && schema->has_interpolated_part();
    }

    // A string operand that reads as a number with a unit becomes that number.
    Expression_Obj as_dimension(const Expression_Obj& operand, const Source_Span& span, bool right_side)
    {
      const String_Constant* text = Cast<String_Constant>(operand.ptr());
      if (!text) return operand;
      const char* begin = text->value().c_str();
      // The match returns the position where it ended, or null, so text such as `auto` comes back
      // unchanged. On the left side nothing may follow the unit: `10px` becomes a number and `10px
      // solid` stays a string.
      const char* end = Prelexer::match_number_with_unit(begin);
      if (!end) return operand;
      bool matches = right_side ? Prelexer::match_number(end) != nullptr : *end == '\0';
      if (!matches) return operand;
      return Parser::dimension_from_text(span, text->value());
    }

    Value_Obj to_value(const Expression_Obj& operand, Context& context)
    {
      // operate_strings and check_operand work on values, which an expression handle does not
      // promise.
      To_Value converter(context);
      return operand->perform(&converter);
    }

    // Numbers that come out of evaluating the operands operate with their
    // units cancelled first.
    [[gnu::noinline]] Value* operate_normalized_numbers(Binary_Expression& node, const Number& left,
                                                        const Number& right, Backtraces& traces)
    {
      return protect(traces, node, [&]() {
        // Normalising changes a number, and the operands may be the value of a variable that is
        // read again later, so it is done on copies.
        Number normal_left(left);
        Number normal_right(right);
        normal_left.normalize();
        normal_right.normalize();
        return operate_numbers(node.optype(), normal_left, normal_right, Span_Of{node});
      });
    }

    Value* operate_evaluated_numbers(Binary_Expression& node, const Number& left, const Number& right,
                                     Backtraces& traces)
    {
      Operator_Kind op = node.optype();
      // One operand whose units could cancel is enough to send both through normalising. The
      // others skip the two copies.
      if (!left.cancels_nothing() || !right.cancels_nothing()) {
        return operate_normalized_numbers(node, left, right, traces);
      }
      // Without units, arithmetic cannot fail.
      if (left.is_unitless() && right.is_unitless() && is_arithmetic(op)) {
        return operate_unitless(op, left, right, Span_Of{node});
      }
      try {
        return operate_numbers(op, left, right, Span_Of{node});
      }
      catch (const Exception::OperationError& error) {
        raise_at(traces, node, error);
      }
    }

    // A handle on the operand in place of the reference, which lets go of
    // it, so that the handle is the only holder of a value no one else holds.
    Expression_Obj handed_over(Node_Ref<Expression>& held, Expression* operand)
    {
      // The new handle takes hold before the old reference lets go; in the other order a value
      // held here alone would be freed. Its count is then back at 1, which into_operand looks for.
      // An operand that the parsed node owns keeps a higher count.
      Expression_Obj handle(operand);
      held = static_cast<Expression*>(nullptr);
      return handle;
    }

    void check_operand(const Value_Obj& operand, bool left, Backtraces& traces)
    {
      Expression_Kind kind = operand->expression_kind();
      // A map has no place in a string operation on either side, so it is refused before
      // operate_strings would print it.
      if (kind == Expression_Kind::MAP || (left && kind == Expression_Kind::FUNCTION_VAL)) {
        traces.push_back(Backtrace(operand->pstate()));
        throw Exception::InvalidValue(traces, *operand);
      }
    }


    // The operations on operands that are not two numbers: colours, strings,
    // interpolations and comparisons that evaluate their operands again.
    // Kept apart, so that the number cases run in a small frame.
    [[gnu::noinline]] Expression* operate_mixed(Eval& eval, Binary_Expression* node, Expression_Obj& lhs,
                                                Expression_Obj& rhs, Number* left_number, Number* right_number,
                                                Color* left_color, Color* right_color, bool typed_operands,
                                                bool plain)
    {
      Operator_Kind op = node->optype();
      // Returns the evaluator's shared nodes for true and false, so these comparisons make no new
      // node.
      auto truth = [&](bool value) { return value ? eval.true_value.ptr() : eval.false_value.ptr(); };
      const Expression_Obj& stored_left = node->left();
      const Expression_Obj& stored_right = node->right();
      Source_Span span = node->pstate();
      Print_Options options = eval.print_options();
      if (typed_operands) {
        // At least one side is a colour here, as two numbers have been dealt with by the caller. A
        // null result leaves the operator open: ordering a number against a colour goes on to the
        // general path, where compare_numbers raises the error.
        Expression* typed = protect(eval.traces, *node, [&]() -> Expression* {
          if (op == EQ) return truth(*lhs == *rhs);
          if (op == NEQ) return truth(!(*lhs == *rhs));
          if (left_color && right_color) {
            // Colours have no order. Neither counts as less, so `<` is false and `>=` is true,
            // while `>` and `<=` come down to whether they are equal.
            bool equal = *lhs == *rhs;
            switch (op) {
              case GT: return truth(!equal);
              case GTE: return truth(true);
              case LT: return truth(false);
              case LTE: return truth(equal);
              default: return operate_colors(op, *left_color, *right_color, options, span).disown();
            }
          }
          if (!is_arithmetic(op)) return nullptr;
          if (left_number) return operate_number_color(op, *left_number, *right_color, options, span).disown();
          return operate_color_number(op, *left_color, *right_number, options, span).disown();
        });
        if (typed) return typed;
      }

      bool delayed = stored_left->is_delayed() || stored_right->is_delayed();

      String_Schema* left_schema = exact_cast<String_Schema>(stored_left.ptr());
      // A schema on the left joins the operation with its last part alone: parts p and q divided
      // by r become p followed by `q / r`. The regrouped schema is then evaluated as a whole. An
      // empty schema is left out because it has no last part to take.
      if (left_schema && !left_schema->is_interpolant() && !left_schema->is_right_interpolant() &&
          !left_schema->empty()) {
        String_Schema_Obj regrouped = new String_Schema(span);
        Binary_Expression_Obj last = new Binary_Expression(span, node->op(), left_schema->last(), stored_right);
        if (delayed) last->set_delayed(true);
        // The loop stops before the last part, which the new operation already holds.
        for (size_t i = 0; i + 1 < left_schema->length(); ++i) {
          Expression_Obj part = left_schema->at(i)->perform(&eval);
          regrouped->append(part);
        }
        Expression_Obj tail = last->perform(&eval);
        regrouped->append(tail);
        Expression_Obj result = regrouped->perform(&eval);
        return result.disown();
      }

      String_Schema* right_schema = exact_cast<String_Schema>(stored_right.ptr());
      // The mirror case: l divided by parts p and q becomes `l / p` followed by q. A schema whose
      // left end is interpolated is not taken apart, except for a division.
      if (right_schema && !right_schema->is_interpolant() && !right_schema->empty() &&
          (!right_schema->is_left_interpolant() || op == DIV)) {
        String_Schema_Obj regrouped = new String_Schema(span);
        Binary_Expression_Obj first = new Binary_Expression(span, node->op(), stored_left, right_schema->first());
        if (delayed) first->set_delayed(true);
        Expression_Obj head = first->perform(&eval);
        regrouped->append(head);
        // Starts at 1, since the first part went into the operation above.
        for (size_t i = 1; i < right_schema->length(); ++i) {
          Expression_Obj part = right_schema->at(i)->perform(&eval);
          regrouped->append(part);
        }
        Expression_Obj result = regrouped->perform(&eval);
        return result.disown();
      }

      if (is_comparison(op)) {
        // Forces divisions kept as written to be computed, so that 10px/2 compares as 5px. The
        // flag falls back at the end of this block.
        Saved_Flag force(eval.force_evaluation, true);
        // The flags change on copies: the operands may be parsed nodes or a
        // variable's value.
        auto reset = [&](Expression_Obj& operand) {
          Expression_Obj copy = static_cast<Expression*>(operand->copy());
          copy->is_expanded(false);
          copy->set_delayed(false);
          operand = copy->perform(&eval);
        };
        reset(lhs);
        reset(rhs);
      }
      else if (!plain) {
        // Operands marked `plain` were evaluated by the caller, and this pass is skipped for them.
        lhs = lhs->perform(&eval);
        rhs = rhs->perform(&eval);
      }

      // What counts is the end that touches the operator: the left end of the right operand, or
      // the right end of the left one.
      bool interpolated = (exact_cast<String_Schema>(stored_right.ptr()) && interpolated_on_left(stored_right)) ||
                          (exact_cast<String_Schema>(stored_left.ptr()) && interpolated_on_right(stored_left)) ||
                          (exact_cast<Binary_Expression>(stored_left.ptr()) && interpolated_on_right(stored_left)) ||
                          (exact_cast<Binary_Expression>(stored_right.ptr()) && interpolated_on_left(stored_right));
      Value_Obj left;
      Value_Obj right;
      if (has_interpolated_schema(stored_left) || has_interpolated_schema(stored_right) || interpolated) {
        // Interpolation yields text. Turning an interpolated `10px` back into a number lets
        // arithmetic and equality see its value.
        if (is_arithmetic(op) || op == EQ) {
          lhs = as_dimension(lhs, span, false);
          rhs = as_dimension(rhs, span, true);
        }
        left = to_value(lhs, eval.context);
        right = to_value(rhs, eval.context);
        if (interpolated) {
          // With interpolation next to the operator nothing is computed: both sides are printed
          // with the symbol and its written spaces between them. When the interpolation lies
          // elsewhere in a schema, the operation goes on with the operands as converted above.
          std::string text = left->to_string(options) + (node->op().ws_before ? " " : "") + operator_symbol(op) +
                             (node->op().ws_after ? " " : "") + right->to_string(options);
          String_Constant_Obj result = new String_Constant(span, text);
          result->is_interpolant(stored_left->has_interpolant());
          return result.disown();
        }
      }

      if (is_comparison(op)) {
        bool value = protect(eval.traces, *node, [&]() {
          switch (op) {
            case EQ: return compare_eq(lhs, rhs);
            case NEQ: return compare_neq(lhs, rhs);
            case GT: return compare_gt(lhs, rhs);
            case GTE: return compare_gte(lhs, rhs);
            case LT: return compare_lt(lhs, rhs);
            // LTE is the one comparison left, as is_comparison has admitted six and five are
            // named.
            default: return compare_lte(lhs, rhs);
          }
        });
        return new Boolean(span, value);
      }

      // The kinds are read again because lhs and rhs may have been replaced since the call. The
      // number and colour parameters describe the operands as they came in.
      Expression_Kind left_kind = lhs->expression_kind();
      Expression_Kind right_kind = rhs->expression_kind();
      Number* numeric_left = left_kind == Expression_Kind::NUMBER ? Cast<Number>(lhs.ptr()) : nullptr;
      Number* numeric_right = right_kind == Expression_Kind::NUMBER ? Cast<Number>(rhs.ptr()) : nullptr;
      Color* colored_left = left_kind == Expression_Kind::COLOR ? Cast<Color>(lhs.ptr()) : nullptr;
      Color* colored_right = right_kind == Expression_Kind::COLOR ? Cast<Color>(rhs.ptr()) : nullptr;
      if ((numeric_left || colored_left) && (numeric_right || colored_right)) {
        if (numeric_left && numeric_right) {
          // Runs outside protect, since operate_evaluated_numbers gives its errors a position
          // itself.
          return operate_evaluated_numbers(*node, *numeric_left, *numeric_right, eval.traces);
        }
        // At least one side is a colour from here on, so the last case has two of them.
        Value_Obj result = protect(eval.traces, *node, [&]() {
          if (numeric_left) return operate_number_color(op, *numeric_left, *colored_right, options, span);
          if (numeric_right) return operate_color_number(op, *colored_left, *numeric_right, options, span);
          return operate_colors(op, *colored_left, *colored_right, options, span);
        });
        return result.disown();
      }

      // Both are set already when an interpolated schema took part, and are not converted twice.
      if (!left) left = to_value(lhs, eval.context);
      if (!right) right = to_value(rhs, eval.context);
      check_operand(left, true, eval.traces);
      check_operand(right, false, eval.traces);
      // Subtraction drops the written spaces. Other operators keep them just when this node is
      // marked as interpolated, so a plain `a / b` is joined as `a/b`.
      bool no_space = op == SUB || (!node->is_left_interpolant() && !node->is_right_interpolant() &&
                                    !node->is_interpolant());
      Value_Obj result =
          protect(eval.traces, *node, [&]() { return operate_strings(*left, *right, node->op(), options, span, no_space); });
      String_Constant* text = Cast<String_Constant>(result.ptr());
      if (text && text->expression_kind() == Expression_Kind::STRING && op != SUB) {
        // The left operand decides on the quotes if it is a string: `"a" + b` is quoted and `a +
        // "b"` is not. With a number on the left the right side decides, so `1 + "b"` is quoted.
        if (const String_Constant* from_left = Cast<String_Constant>(left.ptr())) {
          text->quote_mark(from_left->quote_mark());
        }
        else if (const String_Constant* from_right = Cast<String_Constant>(right.ptr())) {
          text->quote_mark(from_right->quote_mark());
        }
      }
      result->is_interpolant(node->is_interpolant());
      return result.disown();
    }
  }

  // Steps that recurse down an operator chain keep their frame small; the
  // operations proper run in `operate_resolved`, outside the recursion, but
  // for the commonest: two numbers that operate without a failure.
  Expression* Eval::visit(Binary_Expression* node)
  {
    // Long operator chains recurse through here, so each level is counted against the recursion
    // limit.
    Recursion_Guard guard(*node, traces);
    Operator_Kind op = node->optype();
    // The result is one of the operands and not a boolean: `1 and 2` gives 2, `false or 3` gives
    // 3. When the left side decides, the right one is not evaluated, so an error in it does not
    // surface.
    if (op == AND || op == OR) {
      Expression_Obj left = node->left()->perform(this);
      bool left_decides = op == AND ? !left->as_bool() : left->as_bool();
      if (left_decides) return left.disown();
      Expression_Obj right = node->right()->perform(this);
      return right.disown();
    }

    // The operands as the node holds them; the handles hold what evaluation
    // puts in their place, so only a value held by nothing else is in one
    // with a count of 1.
    Expression* left = node->left().ptr();
    Expression* right = node->right().ptr();
    Node_Ref<Expression> lhs;
    Node_Ref<Expression> rhs;
    while (is_variable(left)) left = (lhs = visit(static_cast<Variable*>(left))).ptr();
    while (is_variable(right)) right = (rhs = visit(static_cast<Variable*>(right))).ptr();
    // A loop, because the result may itself be an operation, such as a division kept as written.
    // Such a one stays in place unless evaluation is forced. The reference keeps the new value
    // alive while the raw pointer is in use.
    while (Binary_Expression* binary = as_operation(left)) {
      if (!force_evaluation && binary->is_delayed()) break;
      left = (lhs = visit(binary)).ptr();
    }
    while (Binary_Expression* binary = as_operation(right)) {
      if (!force_evaluation && binary->is_delayed()) break;
      right = (rhs = visit(binary)).ptr();
    }

    // A division kept as written; the parsed node stays for its next use.
    if (!force_evaluation && op == DIV && node->is_delayed()) {
      // The operands are evaluated but not divided, so 10px/2 can still be printed as written or
      // computed later under force_evaluation. The new node needs both marks to be treated the
      // same way as the parsed one.
      Expression_Obj kept_right = node->right()->perform(this);
      Expression_Obj kept_left = node->left()->perform(this);
      Binary_Expression_Obj kept = new Binary_Expression(node->pstate(), node->op(), kept_left, kept_right);
      kept->set_delayed(true);
      kept->is_interpolant(node->is_interpolant());
      return kept.disown();
    }

    // Without units nothing but a comparison or arithmetic applies, and
    // nothing in them can fail; neither needs the span unpacked.
    Number* left_number = as_number(left);
    Number* right_number = as_number(right);
    if (left_number && right_number) {
      if (left_number->is_unitless() && right_number->is_unitless()) {
        double l = left_number->value();
        double r = right_number->value();
        // The tolerance absorbs rounding: 0.1 + 0.2 and 0.3 differ by about 5.6e-17 and count as
        // equal. Less-than compares the bare values, and the cases below combine the two tests.
        bool equal = std::fabs(l - r) < 1e-14;
        switch (op) {
          case EQ: return equal ? true_value.ptr() : false_value.ptr();
          case NEQ: return equal ? false_value.ptr() : true_value.ptr();
          case LT: return l < r ? true_value.ptr() : false_value.ptr();
          case GTE: return l < r ? false_value.ptr() : true_value.ptr();
          case GT: return !(l < r) && !equal ? true_value.ptr() : false_value.ptr();
          case LTE: return l < r || equal ? true_value.ptr() : false_value.ptr();
          default:
            // Logical operators have returned above and comparisons are handled in the cases, so
            // arithmetic is what remains. A kind outside the range goes on to operate_resolved.
            if (is_arithmetic(op)) return into_operand(op, lhs, rhs, *left_number, *right_number, Span_Of{*node});
        }
      }
      else if (keeps_units(op, *left_number, *right_number)) {
        // Takes sums such as 10px + 5px and products such as 10px * 2. A sum like 10px + 1in needs
        // a conversion and goes on to operate_resolved.
        return into_operand(op, lhs, rhs, *left_number, *right_number, Span_Of{*node});
      }
    }
    // Arithmetic on a call and a number or two calls, written with neither
    // strings nor operators: the plain case of `operate_resolved`, taken
    // without its dispatch.
    else if (is_arithmetic(op) && (left_number || is_call(left)) && (right_number || is_call(right)) &&
             plain_kind(node->left()) && plain_kind(node->right())) {
      // A number stands for itself, so just the calls are evaluated. The result goes into the
      // reference because the raw pointer owns nothing.
      if (!left_number) left = (lhs = left->perform(this)).ptr();
      if (!right_number) right = (rhs = right->perform(this)).ptr();
      Number* evaluated_left = as_number(left);
      Number* evaluated_right = as_number(right);
      if (evaluated_left && evaluated_right) {
        if (keeps_units(op, *evaluated_left, *evaluated_right)) {
          return into_operand(op, lhs, rhs, *evaluated_left, *evaluated_right, Span_Of{*node});
        }
        // Both are numbers, but their units have to be converted or cancelled, which may fail.
        return operate_evaluated_numbers(*node, *evaluated_left, *evaluated_right, traces);
      }
      // A call gave something other than a number, such as a colour or a string. The two flags
      // tell operate_mixed that the operands were not sorted by type beforehand and that they are
      // already evaluated.
      Expression_Obj left_handle = handed_over(lhs, left);
      Expression_Obj right_handle = handed_over(rhs, right);
      return operate_mixed(*this, node, left_handle, right_handle, left_number, right_number, nullptr, nullptr,
                           false, true);
    }
    // The references give up their hold here, so the handles passed on are the sole holders of any
    // temporary value.
    Expression_Obj left_handle = handed_over(lhs, left);
    Expression_Obj right_handle = handed_over(rhs, right);
    return operate_resolved(node, left_handle, right_handle);
  }

  // Takes operands whose variables and nested operations are already resolved. Two numbers are
  // finished first, then plain arithmetic whose operands come out as numbers; the rest goes to
  // operate_mixed with what has been learned about the operands.
  Expression* Eval::operate_resolved(Binary_Expression* node, Expression_Obj& lhs, Expression_Obj& rhs)
  {
    Operator_Kind op = node->optype();
    Number* left_number = as_number(lhs.ptr());
    Number* right_number = as_number(rhs.ptr());
    auto truth = [&](bool value) { return value ? true_value.ptr() : false_value.ptr(); };

    // Two numbers that the short path leaves: with units to convert or
    // compare, or an operator that does not apply.
    if (left_number && right_number) {
      // The comparisons are all built from less-than and equality. Units that do not fit together
      // can make either fail, so the whole switch runs under protect. An operator that does not
      // apply raises its error in operate_numbers.
      return protect(traces, *node, [&]() -> Expression* {
        switch (op) {
          case EQ: return truth(*left_number == *right_number);
          case NEQ: return truth(!(*left_number == *right_number));
          case LT: return truth(*left_number < *right_number);
          case GTE: return truth(!(*left_number < *right_number));
          case GT: return truth(!(*left_number < *right_number) && !(*left_number == *right_number));
          case LTE: return truth(*left_number < *right_number || *left_number == *right_number);
          default: return operate_numbers(op, *left_number, *right_number, Span_Of{*node});
        }
      });
    }

    Color* left_color = as_color(lhs.ptr());
    Color* right_color = as_color(rhs.ptr());
    // Two numbers have returned above, so when this holds at least one side is a colour.
    bool typed_operands = (left_number || left_color) && (right_number || right_color);
    const Expression_Obj& stored_left = node->left();
    const Expression_Obj& stored_right = node->right();
    // Arithmetic on operands still to evaluate, such as calls, with no
    // string or operator parts on either side: when both come out numbers,
    // nothing below but the number operation applies to them.
    auto is_plain = [](const Expression_Obj& operand) {
      // Schemas are strings and operations have no kind.
      Expression_Kind kind = operand->expression_kind();
      if (kind != Expression_Kind::STRING && kind != Expression_Kind::NONE) return true;
      // Strings and operands without a kind still pass unless they are schemas or operations,
      // whose parts operate_mixed may have to regroup or search for interpolation.
      Node_Class code = operand->node_class();
      return code != Node_Class::String_Schema && code != Node_Class::Binary_Expression;
    };
    // Judged by the operands as written in the node and not by the handles, which may already hold
    // the value of a variable or a nested operation.
    bool plain = !typed_operands && is_arithmetic(op) && is_plain(stored_left) && is_plain(stored_right);
    if (plain) {
      // A number evaluates to itself.
      if (!left_number) lhs = lhs->perform(this);
      if (!right_number) rhs = rhs->perform(this);
      Number* evaluated_left = as_number(lhs.ptr());
      Number* evaluated_right = as_number(rhs.ptr());
      if (evaluated_left && evaluated_right) {
        if (keeps_units(op, *evaluated_left, *evaluated_right)) {
          return into_operand(op, lhs, rhs, *evaluated_left, *evaluated_right, Span_Of{*node});
        }
        return operate_evaluated_numbers(*node, *evaluated_left, *evaluated_right, traces);
      }
    }

    // When `plain` is set, lhs and rhs are already evaluated, and passing the flag on prevents a
    // second evaluation. The number and colour pointers are read there just under typed_operands,
    // so they may be out of date in that case.
    return operate_mixed(*this, node, lhs, rhs, left_number, right_number, left_color, right_color,
                         typed_operands, plain);
  }

}
