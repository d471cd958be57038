/*
 * Pins down how selector nodes derive values from their content: names, specificity, parent and
 * placeholder tests, lengths, hashes and printed text. Most tests walk a table of rows, build
 * nodes through the selector builder and compare what the nodes report with the row. Several tests
 * deal with values kept between reads, so they read a value first, change the node, and read
 * again; without the first read a stale value could not show. Others fix what clones and copies
 * share and the order in which find() visits nodes.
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

  TEST(SelectorModel, NamespaceSplit)
  {
    struct Row {
      const char* name;
      const char* ns;
      bool has_ns;
      const char* local;
      const char* qualified;
    };
    // The split is at the first bar, so "a|b|c" has the namespace "a" and the local name "b|c".
    // "|a" and "a" both report an empty namespace, and has_ns() is what tells them apart.
    const std::vector<Row> rows = {
      { "svg|rect", "svg", true, "rect", "svg|rect" },
      { "|a", "", true, "a", "|a" },
      { "*|b", "*", true, "b", "*|b" },
      { "a", "", false, "a", "a" },
      { "a|b|c", "a", true, "b|c", "a|b|c" },
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      // The element is constructed directly because the builder reads at most one bar into a name
      // and would turn "a|b|c" into two simple selectors.
      Element_Selector_Obj s = new Element_Selector(Source_Span(), row.name);
      EXPECT_EQ(row.ns, s->ns());
      EXPECT_EQ(row.has_ns, s->has_ns());
      EXPECT_EQ(row.local, s->name());
      EXPECT_EQ(row.qualified, s->qualified_name());
    }
  }

  TEST(SelectorModel, Specificity)
  {
    struct Row {
      const char* selector;
      unsigned long specificity;
    };
    // An id counts 1000000, a class 1000 and an element 1, so "#a .b c::before" is 1000000 + 1000
    // + 1 + 1 = 1001002. ":before" counts as an element even with a single colon, while ":hover"
    // counts 1000. Lists take their largest member instead of a sum: ":not(#a, .b)" is 1000000,
    // with nothing added for the wrapper itself.
    const std::vector<Row> rows = {
      { "#a .b c::before", 1001002 },
      { ":before", 1 },
      { "::selection", 1 },
      { ":hover", 1000 },
      { "*", 0 },
      { "ns|*", 0 },
      { "&", 0 },
      { "%p[x=y]", 2000 },
      { ":not(#a, .b)", 1000000 },
      { "a, #b", 1000000 },
      { "", 0 },
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(row.selector);
      EXPECT_EQ(row.specificity, list(row.selector)->specificity());
    }
    // A list without members differs from the "" row above, which parses to one chain with an
    // empty head.
    EXPECT_EQ(0u, Selector_List_Obj(new Selector_List(Source_Span()))->specificity());
  }

  TEST(SelectorModel, ParentReferenceAndPlaceholderTests)
  {
    struct Row {
      const char* selector;
      bool implicit;
      bool parent_ref;
      bool real_parent_ref;
      bool leads_with_placeholder;
      bool mentions_placeholder;
    };
    // An implicit parent counts as a parent reference but not as a real one. References inside a
    // wrapped selector count too, as in ".x:not(&)". A chain leads with a placeholder when one of
    // its compounds starts with it, so ".a %p" does and ".a%p" does not, though both mention one.
    const std::vector<Row> rows = {
      { "a &", false, true, true, false, false },
      { "b", true, true, false, false, false },
      { "b", false, false, false, false, false },
      { ".x:not(&)", false, true, true, false, false },
      { ":not(.a)", false, false, false, false, false },
      { "%p .a", false, false, false, true, true },
      { ".a %p", false, false, false, true, true },
      { "%p.a", false, false, false, true, true },
      { ".a%p", false, false, false, false, true },
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.selector) + (row.implicit ? " (implicit parent)" : ""));
      Complex_Selector_Obj c = list(row.selector, row.implicit)->first();
      EXPECT_EQ(row.parent_ref, c->has_parent_ref());
      EXPECT_EQ(row.real_parent_ref, c->has_real_parent_ref());
      EXPECT_EQ(row.leads_with_placeholder, c->leads_with_placeholder());
      EXPECT_EQ(row.mentions_placeholder, c->mentions_placeholder());
    }
  }

  TEST(SelectorModel, SchemaParentReferenceIsItsLeadingPart)
  {
    struct Row {
      const char* name;
      // A function instead of a node lets each row carry its own construction steps, run when the
      // loop reaches it.
      std::function<String_Obj()> contents;
      bool parent_ref;
      bool real_parent_ref;
    };
    // The first part of the schema decides, and it must be a parent node: a "&" after "a " is not
    // found, and neither is the character "&" inside a plain string. An empty schema has no first
    // part and answers false.
    const std::vector<Row> rows = {
      { "written &", [] {
          String_Schema_Obj s = new String_Schema(Source_Span());
          s->append(new Parent_Selector(Source_Span(), true));
          s->append(new String_Constant(Source_Span(), " a"));
          return String_Obj(s);
        }, true, true },
      { "implicit &", [] {
          String_Schema_Obj s = new String_Schema(Source_Span());
          s->append(new Parent_Selector(Source_Span(), false));
          return String_Obj(s);
        }, true, false },
      { "& not first", [] {
          String_Schema_Obj s = new String_Schema(Source_Span());
          s->append(new String_Constant(Source_Span(), "a "));
          s->append(new Parent_Selector(Source_Span(), true));
          return String_Obj(s);
        }, false, false },
      { "empty schema", [] { return String_Obj(new String_Schema(Source_Span())); }, false, false },
      { "plain text", [] { return String_Obj(new String_Constant(Source_Span(), "&")); }, false, false },
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      Selector_Schema_Obj schema = new Selector_Schema(Source_Span(), row.contents(), true);
      EXPECT_EQ(row.parent_ref, schema->has_parent_ref());
      EXPECT_EQ(row.real_parent_ref, schema->has_real_parent_ref());
    }
  }

  TEST(SelectorModel, LengthAndDifference)
  {
    // Length counts the compounds along the chain, not the simple selectors, so "a.b" is 1.
    EXPECT_EQ(3u, complex("a > b c")->length());
    EXPECT_EQ(1u, complex("a.b")->length());

    struct Row {
      const char* left;
      const char* right;
      const char* difference;
    };
    // The difference keeps the left members that the right side lacks, wherever they stand there:
    // ".a.b#c" minus "#c.b" leaves ".a". Subtracting an empty compound changes nothing, and equal
    // sides leave a compound that prints as empty text.
    const std::vector<Row> rows = {
      { ".a.b#c", "#c.b", ".a" },
      { ".a", "", ".a" },
      { "a:hover", "a:hover", "" },
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.left) + " minus " + row.right);
      EXPECT_EQ(row.difference, compound(row.left)->difference(compound(row.right))->to_string());
    }
  }

  TEST(SelectorModel, HashesFollowContent)
  {
    // The hash of a compound without members is fixed to an exact value, so a change to it fails
    // here even if hashes still agree with each other.
    EXPECT_EQ(0xE23A93B3u, Compound_Selector_Obj(new Compound_Selector(Source_Span()))->hash());
    const char* texts[] = { "a > b.c", "[x=y]", ":nth-child(2n+1)", ":not(.a, .b)", ".a ~ .b, c" };
    for (const char* text : texts) {
      SCOPED_TRACE(text);
      // Each side is parsed separately, so the hashes can agree only through content, not through
      // a shared node.
      EXPECT_EQ(list(text)->hash(), list(text)->hash());
    }
    // The combinator has to take part in the hash, since the compounds on both sides are the same.
    EXPECT_NE(list("a > b")->hash(), list("a + b")->hash());
  }

  // A hash cached before a change must not survive it, or equal selectors
  // hash apart and hash-table lookups (the @extend registry) miss. Compounds
  // and lists cache both the sequence's hash and their own: each mutator must
  // drop the two.
  TEST(SelectorModel, MutationClearsStaleCachedHash)
  {
    Simple_Selector_Obj renamed = simple(".foo");
    // The result is thrown away; the call is there to fill the cache before the name changes.
    renamed->hash();
    renamed->set_name(".foo-bar");
    EXPECT_EQ(simple(".foo-bar")->hash(), renamed->hash());

    // The changed node from make() and mutate() must end up with the hash of a freshly built
    // expected().
    struct Row {
      const char* name;
      std::function<Selector_Obj()> make;
      std::function<void(Selector*)> mutate;
      std::function<Selector_Obj()> expected;
    };
    // These static casts do no checking, so a row's mutate() must use the one that matches the
    // type its make() returns.
    auto as_compound = [](Selector* s) { return static_cast<Compound_Selector*>(s); };
    auto as_list = [](Selector* s) { return static_cast<Selector_List*>(s); };
    const std::vector<Row> rows = {
      { "compound append", [] { return compound(".a"); },
        [&](Selector* s) { as_compound(s)->append(simple(".b")); }, [] { return compound(".a.b"); } },
      { "compound concat", [] { return compound(".a"); },
        [&](Selector* s) { as_compound(s)->concat(*compound(".b")); }, [] { return compound(".a.b"); } },
      { "compound insert", [] { return compound(".b"); },
        [&](Selector* s) { as_compound(s)->insert(0, simple(".a")); }, [] { return compound(".a.b"); } },
      { "compound set", [] { return compound(".a.b"); },
        [&](Selector* s) { as_compound(s)->set(1, simple(".c")); }, [] { return compound(".a.c"); } },
      { "compound erase", [] { return compound(".a.b"); },
        [&](Selector* s) { as_compound(s)->erase(0); }, [] { return compound(".b"); } },
      { "compound truncate", [] { return compound(".a.b.c"); },
        [&](Selector* s) { as_compound(s)->truncate(1); }, [] { return compound(".a"); } },
      { "list append", [] { return list("a"); },
        [&](Selector* s) { as_list(s)->append(complex("b")); }, [] { return list("a, b"); } },
      { "list concat", [] { return list("a"); },
        [&](Selector* s) { as_list(s)->concat(*list("b, c")); }, [] { return list("a, b, c"); } },
      { "list insert", [] { return list("b"); },
        [&](Selector* s) { as_list(s)->insert(0, complex("a")); }, [] { return list("a, b"); } },
      { "list set", [] { return list("a, b"); },
        [&](Selector* s) { as_list(s)->set(1, complex("c > d")); }, [] { return list("a, c > d"); } },
      { "list erase", [] { return list("a, b"); },
        [&](Selector* s) { as_list(s)->erase(1); }, [] { return list("a"); } },
      { "list truncate", [] { return list("a, b, c"); },
        [&](Selector* s) { as_list(s)->truncate(2); }, [] { return list("a, b"); } },
      { "list strip_leading_parents", [] { return list("& .a, b"); },
        [&](Selector* s) { as_list(s)->strip_leading_parents(); }, [] { return list(".a, b"); } },
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      Selector_Obj selector = row.make();
      // This read fills the caches that the mutation then has to drop.
      uint32_t before = selector->hash();
      row.mutate(selector.ptr());
      // A mutator that did nothing, or left the old hash in place, fails here; one that changed
      // the node wrongly fails on the next check.
      EXPECT_NE(before, selector->hash());
      EXPECT_EQ(row.expected()->hash(), selector->hash());
    }
  }

  TEST(SelectorModel, CloneIsDeepCopyIsShallow)
  {
    Selector_List_Obj original = list(".a.b > c, :not(.d)");
    Selector_List_Obj cloned = original->clone();
    Selector_List_Obj copied = original->copy();
    // The clone is equal by content, while the pointer checks below show that its chains and
    // simple selectors are new nodes.
    EXPECT_TRUE(*original == *cloned);
    EXPECT_NE(original->first().ptr(), cloned->first().ptr());
    EXPECT_NE(original->first()->head()->first().ptr(), cloned->first()->head()->first().ptr());
    // The second chain is ":not(.d)". The list inside a wrapped selector must be cloned as well,
    // or a change to the clone would reach the original.
    const Wrapped_Selector* wrapped = exact_cast<Wrapped_Selector>(original->at(1)->head()->first().ptr());
    const Wrapped_Selector* wrapped_clone = exact_cast<Wrapped_Selector>(cloned->at(1)->head()->first().ptr());
    EXPECT_NE(wrapped->selector().ptr(), wrapped_clone->selector().ptr());
    // copy() makes a new list but shares the chains, so changing a chain through one list shows in
    // the other.
    EXPECT_EQ(original->first().ptr(), copied->first().ptr());

    // Sources belong to the one node: neither a copy nor a clone takes them along.
    Compound_Selector_Obj head = original->first()->head();
    head->sources().insert(complex(".x"));
    EXPECT_TRUE(Compound_Selector_Obj(head->copy())->sources().empty());
    EXPECT_TRUE(Compound_Selector_Obj(head->clone())->sources().empty());
  }

  // Member texts read from the names must agree with the written texts,
  // which the superselector test and the compound difference compare.
  TEST(SelectorModel, MemberTextsCompareAsPrintedTexts)
  {
    Compound_Selector_Obj members =
      compound("a*ns|a|a*|*.a#a%a:a::a:a(x):a(y)[a][a=x][a=x i]:not(.a):not(.b)&");
    for (const Simple_Selector_Obj& a : members->elements()) {
      for (const Simple_Selector_Obj& b : members->elements()) {
        std::string a_text = a->to_string();
        std::string b_text = b->to_string();
        SCOPED_TRACE(a_text + " against " + b_text);
        EXPECT_EQ(a_text == b_text, Simple_Text(*a) == Simple_Text(*b));
        if (a_text == b_text) {
          // Equal texts need equal hashes. Nothing is asked of different texts, because their
          // hashes may collide.
          EXPECT_EQ(Simple_Text(*a).hash(), Simple_Text(*b).hash());
        }
      }
    }
  }

  // The largest source specificity is kept between reads; every change of
  // the sources must drop it.
  TEST(SelectorModel, KeptSourceSpecificityFollowsChangesToTheSources)
  {
    Compound_Selector_Obj head = compound(".h");
    EXPECT_EQ(0u, head->max_source_specificity());
    head->sources().insert(complex(".x"));
    // The largest source counts, not the sum: with ".x" and "#y" the next read gives 1000000, not
    // 1001000.
    EXPECT_EQ(1000u, head->max_source_specificity());
    head->sources().insert(complex("#y"));
    EXPECT_EQ(1000000u, head->max_source_specificity());
    Complex_Selector_Set replaced;
    replaced.insert(complex("b"));
    // Assigning through the reference replaces the whole set, so the kept 1000000 must fall to the
    // 1 of "b".
    head->sources() = replaced;
    EXPECT_EQ(1u, head->max_source_specificity());
    head->clear_sources();
    EXPECT_EQ(0u, head->max_source_specificity());
  }

  TEST(SelectorModel, AppendingNullSimpleSelectorChangesNothing)
  {
    Compound_Selector_Obj c = compound(".a");
    uint32_t before = c->hash();
    // The empty braces make a null handle, which both ways of appending must ignore without adding
    // a member or altering the hash.
    c->append({});
    c->append_simple({});
    EXPECT_EQ(1u, c->length());
    EXPECT_EQ(before, c->hash());
  }

  TEST(SelectorModel, FindWalksDepthFirst)
  {
    Selector_List_Obj l = list("a .b:not(.c)");
    std::vector<std::string> seen;
    // Returning false lets the walk go on, so the callback sees each node. A node comes after its
    // children, which is why ".c" is recorded before the ":not" that wraps it.
    l->find([&seen](AST_Node* node) {
      if (Simple_Selector* s = Cast<Simple_Selector>(node)) seen.push_back(s->name());
      return false;
    });
    EXPECT_EQ((std::vector<std::string>{ "a", ".b", ".c", ":not" }), seen);
    // The answer is true as soon as the callback accepts a node, here a class selector.
    EXPECT_TRUE(l->find([](AST_Node* node) { return exact_cast<Class_Selector>(node) != nullptr; }));
  }

  TEST(SelectorText, CompressedAndNestedStyles)
  {
    struct Row {
      const char* selector;
      const char* nested;
      const char* compressed;
    };
    // Compressed output drops the spaces around ">" and "+" and after commas, also inside
    // ":not()". The spaces around "~", the descendant space and the space before an attribute
    // modifier stay.
    const std::vector<Row> rows = {
      { "a > b, .c + d", "a > b, .c + d", "a>b,.c+d" },
      { ".c ~ d", ".c ~ d", ".c ~ d" },
      { "svg|rect[x^=y i]", "svg|rect[x^=y i]", "svg|rect[x^=y i]" },
      { "a:not(.b, .c)::before", "a:not(.b, .c)::before", "a:not(.b,.c)::before" },
      { "%p :nth-child(2n+1)", "%p :nth-child(2n+1)", "%p :nth-child(2n+1)" },
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(row.selector);
      Selector_List_Obj l = list(row.selector);
      EXPECT_EQ(row.nested, l->to_string());
      EXPECT_EQ(row.compressed, l->to_string(Print_Options(Output_Style::COMPRESSED)));
    }
    // An implicit parent prints as nothing, and leaves no stray space in front of "b".
    EXPECT_EQ("b", list("b", true)->to_string());
  }

}
