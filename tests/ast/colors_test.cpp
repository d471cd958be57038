/*
 * Looks up the built-in colour constants in both directions, from name to Color and from packed
 * red, green and blue to name. Fixed rows pin single entries, then the last test walks the whole
 * name table, packs the channels of its colours and sends them back through the reverse lookup.
 * Names that share a packed value make that trip end at one preferred spelling, so colours are
 * compared there and not names.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ast/colors.hpp"

using namespace Sass;

namespace {

  struct Name_Row {
    const char* name;
    double r, g, b, a;
  };

  TEST(ColorTable, ByName)
  {
    const std::vector<Name_Row> rows = {
      { "red", 255, 0, 0, 1 }, { "RED", 255, 0, 0, 1 }, { "Red", 255, 0, 0, 1 },
      { "transparent", 0, 0, 0, 0 }, { "black", 0, 0, 0, 1 }, { "rebeccapurple", 102, 51, 153, 1 },
      { "aqua", 0, 255, 255, 1 }, { "fuchsia", 255, 0, 255, 1 }, { "grey", 128, 128, 128, 1 },
      { "lightgoldenrodyellow", 250, 250, 210, 1 }, { "yellowgreen", 154, 205, 50, 1 },
    };
    for (const Name_Row& row : rows) {
      const Color* c = find_color_by_name(row.name);
      ASSERT_NE(c, nullptr) << row.name;
      EXPECT_EQ(c->r(), row.r) << row.name;
      EXPECT_EQ(c->g(), row.g) << row.name;
      EXPECT_EQ(c->b(), row.b) << row.name;
      EXPECT_EQ(c->a(), row.a) << row.name;
      EXPECT_EQ(c->disp(), "") << row.name;
      EXPECT_STREQ(c->pstate().path, "[COLOR TABLE]") << row.name;
    }
    // The literal is split before "d" because a hex escape swallows every hex digit after it. "red
    // " shows that names are not trimmed.
    for (const char* missing : { "", "nocolor", "r\xc3\xa9" "d", "red " }) {
      EXPECT_EQ(find_color_by_name(missing), nullptr) << missing;
    }
  }

  TEST(ColorTable, SpellingsOfOneColourAreDistinctConstants)
  {
    const Color* gray = find_color_by_name("gray");
    const Color* grey = find_color_by_name("grey");
    ASSERT_TRUE(gray && grey);
    EXPECT_NE(gray, grey);
    EXPECT_TRUE(*gray == *grey);
    EXPECT_NE(find_color_by_name("aqua"), find_color_by_name("cyan"));
  }

  struct Packed_Row {
    uint32_t packed;
    const char* name;
  };

  TEST(ColorTable, ByPackedValue)
  {
    const std::vector<Packed_Row> rows = {
      { 0x00ffff, "cyan" }, { 0xff00ff, "magenta" }, { 0x808080, "gray" }, { 0x000000, "black" },
      { 0x663399, "rebeccapurple" }, { 0xa9a9a9, "darkgray" }, { 0x2f4f4f, "darkslategray" },
      { 0x696969, "dimgray" }, { 0xd3d3d3, "lightgray" }, { 0x778899, "lightslategray" },
      { 0x708090, "slategray" }, { 0xff0000, "red" }, { 0x010203, nullptr },
    };
    for (const Packed_Row& row : rows) {
      const char* name = find_name_by_color(row.packed);
      if (row.name) {
        ASSERT_NE(name, nullptr) << std::hex << row.packed;
        EXPECT_STREQ(name, row.name);
      }
      else {
        EXPECT_EQ(name, nullptr) << std::hex << row.packed;
      }
    }
  }

  TEST(ColorTable, Sizes)
  {
    EXPECT_EQ(color_by_name().size(), 149u);
    // Ten fewer than the names: nine pairs of spellings share a value (aqua/cyan, fuchsia/magenta
    // and seven gray/grey pairs), and transparent packs to 0 like black.
    EXPECT_EQ(name_by_color().size(), 139u);
    for (const auto& entry : color_by_name()) {
      const Color* c = entry.second;
      EXPECT_EQ(c->a(), std::string(entry.first) == "transparent" ? 0 : 1) << entry.first;
      EXPECT_EQ(c->refcount(), 0) << entry.first << ": constants never enter a handle";
      // Gives 0xRRGGBB: 102, 51, 153 becomes 0x663399.
      uint32_t packed = static_cast<uint32_t>(c->r()) * 65536 + static_cast<uint32_t>(c->g()) * 256 +
                        static_cast<uint32_t>(c->b());
      const char* name = find_name_by_color(packed);
      ASSERT_NE(name, nullptr) << entry.first;
      // Alpha is not packed, so transparent comes back as opaque black and would fail the
      // comparison.
      if (c->a() == 1) {
        EXPECT_TRUE(*find_color_by_name(name) == *c) << entry.first << " round trip";
      }
    }
  }

}
