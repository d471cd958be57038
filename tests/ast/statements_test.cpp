/*
 * Checks what statement nodes report about themselves: whether they print anything, whether they
 * bubble out of the block around them, what kind they are and whether a content statement lies
 * somewhere inside. Small trees are put together from the shared fixtures and queried directly,
 * without evaluating a stylesheet. The last two tests cover plain data holders instead: the paths
 * kept by an import request and the fields each Definition constructor fills in.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ast/ast.hpp"
#include "selector_builder.hpp"
#include "tree_fixtures.hpp"

using namespace Sass;
using namespace Sass::Fixtures;

namespace {

  // The custom argument sets both the flag and the "--x" name, so the two can't disagree.
  Declaration_Obj declaration(Expression_Obj value, bool custom = false)
  {
    return new Declaration(false, custom, span(), unquoted(custom ? "--x" : "x"), value);
  }

  TEST(Declaration, Invisibility)
  {
    // A missing value and a Sass null both hide an ordinary declaration, while a custom property
    // stays visible in either case.
    EXPECT_TRUE(declaration(Expression_Obj())->is_invisible());
    EXPECT_TRUE(declaration(null())->is_invisible());
    EXPECT_FALSE(declaration(number(1))->is_invisible());
    EXPECT_FALSE(declaration(null(), true)->is_invisible()) << "a custom property always prints";
    EXPECT_FALSE(declaration(Expression_Obj(), true)->is_invisible());
  }

  TEST(MediaBlock, InvisibleWhenEveryStatementIs)
  {
    // Wrapping the node in Media_Block_Obj gives it an owner for the length of the expression that
    // uses it.
    auto media = [](Block_Obj body) { return Media_Block_Obj(new Media_Block(span(), list({}), body)); };
    // An empty body counts as invisible because no statement in it is visible; a single printing
    // declaration is enough to show the block.
    EXPECT_TRUE(media(block())->is_invisible());
    EXPECT_TRUE(media(block({ declaration(null()) }))->is_invisible());
    EXPECT_FALSE(media(block({ declaration(null()), declaration(number(1)) }))->is_invisible());
    // Bubbling doesn't depend on visibility: this block is empty and still bubbles.
    EXPECT_TRUE(media(block())->bubbles());
  }

  struct Ruleset_Row {
    const char* selector;
    bool invisible;
  };

  TEST(Ruleset, InvisibleWhenEverySelectorLeadsWithAPlaceholder)
  {
    // A selector is hidden when one of its compounds begins with a placeholder, wherever that
    // compound stands: ".a %p" is hidden, ".a%p" is not because .a comes first. The rule
    // disappears only if all its selectors are hidden, so "%p, .a" still prints.
    const std::vector<Ruleset_Row> rows = {
      { "%p", true }, { "%p, %q", true }, { "%p, .a", false }, { ".a %p", true }, { ".a%p", false }, { ".a", false },
    };
    for (const Ruleset_Row& row : rows) {
      Ruleset_Obj rule = new Ruleset(span(), Selector_Builder::list(row.selector), block());
      EXPECT_EQ(rule->is_invisible(), row.invisible) << row.selector;
    }
    EXPECT_TRUE(Ruleset_Obj(new Ruleset(span(), new Selector_List(span()), block()))->is_invisible()) << "empty list";
    EXPECT_TRUE(Ruleset_Obj(new Ruleset(span(), Selector_List_Obj(), block()))->is_invisible()) << "no selector";
  }

  struct Keyword_Row {
    const char* keyword;
    bool keyframes;
    bool bubbles;
  };

  TEST(Directive, KeyframesAndBubbling)
  {
    // The keyword has to match exactly, apart from the vendor prefixes listed: "@Media" fails on
    // case and "@keyframes-x" on its tail. Keyframes bubble just as media does, so is_keyframes is
    // what tells them apart.
    const std::vector<Keyword_Row> rows = {
      { "@media", false, true }, { "@-moz-media", false, true }, { "@-webkit-media", false, true },
      { "@-o-media", false, true }, { "@keyframes", true, true }, { "@-moz-keyframes", true, true },
      { "@-webkit-keyframes", true, true }, { "@-o-keyframes", true, true }, { "@font-face", false, false },
      { "@charset", false, false }, { "@Media", false, false }, { "@keyframes-x", false, false },
    };
    for (const Keyword_Row& row : rows) {
      Directive_Obj d = new Directive(span(), row.keyword);
      EXPECT_EQ(d->is_keyframes(), row.keyframes) << row.keyword;
      EXPECT_EQ(d->bubbles(), row.bubbles) << row.keyword;
    }
  }

  TEST(Statement, BubblesAndKinds)
  {
    Statement_Obj lifted = declaration(number(1));
    Bubble_Obj alone = new Bubble(span(), lifted);
    // Passing a following statement is what keeps this bubble from ending its group; the one above
    // has none and does end it.
    Bubble_Obj followed = new Bubble(span(), lifted, lifted, 2);
    EXPECT_TRUE(alone->bubble_group_end());
    EXPECT_FALSE(followed->bubble_group_end());
    // group_end is separate from bubble_group_end, and ending a bubble group doesn't set it.
    EXPECT_FALSE(alone->group_end());
    EXPECT_EQ(followed->tabs(), 2u);
    EXPECT_TRUE(alone->bubbles());
    EXPECT_TRUE(Supports_Block_Obj(new Supports_Block(span(), Supports_Condition_Obj(), block()))->bubbles());
    EXPECT_TRUE(At_Root_Block_Obj(new At_Root_Block(span(), block()))->bubbles());
    EXPECT_FALSE(declaration(number(1))->bubbles());
    EXPECT_EQ(declaration(number(1))->statement_kind(), Statement_Kind::DECLARATION);
    // Statements without a kind of their own, such as a mixin call, answer NONE, so code that
    // switches on the kind has to allow for it.
    EXPECT_EQ(Statement_Obj(new Mixin_Call(span(), "m", new Arguments(span())))->statement_kind(), Statement_Kind::NONE);
  }

  TEST(HasContent, SearchesBlocksAndElse)
  {
    Statement_Obj content = new Content(span());
    EXPECT_TRUE(content->has_content());
    EXPECT_FALSE(block()->has_content());
    // The content statement sits two levels down, inside a rule within a block, so the search has
    // to descend. The rule has no selector, which the search doesn't need.
    Block_Obj nested = block({ new Ruleset(span(), Selector_List_Obj(), block({ content })) });
    EXPECT_TRUE(nested->has_content());
    // The first branch is empty, so only a search that also enters the else block finds the
    // content statement.
    If_Obj only_else = new If(span(), boolean(true), block(), block({ content }));
    EXPECT_TRUE(only_else->has_content());
    If_Obj neither = new If(span(), boolean(true), block());
    EXPECT_FALSE(neither->has_content());
    EXPECT_FALSE(Statement_Obj(new Mixin_Call(span(), "m", new Arguments(span())))->has_content()) << "no block";
  }

  struct Request_Row {
    const char* import_path;
    const char* context_path;
    const char* normal_import;
    const char* normal_context;
    const char* base;
  };

  TEST(ImportRequest, PathsAndBaseDirectory)
  {
    // Both paths are normalized, so "a/./b" becomes "a/b". The base directory keeps its trailing
    // slash and is empty when the context has no directory. For the backslash row the stored
    // context reads "dir/x.scss" but the base stays empty, so the base can't be worked out from
    // the stored context.
    const std::vector<Request_Row> rows = {
      { "a/./b", "dir/x.scss", "a/b", "dir/x.scss", "dir/" },
      { "a", "x.scss", "a", "x.scss", "" },
      { "a", "dir\\x.scss", "a", "dir/x.scss", "" },
      { "a", "/abs/dir/x.scss", "a", "/abs/dir/x.scss", "/abs/dir/" },
    };
    for (const Request_Row& row : rows) {
      Import_Request request(row.import_path, row.context_path);
      EXPECT_EQ(request.import_path, row.normal_import) << row.import_path;
      EXPECT_EQ(request.context_path, row.normal_context) << row.context_path;
      EXPECT_EQ(request.base_directory, row.base) << row.context_path;
    }
    // The base directory comes from the request, not from the resolved path: it stays "dir/"
    // although the file lies in /w/dir/. Both values must survive the move; the moved-from object
    // isn't read again.
    Resolved_Include found(Import_Request("a", "dir/x.scss"), "/w/dir/_a.scss");
    Resolved_Include moved(std::move(found));
    EXPECT_EQ(moved.resolved_path, "/w/dir/_a.scss");
    EXPECT_EQ(moved.base_directory, "dir/");
  }

  TEST(Definition, Constructors)
  {
    Definition_Obj user = mixin("m");
    EXPECT_EQ(user->definition_kind(), Definition_Kind::MIXIN);
    EXPECT_EQ(user->environment(), nullptr);
    EXPECT_EQ(user->native_function(), nullptr);
    EXPECT_FALSE(user->is_overload_stub());

    const char* signature = "f($a)";
    // This constructor takes no kind and always makes a function. With no native function given it
    // counts as an overload stub, and it has no block to run.
    Definition_Obj builtin = new Definition(signature, nullptr, true, span(), "f", new Parameters(span()));
    EXPECT_EQ(builtin->definition_kind(), Definition_Kind::FUNCTION);
    EXPECT_TRUE(builtin->is_overload_stub());
    EXPECT_EQ(builtin->signature(), signature);
    EXPECT_FALSE(builtin->block());

    // Only the address is of interest: the definition has to hand back the very pointer it was
    // given.
    int cookie = 0;
    Definition_Obj host = new Definition(span(), "g", new Parameters(span()), nullptr, &cookie, signature);
    EXPECT_EQ(host->definition_kind(), Definition_Kind::FUNCTION);
    EXPECT_EQ(host->cookie(), &cookie);
  }

}
