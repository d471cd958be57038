// percentage, round, ceil, floor, abs, min, max and random.

#include <algorithm>
#include <cmath>
#include <locale>
#include <sstream>

#include "base/exceptions.hpp"
#include "base/utilities.hpp"
#include "context/context.hpp"
#include "eval/environment.hpp"
#include "functions/builtins.hpp"
#include "functions/random_generator.hpp"

namespace Sass {

  namespace {

    // As a default output stream writes a double, whatever the process locale.
    std::string stream_text(double value)
    {
      std::ostringstream out;
      out.imbue(std::locale::classic());
      // The default stream format keeps six significant digits, so 0.5 reads "0.5" and 1234567
      // reads "1.23457e+06" in the messages of random().
      out << value;
      return out.str();
    }

    // Writes into the node it is given and gives up its own hold on it, so the caller must pass a
    // node whose old value nobody still needs. Only the value and the source position are set
    // here.
    Number* with_value(Number_Obj number, double value, const Source_Span& pstate)
    {
      number->value(value);
      number->pstate(pstate);
      return number.disown();
    }

    // Keeps the best number so far while walking the list and returns that element itself, not a
    // new number. The comparison is strict, so among equal values the first one stays: for 3, 1, 1
    // the minimum is the second element.
    Expression* extreme(const char* function, bool is_min, Environment& env, Context& ctx, const char* signature,
                        const Source_Span& pstate, const Backtraces& traces)
    {
      List* numbers = get_arg_list("$numbers", env, signature, pstate, traces);
      Number* current = nullptr;
      for (size_t i = 0; i < numbers->length(); ++i) {
        Expression_Obj item = numbers->value_at(i);
        Number* number = exact_cast<Number>(item.ptr());
        if (!number) {
          throw_syntax_error("\"" + item->to_string(ctx.print_options()) + "\" is not a number for `" + function +
                               "'",
                             pstate, traces);
        }
        // The operand order decides which units an incompatible-units error names first.
        if (!current || (is_min ? *number < *current : *current < *number)) current = number;
      }
      return current;
    }

    VELMORA_BUILTIN(builtin_percentage)
    {
      Number_Obj holder;
      const Number* number = get_arg_reduced_view("$number", env, signature, pstate, traces, holder);
      if (!number->is_unitless()) {
        throw_syntax_error("argument $number of `" + std::string(signature) + "` must be unitless", pstate, traces);
      }
      // The unit is found once, not read from a text per call.
      static const Unit percent("%");
      // A new number carries the result, so the argument keeps its own value and units: 0.25
      // becomes 25 with the unit %.
      Number* result = new Number(pstate, number->value() * 100);
      result->numerators.push_back(percent);
      return result;
    }

    VELMORA_BUILTIN(builtin_round)
    {
      Number_Obj number = get_arg_reduced_number("$number", env, signature, pstate, traces);
      // The clamp has to come before the cast: a precision of -1 would otherwise turn into
      // 4294967295 decimal places.
      unsigned precision = static_cast<unsigned>(std::max<int32_t>(ctx.print_options().precision, 0));
      return with_value(number, round_number(number->value(), precision), pstate);
    }

    VELMORA_BUILTIN(builtin_ceil)
    {
      Number_Obj number = get_arg_reduced_number("$number", env, signature, pstate, traces);
      // Rounds towards positive infinity, so 1.2 gives 2 and -1.2 gives -1.
      return with_value(number, std::ceil(number->value()), pstate);
    }

    VELMORA_BUILTIN(builtin_floor)
    {
      Number_Obj number = get_arg_reduced_number("$number", env, signature, pstate, traces);
      // Rounds towards negative infinity, so -1.2 gives -2, not -1.
      return with_value(number, std::floor(number->value()), pstate);
    }

    VELMORA_BUILTIN(builtin_abs)
    {
      Number_Obj number = get_arg_reduced_number("$number", env, signature, pstate, traces);
      return with_value(number, std::fabs(number->value()), pstate);
    }

    VELMORA_BUILTIN(builtin_min) { return extreme("min", true, env, ctx, signature, pstate, traces); }

    VELMORA_BUILTIN(builtin_max) { return extreme("max", false, env, ctx, signature, pstate, traces); }

    // A number as $limit asks for a whole number from 1 up to that limit, a boolean for a
    // fraction, and other types are an error.
    VELMORA_BUILTIN(builtin_random)
    {
      AST_Node_Obj* slot = env.find("$limit");
      AST_Node* limit = slot ? slot->ptr() : nullptr;
      if (const Number* number = exact_cast<Number>(limit)) {
        double v = number->value();
        // A NaN passes this test, since comparisons with it are false, and is caught by the
        // finiteness check that follows.
        if (v < 1) {
          throw_syntax_error("$limit " + stream_text(v) + " must be greater than or equal to 1 for `random'", pstate,
                             traces);
        }
        // An infinite or NaN limit is no integer either.
        if (!std::isfinite(v) || std::fabs(std::trunc(v) - v) >= 1e-14) {
          throw_syntax_error("Expected $limit to be an integer but got " + stream_text(v) + " for `random'", pstate,
                             traces);
        }
        // The draw covers [1, v + 1) and the fraction is cut off, so each whole number gets a span
        // of equal width. With a limit of 6 the draw lies in [1, 7), and 6.98 gives 6. Results
        // beyond 32 bits stop at 4294967295.
        return new Number(pstate, saturated_uint32(draw_random_real(1, v + 1)));
      }
      // True and false are treated alike: both give a real in [0, 1).
      if (exact_cast<Boolean>(limit)) return new Number(pstate, draw_random_real(0, 1));
      Backtraces extended = traces;
      extended.push_back(Backtrace(pstate));
      throw Exception::InvalidArgumentType(extended, Cast<Value>(limit), pstate, "random", "$limit", "number");
    }

  }

  // The parameter names in these signatures must match the names the functions look up in the
  // environment. The default of false sends a plain random() down the fraction branch.
  void define_number_builtins(Context& ctx, Environment& root)
  {
    define_builtin(ctx, "percentage($number)", builtin_percentage, root);
    define_builtin(ctx, "round($number)", builtin_round, root);
    define_builtin(ctx, "ceil($number)", builtin_ceil, root);
    define_builtin(ctx, "floor($number)", builtin_floor, root);
    define_builtin(ctx, "abs($number)", builtin_abs, root);
    define_builtin(ctx, "min($numbers...)", builtin_min, root);
    define_builtin(ctx, "max($numbers...)", builtin_max, root);
    define_builtin(ctx, "random($limit:false)", builtin_random, root);
  }

}
