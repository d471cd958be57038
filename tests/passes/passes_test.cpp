/*
 * Runs the tree passes for nesting checks, bubbling and placeholder removal, partly on hand-built
 * trees and partly through whole compiles. Two concerns recur: very deep trees must end in an
 * exception instead of exhausting the stack, and a pass must not alter nodes that someone else
 * still holds. The second is tested by keeping handles to the input nodes, running the pass, and
 * then comparing pointers as well as text. Pointer comparison shows whether a node was reused or
 * replaced, which equal text would hide.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "ast/selector_builder.hpp"
#include "context/context.hpp"
#include "passes/check_nesting.hpp"
#include "passes/cssize.hpp"
#include "passes/remove_placeholders.hpp"

namespace Sass {
namespace {

  Source_Span span() { return Source_Span("test", ""); }

  // The default block is evaluated anew for each call, so rules made without a body do not share
  // one.
  Ruleset_Obj rule(const std::string& selector, Block_Obj block = new Block(span()))
  {
    return new Ruleset(span(), Selector_Builder::list(selector), block);
  }

  // Rules nested `depth` levels deep under a root block, `inner` the body of the innermost.
  Block_Obj nested_rules(size_t depth, Block_Obj inner = new Block(span()))
  {
    // Wrapping goes from the inside out, so building needs no recursion, however great the depth.
    // A depth of 2 gives a block holding .a, whose block holds .a, whose block is the original
    // inner one.
    for (size_t i = 0; i < depth; ++i) {
      Block_Obj outer = new Block(span());
      outer->append(rule(".a", inner));
      inner = outer;
    }
    // After the loop this is the outermost block, or the given body itself when depth is 0.
    inner->is_root(true);
    return inner;
  }

  class Passes : public ::testing::Test {
  protected:
    Passes() : compile_context(new_data_compile_context(strdup("a{}"))), context(*compile_context) {}
    ~Passes() override { delete_data_compile_context(compile_context); }

    // Declared before context because members are initialised in this order and context is built
    // from what this pointer refers to.
    Sass_Data_Compile_Context* compile_context;
    Data_Context context;
  };

  // Deeper than the recursion budget allows in any build.
  constexpr size_t past_the_budget = 200000;

  TEST_F(Passes, TreesDeeperThanTheBudgetEndInTheNestingError)
  {
    Block_Obj deep = nested_rules(past_the_budget);
    CheckNesting checker;
    EXPECT_THROW(deep->perform(&checker), Exception::NestingLimitError);
    Cssize cssize(context);
    EXPECT_THROW(deep->perform(&cssize), Exception::NestingLimitError);
    Remove_Placeholders remover;
    EXPECT_THROW(deep->perform(&remover), Exception::NestingLimitError);

    // The visitors that have just thrown are used again here, so this part also fails if an
    // exception leaves their depth count raised. A depth of 100 lies well within the budget.
    Block_Obj fine = nested_rules(100);
    EXPECT_NO_THROW(fine->perform(&checker));
    // The handle takes hold of the returned block, so the new tree is released at the end of the
    // statement.
    EXPECT_NO_THROW(Block_Obj(static_cast<Block*>(fine->perform(&cssize))));
    EXPECT_NO_THROW(fine->perform(&remover));
  }

  // The message of a whole compile of `text`, empty when it succeeds.
  std::string compile_error(const char* text)
  {
    Sass_Data_Compile_Context* compile = new_data_compile_context(strdup(text));
    std::string message;
    if (run_data_compilation(compile) != 0) {
      const char* reported = compile_context_error_message(data_compile_context_base(compile));
      // The text is copied into a string before the context that reported it is deleted. A failure
      // without a message still gives non-empty text, so it cannot be mistaken for success.
      message = reported ? reported : "(no message)";
    }
    delete_data_compile_context(compile);
    return message;
  }

  // Each statement class the checker tells apart, where it is allowed and
  // where it is not: the checker finds classes by their statement kind first.
  TEST(CheckNesting, TellsEveryStatementClassApart)
  {
    struct Row {
      const char* name;
      const char* text;
      const char* message;
    };
    // An empty message means the text must compile. The rejected rows need the exact wording, so
    // an error from another check does not pass for the expected one.
    const Row rows[] = {
      {"function inside a mixin", "@mixin m { @function f() { @return 1; } }",
       "Functions may not be defined within control directives or other mixins."},
      {"function inside a loop", "@each $i in 1 { @function f() { @return 1; } }",
       "Functions may not be defined within control directives or other mixins."},
      {"mixin inside a while", "$i: 0; @while $i > 0 { @mixin m { } }",
       "Mixins may not be defined within control directives or other mixins."},
      {"return inside a rule", "a { @return 1; }", "@return may only be used within a function."},
      {"extend inside an include", "@mixin m { @content; } a { @include m { @extend .b; } } .b { c: d; }", ""},
      {"function body of allowed statements",
       "@function f() { /* c */ $x: 1; @debug x; @warn y; @if true { @return $x; } @for $i from 1 through 2 { } "
       "@return 2; } a { b: f(); }",
       ""},
      {"properties under directive, media, keyframes and property",
       "@page { a: b; } @media screen { a { b: c; } } @keyframes k { from { a: b; } } a { font: { size: 1px; } }", ""},
      {"property beside a nested property comment", "a { font: { /* c */ size: 1px; } }", ""},
    };
    for (const Row& row : rows) {
      EXPECT_EQ(compile_error(row.text), row.message) << row.name;
    }
  }

  // A rule's body comes out as it went in when a new block would equal it;
  // otherwise the rule gets a new block and the body is left as it was.
  TEST_F(Passes, BubblingKeepsARuleBodyOnlyWhenANewOneWouldEqualIt)
  {
    struct Row {
      const char* name;
      uint32_t tabs;
      bool group_end;
      bool nested_rule;
      bool kept;
    };
    // Only the first body can be reused. Tabs of 1 or a set group end differ from a new block's
    // defaults, and a nested rule has to move out of the body, which leaves different contents.
    const Row rows[] = {
      {"declarations only", 0, false, false, true},
      {"body with tabs", 1, false, false, false},
      {"body ending a group", 0, true, false, false},
      {"declaration before a nested rule", 0, false, true, false},
    };
    for (const Row& row : rows) {
      Block_Obj body = new Block(span());
      body->append(new Declaration(false, false, span(), new String_Constant(span(), "a"),
                                   new String_Constant(span(), "b")));
      if (row.nested_rule) body->append(rule(".n"));
      body->tabs(row.tabs);
      body->group_end(row.group_end);
      // Taken before the pass, since the last checks compare the body with its state on the way
      // in. It is 2 with a nested rule and 1 otherwise.
      size_t length = body->length();
      Block_Obj root = new Block(span(), 0, true);
      root->append(rule(".r", body));

      Cssize cssize(context);
      Block_Obj out = static_cast<Block*>(root->perform(&cssize));
      ASSERT_TRUE(out) << row.name;
      ASSERT_FALSE(out->empty()) << row.name;
      const Ruleset* r = exact_cast<Ruleset>(out->first().ptr());
      ASSERT_TRUE(r) << row.name;
      Block_Obj block = r->block();
      EXPECT_EQ(block.ptr() == body.ptr(), row.kept) << row.name;
      EXPECT_EQ(block->tabs(), 0u) << row.name;
      EXPECT_FALSE(block->group_end()) << row.name;
      // Even in the nested row one statement remains, the declaration, because .n has left the
      // block. The body passed in still holds both.
      ASSERT_EQ(block->length(), 1u) << row.name;
      // The declaration is shared between the old and the new block: a replaced body means a new
      // list of statements, not copies of the statements themselves.
      EXPECT_EQ(block->first().ptr(), body->first().ptr()) << row.name;
      EXPECT_EQ(body->length(), length) << row.name;
      EXPECT_EQ(body->tabs(), row.tabs) << row.name;
    }
  }

  // A rule of a single-use root is made over in place only when nothing else
  // holds it; either way the bubbled rule starts as a new one would.
  TEST_F(Passes, BubblingMakesOverOnlyARuleNothingElseHolds)
  {
    struct Row {
      const char* name;
      bool single_use;
      bool held_elsewhere;
      bool same_node;
    };
    // Reuse needs both conditions: the root is marked as single-use and the rule has no other
    // holder. The second and third rows each take one of them away.
    const Row rows[] = {
      {"single-use root, rule held by the root alone", true, false, true},
      {"single-use root, rule held elsewhere too", true, true, false},
      {"root read again later", false, false, false},
    };
    for (const Row& row : rows) {
      Block_Obj body = new Block(span());
      body->append(new Declaration(false, false, span(), new String_Constant(span(), "a"),
                                   new String_Constant(span(), "b")));
      // A plain pointer, because a handle here would count as another holder and the first row
      // could then not be made over in place.
      Ruleset* expanded = new Ruleset(span(), Selector_Builder::list(".r"), body);
      expanded->tabs(3);
      expanded->group_end(true);
      Block_Obj root = new Block(span(), 0, true);
      root->append(expanded);
      // In the first row both this handle and the next stay null, leaving the root as the only
      // owner. In the other rows at least one holds the rule, so it can still be read after the
      // pass even if the root lets go of it.
      Ruleset_Obj other_holder = row.held_elsewhere ? expanded : nullptr;
      // Kept alive for the test's reads in every row.
      Ruleset_Obj watched = row.single_use && !row.held_elsewhere ? nullptr : expanded;
      // Holding the selector does not count as holding the rule, so this handle is harmless to the
      // first row.
      Selector_List_Obj selector = expanded->selector();

      Cssize cssize(context);
      // The mark is the address of one particular root, so it has to be set after that root exists
      // and before the pass runs.
      if (row.single_use) cssize.single_use_root = root.ptr();
      Block_Obj out = static_cast<Block*>(root->perform(&cssize));
      ASSERT_TRUE(out) << row.name;
      ASSERT_EQ(out->length(), 1u) << row.name;
      const Ruleset* r = exact_cast<Ruleset>(out->first().ptr());
      ASSERT_TRUE(r) << row.name;
      EXPECT_EQ(r == expanded, row.same_node) << row.name;
      // The rule went in with 3 tabs, so a node reused without resetting them would fail here.
      EXPECT_EQ(r->tabs(), 0u) << row.name;
      EXPECT_TRUE(r->group_end()) << row.name;
      EXPECT_EQ(r->selector().ptr(), selector.ptr()) << row.name;
      EXPECT_EQ(r->block().ptr(), body.ptr()) << row.name;
      // When the node was made over, expanded is the result itself and its tabs are already 0, so
      // the old value can be checked only on a separate node.
      if (!row.same_node) {
        EXPECT_EQ(expanded->tabs(), 3u) << row.name << ": the expanded rule is left as it was";
      }
    }
  }

  TEST_F(Passes, PlaceholderRemovalLeavesTheWrappedSelectorsItWasGivenAlone)
  {
    Ruleset_Obj r = rule(".x:not(%p, .b), %q");
    // Keeps the original list alive after the pass gives the rule another one, so its text can be
    // compared afterwards.
    Selector_List_Obj before = r->selector();
    std::string text = before->to_string();

    Remove_Placeholders remover;
    Block_Obj root = new Block(span(), 0, true);
    root->append(r);
    root->perform(&remover);

    // The two placeholders go in different ways: %q is a whole selector of the list and disappears
    // with it, while %p is only one argument of :not, which keeps .b.
    EXPECT_EQ(r->selector()->to_string(), ".x:not(.b)");
    EXPECT_EQ(before->to_string(), text);
  }

  TEST_F(Passes, BubblingLeavesTheExpandedTreeAlone)
  {
    // @media (all) { @media screen { c: d } }: the inner block's queries are
    // merged on its way out, and its tabs and group end set, on a copy.
    List_Obj screen = new List(span(), 0, List_Separator::COMMA);
    screen->append(new Media_Query(span(), new String_Quoted(span(), "screen")));
    List_Obj all = new List(span(), 0, List_Separator::COMMA);
    // A query without a type, only the feature color. Merged with the inner screen it gives one
    // query with the type from inside and the feature from outside.
    Media_Query_Obj any = new Media_Query(span());
    any->append(new Media_Query_Expression(span(), new String_Constant(span(), "color"), Expression_Obj()));
    all->append(any);
    Block_Obj inner_body = new Block(span());
    inner_body->append(rule(".r"));
    inner_body->first()->tabs(0);
    // Fills the default block that the rule was created with. The declaration gives the rule
    // something to output.
    static_cast<Ruleset*>(inner_body->first().ptr())->block()->append(
        new Declaration(false, false, span(), new String_Constant(span(), "c"), new String_Constant(span(), "d")));
    Media_Block_Obj inner = new Media_Block(span(), screen, inner_body);
    Block_Obj outer_body = new Block(span());
    outer_body->append(inner);
    Block_Obj root = new Block(span(), 0, true);
    root->append(new Media_Block(span(), all, outer_body));

    Cssize cssize(context);
    Block_Obj out = static_cast<Block*>(root->perform(&cssize));
    ASSERT_TRUE(out);
    // The two nested media blocks come out as one, directly under the root.
    ASSERT_EQ(out->length(), 1u);
    const Media_Block* merged = exact_cast<Media_Block>(out->first().ptr());
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->media_queries()->to_string(), "screen and (color)");
    // The pointer check catches a replaced query list and the text check below it catches a list
    // changed in place. Either alone would miss the other case.
    EXPECT_EQ(inner->media_queries().ptr(), screen.ptr());
    EXPECT_EQ(inner->media_queries()->to_string(), "screen");
    EXPECT_FALSE(inner->group_end());
  }

}
}
