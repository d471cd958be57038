/*
 * Builds the compiler's errors, with their message text complete by the time a constructor
 * returns. Errors under Base carry a span and a trace; those under OperationError carry only text,
 * until SassValueError wraps one with a position.
 */
#include "base/exceptions.hpp"

#include "base/units.hpp"

namespace Sass {

  const char* operator_name(Operator_Kind op)
  {
    static const char* const names[] = {
      "and", "or", "eq", "neq", "gt", "gte", "lt", "lte",
      "plus", "sub", "times", "div", "mod", "[OPS]"
    };
    // NUM_OPS passes the check because the table has an entry for it at index 13; the table must
    // keep the order of Operator_Kind.
    if (op < AND || op > NUM_OPS) return "invalid";
    return names[op];
  }

  void throw_syntax_error(std::string message, Source_Span span)
  {
    throw Exception::InvalidSyntax(span, Backtraces(), std::move(message));
  }

  void throw_syntax_error(std::string message, Source_Span span, Backtraces& traces)
  {
    traces.push_back(Backtrace(span));
    // Copying the traces gives the error its own caller texts, even where an entry only borrowed
    // one.
    throw Exception::InvalidSyntax(span, traces, std::move(message));
  }

  namespace Exception {

    // The runtime_error base is built first and copies the text, so the member can then take it by
    // move. `what()` reads the member, so a derived constructor may still replace the message.
    Base::Base(Source_Span span, std::string message, Backtraces backtraces)
      : std::runtime_error(message), message(std::move(message)), type_label("Error"),
        span(span), backtraces(std::move(backtraces))
    {}

    InvalidSass::InvalidSass(Source_Span span, Backtraces backtraces, std::string message)
      : Base(span, std::move(message), std::move(backtraces))
    {}

    InvalidSyntax::InvalidSyntax(Source_Span span, Backtraces backtraces, std::string message)
      : Base(span, std::move(message), std::move(backtraces))
    {}

    NestingLimitError::NestingLimitError(Source_Span span, Backtraces backtraces, std::string message)
      : Base(span, std::move(message), std::move(backtraces))
    {}

    MissingArgument::MissingArgument(Source_Span span, Backtraces backtraces, std::string function,
                                     std::string argument, std::string kind)
      : Base(span, invalid_sass_message, std::move(backtraces)),
        function(std::move(function)), argument(std::move(argument)), kind(std::move(kind))
    {
      // The parameters of the same names were moved from above, so the text is built from the
      // members.
      message = this->kind + " " + this->function + " is missing argument " + this->argument + ".";
    }

    SassValueError::SassValueError(Backtraces backtraces, Source_Span span, const OperationError& error)
      : Base(span, error.what(), std::move(backtraces))
    {
      // The call is virtual: a ZeroDivisionError keeps its own label here instead of the "Error"
      // set by Base.
      type_label = error.error_type();
    }

    OperationError::OperationError(std::string message)
      : std::runtime_error(message), message(std::move(message))
    {}

    ZeroDivisionError::ZeroDivisionError(const Expression&, const Expression&)
      : OperationError("divided by 0")
    {}

    IncompatibleUnits::IncompatibleUnits(const Units& left, const Units& right)
      : OperationError("Incompatible units: '" + right.unit_text() + "' and '" + left.unit_text() + "'.")
    {}

    UndefinedOperation::UndefinedOperation(std::string message, Operator_Kind op)
      : OperationError(std::move(message)), op(op)
    {}

  }

}
