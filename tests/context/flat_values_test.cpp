// Tagged values and exchange records, used the way a C host uses them.

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "velmora.h"

namespace {

  // Builds values and exchange records through the C interface and checks who owns each piece of
  // memory after a constructor, a setter or a copy. A top-level value sits in a Value_Ptr, which
  // frees it with everything inside it. A value stored in a list or map belongs to that container
  // from then on, so tests pass in a fresh value or a released pointer. Import entries, handlers
  // and function records are not values, and their tests free them by hand.
  struct Value_Deleter {
    void operator()(Sass_Value* value) const { free_value(value); }
  };
  typedef std::unique_ptr<Sass_Value, Value_Deleter> Value_Ptr;

  // When gives_null is set, tag and text are only fillers that the loop never reads.
  struct Constructor_Case {
    const char* name;
    std::function<Sass_Value*()> make;
    bool gives_null;
    Sass_Value_Tag tag;
    const char* text;  // unit, string text or message, when the kind has one
  };

  // Each kind keeps its text behind a getter of its own, so the tag picks the one to call. The
  // pointer returned belongs to the value and is valid only as long as the value lives.
  const char* text_of(const Sass_Value* value)
  {
    switch (value_tag(value)) {
      case SASS_NUMBER: return number_value_unit(value);
      case SASS_STRING: return string_value_text(value);
      case SASS_ERROR: return error_value_message(value);
      case SASS_WARNING: return warning_value_message(value);
      default: return nullptr;
    }
  }

  TEST(FlatValues, ConstructorsCopyTextsAndRefuseNullTexts)
  {
    // A null text is refused, while an empty one is accepted: unit "" makes a number and unit
    // nullptr makes nothing. The last row is different again, a real value whose tag is SASS_NULL
    // and not a null pointer.
    const Constructor_Case cases[] = {
      { "number with unit", [] { return new_number_value(2.5, "px"); }, false, SASS_NUMBER, "px" },
      { "number with empty unit", [] { return new_number_value(1, ""); }, false, SASS_NUMBER, "" },
      { "number with null unit", [] { return new_number_value(1, nullptr); }, true, SASS_NULL, nullptr },
      { "unquoted string", [] { return new_string_value("abc"); }, false, SASS_STRING, "abc" },
      { "quoted string", [] { return new_quoted_string_value("q"); }, false, SASS_STRING, "q" },
      { "string with null text", [] { return new_string_value(nullptr); }, true, SASS_NULL, nullptr },
      { "quoted string with null text", [] { return new_quoted_string_value(nullptr); }, true, SASS_NULL, nullptr },
      { "error", [] { return new_error_value("bad"); }, false, SASS_ERROR, "bad" },
      { "error with null message", [] { return new_error_value(nullptr); }, true, SASS_NULL, nullptr },
      { "warning", [] { return new_warning_value("careful"); }, false, SASS_WARNING, "careful" },
      { "warning with null message", [] { return new_warning_value(nullptr); }, true, SASS_NULL, nullptr },
      { "null", [] { return new_null_value(); }, false, SASS_NULL, nullptr },
    };
    for (const Constructor_Case& row : cases) {
      SCOPED_TRACE(row.name);
      Value_Ptr value(row.make());
      if (row.gives_null) {
        EXPECT_EQ(value, nullptr);
        continue;
      }
      ASSERT_NE(value, nullptr);
      EXPECT_EQ(value_tag(value.get()), row.tag);
      if (row.text) {
        EXPECT_STREQ(text_of(value.get()), row.text);
      }
    }
  }

  TEST(FlatValues, CopyOfNestedValueIsIndependent)
  {
    // Puts a map inside a list, so the copy has to go down two levels and duplicate the key and
    // unit texts as well.
    Value_Ptr map(new_map_value(1));
    set_map_value_key(map.get(), 0, new_quoted_string_value("key"));
    set_map_value_item(map.get(), 0, new_number_value(3, "em"));
    Value_Ptr list(new_list_value(2, SASS_SPACE, true));
    // release() gives the map to the list. With get() both the list and the Value_Ptr would free
    // it.
    set_list_value_item(list.get(), 0, map.release());
    set_list_value_item(list.get(), 1, new_color_value(1, 2, 3, 0.5));

    Value_Ptr copy(copy_value(list.get()));
    // The original is destroyed before the copy is read, so any part still shared between them
    // would be freed memory by now.
    list.reset();

    ASSERT_EQ(value_tag(copy.get()), SASS_LIST);
    EXPECT_EQ(list_value_length(copy.get()), 2u);
    EXPECT_EQ(list_value_separator(copy.get()), SASS_SPACE);
    EXPECT_TRUE(list_value_is_bracketed(copy.get()));
    // inner is borrowed from the copy and must not be freed or put into a Value_Ptr.
    Sass_Value* inner = list_value_item(copy.get(), 0);
    ASSERT_EQ(value_tag(inner), SASS_MAP);
    EXPECT_STREQ(string_value_text(map_value_key(inner, 0)), "key");
    EXPECT_TRUE(string_value_is_quoted(map_value_key(inner, 0)));
    EXPECT_EQ(number_value_amount(map_value_item(inner, 0)), 3);
    EXPECT_STREQ(number_value_unit(map_value_item(inner, 0)), "em");
    EXPECT_EQ(color_value_channel(list_value_item(copy.get(), 1), SASS_ALPHA), 0.5);
    EXPECT_EQ(copy_value(nullptr), nullptr);
  }

  // A list or map made by size used to hold empty slots, which readers
  // dereferenced; every slot is a null value from the start.
  TEST(FlatValues, NewListAndMapSlotsAreNullValuesNotEmptyPointers)
  {
    Value_Ptr list(new_list_value(3, SASS_COMMA, false));
    Value_Ptr map(new_map_value(2));
    for (uint32_t i = 0; i < 3; ++i) {
      ASSERT_NE(list_value_item(list.get(), i), nullptr);
      EXPECT_EQ(value_tag(list_value_item(list.get(), i)), SASS_NULL);
    }
    for (uint32_t i = 0; i < 2; ++i) {
      ASSERT_NE(map_value_key(map.get(), i), nullptr);
      EXPECT_EQ(value_tag(map_value_key(map.get(), i)), SASS_NULL);
      EXPECT_EQ(value_tag(map_value_item(map.get(), i)), SASS_NULL);
    }
    // Copying visits every slot, so it has to work on a map in which no key or item was ever set.
    Value_Ptr copy(copy_value(map.get()));
    EXPECT_EQ(map_value_length(copy.get()), 2u);
  }

  TEST(FlatValues, SettersOwnWhatTheyStoreAndIgnoreWhatDoesNotFit)
  {
    Value_Ptr list(new_list_value(1, SASS_COMMA, false));
    Sass_Value* item = new_string_value("first");
    set_list_value_item(list.get(), 0, item);
    // Storing the item already held must not free it.
    set_list_value_item(list.get(), 0, item);
    EXPECT_STREQ(string_value_text(list_value_item(list.get(), 0)), "first");
    // The list gives up its first string here, so item must not be used after this line.
    set_list_value_item(list.get(), 0, new_string_value("second"));
    EXPECT_STREQ(string_value_text(list_value_item(list.get(), 0)), "second");

    Value_Ptr outside(new_boolean_value(true));
    // Index 1 is past the end of a list of one. The setter then takes no ownership either, which
    // is why outside stays in its Value_Ptr and is passed with get(); with release() it would
    // leak.
    set_list_value_item(list.get(), 1, outside.get());
    EXPECT_EQ(list_value_item(list.get(), 1), nullptr);

    Value_Ptr number(new_number_value(1, "px"));
    // The new unit is the very text the number holds, so it must not be freed before it has been
    // copied.
    set_number_value_unit(number.get(), number_value_unit(number.get()));
    EXPECT_STREQ(number_value_unit(number.get()), "px");
    // A number is passed to functions for other kinds. The setter has no effect, and the getters
    // answer null, 0 and false.
    set_string_value_text(number.get(), "ignored");
    EXPECT_EQ(string_value_text(number.get()), nullptr);
    EXPECT_EQ(list_value_length(number.get()), 0u);
    EXPECT_FALSE(boolean_value_flag(number.get()));

    free_value(nullptr);
  }

  TEST(FlatValues, ImportEntriesCopyPathsTakeTextsAndResetErrorPositions)
  {
    const char* path = "a.scss";
    // The paths are copied, but the source text is taken over, so it has to be a heap block. The
    // entry frees it later.
    Sass_Import_Record* entry = new_import_entry(path, nullptr, heap_copy_of_string("a{}"), nullptr);
    ASSERT_NE(entry, nullptr);
    EXPECT_NE(entry->import_path, path);
    EXPECT_STREQ(import_entry_import_path(entry), "a.scss");
    EXPECT_EQ(import_entry_absolute_path(entry), nullptr);
    EXPECT_STREQ(entry->source_text, "a{}");
    // UINT32_MAX stands for an unknown position.
    EXPECT_EQ(entry->error_line, UINT32_MAX);

    set_import_entry_error_position(entry, 4, 2);
    // Setting an error without a position discards the 4 and 2 stored just before. A host that
    // wants both has to set the position after the message.
    set_import_entry_error(entry, "no");
    EXPECT_STREQ(entry->error_message, "no");
    EXPECT_EQ(entry->error_line, UINT32_MAX);
    EXPECT_EQ(entry->error_column, UINT32_MAX);
    set_import_entry_error(entry, entry->error_message);
    EXPECT_STREQ(entry->error_message, "no");
    set_import_entry_error(nullptr, "ignored");
    free_import_entry(entry);

    Sass_Import_Record** entries = new_import_entry_array(2);
    EXPECT_EQ(entries[0], nullptr);
    // An array for two entries has three slots, the last being the closing null. Nothing was
    // stored in it, so a plain free is enough.
    EXPECT_EQ(entries[2], nullptr);
    std::free(entries);
  }

  TEST(FlatValues, HandlerAndFunctionRecordsKeepTheHostsCookie)
  {
    // The cookie is the host's own pointer: it comes back unchanged and is not freed with the
    // record. Here it even points to a local variable.
    int cookie = 0;
    Sass_Import_Handler* handler = new_import_handler(nullptr, 2.5, &cookie);
    EXPECT_EQ(import_handler_cookie(handler), &cookie);
    EXPECT_EQ(import_handler_priority(handler), 2.5);
    std::free(handler);

    std::string signature = "f($a)";
    Sass_Host_Function* function = new_host_function(signature.c_str(), nullptr, &cookie);
    // Changing the caller's buffer shows that the record holds its own copy of the signature. That
    // copy is a separate block, freed before the record because its address is read from there.
    signature[0] = 'g';
    EXPECT_STREQ(host_function_signature(function), "f($a)");
    EXPECT_EQ(host_function_cookie(function), &cookie);
    std::free(function->signature);
    std::free(function);

    Sass_Host_Function** functions = new_host_function_array(1);
    EXPECT_EQ(functions[1], nullptr);
    std::free(functions);
  }

}
