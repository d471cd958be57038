/*
 * Checks the text, label, position and backtrace that errors carry, along with the names of
 * operators. The table test throws each error through a stored function, catches it as
 * std::exception and reads the label with label_of, so errors of more than one base class go
 * through one loop. span_at supplies positions that differ only in their line, which lets later
 * checks recognise the span.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/exceptions.hpp"
#include "base/units.hpp"

namespace Sass {
  namespace {

    Source_Span span_at(size_t line)
    {
      return Source_Span("a.scss", "", Position(line, 0, 0), Offset(0, 1));
    }

    // Has only pstate, which is all that StackError needs from a node here.
    struct Fake_Node {
      Source_Span pstate() const { return span_at(7); }
    };

    struct Message_Case {
      const char* name;
      std::function<void()> raise;
      std::string message;
      std::string label;
    };

    std::string label_of(const std::exception& e)
    {
      // Operation errors are tried separately, so they need not derive from Base. An error of
      // neither kind gives ?, which matches no row.
      if (auto base = dynamic_cast<const Exception::Base*>(&e)) return base->error_type();
      if (auto op = dynamic_cast<const Exception::OperationError*>(&e)) return op->error_type();
      return "?";
    }

    TEST(Exceptions, MessagesAndLabels)
    {
      const Units px({ "px" }, {});
      const Units s({ "s" }, {});
      // Units are named in reverse: px and s passed in that order read 's' and 'px'. Compound
      // units join numerators with * and put a slash before the denominators, so units with no
      // numerator read /ms.
      const std::vector<Message_Case> cases = {
        { "incompatible units name the second argument first",
          [&] { throw Exception::IncompatibleUnits(px, s); },
          "Incompatible units: 's' and 'px'.", "Error" },
        { "incompatible compound units",
          [&] { throw Exception::IncompatibleUnits(Units({ "px", "em" }, { "s" }), Units({}, { "ms" })); },
          "Incompatible units: '/ms' and 'px*em/s'.", "Error" },
        { "missing argument",
          [] { throw Exception::MissingArgument(span_at(0), {}, "foo", "$a", "Mixin"); },
          "Mixin foo is missing argument $a.", "Error" },
        { "nesting limit keeps its spelling",
          [] { throw Exception::NestingLimitError(span_at(0), {}); },
          "Code too deeply neested", "Error" },
        { "stack error",
          [] { throw Exception::StackError({}, Fake_Node()); },
          "stack level too deep", "SystemStackError" },
        { "value error carries the operation error's text and label",
          [&] { throw Exception::SassValueError({}, span_at(0), Exception::IncompatibleUnits(px, s)); },
          "Incompatible units: 's' and 'px'.", "Error" },
        { "plain operation error",
          [] { throw Exception::OperationError(); },
          "Undefined operation", "Error" },
      };
      for (const Message_Case& row : cases) {
        SCOPED_TRACE(row.name);
        try {
          row.raise();
          ADD_FAILURE() << "nothing thrown";
        }
        catch (const std::exception& e) {
          EXPECT_EQ(std::string(e.what()), row.message);
          EXPECT_EQ(label_of(e), row.label);
        }
      }
    }

    // A value error takes the label of the operation error it wraps.
    TEST(Exceptions, ValueErrorCopiesTheLabel)
    {
      struct Labelled : Exception::OperationError {
        Labelled() : OperationError("divided by 0") {}
        std::string error_type() const override { return "ZeroDivisionError"; }
      };
      // The wrapped error is a temporary that is gone after this statement, so the text and label
      // checked below must have been kept by the value error itself.
      Exception::SassValueError error({}, span_at(3), Labelled());
      EXPECT_STREQ(error.what(), "divided by 0");
      EXPECT_EQ(error.error_type(), "ZeroDivisionError");
      EXPECT_EQ(error.span.position.line, 3u);
    }

    TEST(Exceptions, OperatorNames)
    {
      struct Row { int code; const char* name; };
      // The rows go by number, so inserting or moving an operator in the enum shows up here. Codes
      // past the end and negative ones must give "invalid".
      const std::vector<Row> cases = {
        { 0, "and" }, { 1, "or" }, { 2, "eq" }, { 3, "neq" }, { 4, "gt" }, { 5, "gte" },
        { 6, "lt" }, { 7, "lte" }, { 8, "plus" }, { 9, "sub" }, { 10, "times" },
        { 11, "div" }, { 12, "mod" }, { 13, "[OPS]" }, { 14, "invalid" }, { 99, "invalid" },
        { -1, "invalid" },
      };
      for (const Row& row : cases) {
        EXPECT_STREQ(operator_name(static_cast<Operator_Kind>(row.code)), row.name) << "code " << row.code;
      }
    }

    TEST(Exceptions, SyntaxErrorWithTraceAppendsAFrame)
    {
      // throw_syntax_error adds its frame to the caller's own list, so both that list and the one
      // in the exception hold two entries afterwards.
      Backtraces traces = { Backtrace(span_at(4), ", in mixin `m`") };
      try {
        throw_syntax_error("bad", span_at(1), traces);
      }
      catch (const Exception::InvalidSyntax& e) {
        EXPECT_STREQ(e.what(), "bad");
        EXPECT_EQ(e.span.position.line, 1u);
        ASSERT_EQ(e.backtraces.size(), 2u);
        EXPECT_EQ(e.backtraces.back().caller_text(), "");
      }
      ASSERT_EQ(traces.size(), 2u);
      EXPECT_EQ(traces.back().caller_text(), "");
      EXPECT_EQ(traces.back().line, 1u);

      // Without traces no frame is added and the exception's list stays empty.
      try {
        throw_syntax_error("plain", span_at(2));
      }
      catch (const Exception::InvalidSyntax& e) {
        EXPECT_TRUE(e.backtraces.empty());
      }
    }

  }
}
