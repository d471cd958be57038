/*
 * Checks how two nested lists of media queries become one, by building both lists straight from
 * tree nodes and comparing the merged text. Short Query records are turned into Media_Query nodes,
 * wrapped in media blocks with empty bodies, and handed to Cssize as an inner and an outer block.
 * The result comes back as text, with "none" standing for a list in which no pair survived.
 * Argument order matters throughout: inner comes first, and swapping the two changes the expected
 * output.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "context/context.hpp"
#include "passes/cssize.hpp"

namespace Sass {
namespace {

  Source_Span span() { return Source_Span("test", ""); }

  // "only screen and (color)" style shorthand: a modifier, a type (either may
  // be empty) and feature names, each with the value "1px" or none.
  struct Query {
    std::string modifier;
    std::string type;
    std::vector<std::string> features;
  };

  Media_Query* make_query(const Query& q)
  {
    String_Obj type;
    // With no type the handle stays null, so the query has no type at all instead of one with an
    // empty name.
    if (!q.type.empty()) type = new String_Quoted(span(), q.type);
    Media_Query* query = new Media_Query(span(), type, 0, q.modifier == "not", q.modifier == "only");
    for (const std::string& feature : q.features) {
      // The null value makes a feature print as its bare name in parentheses, such as (color).
      query->append(new Media_Query_Expression(span(), new String_Constant(span(), feature), Expression_Obj()));
    }
    return query;
  }

  Media_Block_Obj make_block(const std::vector<Query>& queries)
  {
    List_Obj list = new List(span(), 0, List_Separator::COMMA);
    for (const Query& q : queries) list->append(make_query(q));
    return new Media_Block(span(), list, new Block(span()));
  }

  class MediaMerge : public ::testing::Test {
  protected:
    MediaMerge() : compile_context(new_data_compile_context(strdup("a{}"))), context(*compile_context) {}
    ~MediaMerge() override { delete_data_compile_context(compile_context); }

    std::string merge(const std::vector<Query>& inner, const std::vector<Query>& outer)
    {
      Cssize cssize(context);
      // The handles keep both blocks alive while the merge works on plain pointers.
      Media_Block_Obj i = make_block(inner), o = make_block(outer);
      List_Obj merged = cssize.merge_media_lists(i.ptr(), o.ptr());
      return merged->empty() ? "none" : merged->to_string();
    }

    Sass_Data_Compile_Context* compile_context;
    Data_Context context;
  };

  TEST_F(MediaMerge, WorkedCases)
  {
    // Each row merges one query with one query, so the result is a single query or "none". In the
    // third row the outer width comes before the inner color, although inner is the first
    // argument.
    struct Row {
      const char* name;
      Query inner, outer;
      const char* merged;
    } rows[] = {
      {"features into a type", {"", "", {"color"}}, {"", "screen", {}}, "screen and (color)"},
      {"different types", {"", "print", {}}, {"", "screen", {}}, "none"},
      {"only wins, outer features first", {"", "screen", {"color"}}, {"only", "screen", {"width"}},
       "only screen and (width) and (color)"},
      {"only with plain", {"only", "screen", {}}, {"", "screen", {}}, "only screen"},
      {"not against another type", {"not", "screen", {}}, {"", "print", {}}, "print"},
      {"not against the same type", {"not", "screen", {}}, {"", "screen", {}}, "none"},
      {"both not, same type", {"not", "screen", {}}, {"not", "screen", {}}, "not screen"},
      {"both not, other types", {"not", "screen", {}}, {"not", "print", {}}, "none"},
      {"negated query borrows the empty type", {"not", "screen", {"color"}}, {"", "", {"width"}}, "none"},
      {"no types at all", {"", "", {"color"}}, {"", "", {"width"}}, "(width) and (color)"},
      {"types compare case-sensitively", {"", "SCREEN", {}}, {"", "screen", {"color"}}, "none"},
    };
    for (const Row& row : rows) {
      EXPECT_EQ(merge({row.inner}, {row.outer}), row.merged) << row.name;
    }
  }

  TEST_F(MediaMerge, ListsMergeInnerMajorKeepingOnlyPairsThatHold)
  {
    // Two inner and three outer queries give six pairs. The pair of screen and print contradicts
    // itself and drops out, leaving five: screen with a and b, then print with a, print and b.
    std::string merged = merge({{"", "screen", {}}, {"", "print", {}}},
                               {{"", "", {"a"}}, {"", "print", {}}, {"", "", {"b"}}});
    EXPECT_EQ(merged, "screen and (a), screen and (b), print and (a), print, print and (b)");
  }

}
}
