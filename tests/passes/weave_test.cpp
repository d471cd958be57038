/*
 * Tests the selector algebra behind extending: turning selector chains into Node sequences and
 * back, weaving sequences together, unifying selectors, and grouping and applying extensions.
 * Selectors are written as text, parsed by the builder, and in the Node tests the outcome is
 * rendered to a bracketed string, so nesting and order are compared exactly. Nil and an empty
 * collection mean different things here: nil says that no merge is possible, an empty collection
 * is a valid sequence with nothing in it. Several tests run an operation and then look at its
 * inputs again, because chains and nodes are shared through handles and a change in place would
 * reach other holders.
 */
#include <gtest/gtest.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "ast/extension_map.hpp"
#include "ast/selector_builder.hpp"
#include "base/exceptions.hpp"
#include "passes/extend.hpp"
#include "passes/weave.hpp"

namespace Sass {
namespace {

  using Selector_Builder::complex;

  // "[a, >, b]": selector nodes by their compound, collections in brackets.
  std::string render(const Node& node)
  {
    switch (node.kind()) {
    case SELECTOR:
      // A link may have no compound of its own, as after two combinators in a row. It renders as
      // empty text, which tells it apart from "nil".
      return node.selector()->head() ? node.selector()->head()->to_string() : "";
    case COMBINATOR:
      switch (node.combinator()) {
      case CHILD_COMBINATOR: return ">";
      case ADJACENT_SIBLING_COMBINATOR: return "+";
      case GENERAL_SIBLING_COMBINATOR: return "~";
      default: return "?";
      }
    case COLLECTION: {
      std::string text = "[";
      for (size_t i = 0; i < node.items().size(); ++i) text += (i ? ", " : "") + render(node.items()[i]);
      return text + "]";
    }
    // Leaves the switch for the shared return below, so nil is visible inside a collection and
    // differs from "[]".
    case NIL:
      break;
    }
    return "nil";
  }

  // Gives a collection with compounds and combinators as separate items, so "a > b" has three.
  Node seq(const std::string& text) { return node_from_selector(complex(text)); }

  Node collection(std::initializer_list<Node> items)
  {
    // Items are pushed in argument order. Collections passed in stay nested and are not flattened.
    Node node = Node::make_collection();
    for (const Node& item : items) node.items().push_back(item);
    return node;
  }

  // A single selector node, not a collection. Functions that expect a sequence need seq instead,
  // even for one compound.
  Node compound_node(const std::string& text) { return Node::make_selector(complex(text)); }

  // A bare parent reference contributes no item, at the start or in the middle, but a combinator
  // after it stays: "a & > b" gives the same sequence as "a > b".
  TEST(WeaveNode, SequencesFromChains)
  {
    struct Row {
      const char* chain;
      const char* sequence;
    } rows[] = {
      { "& .a", "[.a]" },
      { "&", "[]" },
      { "a > b", "[a, >, b]" },
      { "a b", "[a, b]" },
      { "a >", "[a, >]" },
      { "a & > b", "[a, >, b]" },
      { "a ~ b + c", "[a, ~, b, +, c]" },
    };
    for (const Row& row : rows) EXPECT_EQ(render(seq(row.chain)), row.sequence) << row.chain;
  }

  // Only a compound that is nothing but the reference is dropped. Dropping these as well would
  // lose .foo or .x from the result.
  TEST(WeaveNode, LeadingCompoundThatHoldsAParentReferenceKeepsItsOtherMembers)
  {
    EXPECT_EQ(render(seq("&.foo .b")), "[&.foo, .b]");
    EXPECT_EQ(render(seq(".x:not(&) .b")), "[.x:not(&), .b]");
  }

  TEST(WeaveNode, ChainsFromSequences)
  {
    // The chain starts with an added "&" link, so the first real compound is its tail. The second
    // combinator in "> ~" has no compound before it and gets a link with a null head.
    Complex_Selector_Obj chain = node_to_selector(seq("a > ~ b"));
    ASSERT_TRUE(chain->head());
    EXPECT_EQ(chain->head()->to_string(), "&");
    const Complex_Selector* a = chain->tail();
    ASSERT_TRUE(a && a->head());
    EXPECT_EQ(a->head()->to_string(), "a");
    EXPECT_EQ(a->combinator(), CHILD_COMBINATOR);
    const Complex_Selector* bare = a->tail();
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->head());
    EXPECT_EQ(bare->combinator(), GENERAL_SIBLING_COMBINATOR);
    ASSERT_TRUE(bare->tail());
    EXPECT_EQ(bare->tail()->head()->to_string(), "b");

    // An empty sequence still gives the "&" link, with nothing after it, while nil gives a null
    // handle. Callers have to test for null before reading the head.
    Complex_Selector_Obj empty = node_to_selector(Node::make_collection());
    EXPECT_EQ(empty->head()->to_string(), "&");
    EXPECT_FALSE(empty->tail());
    EXPECT_FALSE(node_to_selector(Node::make_nil()));
  }

  TEST(WeaveNode, ChainsBuiltFromSharedNodesShareNoLinks)
  {
    Node shared = seq(".a .b");
    Complex_Selector_Obj one = node_to_selector(shared);
    Complex_Selector_Obj two = node_to_selector(shared);
    // Both chains come from the same nodes. If they shared links, this change to the first would
    // show up in the second.
    one->last()->combinator(CHILD_COMBINATOR);
    EXPECT_EQ(two->last()->combinator(), DESCENDANT_COMBINATOR);
  }

  TEST(WeaveNode, EqualityCopiesAndMisuse)
  {
    // Order inside a compound does not count, since .a.b and .b.a match the same elements. Order
    // inside a collection does.
    EXPECT_EQ(compound_node(".a.b"), compound_node(".b.a"));
    EXPECT_NE(collection({ compound_node(".a"), compound_node(".b") }),
              collection({ compound_node(".b"), compound_node(".a") }));
    EXPECT_NE(Node::make_nil(), Node::make_collection());

    Node original = seq("a b");
    Node copy = original;
    // Copying a Node copies a reference to its items, so the push through the copy appears in the
    // original. deep_copy is needed before changing a sequence that others may hold.
    copy.items().push_back(compound_node("c"));
    EXPECT_EQ(render(original), "[a, b, c]");
    Node deep = original.deep_copy();
    deep.items().pop_back();
    EXPECT_EQ(render(original), "[a, b, c]");

    Node nil = Node::make_nil();
    try {
      nil.append_collection(original);
      // FAIL returns from the test and throws nothing, so the handler below sees only what
      // append_collection threw.
      FAIL() << "appending to nil did not throw";
    } catch (const char* message) {
      // The exception is a plain string pointer, not a class derived from std::exception, so it
      // has to be caught by that type.
      EXPECT_STREQ(message, "Both the current node and rhs must be collections.");
    }
    EXPECT_THROW(node_to_selector(compound_node("a")), const char*);
  }

  TEST(WeaveNode, KeepLastUniqueSelectors)
  {
    // The sequence is a, b, >, a. The first a goes because the same compound appears later, and
    // its last place is kept. Combinators are left out of the comparison, so both > signs survive
    // in the next case.
    EXPECT_EQ(render(keep_last_unique_selectors(seq("a b > a"))), "[b, >, a]");
    EXPECT_EQ(render(keep_last_unique_selectors(seq("a > > a"))), "[>, >, a]");
  }

  // In the third row, .b can be an earlier sibling of .a or the same element as .a, hence two
  // results. In the fourth, a and b are two element names that one element cannot have, so only
  // the first possibility remains. Where .a.b already satisfies .a, as in the seventh row, one
  // result is enough.
  TEST(Weave, InterleavesTwoSequences)
  {
    struct Row {
      const char* one;
      const char* two;
      const char* result;
    } rows[] = {
      { "a", "b", "[[a, b], [b, a]]" },
      { "a b", "a c", "[[a, b, c], [a, c, b]]" },
      { ".a +", ".b ~", "[[.b, ~, .a, +], [.b.a, +]]" },
      { "a +", "b ~", "[[b, ~, a, +]]" },
      { "a >", "b +", "[[a, >, b, +]]" },
      { "a ~", "b ~", "[[a, ~, b, ~], [b, ~, a, ~]]" },
      { ".a ~", ".a.b ~", "[[.a.b, ~]]" },
      { ".a >", ".b >", "[[.b.a, >]]" },
      { "> a", "> > b", "[[>, >, a, b], [>, >, b, a]]" },
      { "a", "", "[[a]]" },
    };
    for (const Row& row : rows) {
      // Empty text is turned into an empty collection directly, without asking the selector
      // builder to parse it.
      Node two = *row.two ? seq(row.two) : Node::make_collection();
      EXPECT_EQ(render(interleave_sequences(seq(row.one), two)), row.result) << row.one << " / " << row.two;
    }
  }

  TEST(Weave, SequencesThatCannotMergeGiveNil)
  {
    EXPECT_TRUE(interleave_sequences(seq("a > >"), seq("b +")).is_nil());
    EXPECT_TRUE(interleave_sequences(seq("> a"), seq("+ b")).is_nil());
    // Both sides end in a child combinator, so the same parent would have to be an a and a b
    // element. The class selectors in the table above can be combined in this position, giving
    // .b.a.
    EXPECT_TRUE(interleave_sequences(seq("a >"), seq("b >")).is_nil());
  }

  TEST(Weave, SuperselectorTestRestoresBothChainsAndTheirTrailingCombinator)
  {
    Complex_Selector_Obj one = complex(".a >");
    Complex_Selector_Obj two = complex(".a .b");
    // The trailing combinator is read as a descendant one under the parent.
    EXPECT_TRUE(superselector_under_temp_parent(one, two));
    // The test relinks both chains for the comparison and must put them back. The text, the
    // combinator and the length are checked apart, so a link left behind is noticed.
    EXPECT_EQ(one->to_string(), ".a >");
    EXPECT_EQ(one->combinator(), CHILD_COMBINATOR);
    EXPECT_EQ(two->to_string(), ".a .b");
    EXPECT_EQ(two->length(), 2u);
    EXPECT_TRUE(superselector_under_temp_parent(complex(".a"), complex(".a.b")));
    EXPECT_FALSE(superselector_under_temp_parent(complex(".a.b"), complex(".a")));
  }

  TEST(Weave, CartesianPathsLoopOverElementsOutside)
  {
    Node arrs = collection({ collection({ compound_node("a1"), compound_node("a2") }),
                             collection({ compound_node("b1"), compound_node("b2") }) });
    // The first collection varies fastest: a1 and a2 are both paired with b1 before b2 is used.
    EXPECT_EQ(render(cartesian_paths(arrs)), "[[a1, b1], [a2, b1], [a1, b2], [a2, b2]]");
    // With nothing to choose from there is exactly one path, the empty one. An empty list of paths
    // would make callers lose their result.
    EXPECT_EQ(render(cartesian_paths(Node::make_collection())), "[[]]");
  }

  TEST(Weave, FlattenByDepth)
  {
    Node nested = collection({ compound_node("a"), collection({ compound_node("b"), collection({ compound_node("c") }) }) });
    // The number is how many levels are dissolved: 0 leaves the nesting alone, 1 lifts b and the
    // collection holding c, and -1 has no limit.
    EXPECT_EQ(render(flatten_node(nested, 0)), "[a, [b, [c]]]");
    EXPECT_EQ(render(flatten_node(nested, 1)), "[a, b, [c]]");
    EXPECT_EQ(render(flatten_node(nested, -1)), "[a, b, c]");
  }

  TEST(Weave, WeavesAPathOfSequences)
  {
    Node path = collection({ seq(".x .a"), seq(".y .b") });
    // The last compound, .b, stays at the end, and .x .a stays together as a unit. Only .y can
    // change places with that unit, which gives two results and no .x .y .a .b.
    EXPECT_EQ(render(weave_sequences(path)), "[[.x, .a, .y, .b], [.y, .x, .a, .b]]");
  }

  // `count` collections: the first holds .a, every other .a.b, which .a covers.
  Node covered_collections(size_t count)
  {
    Node seqses = Node::make_collection();
    seqses.items().push_back(collection({ seq(".a") }));
    for (size_t i = 1; i < count; ++i) seqses.items().push_back(collection({ seq(".a.b") }));
    return seqses;
  }

  size_t sequence_count(const Node& seqses)
  {
    // Counts the sequences inside the collections, not the collections, since a collection may
    // remain after its sequences are dropped.
    size_t n = 0;
    for (const Node& seqs : seqses.items()) n += seqs.items().size();
    return n;
  }

  TEST(Weave, DropCoveredSequences)
  {
    // With 100 collections the 99 covered ones are removed and only .a is left. With 101 the input
    // comes back whole, so trimming is skipped above 100 collections.
    EXPECT_EQ(sequence_count(drop_covered_sequences(covered_collections(100), false)), 1u);
    EXPECT_EQ(sequence_count(drop_covered_sequences(covered_collections(101), false)), 101u);
    // Never because of a sequence of its own collection.
    Node one = collection({ collection({ seq(".a"), seq(".a.b") }) });
    // .a covers .a.b here too, but both stand in the same collection, so both stay.
    EXPECT_EQ(sequence_count(drop_covered_sequences(one, false)), 2u);
  }

  TEST(Unify, UnificationLeavesItsInputChainsUnchanged)
  {
    Complex_Selector_Obj universal = complex("*");
    Complex_Selector_Obj chain = complex(".x .b");
    Selector_List_Obj unified = universal->unify(chain);
    ASSERT_TRUE(unified);
    EXPECT_EQ(universal->to_string(), "*");
    EXPECT_EQ(chain->to_string(), ".x .b");

    // One selector on the left and two on the right make two pairs, and the results follow the
    // order of the right-hand list.
    Selector_List_Obj left = Selector_Builder::list("*");
    Selector_List_Obj right = Selector_Builder::list(".a, .b");
    Selector_List_Obj both = left->unify(right);
    ASSERT_EQ(both->length(), 2u);
    EXPECT_EQ(both->at(0)->last()->head()->to_string(), "*.a");
    EXPECT_EQ(both->at(1)->last()->head()->to_string(), "*.b");
    EXPECT_EQ(left->to_string(), "*");
    EXPECT_EQ(right->to_string(), ".a, .b");
  }

  TEST(Unify, UnifiedCompoundEndsEveryResultInsteadOfBeingWovenAmongAncestors)
  {
    struct Row {
      const char* left;
      const char* right;
      size_t results;
      const char* last;
    } rows[] = {
      { ".a", ".b", 1, ".a.b" },
      { "a > .b", ".c", 1, ".b.c" },
      { "a > .b", ".x > .c", 1, ".b.c" },
      { ".x .a", ".y .b", 2, ".a.b" },
    };
    // The last row has two results because .x and .y may be nested either way round, while the
    // unified .a.b ends both.
    for (const Row& row : rows) {
      Selector_List_Obj unified = complex(row.left)->unify(complex(row.right));
      ASSERT_TRUE(unified) << row.left << " / " << row.right;
      EXPECT_EQ(unified->length(), row.results) << row.left << " / " << row.right;
      for (const Complex_Selector_Obj& chain : unified->elements()) {
        EXPECT_EQ(chain->last()->head()->to_string(), row.last) << row.left << " / " << row.right;
      }
    }
    // A failed unification is a null handle, not an empty list. A trailing combinator leaves no
    // final compound to unify, and one element cannot have two different ids.
    EXPECT_FALSE(complex(".a >")->unify(complex(".b")));
    EXPECT_FALSE(complex("#a")->unify(complex("#b")));
  }

  TEST(Extend, ExtendersWhoseHashesCollideKeepGroupsOfTheirOwn)
  {
    // Distinct extenders with one hash, found by search.
    std::unordered_map<uint32_t, Complex_Selector_Obj> by_hash;
    Complex_Selector_Obj first;
    Complex_Selector_Obj second;
    // Among two million values a well-mixed 32-bit hash collides many times over, so the search
    // normally ends long before the limit. The limit keeps it finite if the hash ever changes.
    for (size_t i = 0; !second && i < 2000000; ++i) {
      Complex_Selector_Obj candidate = complex(".n" + std::to_string(i));
      auto inserted = by_hash.emplace(candidate->hash(), candidate);
      // emplace keeps the earlier entry when the key is taken, so inserted.first leads to the
      // older selector with the same hash.
      if (!inserted.second) {
        first = inserted.first->second;
        second = candidate;
      }
    }
    ASSERT_TRUE(second) << "no two selectors with one hash";
    // Guards the premise: equal selectors would rightly share a group and the counts below would
    // prove nothing.
    ASSERT_FALSE(*first == *second);

    Compound_Selector_Obj target = Selector_Builder::compound(".t");
    std::vector<Extension_Map::Extension> pairs = { { first, target }, { second, target } };
    Extender_Groups groups = group_pairs_by_extender(pairs);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].first.ptr(), first.ptr());
    EXPECT_EQ(groups[1].first.ptr(), second.ptr());
  }

  TEST(Extend, EqualExtendersShareAGroupInFirstOrder)
  {
    Compound_Selector_Obj a = Selector_Builder::compound(".a");
    Compound_Selector_Obj b = Selector_Builder::compound(".b");
    // The two .x extenders are separate objects, so they can share a group only when compared by
    // value. The second .x joins the first group, giving .x two pairs and .y the second place.
    std::vector<Extension_Map::Extension> pairs = { { complex(".x"), a }, { complex(".y"), a }, { complex(".x"), b } };
    Extender_Groups groups = group_pairs_by_extender(pairs);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].first->to_string(), ".x");
    EXPECT_EQ(groups[0].second.size(), 2u);
    EXPECT_EQ(groups[1].first->to_string(), ".y");
  }

  TEST(Extend, DeeplyNestedBlocksEndInTheNestingError)
  {
    Source_Span span("test", "");
    Block_Obj inner = new Block(span);
    // Deep enough to pass the recursion budget of the native stack.
    for (size_t i = 0; i < 200000; ++i) {
      Block_Obj outer = new Block(span);
      outer->append(new Ruleset(span, Selector_Builder::list(".a"), inner));
      inner = outer;
    }
    // Marks the outermost block, which inner refers to once the loop has finished wrapping.
    inner->is_root(true);
    Extension_Map map;
    Extend extend(map);
    EXPECT_THROW(inner->perform(&extend), Exception::NestingLimitError);
  }

  TEST(Extend, WrappedSelectorsAreExtendedOnCopiesLeavingTheInputAsItWas)
  {
    Extension_Map map;
    // Registers .c as an extender of .b, so wherever .b matches, .c is to be treated the same.
    Selector_Builder::list(".c", true)->register_extensions(Selector_Builder::list(".b"), map);
    Extend extend(map);
    Selector_List_Obj input = Selector_Builder::list(".a:not(.b), .b");
    // Handles to the compound and to the argument of :not, taken before extending. Position 1 is
    // the wrapped selector, after .a.
    Compound_Selector_Obj head = input->at(0)->head();
    Selector_List_Obj argument = static_cast<Wrapped_Selector*>(head->at(1).ptr())->selector();

    Selector_List_Obj extended = extend.extend_selector_list(input, false);
    // Negation turns the extension round: excluding .b now has to exclude .c as well, so a second
    // :not is added to the same compound instead of a new selector to the list.
    EXPECT_EQ(extended->at(0)->to_string(), ".a:not(.b):not(.c)");
    EXPECT_EQ(input->to_string(), ".a:not(.b), .b");
    // Equal text could also come from a replaced node, so the identity of the head and of the :not
    // argument is checked as well.
    EXPECT_EQ(input->at(0)->head().ptr(), head.ptr());
    EXPECT_EQ(static_cast<Wrapped_Selector*>(head->at(1).ptr())->selector().ptr(), argument.ptr());
  }

  TEST(Extend, RegistrationRefusesChainsAndTreatsAnEmptyHeadAsNone)
  {
    Extension_Map map;
    Selector_List_Obj extenders = Selector_Builder::list(".c");
    // A target has to be a single compound. Two compounds joined as .x .y are refused with an
    // exception.
    EXPECT_THROW(extenders->register_extensions(Selector_Builder::list(".x .y"), map), Exception::InvalidSyntax);
    // An empty head counts as none, it is never read past its end.
    Selector_List_Obj empty_head = new Selector_List(Source_Span());
    empty_head->append(new Complex_Selector(Source_Span(), new Compound_Selector(Source_Span())));
    EXPECT_THROW(extenders->register_extensions(empty_head, map), Exception::InvalidSyntax);
    extenders->register_extensions(Selector_Builder::list(".a"), map);
    // Only the last call counts: the two refused registrations left no entry in the map.
    EXPECT_EQ(map.extensions().size(), 1u);
  }

}
}
