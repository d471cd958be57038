/*
 * Pins down how value nodes compare, hash, order, print and convert to truth values. Most tests
 * are tables: a row holds the operands, or functions that build them, next to the expected result,
 * and one loop runs the rows and puts the case in the failure message. Equality and hashing have
 * separate tables because they take different things into account, such as units and map order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "ast/ast.hpp"
#include "tree_fixtures.hpp"

using namespace Sass;
using namespace Sass::Fixtures;

namespace {

  struct Equality_Row {
    const char* name;
    // A function rather than a node, so that both sides are built afresh when the row runs and
    // equality can't come from comparing a node with itself.
    std::function<Expression_Obj()> lhs;
    std::function<Expression_Obj()> rhs;
    bool equal;
  };

  TEST(ValueEquality, EveryValueClass)
  {
    // Held outside the rows so that two separate function nodes can point at one definition.
    // Calling mixin("f") on each side gives two definitions of the same name, and that row expects
    // inequality.
    Definition_Obj shared = mixin("f");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The number rows bracket the tolerance: 0.1 + 0.2 misses 0.3 by about 5.6e-17 and still
    // equals it, while a gap of 1e-13 does not. Units are converted before comparing, with 1in as
    // 96px, so 1in/px cancels to a plain 96. Map order is ignored, but a list's separator and
    // brackets count even when the elements match.
    const std::vector<Equality_Row> rows = {
      { "1in equals 96px", [] { return number(1, "in"); }, [] { return number(96, "px"); }, true },
      { "96px equals 1in", [] { return number(96, "px"); }, [] { return number(1, "in"); }, true },
      { "1px differs from 1s", [] { return number(1, "px"); }, [] { return number(1, "s"); }, false },
      { "unitless equals any unit", [] { return number(1); }, [] { return number(1, "px"); }, true },
      { "0.1+0.2 within tolerance of 0.3", [] { return number(0.1 + 0.2); }, [] { return number(0.3); }, true },
      { "1e-13 apart differ", [] { return number(1); }, [] { return number(1 + 1e-13); }, false },
      { "px*em equals em*px", [] { return number(2, "px*em"); }, [] { return number(2, "em*px"); }, true },
      { "px/s differs from px", [] { return number(1, "px/s"); }, [] { return number(1, "px"); }, false },
      { "in/px cancels to unitless 96", [] { return number(1, "in/px"); }, [] { return number(96); }, true },
      { "NaN never equals NaN", [nan] { return number(nan); }, [nan] { return number(nan); }, false },
      { "number never equals string", [] { return number(1); }, [] { return unquoted("1"); }, false },
      { "colour ignores display text", [] { return color(255, 0, 0, 1, "red"); }, [] { return color(255, 0, 0, 1, "#f00"); }, true },
      { "colour alpha counts", [] { return color(0, 0, 0, 1); }, [] { return color(0, 0, 0, 0); }, false },
      { "colour NaN channel", [nan] { return color(nan, 0, 0, 1); }, [nan] { return color(nan, 0, 0, 1); }, false },
      { "quoted equals unquoted", [] { return quoted("\"a\""); }, [] { return unquoted("a"); }, true },
      { "strings differ by text", [] { return unquoted("a"); }, [] { return unquoted("b"); }, false },
      { "constant never equals schema", [] { return unquoted("a"); }, [] { return schema({ unquoted("a") }); }, false },
      { "schemas with equal parts", [] { return schema({ unquoted("a"), number(1) }); }, [] { return schema({ unquoted("a"), number(1) }); }, true },
      { "schemas with different lengths", [] { return schema({ unquoted("a") }); }, [] { return schema({ unquoted("a"), unquoted("b") }); }, false },
      { "space list (1 2) equals itself", [] { return list({ number(1), number(2) }); }, [] { return list({ number(1), number(2) }); }, true },
      { "(1 2) differs from [1 2]", [] { return list({ number(1), number(2) }); }, [] { return list({ number(1), number(2) }, List_Separator::SPACE, true); }, false },
      { "(1, 2) differs from (1 2)", [] { return list({ number(1), number(2) }, List_Separator::COMMA); }, [] { return list({ number(1), number(2) }); }, false },
      { "arglist flag alone does not count", [] { return arglist({ number(1) }); }, [] { return list({ number(1) }, List_Separator::COMMA); }, true },
      { "lists differ by an element", [] { return list({ number(1), number(2) }); }, [] { return list({ number(1), number(3) }); }, false },
      { "map order does not count", [] { return map({ { unquoted("a"), number(1) }, { unquoted("b"), number(2) } }); },
        [] { return map({ { unquoted("b"), number(2) }, { unquoted("a"), number(1) } }); }, true },
      { "maps differ by a value", [] { return map({ { unquoted("a"), number(1) } }); }, [] { return map({ { unquoted("a"), number(2) } }); }, false },
      { "maps differ by a key", [] { return map({ { unquoted("a"), number(1) } }); }, [] { return map({ { unquoted("b"), number(1) } }); }, false },
      { "map never equals list", [] { return map({}); }, [] { return list({}); }, false },
      { "null equals null", [] { return null(); }, [] { return null(); }, true },
      { "null differs from false", [] { return null(); }, [] { return boolean(false); }, false },
      { "true equals true", [] { return boolean(true); }, [] { return boolean(true); }, true },
      { "true differs from false", [] { return boolean(true); }, [] { return boolean(false); }, false },
      { "function over the same definition", [shared] { return function(shared); }, [shared] { return function(shared); }, true },
      { "functions over distinct definitions of one name", [] { return function(mixin("f")); }, [] { return function(mixin("f")); }, false },
      { "function css flag counts", [shared] { return function(shared, true); }, [shared] { return function(shared, false); }, false },
    };
    for (const Equality_Row& row : rows) {
      Expression_Obj lhs = row.lhs();
      Expression_Obj rhs = row.rhs();
      EXPECT_EQ(*lhs == *rhs, row.equal) << row.name;
      EXPECT_EQ(lhs->equals(*rhs), row.equal) << row.name;
    }
  }

  struct Hash_Row {
    const char* name;
    std::function<Expression_Obj()> lhs;
    std::function<Expression_Obj()> rhs;
    // Says whether the two hashes match, which is not the same as the values being equal: 1in
    // equals 96px, yet the two hash differently.
    bool same_hash;
  };

  TEST(ValueHash, WhatTakesPart)
  {
    // Units, map keys and channels are hashed in the order written, while a quote mark or a
    // colour's display text stays out. The first row matters because -0.0 and 0.0 compare equal
    // but differ in their sign bit, so hashing the raw bits would tell them apart.
    const std::vector<Hash_Row> rows = {
      { "-0.0 hashes as +0.0", [] { return number(-0.0); }, [] { return number(0.0); }, true },
      { "units as written: 1in vs 96px", [] { return number(1, "in"); }, [] { return number(96, "px"); }, false },
      { "unit order as written", [] { return number(1, "px*em"); }, [] { return number(1, "em*px"); }, false },
      { "quote mark does not take part", [] { return quoted("'a'"); }, [] { return unquoted("a"); }, true },
      { "colour display text does not take part", [] { return color(1, 2, 3, 1, "x"); }, [] { return color(1, 2, 3, 1); }, true },
      { "colour channels in order", [] { return color(1, 2, 3, 1); }, [] { return color(3, 2, 1, 1); }, false },
      { "list separator takes part", [] { return list({ number(1) }, List_Separator::COMMA); }, [] { return list({ number(1) }); }, false },
      { "map pairs hash like comma", [] { return list({ number(1) }, List_Separator::COMMA); }, [] { return list({ number(1) }, List_Separator::MAP_PAIRS); }, true },
      { "brackets take part", [] { return list({ number(1) }); }, [] { return list({ number(1) }, List_Separator::SPACE, true); }, false },
      { "arglist flag does not take part", [] { return arglist({ number(1) }); }, [] { return list({ number(1) }, List_Separator::COMMA); }, true },
      { "map key order takes part", [] { return map({ { unquoted("a"), number(1) }, { unquoted("b"), number(2) } }); },
        [] { return map({ { unquoted("b"), number(2) }, { unquoted("a"), number(1) } }); }, false },
      { "booleans differ", [] { return boolean(true); }, [] { return boolean(false); }, false },
    };
    for (const Hash_Row& row : rows) {
      EXPECT_EQ(row.lhs()->hash() == row.rhs()->hash(), row.same_hash) << row.name;
    }
  }

  TEST(ValueHash, FixedValues)
  {
    // FNV-1a of the single byte "a" and of the empty text.
    EXPECT_EQ(unquoted("a")->hash(), 0xe40c292cu);
    // With no bytes to mix in, FNV-1a returns its starting value.
    EXPECT_EQ(Hashing::of_text(""), 2166136261u);
    EXPECT_EQ(null()->hash(), 0xFFFFFFFFu);
    EXPECT_EQ(schema({})->hash(), 0u);
    EXPECT_EQ(map({})->hash(), 0u);
    EXPECT_EQ(function(mixin("f"))->hash(), 0u);
    Expression_Obj one = number(1);
    List_Obj single = list({ one });
    // Repeats the list's steps by hand: the separator text first, then the bracket flag, then the
    // element. Changing that order or adding a field to the list hash makes this check fail.
    uint32_t expected = Hashing::combine(Hashing::combine(Hashing::of_text(" "), Hashing::of_bool(false)), one->hash());
    EXPECT_EQ(single->hash(), expected);
  }

  struct Order_Row {
    const char* name;
    Number_Obj lhs;
    Number_Obj rhs;
    bool less;
    // Null when the comparison must give a result. Otherwise the exact message expected, and less
    // is not looked at.
    const char* error;
  };

  TEST(NumberOrder, ValuesAndUnits)
  {
    // With 1in as 96px, 1in is not below 90px but 90px is below 1in. A unitless number compares by
    // its plain value, so 1 < 2px holds. Order has no tolerance: 1 + 1e-15 is a different double
    // from 1, and that is enough.
    const std::vector<Order_Row> rows = {
      { "1px < 2px", number(1, "px"), number(2, "px"), true, nullptr },
      { "1in not < 90px", number(1, "in"), number(90, "px"), false, nullptr },
      { "90px < 1in", number(90, "px"), number(1, "in"), true, nullptr },
      { "1 < 2px", number(1), number(2, "px"), true, nullptr },
      { "no tolerance in order", number(1), number(1 + 1e-15), true, nullptr },
      { "1px vs 1s", number(1, "px"), number(1, "s"), false, "Incompatible units: 'px' and 's'." },
      { "1s vs 1px", number(1, "s"), number(1, "px"), false, "Incompatible units: 's' and 'px'." },
    };
    for (const Order_Row& row : rows) {
      if (row.error) {
        try {
          (void)(*row.lhs < *row.rhs);
          ADD_FAILURE() << row.name << ": no error";
        }
        catch (const Exception::IncompatibleUnits& error) {
          EXPECT_STREQ(error.what(), row.error) << row.name;
        }
        // Both error rows have one numerator on the left, so a size of 1 shows that the failed
        // comparison did not drop or add numerators there.
        EXPECT_EQ(row.lhs->numerators.size(), 1u) << row.name << ": operands unchanged";
      }
      else {
        EXPECT_EQ(*row.lhs < *row.rhs, row.less) << row.name;
      }
    }
  }

  struct Unit_Row {
    const char* text;
    Unit_List numerators;
    Unit_List denominators;
  };

  TEST(NumberUnits, UnitTextIsSplit)
  {
    // The first slash moves on to the denominators and nothing moves back, so a/b*c/d puts a on
    // top and b, c and d below, unlike arithmetic read from left to right. Empty pieces are
    // dropped: px/ has no denominator and px//em has just em.
    const std::vector<Unit_Row> rows = {
      { "", {}, {} },
      { "px", { "px" }, {} },
      { "px*em/s*ms", { "px", "em" }, { "s", "ms" } },
      { "px/", { "px" }, {} },
      { "/px", {}, { "px" } },
      { "px//em", { "px" }, { "em" } },
      { "a/b*c/d", { "a" }, { "b", "c", "d" } },
    };
    for (const Unit_Row& row : rows) {
      Number_Obj n = number(1, row.text);
      EXPECT_EQ(n->numerators, row.numerators) << row.text;
      EXPECT_EQ(n->denominators, row.denominators) << row.text;
    }
  }

  struct Quoted_Row {
    const char* name;
    const char* text;
    char mark;
    bool skip_unquoting;
    const char* value;
    char quote_mark;
  };

  TEST(StringQuoted, QuoteMarks)
  {
    // A node gets a mark only if quotes were taken off. The quote found decides it unless the
    // caller gives one, so 'a' with a given double quote ends up double quoted. Bare text,
    // mismatched quotes and skipped unquoting leave the mark at 0 and the text untouched.
    const std::vector<Quoted_Row> rows = {
      { "double quotes come off", "\"a\"", 0, false, "a", '"' },
      { "single quotes come off", "'a'", 0, false, "a", '\'' },
      { "given mark replaces found one", "'a'", '"', false, "a", '"' },
      { "given mark never marks an unquoted text", "a", '"', false, "a", 0 },
      { "skip unquoting keeps the quotes, no mark", "\"a\"", '"', true, "\"a\"", 0 },
      { "mismatched quotes stay", "\"a'", 0, false, "\"a'", 0 },
    };
    for (const Quoted_Row& row : rows) {
      String_Quoted_Obj s = new String_Quoted(span(), row.text, row.mark, false, row.skip_unquoting);
      EXPECT_EQ(s->value(), row.value) << row.name;
      EXPECT_EQ(s->quote_mark(), row.quote_mark) << row.name;
    }
  }

  TEST(StringConstant, CssFlagStripsEscapedLineBreaks)
  {
    // The input has four characters: a, a backslash, a line feed and b. With the flag set the
    // middle two go and ab is left; without it all four stay.
    EXPECT_EQ(String_Constant_Obj(new String_Constant(span(), std::string("a\\\nb"), true))->value(), "ab");
    EXPECT_EQ(String_Constant_Obj(new String_Constant(span(), std::string("a\\\nb"), false))->value(), "a\\\nb");
  }

  TEST(StringConstant, InspectAlwaysQuotes)
  {
    EXPECT_EQ(unquoted("a")->inspect(), "\"a\"");
    // A double quote inside the text switches the outer marks to single ones, so nothing has to be
    // escaped.
    EXPECT_EQ(unquoted("a\"b")->inspect(), "'a\"b'");
    EXPECT_EQ(quoted("'a'")->inspect(), "\"a\"");
  }

  struct Rtrim_Row {
    const char* text;
    const char* trimmed;
  };

  TEST(StringConstant, Rtrim)
  {
    // Covers six whitespace characters, text that is blank throughout and empty text. Only the
    // right end is trimmed, so the last row keeps its leading space and "a b" its inner one.
    const std::vector<Rtrim_Row> rows = {
      { "a \t\n", "a" }, { "   ", "" }, { "a b", "a b" }, { "", "" }, { " a\f\r\v", " a" },
    };
    for (const Rtrim_Row& row : rows) {
      String_Constant_Obj s = unquoted(row.text);
      s->rtrim();
      EXPECT_EQ(s->value(), row.trimmed) << '"' << row.text << '"';
    }
  }

  TEST(StringSchema, InterpolantTestsLookAtFirstAndLastPart)
  {
    Expression_Obj interpolated = unquoted("x");
    interpolated->is_interpolant(true);
    String_Schema_Obj left = schema({ interpolated, unquoted("a") });
    String_Schema_Obj right = schema({ unquoted("a"), interpolated });
    EXPECT_TRUE(left->is_left_interpolant());
    EXPECT_FALSE(left->is_right_interpolant());
    EXPECT_FALSE(right->is_left_interpolant());
    EXPECT_TRUE(right->is_right_interpolant());
    EXPECT_TRUE(left->has_interpolated_part());
    EXPECT_FALSE(schema({ unquoted("a") })->has_interpolated_part());
    // An empty schema has no first part to ask and must answer false.
    EXPECT_FALSE(schema({})->is_left_interpolant());
  }

  struct Visibility_Row {
    const char* name;
    std::function<Expression_Obj()> make;
    bool invisible;
    bool as_bool;
    bool is_false;
    const char* type_name;
  };

  TEST(ValueTruth, InvisibleFalseAndTypeNames)
  {
    // Only null and false count as false, so 0, an empty string and an empty list are all true.
    // Being invisible is a separate matter: empty unquoted text and an empty plain list are
    // invisible, while quotes or brackets make the empty value visible. A function is invisible
    // yet true.
    const std::vector<Visibility_Row> rows = {
      { "empty unquoted string", [] { return unquoted(""); }, true, true, false, "string" },
      { "empty quoted string", [] { return quoted("\"\""); }, false, true, false, "string" },
      { "empty list", [] { return list({}); }, true, true, false, "list" },
      { "empty bracketed list", [] { return list({}, List_Separator::SPACE, true); }, false, true, false, "list" },
      { "argument list", [] { return arglist({}); }, true, true, false, "arglist" },
      { "empty map", [] { return map({}); }, true, true, false, "map" },
      { "null", [] { return null(); }, true, false, true, "null" },
      { "false", [] { return boolean(false); }, false, false, true, "bool" },
      { "true", [] { return boolean(true); }, false, true, false, "bool" },
      { "number", [] { return number(0); }, false, true, false, "number" },
      { "color", [] { return color(0, 0, 0, 0); }, false, true, false, "color" },
      { "function", [] { return function(mixin("f")); }, true, true, false, "function" },
    };
    for (const Visibility_Row& row : rows) {
      Expression_Obj value = row.make();
      EXPECT_EQ(value->is_invisible(), row.invisible) << row.name;
      EXPECT_EQ(value->as_bool(), row.as_bool) << row.name;
      EXPECT_EQ(value->is_false(), row.is_false) << row.name;
      EXPECT_EQ(value->type_name(), row.type_name) << row.name;
    }
  }

  TEST(List, SizeAndValueAtOfArgumentLists)
  {
    // The third argument has a name. size leaves it out and gives 2, while length counts all
    // three, and value_at works on the longer count: index 2 reaches the named argument and index
    // 3 throws.
    List_Obj args = arglist({ argument(number(1)), argument(number(2)), argument(number(3), "$a") });
    EXPECT_EQ(args->size(), 2u);
    EXPECT_EQ(args->length(), 3u);
    EXPECT_TRUE(*args->value_at(0) == *number(1));
    EXPECT_TRUE(exact_cast<Number>(args->value_at(2).ptr()));
    EXPECT_EQ(list({ number(1), number(2), number(3) })->size(), 3u);
    List_Obj plain = list({ argument(number(1)) });
    EXPECT_TRUE(exact_cast<Argument>(plain->value_at(0).ptr())) << "only argument lists unwrap";
    EXPECT_THROW(args->value_at(3), std::out_of_range);
  }

  TEST(Map, ToListPairsKeysWithValues)
  {
    Map_Obj m = map({ { unquoted("a"), number(1) }, { unquoted("b"), number(2) } });
    List_Obj pairs = m->to_list(span());
    ASSERT_EQ(pairs->length(), 2u);
    EXPECT_EQ(pairs->separator(), List_Separator::COMMA);
    EXPECT_FALSE(pairs->is_bracketed());
    // list builds a space list by default and the separator counts in equality, so this also
    // checks that each pair is joined by a space inside the outer comma list.
    EXPECT_TRUE(*pairs->at(0) == *list({ unquoted("a"), number(1) }));
    EXPECT_TRUE(*pairs->at(1) == *list({ unquoted("b"), number(2) }));
  }

  TEST(Number, NormalizeCancelsUnits)
  {
    Number_Obj n = number(1, "in/px");
    // The hash has to be asked for before the change: if the node keeps a computed hash, normalize
    // must discard it, and the checks below would catch a stale one.
    uint32_t before = n->hash();
    n->normalize();
    EXPECT_DOUBLE_EQ(n->value(), 96);
    EXPECT_TRUE(n->is_unitless());
    EXPECT_NE(n->hash(), before) << "the hash follows the new value";
    EXPECT_EQ(n->hash(), number(96)->hash());
  }

}
