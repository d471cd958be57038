/*
 * Checks equality and ordering of selectors at four levels: simple, compound, complex and list.
 * Equality ignores the order of members, while the less-than operators follow the written order,
 * so two selectors can be equal and still one less than the other. The compare functions take a
 * flag that switches to a canonical order, which must tie exactly the equal selectors. Tables pin
 * single results, and an exhaustive check over sample texts confirms that each order suits sorted
 * containers and sorting.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ast/selectors.hpp"
#include "ast/values.hpp"
#include "selector_builder.hpp"

using namespace Sass;
using namespace Sass::Selector_Builder;

namespace {

  // Selects which builder function reads the texts, and so which type's operators a table row
  // tests.
  enum Level { SIMPLE, COMPOUND, COMPLEX, LIST };

  bool equal_at(Level level, const std::string& a, const std::string& b)
  {
    switch (level) {
      case SIMPLE: return *simple(a) == *simple(b);
      case COMPOUND: return *compound(a) == *compound(b);
      case COMPLEX: return *complex(a) == *complex(b);
      case LIST: return *list(a) == *list(b);
    }
    // The four levels return above; this covers an enum value outside them.
    return false;
  }

  bool less_at(Level level, const std::string& a, const std::string& b)
  {
    switch (level) {
      case SIMPLE: return *simple(a) < *simple(b);
      case COMPOUND: return *compound(a) < *compound(b);
      case COMPLEX: return *complex(a) < *complex(b);
      case LIST: return *list(a) < *list(b);
    }
    return false;
  }

  TEST(SelectorOrder, EqualityAndWrittenOrder)
  {
    struct Row {
      Level level;
      const char* left;
      const char* right;
      bool equal;
      bool less;
      bool greater;
    };
    // ".a.b" and ".b.a" are equal, yet the first is less, because "<" sees the written order. "|a"
    // equals "a", but "*|a" sorts after it. An attribute's modifier does not count, so "[x=1]" and
    // "[x=1 i]" are equal with neither less, while matcher and value do.
    const std::vector<Row> rows = {
      { COMPOUND, ".a.b", ".b.a", true, true, false },
      { COMPOUND, ".a.b", ".a", false, false, true },
      { COMPOUND, ".a.b", ".b", false, true, false },
      { SIMPLE, "|a", "a", true, false, false },
      { SIMPLE, "*|a", "a", false, false, true },
      { SIMPLE, "a", "ns|a", false, true, false },
      { SIMPLE, "[x=1]", "[x=1 i]", true, false, false },
      { SIMPLE, "[x^=b]", "[x=a]", false, false, true },
      { SIMPLE, ":hover", ":hover(x)", false, true, false },
      { SIMPLE, ":not(.a, .b)", ":not(.b, .a)", true, true, false },
      { SIMPLE, ":nth-child(2n+1)", ":nth-child(2n+1)", true, false, false },
      { SIMPLE, "a", "[a]", false, true, false },
      { SIMPLE, "[a=x]", "[a^=y]", false, true, false },
      { COMPLEX, "a b", "a > b", false, true, false },
      { COMPLEX, "a", "a b", false, true, false },
      { COMPLEX, "> a", "+ a", false, true, false },
      { COMPLEX, ".a.b c", ".b.a c", true, true, false },
      { LIST, "a, b", "b, a", true, true, false },
      { LIST, "a", "a, b", false, true, false },
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.left) + " vs " + row.right);
      EXPECT_EQ(row.equal, equal_at(row.level, row.left, row.right));
      // Equality is asked from both sides, since each side may run the code of a different type.
      EXPECT_EQ(row.equal, equal_at(row.level, row.right, row.left));
      EXPECT_EQ(row.less, less_at(row.level, row.left, row.right));
      // The greater column is "<" with the sides swapped; no separate operator is called.
      EXPECT_EQ(row.greater, less_at(row.level, row.right, row.left));
    }
  }

  TEST(SelectorOrder, PseudoAndWrappedOfOneNameAreEqualFromBothSides)
  {
    // This pseudo has the name ":not" and no argument, so it is of another type than the wrapped
    // ":not(.a)". Sharing the name makes the two equal, whereas "a" and "[a]" differ in kind and
    // are not.
    Simple_Selector_Obj pseudo = new Pseudo_Selector(Source_Span(), ":not");
    Simple_Selector_Obj wrapped = simple(":not(.a)");
    EXPECT_TRUE(*pseudo == *wrapped);
    EXPECT_TRUE(*wrapped == *pseudo);
    EXPECT_FALSE(*simple("a") == *simple("[a]"));
  }

  TEST(SelectorOrder, MissingHeadMatchesEmptyHead)
  {
    Complex_Selector_Obj headless = complex("> a");
    Complex_Selector_Obj empty_head = complex("> a");
    // The head was null after parsing. An empty compound in its place must not change equality, as
    // neither holds a simple selector.
    empty_head->set_head(new Compound_Selector(Source_Span()));
    EXPECT_TRUE(*headless == *empty_head);
    EXPECT_FALSE(*complex("> a") == *complex("+ a"));
  }

  // Every order must be a strict weak order: std::sort, std::set and
  // std::map rely on it, and break (out-of-bounds reads, lost members) when
  // two selectors tie while a third tells them apart.
  template <class Less>
  void expect_strict_weak(const std::vector<std::string>& texts, Less less)
  {
    // less() takes indexes, not selectors; the texts serve to count the samples and to name them
    // in messages.
    size_t n = texts.size();
    // Two samples tie when neither is less, which is how sorted containers decide that two keys
    // are the same.
    auto incomparable = [&](size_t a, size_t b) { return !less(a, b) && !less(b, a); };
    for (size_t a = 0; a < n; ++a) {
      EXPECT_FALSE(less(a, a)) << texts[a] << " is less than itself";
      for (size_t b = 0; b < n; ++b) {
        if (less(a, b)) {
          EXPECT_FALSE(less(b, a)) << texts[a] << " and " << texts[b] << " are each less";
        }
        // The third loop covers each triple, so 17 samples mean 4913 rounds; keep the sample lists
        // short.
        for (size_t c = 0; c < n; ++c) {
          if (less(a, b) && less(b, c)) {
            EXPECT_TRUE(less(a, c)) << texts[a] << " < " << texts[b] << " < " << texts[c];
          }
          // Ties must carry over. If ".a.b" tied with ".b.a" and ".b.a" with ".b", then ".a.b" and
          // ".b" would have to tie too.
          if (incomparable(a, b) && incomparable(b, c)) {
            EXPECT_TRUE(incomparable(a, c)) << texts[a] << " ~ " << texts[b] << " ~ " << texts[c];
          }
        }
      }
    }
  }

  TEST(SelectorOrder, EveryOrderIsStrictWeak)
  {
    // The samples mix kinds that share the name "a" with pairs that are equal but written
    // differently, such as ":not(.a, .b)" and ":not(.b, .a)". Those are where an order most easily
    // contradicts itself.
    const std::vector<std::string> simples = {
      "a", "[a]", "[a=x]", "[a^=y]", "[a=x i]", ":a", "|a", "ns|a", "*", ".a", "#a", "%a",
      ":not(.a, .b)", ":not(.b, .a)", ":not(.a, .c)", ":nth-child(2n+1)", ":hover(x)",
    };
    const std::vector<std::string> compounds = {
      ".a.b", ".b.a", ".b", ".a", ".a.b.c", "a.b", "a[a]", "[a]a", ":not(.a, .b).x", ":not(.b, .a).x",
      ":not(.a, .c).x", "",
    };
    const std::vector<std::string> complexes = {
      ".a.b c", ".b.a c", ".b c", ".a c", "a b", "a > b", "> a", "+ a", "a", "a b c", ".b.a > c",
    };
    const std::vector<std::string> lists = { "a, b", "b, a", "a", "a, c", ".a.b, x", ".b.a, x", ".b, x" };

    // Both orders have to pass, since the flag changes which pairs tie.
    for (bool canonical : { false, true }) {
      SCOPED_TRACE(canonical ? "canonical order" : "written order");
      // Nodes are parsed once and stored in the order of their texts, so one index serves both.
      std::vector<Simple_Selector_Obj> s;
      for (const std::string& t : simples) s.push_back(simple(t));
      expect_strict_weak(simples, [&](size_t a, size_t b) { return compare_simple(*s[a], *s[b], canonical) < 0; });
      std::vector<Compound_Selector_Obj> c;
      for (const std::string& t : compounds) c.push_back(compound(t));
      expect_strict_weak(compounds,
                         [&](size_t a, size_t b) { return compare_compound(*c[a], *c[b], canonical) < 0; });
      std::vector<Complex_Selector_Obj> x;
      for (const std::string& t : complexes) x.push_back(complex(t));
      expect_strict_weak(complexes,
                         [&](size_t a, size_t b) { return compare_complex(*x[a], *x[b], canonical) < 0; });
      std::vector<Selector_List_Obj> l;
      for (const std::string& t : lists) l.push_back(list(t));
      expect_strict_weak(lists, [&](size_t a, size_t b) { return compare_list(*l[a], *l[b], canonical) < 0; });
    }
  }

  TEST(SelectorOrder, CanonicalOrderTiesExactlyTheEqualSelectors)
  {
    const std::vector<std::string> complexes = {
      ".a.b c", ".b.a c", ".b c", "a[a] > b", "[a]a > b", "a > b", ":not(.a, .b) x", ":not(.b, .a) x", "x",
    };
    for (const std::string& a : complexes) {
      for (const std::string& b : complexes) {
        SCOPED_TRACE(a + " vs " + b);
        // This holds in both directions: "a[a] > b" and "[a]a > b" must compare as 0, and a pair
        // that is not equal must not.
        EXPECT_EQ(*complex(a) == *complex(b), compare_complex(*complex(a), *complex(b), true) == 0);
      }
    }
  }

  // Sorting for list equality runs std::sort, which reads out of bounds on
  // an inconsistent order once a list has more than 16 members.
  TEST(SelectorOrder, ListEqualityOfLongListsIgnoresMemberOrder)
  {
    std::string forward;
    std::string backward;
    const char* parts[] = { ".a.b", ".b.a", ".b", "a", "[a]", "[a=x]", "[a^=y]", ".a.b > c" };
    // Five rounds of eight parts give 40 members. The ".r" class with the round number keeps
    // members of different rounds apart, while ".a.b" and ".b.a" in one round stay equal to each
    // other.
    for (int round = 0; round < 5; ++round) {
      for (const char* part : parts) {
        std::string member = std::string(part) + " .r" + std::to_string(round);
        forward += (forward.empty() ? "" : ", ") + member;
        // Each member goes in front, so this text lists the members of the other one in reverse.
        backward = member + (backward.empty() ? "" : ", ") + backward;
      }
    }
    EXPECT_TRUE(*list(forward) == *list(backward));
    // One member more on a side must break the equality.
    EXPECT_FALSE(*list(forward) == *list(backward + ", .extra"));
  }

  // A set ordered by an order that ties different selectors drops members.
  TEST(SelectorOrder, SourceSetKeepsDifferentSelectorsAndMergesEqualOnes)
  {
    Complex_Selector_Set set;
    // Seven texts leave six members, because ".a.b" and ".b.a" are equal and merge.
    for (const char* text : { "a", "[a]", "[a=x]", "[a^=y]", ".a.b", ".b.a", ".b" }) set.insert(complex(text));
    EXPECT_EQ(6u, set.size());
  }

  TEST(SelectorOrder, GenericComparisons)
  {
    Selector_List_Obj l = list("a, b");
    Compound_Selector_Obj c = compound("a");
    // References to the base type make the calls below use the general comparison instead of the
    // one for two nodes of the same type.
    const Selector& as_compound = *c;
    const Selector& as_list = *l;
    EXPECT_FALSE(*l == as_compound);
    EXPECT_FALSE(*c == as_list);
    EXPECT_FALSE(*simple("a") == as_compound);
    // Seen through the base type, two lists still compare by content and ignore the order of their
    // members.
    EXPECT_TRUE(*l == static_cast<const Selector&>(*list("b, a")));

    // This is a value list of the strings "a" and "b". It resembles the selector list in content
    // but is another kind of expression, so the two must not be equal.
    List_Obj value = new List(Source_Span(), 2, List_Separator::COMMA);
    value->append(new String_Constant(Source_Span(), "a"));
    value->append(new String_Constant(Source_Span(), "b"));
    EXPECT_FALSE(*l == static_cast<const Expression&>(*value));
    EXPECT_TRUE(*l == static_cast<const Expression&>(*list("b, a")));
  }

}
