/*
 * Builds small JSON trees from the node functions, writes them as text and compares the text
 * exactly, or checks that a bad tree or call raises an exception. A node starts loose and is then
 * linked into an object or array, which from then on frees it along with itself. text_of() ends
 * the life of the tree it is given, so a second layout needs a second tree. Where the writer is
 * expected to throw, the test calls it directly and frees the trees itself.
 */
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <locale>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <utf8.h>

#include "base/test_support.hpp"
#include "json/json.hpp"

namespace Sass {
  namespace {

    // Writes the tree, frees both and returns the text.
    std::string text_of(Json_Tree_Node* tree, const char* indent)
    {
      // The text comes from the C allocator, so it is copied and then released with free(), not
      // delete.
      char* text = json_to_text(tree, indent);
      std::string out(text);
      std::free(text);
      json_free_tree(tree);
      return out;
    }

    // Holds a function that builds the tree, not the tree itself, because each row is written
    // twice and text_of() frees what it writes.
    struct Layout_Case {
      const char* name;
      std::function<Json_Tree_Node*()> build;
      std::string compact;
      std::string indented;
    };

    // Links the members in the order listed, which is also the order in which they are written.
    // The object takes over the nodes, so only the root of a nested tree has to be freed.
    Json_Tree_Node* object_of(std::initializer_list<std::pair<const char*, Json_Tree_Node*>> members)
    {
      Json_Tree_Node* object = json_new_object();
      for (const auto& member : members) json_add_member(object, member.first, member.second);
      return object;
    }

    // Does the same for an array. The caller's raw pointers stay usable until the array or the
    // node itself is freed.
    Json_Tree_Node* array_of(std::initializer_list<Json_Tree_Node*> elements)
    {
      Json_Tree_Node* array = json_new_array();
      for (Json_Tree_Node* element : elements) json_add_element(array, element);
      return array;
    }

    TEST(JsonWriter, CompactAndIndentedLayouts)
    {
      const std::vector<Layout_Case> cases = {
        { "empty object", [] { return json_new_object(); }, "{}", "{}" },
        { "empty array", [] { return json_new_array(); }, "[]", "[]" },
        { "one member", [] { return object_of({ { "a", json_new_number(1) } }); },
          "{\"a\":1}", "{\n  \"a\": 1\n}" },
        { "scalars in order",
          [] {
            return object_of({ { "s", json_new_string("x") }, { "t", json_new_bool(true) },
                               { "f", json_new_bool(false) }, { "n", json_new_null() } });
          },
          "{\"s\":\"x\",\"t\":true,\"f\":false,\"n\":null}",
          "{\n  \"s\": \"x\",\n  \"t\": true,\n  \"f\": false,\n  \"n\": null\n}" },
        { "nested arrays line up their brackets",
          [] {
            return object_of({ { "a", array_of({ json_new_number(1),
                                                 array_of({ json_new_number(2), json_new_number(3) }),
                                                 json_new_array() }) } });
          },
          "{\"a\":[1,[2,3],[]]}",
          "{\n  \"a\": [\n    1,\n    [\n      2,\n      3\n    ],\n    []\n  ]\n}" },
        { "a scalar root", [] { return json_new_string("only"); }, "\"only\"", "\"only\"" },
      };
      for (const Layout_Case& row : cases) {
        SCOPED_TRACE(row.name);
        // A null indent selects the compact form, with no space after the colon. Any string here,
        // even one of spaces, is repeated once per level: two levels of "  " put four spaces in
        // front of the 2 in the nested row.
        EXPECT_EQ(text_of(row.build(), nullptr), row.compact);
        EXPECT_EQ(text_of(row.build(), "  "), row.indented);
      }
      EXPECT_EQ(text_of(array_of({ json_new_number(1) }), "\t"), "[\n\t1\n]");
    }

    TEST(JsonWriter, StringEscapes)
    {
      struct Row { const char* name; std::string text; std::string expected; };
      // The row with a NUL gives its length, 5, because a plain literal would already end at the
      // NUL when the std::string is made. The long row turns 1000 bytes into 2002: two for each
      // line feed and two quotes.
      const std::vector<Row> cases = {
        { "named escapes", "\"\\\b\f\n\r\t", "\"\\\"\\\\\\b\\f\\n\\r\\t\"" },
        { "other control bytes in upper-case hex", "\x01\x1F\x0B", "\"\\u0001\\u001F\\u000B\"" },
        { "multi-byte characters are copied", "\xC3\xA9\xF0\x9F\x98\x80", "\"\xC3\xA9\xF0\x9F\x98\x80\"" },
        { "slash and DEL are copied", "/\x7F", "\"/\x7F\"" },
        { "text ends at the first NUL", std::string("ab\0cd", 5), "\"ab\"" },
        { "long text grows the buffer", std::string(1000, '\n'), "\"" + [] {
            std::string s;
            for (int i = 0; i < 1000; ++i) s += "\\n";
            return s;
          }() + "\"" },
      };
      for (const Row& row : cases) {
        EXPECT_EQ(text_of(json_new_string(row.text.c_str()), nullptr), row.expected) << row.name;
      }
      // Keys go through the same escaping as values.
      EXPECT_EQ(text_of(object_of({ { "k\"\n", json_new_null() } }), nullptr), "{\"k\\\"\\n\":null}");
    }

    TEST(JsonWriter, InvalidUtf8IsRejected)
    {
      // The rows cover overlong forms (C0 80, C1 BF), sequences cut short (a lone C0 or E2 82 at
      // the end), a surrogate (ED A0 80), values above U+10FFFF (F5 and F4 90), a stray
      // continuation byte (80) and a byte that UTF-8 never uses (FF).
      const std::vector<std::string> cases = {
        "\xC0\x80", "a\xC0", "\xC1\xBF", "\xF5\x80\x80\x80", "\xED\xA0\x80", "\xE2\x82", "\x80", "\xFF",
        "\xF4\x90\x80\x80",
      };
      for (const std::string& bytes : cases) {
        // Creating a node accepts the bytes unchecked; they are refused only when the tree is
        // written. The same exception type is expected for all rows, also for sequences cut short.
        Json_Tree_Node* value = json_new_string(bytes.c_str());
        Json_Tree_Node* keyed = object_of({ { bytes.c_str(), json_new_number(1) } });
        EXPECT_THROW(json_to_text(value, nullptr), utf8::invalid_utf8) << "value";
        EXPECT_THROW(json_to_text(keyed, "  "), utf8::invalid_utf8) << "key";
        // A failed write leaves the tree whole and still owned by the caller, so it is freed here.
        json_free_tree(value);
        json_free_tree(keyed);
      }
    }

    TEST(JsonWriter, Numbers)
    {
      struct Row { double value; const char* text; };
      // Numbers carry at most 16 significant digits: 1/3 gives sixteen threes, and
      // 123456789012345678 is rounded to 1.234567890123457e+17. Negative zero keeps its sign. JSON
      // has no notation for infinity or NaN, so these become null.
      const std::vector<Row> cases = {
        { 3, "3" }, { 0.1, "0.1" }, { 1.0 / 3, "0.3333333333333333" }, { 1e21, "1e+21" },
        { -0.0, "-0" }, { 0.5, "0.5" }, { -2.5e-7, "-2.5e-07" }, { 123456789012345678.0, "1.234567890123457e+17" },
        { std::numeric_limits<double>::infinity(), "null" },
        { -std::numeric_limits<double>::infinity(), "null" },
        { std::nan(""), "null" },
      };
      // The same rows run under each locale setting, and the expected text has a point every time.
      auto check = [&cases] {
        for (const Row& row : cases) {
          EXPECT_EQ(text_of(json_new_number(row.value), nullptr), row.text) << row.text;
        }
      };
      check();

      // A comma decimal point used to make every fraction fail the JSON
      // number test and come out as null.
      struct Comma : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
      };
      // The locale owns the new facet and deletes it with its last copy.
      std::locale saved = std::locale::global(std::locale(std::locale::classic(), new Comma));
      check();
      // The global locale belongs to the whole process, so it is put back before other code runs
      // under it.
      std::locale::global(saved);

      velmora_test::Comma_Locale comma;
      // Skipping leaves the test at this point; the two earlier checks have already counted.
      if (!comma.available) GTEST_SKIP() << "no locale with a comma decimal point";
      check();
    }

    // The misuse checks used to be assertions only: without them a node
    // could be linked into two parents and freed twice.
    TEST(JsonWriter, MisuseIsRefusedInEveryBuild)
    {
      Json_Tree_Node* object = json_new_object();
      Json_Tree_Node* array = json_new_array();
      Json_Tree_Node* member = json_new_number(1);
      json_add_member(object, "a", member);

      // member already has a parent, so linking it again is refused for an object and for an array
      // alike.
      EXPECT_THROW(json_add_member(object, "b", member), std::logic_error);
      EXPECT_THROW(json_add_element(array, member), std::logic_error);
      Json_Tree_Node* loose = json_new_number(2);
      // loose has no parent, so the only reason to refuse here is the wrong kind of container:
      // members go into objects, elements into arrays.
      EXPECT_THROW(json_add_member(array, "x", loose), std::logic_error);
      EXPECT_THROW(json_add_element(object, loose), std::logic_error);

      // A null container, key or node is ignored without an exception, and the node stays loose
      // and owned by the caller.
      json_add_member(object, nullptr, loose);
      json_add_member(object, "x", nullptr);
      json_add_member(nullptr, "x", loose);
      EXPECT_EQ(loose->parent, nullptr);

      // loose can still be linked after the refused calls, and the texts below show that those
      // calls left nothing behind in either container.
      json_add_element(array, loose);
      EXPECT_EQ(text_of(object, nullptr), "{\"a\":1}");
      EXPECT_EQ(text_of(array, nullptr), "[2]");
    }

    TEST(JsonWriter, FreeingAChildDetachesIt)
    {
      Json_Tree_Node* first = json_new_number(1);
      Json_Tree_Node* middle = json_new_string("m");
      Json_Tree_Node* last = json_new_number(3);
      Json_Tree_Node* array = array_of({ first, middle, last });
      // Freeing a linked node first takes it out of its parent, so its neighbours are joined and
      // the array does not free it again.
      json_free_tree(middle);
      EXPECT_EQ(first->next, last);
      EXPECT_EQ(last->previous, first);
      json_free_tree(first);
      json_free_tree(last);
      // With first and last gone as well, the array has to forget both ends of its chain to be
      // written as empty.
      EXPECT_EQ(text_of(array, "  "), "[]");
      json_free_tree(nullptr);
    }

  }
}
