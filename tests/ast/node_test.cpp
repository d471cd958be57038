/*
 * Tests what the node classes share: element sequences, insertion-ordered maps, cached hashes,
 * copying and source spans. Most tests build a small value from the fixtures, change it through
 * one operation and compare it with a value built directly in the final state. Two rules run
 * through them: a change to a value must clear its cached hash, and a copy shares its children but
 * owns its container and its span. The last test sends awkward spans through construction,
 * copying, assignment and transfer between nodes.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "ast/ast.hpp"
#include "tree_fixtures.hpp"

using namespace Sass;
using namespace Sass::Fixtures;

namespace {

  TEST(Vectorized, AppendIgnoresEmptyHandles)
  {
    List_Obj l = list({ number(1) });
    l->is_expanded(true);
    // Taken before the appends so that a hash is already cached. The empty append must leave it
    // alone and the real one must replace it.
    uint32_t cached = l->hash();
    l->append(Expression_Obj());
    EXPECT_EQ(l->length(), 1u);
    EXPECT_EQ(l->hash(), cached);
    EXPECT_TRUE(l->is_expanded()) << "the hook did not run";
    l->append(number(2));
    EXPECT_FALSE(l->is_expanded()) << "appending clears the expanded flag";
    EXPECT_NE(l->hash(), cached);
  }

  TEST(Vectorized, HashOfElements)
  {
    Block_Obj empty = block();
    EXPECT_EQ(empty->hash(), 0u);
    Parameters_Obj params = new Parameters(span());
    EXPECT_EQ(params->hash(), 0u);
    Arguments_Obj args = new Arguments(span());
    Argument_Obj arg = argument(number(1));
    args->append(arg);
    // The hash is a fold that starts at 0 and combines in each element's hash. That is why the
    // empty block and the empty parameter list above give exactly 0.
    EXPECT_EQ(args->hash(), Hashing::combine(0, arg->hash()));
  }

  TEST(Vectorized, AtChecksTheIndex)
  {
    List_Obj l = list({ number(1), number(2) });
    EXPECT_TRUE(*l->at(1) == *number(2));
    try {
      l->at(2);
      ADD_FAILURE() << "no error";
    }
    catch (const std::out_of_range& error) {
      EXPECT_STREQ(error.what(), "invalid vector subscript");
    }
    // last() on an empty list is an index error too, not undefined behaviour.
    EXPECT_THROW(list({})->last(), std::out_of_range);
  }

  TEST(Vectorized, ConcatWithItselfDoubles)
  {
    List_Obj l = list({ number(1), number(2) });
    // Source and target are one sequence here. The count must be fixed before elements are added,
    // and growth may move the elements being read; 1 2 has to become 1 2 1 2.
    l->concat(*l);
    ASSERT_EQ(l->length(), 4u);
    EXPECT_TRUE(*l->at(3) == *number(2));
  }

  // The values of a list of numbers, in order.
  std::string values_of(const List& l)
  {
    std::string out;
    for (const Expression_Obj& item : l.elements()) out += std::to_string(int(Cast<Number>(item.ptr())->value()));
    return out;
  }

  // A sequence keeps one element in place and moves to a block of its own
  // when it grows: every edit must keep the elements across that move, also
  // when the element handed in is one of the sequence's own.
  TEST(Vectorized, EditsAcrossTheInlineElement)
  {
    // A plain function pointer is enough because none of the row lambdas captures anything.
    struct Row {
      const char* name;
      void (*edit)(List& l);
      const char* values;
    };
    // Each edit starts from a list that holds the single number 1. Inserting at 9 is past the end
    // and acts as an append, giving "12". In the last row the copy grows to 1 2 3 while the list
    // stays 1 2; its slot 0 then takes the copy's third element, giving "32".
    const Row rows[] = {
      {"insert own element in front", [](List& l) { l.insert(0, l.at(0)); }, "11"},
      {"append own element", [](List& l) { l.append(l.at(0)); }, "11"},
      {"insert past the end", [](List& l) { l.insert(9, number(2)); }, "12"},
      {"erase the only one", [](List& l) { l.erase(0); }, ""},
      {"grow, then cut back to one",
       [](List& l) {
         l.append(number(2));
         l.append(number(3));
         // Leaves one element in a sequence that had already grown, so the next append runs on
         // storage that was cut back and not on a new list.
         l.truncate(1);
         l.append(number(4));
       },
       "14"},
      {"grow, then erase in the middle",
       [](List& l) {
         l.append(number(2));
         l.append(number(3));
         l.erase(1);
       },
       "13"},
      {"copy of a grown list",
       [](List& l) {
         // Grown before copying, so that the copy has to duplicate elements that have left the
         // inline place.
         l.append(number(2));
         List_Obj copied = l.copy();
         copied->append(number(3));
         l.set(0, copied->at(2));
       },
       "32"},
    };
    for (const Row& row : rows) {
      List_Obj l = list({ number(1) });
      row.edit(*l);
      EXPECT_EQ(values_of(*l), row.values) << row.name;
    }
  }

  TEST(Block, PrependPutsStatementFirst)
  {
    Statement_Obj first = new Comment(span(), unquoted("a"), false);
    Statement_Obj second = new Comment(span(), unquoted("b"), false);
    Block_Obj b = block({ second });
    b->prepend(first);
    // An empty handle is ignored by prepend as it is by append, hence the length of 2 below.
    b->prepend(Statement_Obj());
    ASSERT_EQ(b->length(), 2u);
    // Compared by address: the very statement handed in must come first, not an equal one.
    EXPECT_EQ(b->at(0).ptr(), first.ptr());
    EXPECT_EQ(b->at(1).ptr(), second.ptr());
  }

  TEST(Hashed, InsertionOrderAndDuplicateKey)
  {
    // The second "a" overwrites the value but keeps the first position, so the map holds a: 3, b:
    // 2 and records "a" as duplicate.
    Map_Obj m = map({ { unquoted("a"), number(1) }, { unquoted("b"), number(2) }, { unquoted("a"), number(3) } });
    ASSERT_EQ(m->length(), 2u);
    EXPECT_TRUE(*m->keys()[0] == *unquoted("a"));
    EXPECT_TRUE(*m->at(unquoted("a")) == *number(3));
    ASSERT_TRUE(m->get_duplicate_key());
    EXPECT_TRUE(*m->get_duplicate_key() == *unquoted("a"));
    *m << std::make_pair(Expression_Obj(unquoted("c")), Expression_Obj(number(4)));
    *m << std::make_pair(Expression_Obj(unquoted("b")), Expression_Obj(number(5)));
    // By now "b" has been repeated as well, yet the record still names the earlier key.
    EXPECT_TRUE(*m->get_duplicate_key() == *unquoted("a")) << "the first duplicate stays";
    EXPECT_FALSE(m->at(unquoted("z"))) << "a missing key gives an empty handle";
  }

  TEST(Hashed, MergeKeepsFirstPositions)
  {
    // Merging into an empty map must keep the source's order as well as its entries.
    Map_Obj into_empty = map({});
    *into_empty += *map({ { unquoted("a"), number(1) }, { unquoted("b"), number(2) } });
    ASSERT_EQ(into_empty->length(), 2u);
    EXPECT_TRUE(*into_empty->keys()[0] == *unquoted("a"));
    EXPECT_TRUE(*into_empty->keys()[1] == *unquoted("b"));

    // The shared key "b" keeps its place at index 1 and takes the new value 3, while "c" goes to
    // the end, giving a: 1, b: 3, c: 4.
    Map_Obj m = map({ { unquoted("a"), number(1) }, { unquoted("b"), number(2) } });
    *m += *map({ { unquoted("b"), number(3) }, { unquoted("c"), number(4) } });
    ASSERT_EQ(m->length(), 3u);
    EXPECT_TRUE(*m->keys()[1] == *unquoted("b"));
    EXPECT_TRUE(*m->at(unquoted("b")) == *number(3));
    EXPECT_TRUE(*m->keys()[2] == *unquoted("c"));
    EXPECT_FALSE(m->get_duplicate_key()) << "merging clears the duplicate record";
  }

  TEST(Hashed, NumberKeysByUnitsAsWritten)
  {
    // 1in and 96px are the same length in CSS, but a key is matched with the units it was written
    // in, so both entries stay.
    Map_Obj m = map({ { number(1, "in"), unquoted("a") }, { number(96, "px"), unquoted("b") } });
    EXPECT_EQ(m->length(), 2u);
    EXPECT_TRUE(*m->at(number(96, "px")) == *unquoted("b"));
    EXPECT_FALSE(m->get_duplicate_key());
  }

  // Distinct numbers whose 32-bit hashes collide were taken for one key.
  TEST(Hashed, CollidingNumberKeysStayDistinct)
  {
    std::unordered_map<uint32_t, double> seen;
    // Both stay 0 until a collision is found, and the loop condition a == b uses that as its "not
    // found yet" test.
    double a = 0, b = 0;
    // If the hash spreads evenly over 32 bits, a collision is likely within some hundred thousand
    // candidates; the bound only stops a search that finds none. The candidates grow strictly, so
    // two with one hash are different numbers.
    for (int i = 1; i < 4000000 && a == b; ++i) {
      double candidate = i * 1.0000001;
      // emplace keeps the old entry when the hash is already present and returns it, which yields
      // the earlier number of the pair.
      auto inserted = seen.emplace(Hashing::of_double(candidate), candidate);
      if (!inserted.second) {
        a = inserted.first->second;
        b = candidate;
      }
    }
    ASSERT_NE(a, b) << "no collision found";
    // The search used the raw hash of the double. This confirms that whole number nodes collide
    // too, without which the map checks below would prove nothing.
    ASSERT_EQ(number(a)->hash(), number(b)->hash());
    Map_Obj m = map({ { number(a), unquoted("first") }, { number(b), unquoted("second") } });
    EXPECT_EQ(m->length(), 2u);
    EXPECT_FALSE(m->get_duplicate_key());
    EXPECT_TRUE(*m->at(number(a)) == *unquoted("first"));
    EXPECT_TRUE(*m->at(number(b)) == *unquoted("second"));
  }

  // An empty key never equalled itself, so it piled up and was never found.
  TEST(Hashed, EmptyKeyIsFoundAgain)
  {
    Map_Obj m = map({});
    *m << std::make_pair(Expression_Obj(), Expression_Obj(number(1)));
    *m << std::make_pair(Expression_Obj(), Expression_Obj(number(2)));
    // The second insertion has to find the first empty key and replace its value, leaving one
    // entry that holds 2.
    EXPECT_EQ(m->length(), 1u);
    ASSERT_TRUE(m->at(Expression_Obj()));
    EXPECT_TRUE(*m->at(Expression_Obj()) == *number(2));
  }

  // One change to a value: make builds the start, mutate changes it in place, and expected builds
  // the end state from scratch. mutate casts without a check, so it must name the class that make
  // really returns.
  struct Mutation_Row {
    const char* name;
    std::function<Expression_Obj()> make;
    std::function<void(Expression*)> mutate;
    std::function<Expression_Obj()> expected;
  };

  // A cached hash must follow every change, or equal values hash apart.
  TEST(CachedHash, MutationClearsIt)
  {
    const std::vector<Mutation_Row> rows = {
      { "number value", [] { return number(1); }, [](Expression* e) { static_cast<Number*>(e)->value(2); },
        [] { return number(2); } },
      { "number units", [] { return number(1, "px"); },
        [](Expression* e) {
          auto n = static_cast<Number*>(e);
          n->numerators = { "em" };
          // The units were written straight into the field, which can't clear the cached hash.
          // Code that edits the units this way must call units_changed() afterwards.
          n->units_changed();
        },
        [] { return number(1, "em"); } },
      { "string value", [] { return unquoted("a"); }, [](Expression* e) { static_cast<String_Constant*>(e)->set_value("b"); },
        [] { return unquoted("b"); } },
      { "string rtrim", [] { return unquoted("a "); }, [](Expression* e) { static_cast<String_Constant*>(e)->rtrim(); },
        [] { return unquoted("a"); } },
      { "colour channel", [] { return color(1, 2, 3); }, [](Expression* e) { static_cast<Color*>(e)->r(9); },
        [] { return color(9, 2, 3); } },
      { "list append", [] { return list({ number(1) }); },
        [](Expression* e) { static_cast<List*>(e)->append(number(2)); },
        [] { return list({ number(1), number(2) }); } },
      { "list concat", [] { return list({ number(1) }); },
        [](Expression* e) { static_cast<List*>(e)->concat(*list({ number(2) })); },
        [] { return list({ number(1), number(2) }); } },
      { "list insert", [] { return list({ number(2) }); },
        [](Expression* e) { static_cast<List*>(e)->insert(0, number(1)); },
        [] { return list({ number(1), number(2) }); } },
      { "list set", [] { return list({ number(1) }); },
        [](Expression* e) { static_cast<List*>(e)->set(0, number(2)); }, [] { return list({ number(2) }); } },
      { "list erase", [] { return list({ number(1), number(2) }); },
        [](Expression* e) { static_cast<List*>(e)->erase(1); }, [] { return list({ number(1) }); } },
      { "list truncate", [] { return list({ number(1), number(2), number(3) }); },
        [](Expression* e) { static_cast<List*>(e)->truncate(1); }, [] { return list({ number(1) }); } },
      { "list let_go", [] { return list({ number(1), number(2) }); },
        [](Expression* e) { static_cast<List*>(e)->let_go(1); },
        [] {
          // let_go is expected to leave a hole and not shorten the list: the hash has to match two
          // slots with the second one empty. The hole is made with set because append skips empty
          // handles.
          List_Obj emptied = list({ number(1), number(2) });
          emptied->set(1, {});
          return emptied;
        } },
      { "list separator", [] { return list({ number(1) }); },
        [](Expression* e) { static_cast<List*>(e)->separator(List_Separator::COMMA); },
        [] { return list({ number(1) }, List_Separator::COMMA); } },
      { "map value", [] { return map({ { unquoted("a"), number(1) } }); },
        [](Expression* e) { *static_cast<Map*>(e) << std::make_pair(Expression_Obj(unquoted("a")), Expression_Obj(number(2))); },
        [] { return map({ { unquoted("a"), number(2) } }); } },
      { "unary operand", [] { return new Unary_Expression(span(), Unary_Operator::MINUS, number(1)); },
        [](Expression* e) { static_cast<Unary_Expression*>(e)->set_operand(number(2)); },
        [] { return new Unary_Expression(span(), Unary_Operator::MINUS, number(2)); } },
    };
    for (const Mutation_Row& row : rows) {
      Expression_Obj value = row.make();
      // Must run before the change: it fills the cache, and without a cached hash there would be
      // nothing to go stale.
      uint32_t before = value->hash();
      row.mutate(value.ptr());
      EXPECT_EQ(value->hash(), row.expected()->hash()) << row.name;
      // Guards the row itself. A mutation that left the hash as it was could pass the check above
      // without clearing anything.
      EXPECT_NE(value->hash(), before) << row.name;
    }
  }

  TEST(Copy, SharesChildrenButNotContainers)
  {
    Number_Obj one = number(1);
    List_Obj original = list({ one });
    List_Obj copied = original->copy();
    // Same address, so changing a child through the copy would also change the original. Only
    // adding, removing or replacing elements is private to a copy.
    EXPECT_EQ(copied->at(0).ptr(), one.ptr()) << "children are shared";
    copied->append(number(2));
    EXPECT_EQ(original->length(), 1u) << "the original's elements are its own";

    List_Obj cloned = original->clone();
    EXPECT_EQ(cloned->at(0).ptr(), one.ptr()) << "a clone of a value is a copy";

    Map_Obj m = map({ { unquoted("a"), one } });
    // The same rule for maps: an entry added to the copy must not show up in the original.
    Map_Obj m_copy = m->copy();
    *m_copy << std::make_pair(Expression_Obj(unquoted("b")), Expression_Obj(number(2)));
    EXPECT_EQ(m->length(), 1u);

    Block_Obj body = block();
    Ruleset_Obj rule = new Ruleset(span(), Selector_List_Obj(), body);
    Ruleset_Obj rule_copy = rule->copy();
    // Statements inside the block are therefore common to both rules, and editing them through one
    // affects the other.
    EXPECT_EQ(rule_copy->block().ptr(), body.ptr()) << "a statement's copy shares its block";
  }

  TEST(Copy, FreshCountAndSameKind)
  {
    Number_Obj held = number(3, "px");
    // Raises the count of the source to 2, so that a count copied along with the other fields
    // would show up below.
    Number_Obj second_handle = held;
    Number* fresh = new Number(held.ptr());
    // A copy starts uncounted whatever the source's count is. The first handle then brings it to
    // 1, and a count of zero alone doesn't make is_unowned() true.
    EXPECT_EQ(fresh->refcount(), 0);
    EXPECT_FALSE(fresh->is_unowned());
    Number_Obj taken = fresh;
    EXPECT_EQ(taken->refcount(), 1);
    EXPECT_EQ(taken->expression_kind(), Expression_Kind::NUMBER);
    EXPECT_TRUE(*taken == *held);
    EXPECT_EQ(taken->hash(), held->hash());
  }

  // Trimming a schema used to trim its last part in place, and that part
  // is shared with every copy of the schema and with the parsed tree.
  TEST(StringSchema, RtrimLeavesSharedPartAlone)
  {
    String_Constant_Obj tail = unquoted("b  ");
    String_Schema_Obj parsed = schema({ unquoted("a"), tail });
    // Both schemas now refer to the same tail node. Trimming must put a new part into the working
    // copy, so that tail and the parsed schema keep their two trailing spaces.
    String_Schema_Obj working = parsed->copy();
    working->rtrim();
    EXPECT_EQ(tail->value(), "b  ");
    EXPECT_EQ(static_cast<String_Constant*>(working->last().ptr())->value(), "b");
    EXPECT_EQ(static_cast<String_Constant*>(parsed->last().ptr())->value(), "b  ");
  }

}

namespace {

  // Compares every field, and the text pointers by address and not by content: a span must come
  // back pointing into the same buffer, since equal text elsewhere would be a different source.
  bool same_span(const Source_Span& a, const Source_Span& b)
  {
    return a.position == b.position && a.path == b.path && a.source == b.source && a.offset == b.offset &&
           a.prefix == b.prefix && a.begin == b.begin && a.end == b.end;
  }

  // Nodes keep their span in a packed form, and whole on the heap when it
  // does not pack: every span must come back exactly, in either form, through
  // construction, copies and later changes.
  TEST(NodeSpans, EverySpanComesBackExactly)
  {
    // Long enough for the largest token end used below, src + 100000, to stay inside one buffer.
    // Being static, it outlives every node that points into it.
    static const std::string text(200000, 'x');
    const char* src = text.c_str();
    // Makes a span with position and extent but no token; with_tokens adds the three token
    // pointers to its own copy of the span.
    auto at = [src](size_t line, size_t column, size_t file, size_t off_line, size_t off_column) {
      return Source_Span("path", src, Position(line, column, file), Offset(off_line, off_column));
    };
    auto with_tokens = [](Source_Span span, const char* prefix, const char* begin, const char* end) {
      span.prefix = prefix;
      span.begin = begin;
      span.end = end;
      return span;
    };
    // A separate array, for token pointers that don't lie in the source text at all.
    const char other[] = "elsewhere";
    struct Row {
      const char* name;
      Source_Span span;
    };
    // The rows sit on both sides of the packing limits or break the usual order of source, prefix,
    // begin and end. File 65534 still packs and 65535 does not; an extent of 65536 columns needs
    // 17 bits. Null pointers are mixed with real ones because a distance between them would mean
    // nothing, so such spans must also survive unchanged.
    const Row rows[] = {
      {"an empty span", Source_Span()},
      {"a marker span without source", Source_Span(Span_Marker::color_table, nullptr, NO_FILE)},
      {"a token", with_tokens(at(3, 4, 0, 0, 5), src + 10, src + 12, src + 17)},
      {"the last packed file", at(0, 0, 65534, 0, 0)},
      {"a file past the packed ones", at(0, 0, 65535, 0, 0)},
      {"a far file", at(0, 0, 100000, 0, 0)},
      {"a line past 32 bits", at(size_t(1) << 32, 0, 0, 0, 0)},
      {"a column past 32 bits", at(0, size_t(1) << 32, 0, 0, 0)},
      {"a long extent", at(0, 0, 0, 70000, 70000)},
      {"an extent past 16 bits in columns", at(0, 0, 0, 0, 65536)},
      {"a long gap before the token", with_tokens(at(0, 0, 0, 0, 0), src, src + 70000, src + 70001)},
      {"a long token", with_tokens(at(0, 0, 0, 0, 0), src, src, src + 100000)},
      {"a prefix after the token", with_tokens(at(0, 0, 0, 0, 0), src + 5, src + 4, src + 6)},
      {"an end before the token", with_tokens(at(0, 0, 0, 0, 0), src + 4, src + 4, src + 3)},
      {"a token before the source", with_tokens(Source_Span("p", src + 10), src, src + 1, src + 2)},
      {"a token in another text", with_tokens(at(0, 0, 0, 0, 0), other, other + 1, other + 3)},
      {"a prefix without a token", with_tokens(at(0, 0, 0, 0, 0), src, nullptr, nullptr)},
      {"an end without a token", with_tokens(at(0, 0, 0, 0, 0), nullptr, nullptr, src)},
      {"a token without source", with_tokens(Source_Span("p", nullptr), src, src, src + 1)},
    };
    // Small in every field and different from all the rows. It serves as the replacement span, so
    // that a node moves from the row's span to this one and back.
    const Source_Span plain = with_tokens(at(1, 1, 1, 0, 1), src + 1, src + 1, src + 2);
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      String_Constant_Obj node = new String_Constant(row.span, "a");
      EXPECT_TRUE(same_span(node->pstate(), row.span));
      String_Constant_Obj copy = node->copy();
      EXPECT_TRUE(same_span(copy->pstate(), row.span));
      // Replaces the copy's span while the original still holds its own. With shared storage the
      // check on node two lines down would see the change.
      copy->pstate(plain);
      EXPECT_TRUE(same_span(copy->pstate(), plain));
      EXPECT_TRUE(same_span(node->pstate(), row.span)) << "a copy shares no span storage";
      // The way back: a node that now holds the small span has to take the row's span again,
      // whatever form that needs.
      copy->pstate(row.span);
      EXPECT_TRUE(same_span(copy->pstate(), row.span));
      *copy = *node;
      EXPECT_TRUE(same_span(copy->pstate(), row.span));

      // Span_Of passes a node instead of an unpacked span, and the two nodes may be of different
      // classes: here a block takes the span of a string.
      Block_Obj taken = new Block(Span_Of{*node});
      EXPECT_TRUE(same_span(taken->pstate(), row.span));
      Block_Obj other = new Block(plain);
      other->pstate(Span_Of{*node});
      EXPECT_TRUE(same_span(other->pstate(), row.span));
      Block_Obj plain_block = new Block(plain);
      // The row's span is in place at this point, so nothing of it may remain once the small one
      // is taken over.
      other->pstate(Span_Of{*plain_block});
      EXPECT_TRUE(same_span(other->pstate(), plain)) << "a span taken over another one replaces it whole";
      // Source and target are the same node, so the span must survive being read from and written
      // to one object.
      other->pstate(Span_Of{*other});
      EXPECT_TRUE(same_span(other->pstate(), plain));
    }
  }

}
