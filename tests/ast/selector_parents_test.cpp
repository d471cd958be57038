/*
 * Resolves nested selectors against a stack of parent lists and compares the outcome as text, so
 * each table row reads as stack, nested selector and expected output. Rows pass through stack_of
 * and resolve, which parse the texts, call resolve_parents and print the list it returns. The
 * later tests call the selector methods directly, because they check what a printed result can't
 * show: that the same object comes back, that a parsed selector can be resolved repeatedly, and
 * that hashes follow changes made in place.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ast/selectors.hpp"
#include "ast/values.hpp"
#include "base/exceptions.hpp"
#include "selector_builder.hpp"

using namespace Sass;
using namespace Sass::Selector_Builder;

namespace {

  // A null text stands for a null stack entry, "" for an empty parent list.
  Parent_Selector_Stack stack_of(const std::vector<const char*>& entries)
  {
    // Entries are pushed in order, so the last one is the top of the stack, the parent nearest to
    // the selector being resolved.
    Parent_Selector_Stack stack;
    for (const char* entry : entries) {
      if (entry == nullptr) stack.push_back({});
      else if (*entry == '\0') stack.push_back(new Selector_List(Source_Span()));
      else stack.push_back(list(entry));
    }
    return stack;
  }

  // The caller owns the traces, so it can inspect them after a throw. Passing true to list matters
  // for rows without "&": they expect the parent to be put in front, whereas the plain list in
  // SelectorWithoutParentComesBackItself, built without that argument, comes back unchanged.
  std::string resolve(const std::vector<const char*>& entries, const char* selector, Backtraces& traces)
  {
    Selector_List_Obj nested = list(selector, true);
    return nested->resolve_parents(stack_of(entries), traces, true)->to_string();
  }

  TEST(ParentResolution, Table)
  {
    struct Row {
      std::vector<const char*> stack;
      const char* selector;
      const char* result;
    };
    // Parents vary fastest: ".c, .d" under ".a, .b" gives both parents for .c before any for .d.
    // Inside :not() the whole parent list is inserted instead, so "&:not(&.c)" repeats ".a.c,
    // .b.c" in both results. A null on top of ".a" stops the implicit parent ("b" stays "b"), yet
    // an explicit "&" still reaches ".a". With no parent at all, "&" drops out together with a
    // descendant combinator, but "& > .b" keeps its ">".
    const std::vector<Row> rows = {
      { { ".a, .b" }, "&:hover", ".a:hover, .b:hover" },
      { { ".a, .b" }, "& .c", ".a .c, .b .c" },
      { { ".a, .b" }, ".c, .d", ".a .c, .b .c, .a .d, .b .d" },
      { { ".foo" }, "&-bar", ".foo-bar" },
      { { "#main" }, "&-x", "#main-x" },
      { { "div" }, "&-x", "div-x" },
      { { "%p" }, "&-x", "%p-x" },
      { { "a:hover" }, "&-x", "a:hover-x" },
      { { ".foo" }, "&-bar.baz", ".foo-bar.baz" },
      { { ".a > .b" }, "&-c", ".a > .b-c" },
      { { "a b" }, "& > c", "a b > c" },
      { { "a >" }, "& b", "a > b" },
      { { ".a" }, "& + &", ".a + .a" },
      { { ".a" }, "> b", ".a > b" },
      { { ".a" }, ".x:not(&)", ".x:not(.a)" },
      { { ".a, .b" }, "&:not(&.c)", ".a:not(.a.c, .b.c), .b:not(.a.c, .b.c)" },
      { { ".a", nullptr }, "& .b", ".a .b" },
      { { ".a", nullptr }, "b", "b" },
      { { nullptr }, "& .b", ".b" },
      { { "" }, "& .b", ".b" },
      { { "" }, "& .x:not(&)", ".x:not()" },
      { { nullptr }, "& > .b", "> .b" },
      { { nullptr }, "& .a .b", ".a .b" },
      { {}, "&.b c", ".b c" },
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(row.selector);
      Backtraces traces;
      EXPECT_EQ(row.result, resolve(row.stack, row.selector, traces));
      // A successful resolution must leave the traces as it found them; the failing rows in
      // InvalidParents leave one entry.
      EXPECT_TRUE(traces.empty());
    }
  }

  TEST(ParentResolution, InvalidParents)
  {
    struct Row {
      const char* parent;
      const char* selector;
      const char* message;
    };
    // A parent ending in a combinator is fine when a descendant follows, as "& b" under "a >"
    // gives "a > b" in the table above. It fails when "&" stands alone or has to merge with ".c",
    // since there is no final compound to take the place of "&". The second message prints the
    // nested selector without its "&".
    const std::vector<Row> rows = {
      { "a >", "&", "Invalid parent selector for \"&\": \"a >\"" },
      { "a >", "&.c > b", "Invalid parent selector for \".c > b\": \"a >\"" },
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(row.selector);
      Backtraces traces;
      try {
        resolve({ row.parent }, row.selector, traces);
        // This failure isn't fatal, so the remaining rows still run.
        ADD_FAILURE() << "no error";
      } catch (const Exception::InvalidParent& e) {
        EXPECT_EQ(row.message, std::string(e.what()));
        // The entry is visible both in the caller's traces and in those the exception carries.
        EXPECT_EQ(1u, traces.size());
        EXPECT_EQ(1u, e.backtraces.size());
      }
    }
  }

  TEST(ParentResolution, SelectorWithoutParentComesBackItself)
  {
    Backtraces traces;
    Complex_Selector_Obj plain = complex(".a .b");
    Selector_List_Obj resolved = plain->resolve_parents(stack_of({ ".p" }), traces, false);
    ASSERT_EQ(1u, resolved->length());
    // Pointers are compared because equal text would also pass for a copy. Code that edits such a
    // result in place therefore edits the parsed selector too.
    EXPECT_EQ(plain.ptr(), resolved->first().ptr());

    Selector_List_Obj plain_list = list(".a, .b");
    EXPECT_EQ(plain_list.ptr(), plain_list->resolve_parents(stack_of({ ".p" }), traces, true).ptr());
  }

  // A mixin body is resolved again under every rule that includes it; the
  // first resolution must not stick to the parsed ":not(&)".
  TEST(ParentResolution, WrappedParentReusedUnderTwoParents)
  {
    Selector_List_Obj parsed = list(".x:not(&)", true);
    Backtraces traces;
    EXPECT_EQ(".x:not(.a)", parsed->resolve_parents(stack_of({ ".a" }), traces, true)->to_string());
    EXPECT_EQ(".x:not(.b)", parsed->resolve_parents(stack_of({ ".b" }), traces, true)->to_string());
    EXPECT_EQ(".x:not(&)", parsed->to_string());

    Selector_List_Obj suffixed = list("&-bar", true);
    EXPECT_EQ(".foo-bar", suffixed->resolve_parents(stack_of({ ".foo" }), traces, true)->to_string());
    Selector_List_Obj parents = list(".foo");
    // The hash is requested before the suffix is added, so a value remembered for ".foo" and
    // carried into the result would make the last comparison fail.
    parents->hash();
    EXPECT_EQ(".baz-bar", suffixed->resolve_parents({ list(".baz") }, traces, true)->to_string());
    EXPECT_EQ(".foo", parents->to_string());
    EXPECT_EQ(list(".foo-bar")->hash(),
              suffixed->resolve_parents({ parents }, traces, true)->hash());
  }

  TEST(ParentResolution, StripLeadingParents)
  {
    struct Row {
      const char* selector;
      const char* stripped;
    };
    // Only a "&" standing as a compound of its own at the front is removed, and the combinator
    // after it stays: "& > a" becomes "> a". A lone "&" is kept rather than leaving an empty
    // selector, and "&.b c" is kept because "&" shares its compound with .b.
    const std::vector<Row> rows = {
      { "& > a", "> a" },
      { "& a", "a" },
      { "&", "&" },
      { "a &", "a &" },
      { "&.b c", "&.b c" },
      { "& a, & > b", "a, > b" },
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(row.selector);
      Selector_List_Obj original = list(row.selector);
      std::string before = original->to_string();
      // Stripping works in place, so it runs on a copy; the last check proves that the copy shares
      // nothing the stripping alters.
      Selector_List_Obj stripped = original->copy();
      stripped->strip_leading_parents();
      EXPECT_EQ(row.stripped, stripped->to_string());
      EXPECT_EQ(before, original->to_string());
    }
  }

  TEST(ParentResolution, ChainOperations)
  {
    Complex_Selector_Obj parents_first = complex("& & .a");
    EXPECT_EQ(".a", text_of(parents_first->first_after_parents()));
    EXPECT_EQ("null", text_of(complex("& &")->first_after_parents()));

    struct Row {
      const char* chain;
      Combinator_Kind cut;
      const char* rest;
    };
    // cut_last_compound removes the final compound and returns the combinator that stood before
    // it: "a > b" yields the child combinator and leaves "a". A chain of one compound is left
    // whole and answers with the descendant combinator.
    const std::vector<Row> rows = {
      { "a > b c", DESCENDANT_COMBINATOR, "a > b" },
      { "a > b", CHILD_COMBINATOR, "a" },
      { "a", DESCENDANT_COMBINATOR, "a" },
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(row.chain);
      Complex_Selector_Obj chain = complex(row.chain);
      // Asking for the hash before the cut exposes a stored value that isn't renewed. The hash
      // must differ only when the text changed, which excludes the single "a".
      uint32_t before = chain->hash();
      EXPECT_EQ(row.cut, chain->cut_last_compound());
      EXPECT_EQ(row.rest, chain->to_string());
      if (std::string(row.chain) != row.rest) {
        EXPECT_NE(before, chain->hash());
      }
      EXPECT_EQ(complex(row.rest)->hash(), chain->hash());
    }

    Complex_Selector_Obj joined = complex("a b");
    // As with the cut, hashing first makes sure that attaching renews the value instead of keeping
    // the one for "a b".
    joined->hash();
    joined->attach_at_end(complex("c"), ADJACENT_SIBLING_COMBINATOR);
    EXPECT_EQ("a b + c", joined->to_string());
    EXPECT_EQ(complex("a b + c")->hash(), joined->hash());
  }

}
