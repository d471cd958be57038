#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expand_fixture.hpp"

namespace Sass {
  namespace {

    class Expander : public Expand_Fixture {};

    // One @extend performed in several places must not share the compound it
    // registers: each registration keeps the media block of its own place,
    // and the parsed target keeps none.
    TEST_F(Expander, EachExtendRegistrationHasItsOwnCompound)
    {
      const char* text =
        "%t { w: 1; } @mixin m { @extend %t; } .a { @include m; } @media print { .b { @include m; } }";
      Block_Obj expanded = expand_text(text);
      const std::vector<Extension_Map::Extension>& registered = context.extension_map.extensions();
      ASSERT_EQ(registered.size(), 2u);
      Compound_Selector* outside = registered[0].second;
      Compound_Selector* inside = registered[1].second;
      EXPECT_NE(outside, inside);
      EXPECT_EQ(outside->media_block(), nullptr);
      EXPECT_NE(inside->media_block(), nullptr);
      EXPECT_EQ(registered[0].first->tail()->media_block(), nullptr);
      EXPECT_EQ(registered[1].first->tail()->media_block(), inside->media_block());
    }

    // The nesting checker rejects these before expansion; the expander on its
    // own still answers with an error or nothing, never with a broken tree.
    TEST_F(Expander, StatementsOutOfPlaceFailCleanly)
    {
      struct Row {
        const char* name;
        const char* input;
        const char* message;  // empty: expands to an empty block
      };
      const Row rows[] = {
        { "@return outside a function", "@return 1;", "@return may only be used within a function" },
        { "@extend outside any rule", "@extend .b;", "" },
      };
      for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string message;
        Block_Obj expanded;
        try {
          expanded = expand_text(row.input);
        }
        catch (const Exception::Base& error) {
          message = error.message;
        }
        EXPECT_EQ(message, row.message);
        if (!*row.message) {
          ASSERT_TRUE(expanded);
          EXPECT_TRUE(expanded->empty());
          EXPECT_TRUE(context.extension_map.empty());
        }
      }
    }

  }
}
