/*
 * Covers units from single texts up to whole fractions. Unit_List stores the units, codes and
 * conversion factors relate two of them, and Units combines a numerator and a denominator list
 * that can be standardized, cancelled or matched against another. The rewriting methods change the
 * object and return the factor by which the number must be multiplied, so the tests check both.
 * Expected factors are written as formulas and compared with EXPECT_DOUBLE_EQ, which tolerates a
 * few units of rounding in the last place.
 */
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/exceptions.hpp"
#include "base/units.hpp"

namespace Sass {
  namespace {

    const double pi = std::acos(-1.0);

    std::vector<std::string> texts(const Unit_List& units)
    {
      std::vector<std::string> out;
      for (const Unit& unit : units) out.push_back(unit.text());
      return out;
    }

    // Lists hold one unit in place and move to a block past it; texts that
    // are no known unit are owned by each copy.
    TEST(Units, ListsKeepTheirUnitsAcrossGrowthCopiesAndEdits)
    {
      // The row stores a function, not a finished list, so that the growing, copying and deleting
      // happen while that row is being checked.
      struct Row {
        const char* name;
        std::function<Unit_List()> make;
        std::vector<std::string> expected;
      };
      const std::vector<Row> rows = {
        { "growth past the one in place", [] { return Unit_List{ "px", "foo", "em", "bar-baz" }; },
          { "px", "foo", "em", "bar-baz" } },
        { "a copy outlives its source", [] {
            Unit_List* source = new Unit_List{ "foo" };
            Unit_List copy(*source);
            // The source is deleted before the copy is read, so a copy that merely pointed at the
            // source's "foo" would read freed memory.
            delete source;
            return copy;
          }, { "foo" } },
        { "a changed source leaves its copy", [] {
            Unit_List source{ "foo", "px" };
            Unit_List copy = source;
            source.clear();
            source.push_back("em");
            return copy;
          }, { "foo", "px" } },
        { "a moved list empties its source", [] {
            Unit_List source{ "foo" };
            Unit_List moved(std::move(source));
            // Appending the moved-from list must add nothing; had it kept its unit, the result
            // would be "foo" twice.
            moved.insert(moved.end(), source.begin(), source.end());
            return moved;
          }, { "foo" } },
        { "erase keeps the order", [] {
            Unit_List units{ "a", "px", "b" };
            units.erase(units.begin() + 1);
            return units;
          }, { "a", "b" } },
        { "a list appended to itself", [] {
            Unit_List units{ "foo", "px" };
            // The inserted range lies in the list's own storage, which may have to move as the
            // list grows. The units must be read correctly even so.
            units.insert(units.end(), units.begin(), units.end());
            return units;
          }, { "foo", "px", "foo", "px" } },
        { "insert in the middle", [] {
            Unit_List units{ "a", "d" };
            Unit_List middle{ "b", "c" };
            units.insert(units.begin() + 1, middle.begin(), middle.end());
            return units;
          }, { "a", "b", "c", "d" } },
      };
      for (const Row& row : rows) {
        EXPECT_EQ(texts(row.make()), row.expected) << row.name;
      }
    }

    // Known and unknown units share one order by bytes: "Hz" comes before "em" because uppercase
    // letters have lower values, and the empty text comes before everything else here.
    TEST(Units, UnitsCompareByText)
    {
      struct Row { const char* a; const char* b; bool equal; bool less; };
      const std::vector<Row> rows = {
        { "px", "px", true, false }, { "foo", "foo", true, false }, { "px", "foo", false, false },
        { "foo", "px", false, true }, { "Hz", "em", false, true }, { "pxx", "px", false, false },
        { "", "px", false, true },
      };
      for (const Row& row : rows) {
        EXPECT_EQ(Unit(row.a) == Unit(row.b), row.equal) << row.a << " == " << row.b;
        EXPECT_EQ(Unit(row.a) < Unit(row.b), row.less) << row.a << " < " << row.b;
      }
    }

    // Related units share the part above the low byte, as Hz at 0x300 and kHz at 0x301 do. Text
    // that matches no known unit exactly, whether in the wrong case, unknown or empty, gets 0x500.
    TEST(Units, CodesAreCaseSensitive)
    {
      struct Row { const char* text; int code; };
      const std::vector<Row> cases = {
        { "in", 0 }, { "px", 5 }, { "rad", 0x102 }, { "ms", 0x201 }, { "Hz", 0x300 },
        { "kHz", 0x301 }, { "dppx", 0x402 }, { "hz", 0x500 }, { "khz", 0x500 },
        { "PX", 0x500 }, { "em", 0x500 }, { "", 0x500 },
      };
      for (const Row& row : cases) {
        EXPECT_EQ(unit_code_of(row.text), row.code) << row.text;
      }
      EXPECT_EQ(unit_text_of(UNIT_KHZ), "kHz");
      // This value has the same high byte as the code of rad but belongs to no unit, so its text
      // is empty.
      EXPECT_EQ(unit_text_of(static_cast<Unit_Code>(0x106)), "");
    }

    // The factor multiplies a number in the first unit to give the second, so 1in becomes 96px.
    // Zero means that no conversion exists, as between px and s. Equal texts give 1 even for an
    // unknown unit such as em, but "hz" and "khz" are two different unknown units and give 0.
    TEST(Units, ConversionFactors)
    {
      struct Row { const char* from; const char* to; double factor; };
      const std::vector<Row> cases = {
        { "px", "px", 1 }, { "em", "em", 1 }, { "em", "rem", 0 }, { "px", "s", 0 },
        { "in", "cm", 2.54 }, { "in", "px", 96 }, { "px", "pt", 0.75 }, { "pc", "mm", 25.4 / 6 },
        { "turn", "rad", 2 * pi }, { "rad", "deg", 180 / pi }, { "grad", "rad", pi / 200 },
        { "rad", "turn", 0.5 / pi }, { "deg", "grad", 400.0 / 360.0 }, { "grad", "deg", 0.9 },
        { "s", "ms", 1000 }, { "kHz", "Hz", 1000 }, { "Hz", "kHz", 0.001 },
        { "dppx", "dpi", 96 }, { "dpi", "dpcm", 1 / 2.54 }, { "hz", "khz", 0 },
      };
      for (const Row& row : cases) {
        EXPECT_DOUBLE_EQ(unit_conversion_factor(row.from, row.to), row.factor)
          << row.from << " -> " << row.to;
      }
    }

    // One slash separates the two lists and "*" joins the units within each, without brackets. An
    // empty numerator still leaves the slash in front.
    TEST(Units, UnitText)
    {
      struct Row { Units units; const char* text; };
      const std::vector<Row> cases = {
        { Units({ "px", "em" }, { "s" }), "px*em/s" },
        { Units({}, { "s" }), "/s" },
        { Units({}, { "s", "px" }), "/s*px" },
        { Units(), "" },
      };
      for (const Row& row : cases) {
        EXPECT_EQ(row.units.unit_text(), row.text) << row.text;
      }
    }

    struct Rewrite_Case {
      const char* name;
      Units before;
      double factor;
      Units after;
    };

    // Numerator factors multiply and denominator factors divide. In the last row ms gives 0.001,
    // kHz gives 1000 and turn in the denominator divides by 360, for 1/360 in total; em and a have
    // no conversion and stay.
    TEST(Units, Standardize)
    {
      const std::vector<Rewrite_Case> cases = {
        { "cm becomes px", Units({ "cm" }, {}), 96 / 2.54, Units({ "px" }, {}) },
        { "a denominator of in becomes px", Units({}, { "in" }), 1 / 96.0, Units({}, { "px" }) },
        { "em stays", Units({ "em" }, {}), 1, Units({ "em" }, {}) },
        { "rad becomes deg", Units({ "rad" }, {}), 180 / pi, Units({ "deg" }, {}) },
        { "lists come back sorted", Units({ "ms", "em", "kHz" }, { "turn", "a" }),
          0.001 * 1000 / 360, Units({ "Hz", "em", "s" }, { "a", "deg" }) },
      };
      // The row is copied because standardize rewrites `before`, and the table is const.
      for (Rewrite_Case row : cases) {
        SCOPED_TRACE(row.name);
        // This call does the rewriting, so it has to precede the comparison of the units.
        EXPECT_DOUBLE_EQ(row.before.standardize(), row.factor);
        EXPECT_EQ(row.before, row.after);
      }
    }

    // Each numerator unit can cancel one convertible denominator unit. For in/px/px the inch takes
    // one px at a factor of 96 and the other px remains below the line. In px*s/ms the second
    // pairs with the millisecond, giving 1000 and leaving px.
    TEST(Units, CancelUnits)
    {
      const std::vector<Rewrite_Case> cases = {
        { "in/px is unitless 96", Units({ "in" }, { "px" }), 96, Units() },
        { "px/px cancels", Units({ "px" }, { "px" }), 1, Units() },
        { "em/px stays", Units({ "em" }, { "px" }), 1, Units({ "em" }, { "px" }) },
        { "px*px/px keeps one px", Units({ "px", "px" }, { "px" }), 1, Units({ "px" }, {}) },
        { "px*s/ms", Units({ "px", "s" }, { "ms" }), 1000, Units({ "px" }, {}) },
        { "rebuilt in byte order", Units({ "px", "em" }, {}), 1, Units({ "em", "px" }, {}) },
        { "one unit changes nothing", Units({ "px" }, {}), 1, Units({ "px" }, {}) },
        { "in/px/px keeps one denominator", Units({ "in" }, { "px", "px" }), 96, Units({}, { "px" }) },
      };
      for (Rewrite_Case row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_DOUBLE_EQ(row.before.cancel_units(), row.factor);
        EXPECT_EQ(row.before, row.after);
      }
    }

    // The factor carries a number from its own units into the other's. Denominators work in
    // reverse: ms to s is 0.001, so 1/ms to 1/s is 1000. If either side has no units at all, the
    // factor is 1 and nothing is raised.
    TEST(Units, FactorToMatch)
    {
      struct Row { const char* name; Units self; Units other; double factor; };
      const std::vector<Row> cases = {
        { "in into px", Units({ "in" }, {}), Units({ "px" }, {}), 96 },
        { "unitless into px", Units(), Units({ "px" }, {}), 1 },
        { "px into unitless", Units({ "px" }, {}), Units(), 1 },
        { "denominators divide", Units({}, { "ms" }), Units({}, { "s" }), 1000 },
        { "em into em", Units({ "em" }, {}), Units({ "em" }, {}), 1 },
      };
      for (const Row& row : cases) {
        EXPECT_DOUBLE_EQ(row.self.factor_to_match(row.other), row.factor) << row.name;
      }
    }

    // One unit left without a partner is enough to raise, as em is in px against px*em. The
    // message names the units of the object the method is called on first, so swapping the two
    // sides changes the text.
    TEST(Units, FactorToMatchRaisesWithThisNumbersUnitsFirst)
    {
      struct Row { Units self; Units other; const char* message; };
      const std::vector<Row> cases = {
        { Units({ "px" }, {}), Units({ "s" }, {}), "Incompatible units: 'px' and 's'." },
        { Units({ "px" }, {}), Units({ "px", "em" }, {}), "Incompatible units: 'px' and 'px*em'." },
        { Units({ "hz" }, {}), Units({ "khz" }, {}), "Incompatible units: 'hz' and 'khz'." },
      };
      for (const Row& row : cases) {
        try {
          row.self.factor_to_match(row.other);
          // Reached only if the call returned normally, which would otherwise let the row pass
          // unnoticed.
          ADD_FAILURE() << row.message << ": nothing thrown";
        }
        catch (const Exception::IncompatibleUnits& e) {
          EXPECT_STREQ(e.what(), row.message);
        }
      }
    }

  }
}
