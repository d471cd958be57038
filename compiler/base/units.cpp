#include "base/units.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

#include "base/exceptions.hpp"

namespace Sass {

  namespace {

    // Units per inch, from which every length cell is derived.
    constexpr double per_inch[6] = { 1, 2.54, 6, 25.4, 72, 96 };

    struct Length_Table {
      double cell[6][6];
      Length_Table()
      {
        for (int from = 0; from < 6; ++from)
          for (int to = 0; to < 6; ++to)
            cell[from][to] = per_inch[to] / per_inch[from];
      }
    };

    const double pi = std::acos(-1.0);

    // Plain arrays filled while the library loads; nothing destroys them, so
    // a compile still running at process exit can read them.
    const Length_Table length_table;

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

    struct Unit_Name {
      const char* text;
      Unit_Code code;
    };

    const Unit_Name unit_names[] = {
      { "in", UNIT_IN }, { "cm", UNIT_CM }, { "pc", UNIT_PC }, { "mm", UNIT_MM },
      { "pt", UNIT_PT }, { "px", UNIT_PX },
      { "deg", UNIT_DEG }, { "grad", UNIT_GRAD }, { "rad", UNIT_RAD }, { "turn", UNIT_TURN },
      { "s", UNIT_S }, { "ms", UNIT_MS },
      { "Hz", UNIT_HZ }, { "kHz", UNIT_KHZ },
      { "dpi", UNIT_DPI }, { "dpcm", UNIT_DPCM }, { "dppx", UNIT_DPPX }
    };

    // Cell [from][to] of a class's table; both codes belong to `cls`.
    double table_cell(Unit_Class cls, Unit_Code from, Unit_Code to)
    {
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
        out += parts[i];
      }
      return out;
    }

    // Replaces each convertible unit by its class's standard unit; the cell
    // that converts it is handed to `apply`.
    template <class Apply>
    void standardize_list(Unit_List& units, Apply apply)
    {
      for (std::string& unit : units) {
        Unit_Code code = unit_code_of(unit);
        Unit_Class cls = unit_class_of(code);
        if (cls == Unit_Class::UNCONVERTIBLE) continue;
        Unit_Code standard = standard_unit(cls);
        if (code == standard) continue;
        double cell = table_cell(cls, standard, code);
        if (cell == 0) throw std::runtime_error("INVALID");
        unit = unit_text_of(standard);
        apply(cell);
      }
    }

    // Removes from `pool` the first unit convertible with `unit`; its factor, or 0.
    double take_matching(const std::string& unit, Unit_List& pool)
    {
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
    for (const Unit_Name& name : unit_names) {
      if (text == name.text) return name.code;
    }
    return UNIT_UNKNOWN;
  }

  std::string unit_text_of(Unit_Code code)
  {
    for (const Unit_Name& name : unit_names) {
      if (code == name.code) return name.text;
    }
    return "";
  }

  double unit_conversion_factor(const std::string& from, const std::string& to)
  {
    if (from == to) return 1;
    Unit_Code a = unit_code_of(from), b = unit_code_of(to);
    Unit_Class cls = unit_class_of(a);
    if (cls != unit_class_of(b) || cls == Unit_Class::UNCONVERTIBLE) return 0;
    return table_cell(cls, a, b);
  }

  double unit_conversion_factor(const std::string& a, const std::string& b, int& ea, int& eb)
  {
    if (a == b || ea == 0 || eb == 0) return 0;
    Unit_Code ca = unit_code_of(a), cb = unit_code_of(b);
    Unit_Class cls = unit_class_of(ca);
    if (cls == Unit_Class::UNCONVERTIBLE || cls != unit_class_of(cb)) return 0;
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

  std::string Units::unit_text() const
  {
    std::string text = join(numerators);
    if (!denominators.empty()) text += "/" + join(denominators);
    return text;
  }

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

    std::map<std::string, int> exponents;
    for (const std::string& unit : numerators) ++exponents[unit];
    for (const std::string& unit : denominators) --exponents[unit];

    double factor = 1;
    for (const std::string& n : numerators) {
      for (const std::string& d : denominators) {
        double x = unit_conversion_factor(n, d, exponents[n], exponents[d]);
        if (x != 0) factor /= x;
      }
    }

    numerators.clear();
    denominators.clear();
    for (const auto& entry : exponents) {
      for (int k = 0; k < entry.second; ++k) numerators.push_back(entry.first);
      for (int k = 0; k > entry.second; --k) denominators.push_back(entry.first);
    }
    return factor;
  }

  double Units::factor_to_match(const Units& other) const
  {
    Unit_List other_numerators = other.numerators;
    Unit_List other_denominators = other.denominators;
    bool this_unitless = is_unitless();
    bool other_unitless = other.is_unitless();

    double factor = 1;
    size_t leftovers = 0;
    for (const std::string& unit : numerators) {
      double cell = take_matching(unit, other_numerators);
      if (cell != 0) factor *= cell;
      else ++leftovers;
    }
    for (const std::string& unit : denominators) {
      double cell = take_matching(unit, other_denominators);
      if (cell != 0) factor /= cell;
      else ++leftovers;
    }

    bool own_matched = leftovers == 0 || other_unitless;
    bool other_matched = (other_numerators.empty() && other_denominators.empty()) || this_unitless;
    if (own_matched && other_matched) return factor;
    throw Exception::IncompatibleUnits(other, *this);
  }

}
