/*
 * Exercises two operations on parsed selectors: merging two compounds into one that matches what
 * both match, and asking whether one selector covers everything another matches. Table rows hold
 * selector texts that the builder helpers parse, and a merge that can't succeed is expected as the
 * text "null". Superselector rows read as left over right, and the question is put separately to
 * compounds, chains, lists and wrapped selectors because their answers differ. Other tests compare
 * text and hashes before and after a call, since the operands are shared and must not be altered.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "ast/selectors.hpp"
#include "ast/values.hpp"
#include "base/exceptions.hpp"
#include "selector_builder.hpp"

using namespace Sass;
using namespace Sass::Selector_Builder;

namespace {

  TEST(CompoundUnification, Table)
  {
    struct Row {
      const char* left;
      const char* right;
      const char* result;
    };
    // The left side is merged into the right, whose parts keep their order: "#a" into ".b" gives
    // ".b#a". Classes still go ahead of pseudo-classes (".b" into "a:hover" is "a.b:hover"), and
    // everything goes ahead of a pseudo-element. Two different ids, element names or
    // pseudo-elements can't be combined and give null. A plain "*" disappears when merged into
    // ".c", while "ns|*" stays because it still restricts the namespace.
    const std::vector<Row> rows = {
      { "a", ".b", "a.b" },
      { ".b", "a:hover", "a.b:hover" },
      { ":hover", "a::before", "a:hover::before" },
      { ":hover", "a.b", "a.b:hover" },
      { "[x]", "a:hover", "a:hover[x]" },
      { "#a", "#b.c", "null" },
      { "#a", "#a.c", "#a.c" },
      { "::after", "a::before", "null" },
      { ".a", ".a.b", ".a.b" },
      { "a", "b.c", "null" },
      { "a", "*.c", "a.c" },
      { "*", "a.c", "a.c" },
      { "*", ".c", ".c" },
      { "ns|*", ".c", "ns|*.c" },
      { "ns|*", "a", "ns|a" },
      { "*|*", "ns|a", "ns|a" },
      { "a", "", "a" },
      { ".a.b", "", ".a.b" },
      { "#a", ".b", ".b#a" },
      { "a:hover", ".b", "a.b:hover" },
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.left) + " into " + row.right);
      Compound_Selector_Obj result = compound(row.left)->unify(compound(row.right));
      EXPECT_EQ(row.result, text_of(result));
    }
  }

  // The result may be the argument itself rather than a new compound, so a caller must not edit it
  // as if it were its own.
  TEST(CompoundUnification, EmptyLeftAnswersTheOtherItself)
  {
    Compound_Selector_Obj other = compound(".x");
    EXPECT_EQ(other.ptr(), compound("")->unify(other).ptr());
  }

  // The compounds unified belong to rules and @extend registrations: an
  // element merge must not rename the "*" of the caller's compound.
  TEST(CompoundUnification, LeavesBothOperandsUnchanged)
  {
    const char* pairs[][2] = { { "*.x", "a" }, { "ns|*", "a.b" }, { ".b:hover", "a::before" }, { "#a", ".c" } };
    for (const auto& pair : pairs) {
      SCOPED_TRACE(std::string(pair[0]) + " into " + pair[1]);
      Compound_Selector_Obj left = compound(pair[0]);
      Compound_Selector_Obj right = compound(pair[1]);
      // Hashes are taken before the merge so that a change inside either operand shows even if its
      // text happens to stay the same.
      uint32_t left_hash = left->hash();
      uint32_t right_hash = right->hash();
      Compound_Selector_Obj result = left->unify(right);
      // This one has to be fatal, because the result is dereferenced below.
      ASSERT_TRUE(result);
      EXPECT_EQ(pair[0], left->to_string());
      EXPECT_EQ(pair[1], right->to_string());
      EXPECT_EQ(left_hash, left->hash());
      EXPECT_EQ(right_hash, right->hash());
      // Parsing the printed result again gives a fresh hash to compare with, so a value carried
      // over from an operand would be noticed.
      EXPECT_EQ(compound(result->to_string())->hash(), result->hash());
    }
  }

  TEST(Superselectors, Compounds)
  {
    struct Row {
      const char* left;
      const char* right;
      bool superselects;
    };
    // Extra parts on the right only narrow it, so "a" covers "a.b" but not the reverse.
    // Pseudo-elements are the exception: "a" doesn't cover "a::before", which selects something
    // else. A plain "*" is not expected to cover "a". Wrapped selectors are looked into, so
    // ":matches(.a, .b)" covers ".a".
    const std::vector<Row> rows = {
      { "a", "a.b", true },
      { ".a", "b.a", true },
      { "a.b", "a", false },
      { "*", "a", false },
      { "a::before", "a", false },
      { "a", "a::before", false },
      { "::before", "a::before", true },
      { ":not(.a)", ".a", false },
      { ".b", ".b:not(.b)", false },
      { ":not(.a)", ".b:not(.a)", true },
      { ":matches(.a, .b)", ":matches(.a)", true },
      { ":matches(.a, .b)", ".a", true },
      { ":current(.a)", ":current(.a)", true },
      { ".a", ":matches(.a)", true },
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.left) + " over " + row.right);
      EXPECT_EQ(row.superselects, compound(row.left)->superselects(compound(row.right)));
    }
  }

  TEST(Superselectors, Chains)
  {
    struct Row {
      const char* left;
      const char* right;
      bool superselects;
    };
    // The right side may have additional ancestors in front, but the left may not: "div .a" covers
    // "body div .a" and not ".a". A looser combinator covers a stricter one, so " " covers ">" and
    // "~" covers "+", never the other way round. A chain that starts or ends with a combinator
    // covers nothing here.
    const std::vector<Row> rows = {
      { ".a", "div .a", true },
      { "div .a", "body div .a", true },
      { "div > .a", "div .a", false },
      { "div .a", "div > .a", true },
      { "div ~ .a", "div + .a", true },
      { "div + .a", "div ~ .a", false },
      { "div .a", ".a", false },
      { "> .a", "div > .a", false },
      { "div >", "div > .a", false },
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.left) + " over " + row.right);
      EXPECT_EQ(row.superselects, complex(row.left)->superselects(complex(row.right)));
    }
    // Each selector on the right needs one on the left that covers it: .a takes "div .a" and .b
    // takes ".b.c".
    EXPECT_TRUE(list(".a, .b")->superselects(list("div .a, .b.c")));
    EXPECT_FALSE(list(".a")->superselects(list("div .a, .b")));
    // Against a bare compound only the end of the chain counts, so "div .a" covers "b.a" here
    // although it doesn't cover the chain ".a" above.
    EXPECT_TRUE(complex("div .a")->superselects(compound("b.a")));
    EXPECT_FALSE(complex("div .a")->superselects(compound("b")));
    Selector_List_Obj none = new Selector_List(Source_Span());
    // An empty list on the right is covered by a list but not by a compound.
    EXPECT_TRUE(list(".a")->superselects(none));
    EXPECT_FALSE(compound(".a")->superselects(none));
  }

  TEST(Superselectors, WrappedSelectors)
  {
    struct Row {
      const char* left;
      const char* right;
      bool superselects;
    };
    // These rows ask the wrapped selector directly. The ":current(.a)" pair is false here but true
    // in the compound table, so this method alone doesn't decide the compound's answer.
    const std::vector<Row> rows = {
      { ":current(.a)", ":current(.a)", false },
      { ":matches(.a, .b)", ":matches(.a)", true },
      { ":matches(.a)", ":matches(.a, .b)", false },
      { ":not(.a)", ":matches(.a)", false },
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.left) + " over " + row.right);
      // These handles keep the nodes alive while the raw pointers taken from them below are in
      // use.
      Simple_Selector_Obj left = simple(row.left);
      Simple_Selector_Obj right = simple(row.right);
      const Wrapped_Selector* l = exact_cast<Wrapped_Selector>(left.ptr());
      EXPECT_EQ(row.superselects, l->superselects(exact_cast<Wrapped_Selector>(right.ptr())));
    }
  }

  TEST(Superselectors, MissingSelectorListsAreReported)
  {
    // Built by hand with {} where the selector list belongs. The two wrappers report this
    // differently: ":not" with a std::runtime_error, ":matches" with InvalidSyntax.
    Compound_Selector_Obj bare_not = new Compound_Selector(Source_Span());
    bare_not->append(new Wrapped_Selector(Source_Span(), ":not", {}));
    try {
      bare_not->superselects(compound(".a"));
      FAIL() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ("wrapped not selector is not a list", e.what());
    }

    Wrapped_Selector_Obj with_list = exact_cast<Wrapped_Selector>(simple(":matches(.a)").ptr());
    Wrapped_Selector_Obj without = new Wrapped_Selector(Source_Span(), ":matches", {});
    EXPECT_THROW(with_list->superselects(without.ptr()), Exception::InvalidSyntax);
  }

  // The test strips leading "&" from the right side's wrapped lists; the
  // caller's selector must keep them.
  TEST(Superselectors, LeaveTheRightSelectorUnchanged)
  {
    Compound_Selector_Obj right = compound(".b:matches(& .a)");
    std::string before = right->to_string();
    EXPECT_TRUE(compound(".a")->superselects(right));
    EXPECT_EQ(before, right->to_string());

    Compound_Selector_Obj negated = compound(".b:not(& > .c)");
    before = negated->to_string();
    // The answer is ignored; the call is made only for the effect it might have on its argument.
    compound(".c")->superselects(negated);
    EXPECT_EQ(before, negated->to_string());
  }

}
