/*
 * Converts between CSS units and simplifies the unit lists of numbers. A unit's text is looked up
 * in a small hash table built at compile time, which leads to its code; the code gives its class
 * and its place in that class's conversion table. Units uses the resulting factors to standardize,
 * cancel and match its numerators and denominators. Those three operations return a multiplier for
 * the number's value and leave applying it to the caller. A conversion factor of 0 means that no
 * conversion applies.
 */
#include "base/units.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

#include "base/exceptions.hpp"
#include "base/memory.hpp"

namespace Sass {

  namespace {

    // Units per inch, from which every length cell is derived.
    constexpr double per_inch[6] = { 1, 2.54, 6, 25.4, 72, 96 };

    // A value in unit `from` times cell[from][to] is the value in unit `to`: in to px is 96 / 1 =
    // 96, and cm to mm is 25.4 / 2.54 = 10.
    struct Length_Table {
      double cell[6][6];
      Length_Table()
      {
        for (int from = 0; from < 6; ++from)
          for (int to = 0; to < 6; ++to)
            cell[from][to] = per_inch[to] / per_inch[from];
      }
    };

    // Stands above angle_table because these objects are initialised in order of definition and
    // its cells use pi.
    const double pi = std::acos(-1.0);

    // Plain arrays filled while the library loads; nothing destroys them, so
    // a compile still running at process exit can read them.
    const Length_Table length_table;

    // Rows and columns run deg, grad, rad, turn and are read as in Length_Table: 90deg times 1/360
    // is 0.25turn.
    const double angle_table[4][4] = {
      { 1, 400.0 / 360.0, pi / 180.0, 1.0 / 360.0 },
      { 0.9, 1, pi / 200.0, 0.0025 },
      { 180.0 / pi, 200.0 / pi, 1, 0.5 / pi },
      { 360, 400, pi * 2.0, 1 }
    };

    const double time_table[2][2] = { { 1, 1000 }, { 0.001, 1 } };
    const double frequency_table[2][2] = { { 1, 0.001 }, { 1000, 1 } };
    const double resolution_table[3][3] = {
      { 1, 1 / 2.54, 1 / 96.0 },
      { 2.54, 1, 2.54 / 96 },
      { 96, 96 / 2.54, 1 }
    };

    struct Known_Unit {
      const char* text;
      Unit_Code code;
    };

    // Entry 0 is the empty text, which a moved-from unit holds.
    constexpr Known_Unit known_units[] = {
      { "", UNIT_UNKNOWN },
      { "in", UNIT_IN }, { "cm", UNIT_CM }, { "pc", UNIT_PC }, { "mm", UNIT_MM },
      { "pt", UNIT_PT }, { "px", UNIT_PX },
      { "deg", UNIT_DEG }, { "grad", UNIT_GRAD }, { "rad", UNIT_RAD }, { "turn", UNIT_TURN },
      { "s", UNIT_S }, { "ms", UNIT_MS },
      { "Hz", UNIT_HZ }, { "kHz", UNIT_KHZ },
      { "dpi", UNIT_DPI }, { "dpcm", UNIT_DPCM }, { "dppx", UNIT_DPPX },
      { "%", UNIT_UNKNOWN }, { "em", UNIT_UNKNOWN }, { "rem", UNIT_UNKNOWN }, { "ex", UNIT_UNKNOWN },
      { "ch", UNIT_UNKNOWN }, { "vw", UNIT_UNKNOWN }, { "vh", UNIT_UNKNOWN }, { "vmin", UNIT_UNKNOWN },
      { "vmax", UNIT_UNKNOWN }, { "fr", UNIT_UNKNOWN }
    };
    constexpr size_t known_count = sizeof known_units / sizeof known_units[0];

    // Every known text is at most this long, so it packs with its length
    // into one word.
    constexpr size_t longest_known = 4;

    // The length takes the lowest byte and the characters the bytes above it, so "px" packs to
    // 0x787002. The cast keeps bytes above 127 from sign-extending over the rest of the key.
    constexpr uint64_t pack(const char* text, size_t length)
    {
      uint64_t key = length;
      for (size_t i = 0; i < length; ++i) key |= uint64_t(static_cast<unsigned char>(text[i])) << (8 * (i + 1));
      return key;
    }

    constexpr size_t length_of(const char* text)
    {
      size_t length = 0;
      while (text[length]) ++length;
      return length;
    }

    struct Known_Keys {
      uint64_t key[known_count];
      constexpr Known_Keys() : key()
      {
        for (size_t i = 0; i < known_count; ++i) key[i] = pack(known_units[i].text, length_of(known_units[i].text));
      }
    };
    constexpr Known_Keys known_keys;

    // An open-addressed table of the keys: a text is found in a probe or two.
    constexpr size_t slot_count = 64;
    // The shift keeps the top six bits of the product, 0 to 63, so it has to change together with
    // slot_count.
    constexpr size_t slot_of(uint64_t key) { return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 58); }

    struct Known_Slots {
      // The table entry plus one; 0 for an empty slot.
      uint8_t entry[slot_count];
      constexpr Known_Slots() : entry()
      {
        for (size_t i = 0; i < known_count; ++i) {
          // A taken slot sends the entry to the next one, wrapping at the end. With 28 entries in
          // 64 slots some stay empty, which is also what ends an unsuccessful search in
          // known_index().
          size_t at = slot_of(known_keys.key[i]);
          while (entry[at] != 0) at = (at + 1) % slot_count;
          entry[at] = static_cast<uint8_t>(i + 1);
        }
      }
    };
    constexpr Known_Slots known_slots;

    // The table entry of a text, or known_count.
    size_t known_index(const char* text, size_t length)
    {
      // Must come before pack(), whose shift would reach 64 bits at the eighth character.
      if (length > longest_known) return known_count;
      uint64_t key = pack(text, length);
      for (size_t at = slot_of(key); known_slots.entry[at] != 0; at = (at + 1) % slot_count) {
        size_t index = known_slots.entry[at] - 1u;
        // The key holds the whole text and its length, so equal keys mean equal texts.
        if (known_keys.key[index] == key) return index;
      }
      return known_count;
    }

    // Cell [from][to] of a class's table; both codes belong to `cls`.
    double table_cell(Unit_Class cls, Unit_Code from, Unit_Code to)
    {
      // The low byte of a code is its row or column within its class.
      int f = from & 0xFF, t = to & 0xFF;
      switch (cls) {
        case Unit_Class::LENGTH: return length_table.cell[f][t];
        case Unit_Class::ANGLE: return angle_table[f][t];
        case Unit_Class::TIME: return time_table[f][t];
        case Unit_Class::FREQUENCY: return frequency_table[f][t];
        case Unit_Class::RESOLUTION: return resolution_table[f][t];
        case Unit_Class::UNCONVERTIBLE: break;
      }
      return 0;
    }

    Unit_Code standard_unit(Unit_Class cls)
    {
      switch (cls) {
        case Unit_Class::LENGTH: return UNIT_PX;
        case Unit_Class::ANGLE: return UNIT_DEG;
        case Unit_Class::TIME: return UNIT_S;
        case Unit_Class::FREQUENCY: return UNIT_HZ;
        case Unit_Class::RESOLUTION: return UNIT_DPI;
        case Unit_Class::UNCONVERTIBLE: break;
      }
      return UNIT_UNKNOWN;
    }

    std::string join(const Unit_List& parts)
    {
      std::string out;
      for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += "*";
        out += parts[i].text();
      }
      return out;
    }

    // Replaces each convertible unit by its class's standard unit; the cell
    // that converts it is handed to `apply`.
    template <class Apply>
    void standardize_list(Unit_List& units, Apply apply)
    {
      for (Unit& unit : units) {
        Unit_Code code = unit.code();
        Unit_Class cls = unit_class_of(code);
        if (cls == Unit_Class::UNCONVERTIBLE) continue;
        Unit_Code standard = standard_unit(cls);
        if (code == standard) continue;
        // The number of old units in one standard unit: for in this is the px to in cell, 1/96.
        double cell = table_cell(cls, standard, code);
        if (cell == 0) throw std::runtime_error("INVALID");
        unit = unit_text_of(standard);
        apply(cell);
      }
    }

    // Removes from `pool` the first unit convertible with `unit`; its factor, or 0.
    double take_matching(const Unit& unit, Unit_List& pool)
    {
      // Identical units match with factor 1 even when they have no class, such as em. The loop
      // ends at the first removal, which shifts the elements it walks over.
      for (auto it = pool.begin(); it != pool.end(); ++it) {
        double factor = unit_conversion_factor(unit, *it);
        if (factor != 0) {
          pool.erase(it);
          return factor;
        }
      }
      return 0;
    }

  }

  Unit_Code unit_code_of(const std::string& text)
  {
    size_t index = known_index(text.data(), text.size());
    return index < known_count ? known_units[index].code : UNIT_UNKNOWN;
  }

  std::string unit_text_of(Unit_Code code)
  {
    // Several texts share this code, em and % among them, so it cannot be turned back into one.
    if (code == UNIT_UNKNOWN) return "";
    for (const Known_Unit& unit : known_units) {
      if (code == unit.code) return unit.text;
    }
    return "";
  }

  uintptr_t Unit::word_of(const char* text, size_t length)
  {
    size_t index = known_index(text, length);
    // A known text becomes an odd word, its index above a set low bit: px, entry 6, gives 13. A
    // heap string is aligned, so its address has that bit clear and the two can be told apart. The
    // caller takes over the string.
    if (index < known_count) return (index << 1) | 1;
    return reinterpret_cast<uintptr_t>(new std::string(text, length));
  }

  const std::string& Unit::known_text(uintptr_t index)
  {
    // Never destroyed: a compile still running at process exit reads them.
    static const std::string* const texts = [] {
      std::string* made = new std::string[known_count];
      for (size_t i = 0; i < known_count; ++i) made[i] = known_units[i].text;
      return made;
    }();
    return texts[index];
  }

  Unit_Code Unit::known_code(uintptr_t index) { return known_units[index].code; }

  double unit_conversion_factor(const Unit& from, const Unit& to)
  {
    // Comes before the class test, so em to em gives 1 while em to px gives 0.
    if (from == to) return 1;
    Unit_Code a = from.code(), b = to.code();
    Unit_Class cls = unit_class_of(a);
    if (cls != unit_class_of(b) || cls == Unit_Class::UNCONVERTIBLE) return 0;
    return table_cell(cls, a, b);
  }

  // Merges the powers of two different convertible units into one of them and returns the factor
  // to divide the value by. The exponents are negative for denominators. For in/px they are 1 and
  // -1: the result is 96 to the power -1, and both become 0.
  double unit_conversion_factor(const Unit& a, const Unit& b, int& ea, int& eb)
  {
    if (a == b || ea == 0 || eb == 0) return 0;
    Unit_Code ca = a.code(), cb = b.code();
    Unit_Class cls = unit_class_of(ca);
    if (cls == Unit_Class::UNCONVERTIBLE || cls != unit_class_of(cb)) return 0;
    // When b's denominators outnumber a's numerators, a is folded into b instead: px/(in*in), with
    // 1 and -2, returns 96 and leaves b at -1.
    if (eb < 0 && ea > 0 && -eb > ea) {
      double factor = std::pow(table_cell(cls, cb, ca), ea);
      eb += ea;
      ea = 0;
      return factor;
    }
    double factor = std::pow(table_cell(cls, ca, cb), eb);
    ea += eb;
    eb = 0;
    return factor;
  }

  // Without numerators the text starts with the slash, as in "/s".
  std::string Units::unit_text() const
  {
    std::string text = join(numerators);
    if (!denominators.empty()) text += "/" + join(denominators);
    return text;
  }

  // A numerator in divides by 1/96 and gives 96; a denominator in multiplies by 1/96. Nothing is
  // cancelled, so in/in becomes px/px. Sorting makes lists that differ only in order equal.
  double Units::standardize()
  {
    double factor = 1;
    standardize_list(numerators, [&factor](double cell) { factor /= cell; });
    standardize_list(denominators, [&factor](double cell) { factor *= cell; });
    std::sort(numerators.begin(), numerators.end());
    std::sort(denominators.begin(), denominators.end());
    return factor;
  }

  double Units::cancel_units()
  {
    if (numerators.size() + denominators.size() < 2) return 1;

    // Equal units cancel by counting alone: px*em/px leaves px at 0 and em at 1.
    std::map<Unit, int> exponents;
    for (const Unit& unit : numerators) ++exponents[unit];
    for (const Unit& unit : denominators) --exponents[unit];

    double factor = 1;
    for (const Unit& n : numerators) {
      for (const Unit& d : denominators) {
        // A repeated unit brings the same pair up again, but by then one exponent is 0 and the
        // call returns 0, so no factor is applied twice.
        double x = unit_conversion_factor(n, d, exponents[n], exponents[d]);
        if (x != 0) factor /= x;
      }
    }

    numerators.clear();
    denominators.clear();
    // The map has its own copies, so the cleared lists can be refilled from it. An exponent of 2
    // adds the unit twice to the numerators, -2 twice to the denominators, and 0 drops it.
    for (const auto& entry : exponents) {
      for (int k = 0; k < entry.second; ++k) numerators.push_back(entry.first);
      for (int k = 0; k > entry.second; --k) denominators.push_back(entry.first);
    }
    return factor;
  }

  double Units::factor_to_match(const Units& other) const
  {
    // Matches are removed from these copies, so each unit is used at most once and what remains is
    // unmatched.
    Unit_List other_numerators = other.numerators;
    Unit_List other_denominators = other.denominators;
    bool this_unitless = is_unitless();
    bool other_unitless = other.is_unitless();

    double factor = 1;
    size_t leftovers = 0;
    // For in/s against px/ms the numerators give 96 and the denominators divide by 1000, so the
    // factor is 0.096.
    for (const Unit& unit : numerators) {
      double cell = take_matching(unit, other_numerators);
      if (cell != 0) factor *= cell;
      else ++leftovers;
    }
    for (const Unit& unit : denominators) {
      double cell = take_matching(unit, other_denominators);
      if (cell != 0) factor /= cell;
      else ++leftovers;
    }

    // A unitless side fits any units, so 5em against a plain 3 passes. Otherwise a unit left over
    // on either side raises the error.
    bool own_matched = leftovers == 0 || other_unitless;
    bool other_matched = (other_numerators.empty() && other_denominators.empty()) || this_unitless;
    if (own_matched && other_matched) return factor;
    throw Exception::IncompatibleUnits(other, *this);
  }

}
