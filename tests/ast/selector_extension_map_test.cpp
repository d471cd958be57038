/*
 * Checks the registry that maps compound selectors to their extensions. A lookup must answer each
 * registration whose key is a subset of the queried compound, in the order of registration, and
 * extends_any() must agree with whether that answer is empty. The tests fill a map through
 * map_of(), which numbers the extenders, so the expected texts show both which registrations
 * matched and their order. The last test covers the hash and equality helpers for tables keyed by
 * nodes.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include "ast/extension_map.hpp"
#include "ast/values.hpp"
#include "selector_builder.hpp"

using namespace Sass;
using namespace Sass::Selector_Builder;

namespace {

  // Registers each key with an extender named after its registration number.
  Extension_Map map_of(const std::vector<const char*>& keys)
  {
    Extension_Map map;
    for (size_t i = 0; i < keys.size(); ++i) {
      Compound_Selector_Obj key = compound(keys[i]);
      // The key is passed twice: once to file the entry under, and once as the second half of the
      // extension, which extensions() later hands back.
      map.add(key, Extension_Map::Extension(complex(".e" + std::to_string(i)), key));
    }
    return map;
  }

  std::vector<std::string> extenders(const std::vector<Extension_Map::Extension>& found)
  {
    std::vector<std::string> texts;
    for (const Extension_Map::Extension& extension : found) texts.push_back(extension.first->to_string());
    return texts;
  }

  TEST(ExtensionMap, LookupAnswersSubsetKeysInRegistrationOrder)
  {
    struct Row {
      std::vector<const char*> keys;
      const char* query;
      std::vector<std::string> found;
    };
    // Member order does not matter: ".b.a" finds ".a" and ".a.b" but not ".c". A repeated key
    // keeps both registrations, and a member repeated inside a key, as in "a.b.b", needs just one
    // match. Kind, matcher and namespace count, so "[a]" does not find "a", "[a^=x]" finds neither
    // "[a=x]" nor "[a]", and "a" does not find "ns|a".
    const std::vector<Row> rows = {
      { { ".a", ".a.b", ".c" }, ".a.b.c", { ".e0", ".e1", ".e2" } },
      { { ".a", ".a.b", ".c" }, ".a", { ".e0" } },
      { { ".a", ".a.b", ".c" }, ".b.a", { ".e0", ".e1" } },
      { { ".a", ".a.b", ".c" }, "d", {} },
      { { ".a.b" }, ".a.b", { ".e0" } },
      { { ".x", ".x" }, ".x", { ".e0", ".e1" } },
      { { "a.b.b" }, "a.b", { ".e0" } },
      { { "[a]", "a" }, "[a]", { ".e0" } },
      { { "[a]", "a" }, "a.c", { ".e1" } },
      { { "[a=x]", "[a^=x]", "[a]" }, "[a^=x]", { ".e1" } },
      { { ":not(.a, .b)" }, "p:not(.a, .b)", { ".e0" } },
      { { "ns|a" }, "a", {} },
      // Names alike in length and last letter, and names past 63 letters.
      { { ".ab" }, ".cb.ab", { ".e0" } },
      { { ".ab" }, ".cb", {} },
      { { ".a-name-of-more-than-sixty-three-letters-that-ends-like-another-x" }, ".a-name-of-more-than-sixty-three-letters-that-ends-like-another-x", { ".e0" } },
      { { ".a-name-of-more-than-sixty-three-letters-that-ends-like-another-x" }, ".a-name-of-more-than-sixty-three-letters-that-ends-in-another-way-x", {} },
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(row.query);
      Extension_Map map = map_of(row.keys);
      EXPECT_EQ(row.found, extenders(map.lookup(*compound(row.query))));
      EXPECT_EQ(!row.found.empty(), map.extends_any(*compound(row.query)));
    }
  }

  TEST(ExtensionMap, RegistrationsAndEmptiness)
  {
    Extension_Map map;
    EXPECT_TRUE(map.empty());
    map = map_of({ ".b", ".a" });
    EXPECT_FALSE(map.empty());
    // Registration order is expected, not sorted order. The extra parentheses keep the macro from
    // splitting its arguments at the comma inside the braces.
    EXPECT_EQ((std::vector<std::string>{ ".e0", ".e1" }), extenders(map.extensions()));
    EXPECT_EQ(".b", map.extensions()[0].second->to_string());
  }

  TEST(ExtensionMap, EmptyKeyIsRefusedAndNothingStored)
  {
    Extension_Map map = map_of({ ".a" });
    Compound_Selector_Obj empty = new Compound_Selector(Source_Span());
    // A try block is used because the exact message is checked as well as the type.
    try {
      map.add(empty, Extension_Map::Extension(complex(".e"), empty));
      FAIL() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ("internal error: subset map keys may not be empty", e.what());
    }
    // The count is still the one from map_of(), so the refusal comes before anything is stored.
    EXPECT_EQ(1u, map.extensions().size());
    EXPECT_THROW(map.add({}, Extension_Map::Extension()), std::runtime_error);
  }

  // With "absent equals nothing", absent keys pile up and are never found.
  TEST(ExtensionMap, NodeKeyTablesFindAbsentKeysAgain)
  {
    // Four insertions leave two members: the two absent handles merge, and so do the two ".a .b"
    // chains, which are separate nodes with equal content.
    std::unordered_set<Complex_Selector_Obj, Node_Key_Hash<Complex_Selector>, Node_Key_Equal<Complex_Selector>> seen;
    seen.insert(Complex_Selector_Obj());
    seen.insert(Complex_Selector_Obj());
    seen.insert(complex(".a .b"));
    seen.insert(complex(".a .b"));
    EXPECT_EQ(2u, seen.size());
    EXPECT_EQ(1u, seen.count(Complex_Selector_Obj()));
  }

}
