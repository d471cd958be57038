// Conversions between tree values, lists of strings and flat values.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "ast/ast.hpp"
#include "ast/selector_builder.hpp"
#include "context/context.hpp"
#include "context/heap_count.hpp"
#include "eval/values_convert.hpp"

namespace Sass {
  namespace {

    // Lets a flat value sit in a unique_ptr, so it is released through free_value even when a
    // fatal assertion leaves the test early.
    struct Value_Deleter {
      void operator()(Sass_Value* value) const { free_value(value); }
    };
    typedef std::unique_ptr<Sass_Value, Value_Deleter> Value_Ptr;

    Source_Span span_at_file() { return Source_Span("test.scss", nullptr, Position(0, 0, 0), Offset()); }

    TEST(Listize, SelectorsBecomeListsOfStrings)
    {
      struct Row {
        const char* name;
        const char* selector;
        const char* listed;  // inspect text of the result
      };
      // The expected text is that of the list, not of the selector. It differs where a parent
      // reference is dropped: "& > .a" lists as "> .a", and "&" alone leaves nothing and becomes
      // null.
      const Row rows[] = {
        { "a list of chains", ".a > .b, .c", ".a > .b, .c" },
        { "a lone parent at the head is left out", "& > .a", "> .a" },
        { "compounds keep their simple selectors together", "a.b:hover c", "a.b:hover c" },
        { "a sibling combinator", ".a ~ .b + .c", ".a ~ .b + .c" },
        { "nothing but parents listizes to null", "&", "null" },
      };
      for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Selector_List_Obj selector = Selector_Builder::Reader(row.selector).list();
        Listize listize;
        // perform dispatches on the selector's own type and calls the matching visitor method of
        // Listize, which builds the list.
        Expression_Obj listed = selector->perform(&listize);
        ASSERT_TRUE(listed);
        EXPECT_EQ(listed->to_string(Print_Options(Output_Style::INSPECT)), row.listed);
      }
    }

    TEST(Listize, AnEmptySelectorListGivesNull)
    {
      // A list without any selector inside. The result must be a real Null node and not an empty
      // pointer, which is why its class is checked.
      Selector_List_Obj empty = new Selector_List(Source_Span());
      Listize listize;
      Expression_Obj listed = empty->perform(&listize);
      EXPECT_TRUE(exact_cast<Null>(listed.ptr()));
    }

    // What reaches a host function and what comes back from it.
    TEST(FlatValues, RoundTripKeepsKindsQuotesSeparatorsAndBrackets)
    {
      struct Row {
        const char* name;
        Expression_Obj value;
        Sass_Value_Tag tag;
        const char* inspected;  // of the value after the round trip
      };
      Source_Span span = span_at_file();
      // The last flag asks for square brackets, as the expected text "[1px solid, ...]" shows. The
      // inner list is created without it, so a round trip that lost the flag or spread it to the
      // inner list would print differently.
      List_Obj nested = new List(span, 2, List_Separator::COMMA, false, true);
      List_Obj inner = new List(span, 2, List_Separator::SPACE);
      inner->append(new Number(span, 1, "px"));
      inner->append(new String_Constant(span, "solid"));
      nested->append(inner);
      nested->append(new Color(span, 255, 0, 0, 0.5));
      Map_Obj map = new Map(span);
      *map << std::make_pair(Expression_Obj(new String_Quoted(span, "\"k\"")), Expression_Obj(new Boolean(span, true)));
      // Whether a string counts as quoted follows from its text and not from its class:
      // String_Quoted built from "a b" without quote marks stays unquoted. The compound unit
      // em*px/s checks that both sides of the fraction survive.
      const Row rows[] = {
        { "a quoted string keeps its quotes", new String_Quoted(span, "\"hello\""), SASS_STRING, "\"hello\"" },
        { "a bare identifier stays unquoted", new String_Constant(span, "hello"), SASS_STRING, "hello" },
        { "an interpolated string stays unquoted", new String_Quoted(span, "a b"), SASS_STRING, "a b" },
        { "a number keeps its units", new Number(span, 2.5, "em*px/s"), SASS_NUMBER, "2.5em*px/s" },
        { "a nested bracketed list", nested, SASS_LIST, "[1px solid, rgba(255, 0, 0, 0.5)]" },
        { "a map", map, SASS_MAP, "(\"k\": true)" },
        { "null", new Null(span), SASS_NULL, "null" },
      };
      for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        To_C to_c;
        // The flat value belongs to the caller, so it goes straight into an owner.
        Value_Ptr flat(row.value->perform(&to_c));
        ASSERT_TRUE(flat);
        EXPECT_EQ(value_tag(flat.get()), row.tag);
        // The reverse conversion builds a tree value from the flat one. Comparing the inspect text
        // catches a lost quote, unit, separator or bracket in either direction.
        Value_Obj back = c_value_to_node(flat.get(), Backtraces(), span);
        EXPECT_EQ(back->to_string(Print_Options(Output_Style::INSPECT)), row.inspected);
      }
    }

    // A variable has no flat form. The conversion reports this as an error value rather than by
    // throwing, so the result has an owner like any other.
    TEST(FlatValues, UnconvertibleNodesBecomeErrorValues)
    {
      Expression_Obj variable = new Variable(Source_Span(), "$v");
      To_C to_c;
      Value_Ptr flat(variable->perform(&to_c));
      ASSERT_EQ(value_tag(flat.get()), SASS_ERROR);
      EXPECT_STREQ(error_value_message(flat.get()), "unknown type for C-API");
    }

    TEST(FlatValues, ErrorsInsideAHostResultRaise)
    {
      struct Row {
        const char* name;
        // A raw pointer that the row does not free. The list built in the loop takes it over, so
        // each row's item can be used just once.
        Sass_Value* item;
        const char* message;
      };
      const Row rows[] = {
        { "an error value", new_error_value("bad"), "Error in C function: bad" },
        { "a warning value", new_warning_value("careful"), "Warning in C function: careful" },
      };
      for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Value_Ptr list(new_list_value(1, SASS_COMMA, false));
        // From here the list owns the item and releases it along with itself, also when the
        // conversion throws.
        set_list_value_item(list.get(), 0, row.item);
        try {
          c_value_to_node(list.get(), Backtraces(), span_at_file());
          // Reached just when the conversion returned normally, which would otherwise let the test
          // pass without checking anything.
          ADD_FAILURE() << "no error raised";
        }
        catch (const Exception::Base& error) {
          EXPECT_EQ(error.message, row.message);
        }
      }
    }

    TEST(FlatValues, DeeplyNestedHostResultsRaiseInsteadOfExhaustingTheStack)
    {
      Sass_Value* value = new_null_value();
      // Each turn wraps the previous value in a one-item list, which leaves the null value under
      // 100000 lists.
      for (int i = 0; i < 100000; ++i) {
        Sass_Value* list = new_list_value(1, SASS_SPACE, false);
        set_list_value_item(list, 0, value);
        value = list;
      }
      // The owner also has to release all 100000 levels at the end of the test, so free_value must
      // cope with the same depth as the conversion.
      Value_Ptr nested(value);
      EXPECT_THROW(c_value_to_node(nested.get(), Backtraces(), span_at_file()), Exception::Base);
    }

    TEST(FlatValues, AHostAnswerThatReusesItsArgumentsIsFreedOnce)
    {
      struct Row {
        const char* name;
        bool answer_is_list;
        bool wrap_item;
      };
      const Row rows[] = {
        { "the argument list itself", true, false },
        { "one of its items", false, false },
        { "a new list holding one of its items", false, true },
      };
      for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Taken before the row allocates anything, so that the final comparison covers the
        // arguments, the answer and everything inside them.
        long live = heap_count::live();
        Sass_Value* arguments = new_list_value(2, SASS_COMMA, false);
        set_list_value_item(arguments, 0, new_string_value("a"));
        set_list_value_item(arguments, 1, new_number_value(1, "px"));
        // The default is the first row, where the answer and the arguments are the same pointer.
        // The next two steps replace it with an item of the list or with a new list around an
        // item.
        Sass_Value* answer = arguments;
        if (!row.answer_is_list) answer = list_value_item(arguments, 1);
        if (row.wrap_item) {
          Sass_Value* wrapper = new_list_value(2, SASS_SPACE, false);
          // What the new list holds in slot 0 is freed before it is overwritten; dropping it would
          // leave a block behind and upset the count.
          free_value(wrapper->list.items[0]);
          // The first argument now hangs in two lists at once, arguments and wrapper. Freeing both
          // trees one after the other would release it twice.
          wrapper->list.items[0] = list_value_item(arguments, 0);
          answer = wrapper;
        }
        // Releases both trees together and must free a value reachable from both just once.
        free_host_exchange(arguments, answer);
        EXPECT_EQ(heap_count::live(), live);
      }
    }

    TEST(ToValue, KeywordArgumentsAreNullAndOperationsText)
    {
      std::unique_ptr<Sass_Data_Compile_Context, void (*)(Sass_Data_Compile_Context*)> data(
          new_data_compile_context(strdup("")), delete_data_compile_context);
      // The context is built from data, which is declared first and therefore destroyed after it.
      Data_Context context(*data);
      Source_Span span = span_at_file();
      // The third argument gives the name, which makes this a keyword argument; the next one has
      // none and is positional.
      Expression_Obj keyword = new Argument(span, new Number(span, 1), "$k");
      Expression_Obj positional = new Argument(span, new Number(span, 2, "px"));
      // $v is never defined here. To_Value does not evaluate the operation but turns it into the
      // text "1+$v", so the missing variable raises no error.
      Expression_Obj operation =
          new Binary_Expression(span, Operator_Record(ADD, true, true), new Number(span, 1), new Variable(span, "$v"));
      To_Value to_value(context);
      Value_Obj from_keyword = keyword->perform(&to_value);
      Value_Obj from_positional = positional->perform(&to_value);
      Value_Obj from_operation = operation->perform(&to_value);
      EXPECT_TRUE(exact_cast<Null>(from_keyword.ptr()));
      EXPECT_EQ(from_positional->to_string(), "2px");
      // Fatal on a mismatch, so the text is compared just when the result has the expected class.
      ASSERT_TRUE(exact_cast<String_Quoted>(from_operation.ptr()));
      EXPECT_EQ(from_operation->to_string(), "1+$v");
    }

  }
}
