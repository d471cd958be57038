/*
 * Pins down behaviour that rests on how nodes print: the options used when none are passed, the
 * ordering of strings, the matching of at-root queries against names, and the wording of errors
 * that quote nodes. Most cases are table rows, and those that need a new statement or exception
 * store a function, which the loop calls when it reaches the row. Error texts must be complete
 * once the exception is constructed, because the nodes they quote are often destroyed before the
 * text is read.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ast/ast.hpp"
#include "selector_builder.hpp"
#include "tree_fixtures.hpp"

// What the tree's operations do with the text forms of nodes.

using namespace Sass;
using namespace Sass::Fixtures;

namespace {

  TEST(TextForms, OptionlessFormsPickTheOptions)
  {
    Number_Obj n = number(1.5, "px");
    // The options are spelled out here so that a change to the defaults of to_string() makes this
    // test fail.
    EXPECT_EQ(n->to_string(), n->to_string(Print_Options(Output_Style::NESTED, 5, false)));
    EXPECT_EQ(n->inspect(), n->to_string(Print_Options(Output_Style::INSPECT)));
    EXPECT_EQ(n->to_sass_form(), n->to_string(Print_Options(Output_Style::TO_SASS)));
    EXPECT_EQ(unquoted("abc")->to_string(), "abc");
  }

  struct Less_Row {
    const char* lhs;
    const char* rhs;
    bool less;
  };

  TEST(TextForms, StringOrderIsByteWise)
  {
    // A prefix sorts before the longer string, and upper case before lower, as "B" is 0x42 and "a"
    // is 0x61. The last row needs bytes compared as unsigned: 0xc3 is greater than the 0x7a of
    // "z", but as a signed char it would be negative and reverse the answer.
    const std::vector<Less_Row> rows = {
      { "a", "b", true }, { "b", "a", false }, { "a", "ab", true }, { "B", "a", true },
      { "a", "a", false }, { "z", "\xc3\xa9", true },
    };
    for (const Less_Row& row : rows) {
      EXPECT_EQ(*unquoted(row.lhs) < *unquoted(row.rhs), row.less) << row.lhs << " < " << row.rhs;
    }
  }

  // A null feature becomes a null expression, whereas no names still gives a list, only an empty
  // one. Those are the two forms of absence the table below relies on.
  At_Root_Query_Obj query(const char* feature, std::vector<const char*> names)
  {
    std::vector<Expression_Obj> items;
    for (const char* name : names) items.push_back(unquoted(name));
    return new At_Root_Query(span(), feature ? Expression_Obj(unquoted(feature)) : Expression_Obj(), list(items));
  }

  struct Exclude_Row {
    const char* name;
    At_Root_Query_Obj query;
    const char* kind;
    bool excluded;
  };

  TEST(AtRootQuery, Exclude)
  {
    // "without" excludes the names listed and "with" excludes everything else, so (with: rule)
    // drops both media and supports; "all" stands for every kind. A query with neither feature nor
    // names drops only rules. An empty "with" does the opposite for these two kinds, keeping rule
    // and dropping media. Quotes around the feature make no difference.
    const std::vector<Exclude_Row> rows = {
      { "(without: media) media", query("without", { "media" }), "media", true },
      { "(without: media) rule", query("without", { "media" }), "rule", false },
      { "(without: all) rule", query("without", { "all" }), "rule", true },
      { "(without: all) supports", query("without", { "all" }), "supports", true },
      { "(with: rule) rule", query("with", { "rule" }), "rule", false },
      { "(with: rule) media", query("with", { "rule" }), "media", true },
      { "(with: rule) supports", query("with", { "rule" }), "supports", true },
      { "(with: all) media", query("with", { "all" }), "media", false },
      { "(with: all) rule", query("with", { "all" }), "rule", false },
      { "quoted feature", query("\"with\"", { "rule" }), "media", true },
      { "no feature, no names: rule", query(nullptr, {}), "rule", true },
      { "no feature, no names: media", query(nullptr, {}), "media", false },
      { "with, no names: rule", query("with", {}), "rule", false },
      { "with, no names: media", query("with", {}), "media", true },
    };
    for (const Exclude_Row& row : rows) EXPECT_EQ(row.query->exclude(row.kind), row.excluded) << row.name;
  }

  struct Excludes_Row {
    const char* name;
    At_Root_Query_Obj query;
    // A function rather than a node, so each row gets a newly built parent.
    std::function<Statement_Obj()> parent;
    bool excluded;
  };

  // The parents are bare shells with empty blocks and no selector or condition, since the expected
  // answers depend only on the type of statement or, for a directive, on its keyword.
  Statement_Obj rule() { return new Ruleset(span(), Selector_List_Obj(), block()); }
  Statement_Obj media() { return new Media_Block(span(), list({}), block()); }
  Statement_Obj supports() { return new Supports_Block(span(), Supports_Condition_Obj(), block()); }
  Statement_Obj charset() { return new Directive(span(), "@charset"); }

  TEST(AtRootBlock, Excludes)
  {
    // Without a query only the rule is left, the same as for the empty query above. A directive is
    // looked up by its keyword without the "@", so the name "charset" matches "@charset" and the
    // name "@charset" doesn't. A content statement is not excluded even by (without: all).
    const std::vector<Excludes_Row> rows = {
      { "bare: rule", At_Root_Query_Obj(), rule, true },
      { "bare: media", At_Root_Query_Obj(), media, false },
      { "(without: media) media", query("without", { "media" }), media, true },
      { "(without: media) rule", query("without", { "media" }), rule, false },
      { "(with: supports) rule", query("with", { "supports" }), rule, true },
      { "(with: supports) media", query("with", { "supports" }), media, true },
      { "(with: supports) supports", query("with", { "supports" }), supports, false },
      { "directive asks without its @", query("without", { "charset" }), charset, true },
      { "directive keeps the rest of its keyword", query("without", { "@charset" }), charset, false },
      { "other statements are never left", query("without", { "all" }), [] { return Statement_Obj(new Content(span())); }, false },
    };
    for (const Excludes_Row& row : rows) {
      At_Root_Block_Obj at_root = new At_Root_Block(span(), block(), row.query);
      EXPECT_EQ(at_root->excludes(row.parent()), row.excluded) << row.name;
    }
  }

  struct Message_Row {
    const char* name;
    // Deferred so that the exception is built and read while its own row is being checked.
    std::function<std::string()> message;
    const char* expected;
  };

  // E has to be named at each call, because it can't be deduced from a lambda; once it is given,
  // the lambda converts to std::function.
  template <class E>
  std::function<std::string()> message_of(std::function<E()> make)
  {
    // The text is copied into a string because the exception is a temporary and its what() pointer
    // dies with it.
    return [make] { return std::string(make().what()); };
  }

  TEST(NodeErrors, Messages)
  {
    // The lambdas capture this by reference, so it must outlive the rows that hold them.
    Backtraces traces;
    const std::vector<Message_Row> rows = {
      { "invalid parent",
        message_of<Exception::InvalidParent>([&] {
          // The parsed lists are temporaries that are gone once this returns, before what() is
          // called. The constructor must therefore turn them into text straight away.
          return Exception::InvalidParent(Selector_Builder::list("a >").ptr(), traces, Selector_Builder::list("&").ptr());
        }),
        "Invalid parent selector for \"&\": \"a >\"" },
      { "argument type with a value",
        message_of<Exception::InvalidArgumentType>([&] {
          return Exception::InvalidArgumentType(traces, unquoted("x").ptr(), span(), "foo", "$a", "number");
        }),
        "$a: \"x\" is not a number for `foo'" },
      { "argument type without a value",
        message_of<Exception::InvalidArgumentType>([&] {
          // With no value the quotes remain and enclose nothing, so the message keeps its shape.
          return Exception::InvalidArgumentType(traces, nullptr, span(), "foo", "$a", "number");
        }),
        "$a: \"\" is not a number for `foo'" },
      { "keyword map key",
        message_of<Exception::InvalidVarKwdType>([&] {
          return Exception::InvalidVarKwdType(span(), traces, "$1", argument(unquoted("m")).ptr());
        }),
        "Variable keyword argument map must have string keys.\n$1 is not a string in m." },
      { "duplicate key",
        message_of<Exception::DuplicateKeyError>([&] {
          // The repeated key isn't passed in; the error has to obtain it from the map, which is
          // built with "a" twice for that purpose.
          Map_Obj m = map({ { unquoted("a"), number(1) }, { unquoted("a"), number(2) } });
          return Exception::DuplicateKeyError(traces, *m, *unquoted("m"));
        }),
        "Duplicate key \"a\" in map (\"m\")." },
      { "type mismatch",
        message_of<Exception::TypeMismatch>([&] { return Exception::TypeMismatch(traces, *unquoted("x"), "number"); }),
        "x is not an number." },
      { "invalid value",
        message_of<Exception::InvalidValue>([&] { return Exception::InvalidValue(traces, *unquoted("x")); }),
        "x isn't a valid CSS value." },
      { "alpha channels",
        message_of<Exception::AlphaChannelsNotEqual>([&] {
          // The operator appears as a word, "times" for MUL and "plus" for ADD below, and the
          // operands appear bare.
          return Exception::AlphaChannelsNotEqual(*unquoted("a"), *unquoted("b"), MUL);
        }),
        "Alpha channels must be equal: a times b." },
      { "undefined operation",
        message_of<Exception::UndefinedOperation>([&] {
          return Exception::UndefinedOperation(*unquoted("a"), *unquoted("b"), ADD);
        }),
        "Undefined operation: \"a plus b\"." },
      { "null operation",
        message_of<Exception::InvalidNullOperation>([&] {
          // SUB appears as "sub", and unlike in the two operation errors above, the right operand
          // is put in quotes of its own inside the quoted expression.
          return Exception::InvalidNullOperation(*null(), *unquoted("b"), SUB);
        }),
        "Invalid null operation: \"null sub \"b\"\"." },
    };
    for (const Message_Row& row : rows) EXPECT_EQ(row.message(), row.expected) << row.name;
  }

  TEST(NodeErrors, ErrorKeepsItsTextAfterTheNodesAreGone)
  {
    std::string message;
    try {
      Map_Obj m = map({ { unquoted("k"), number(1) }, { unquoted("k"), number(2) } });
      // The map is local to the try block, so unwinding destroys it before the handler runs, and
      // the traces are a temporary. Whatever the handler reads must belong to the error itself.
      throw Exception::DuplicateKeyError(Backtraces(), *m, *m);
    }
    catch (const Exception::DuplicateKeyError& error) {
      message = error.what();
      EXPECT_EQ(error.span.path, std::string("[TEST]"));
    }
    // Only the start is compared, up to the bracket, which leaves the printed form of the map
    // itself out of this test.
    EXPECT_EQ(message.find("Duplicate key \"k\" in map ("), 0u);
  }

}
