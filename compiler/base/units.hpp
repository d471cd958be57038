#ifndef VELMORA_BASE_UNITS_HPP
#define VELMORA_BASE_UNITS_HPP

#include <string>
#include <vector>

#include "base/memory.hpp"

namespace Sass {

  // The class is the high byte of a unit code.
  enum class Unit_Class : int {
    LENGTH = 0x000,
    ANGLE = 0x100,
    TIME = 0x200,
    FREQUENCY = 0x300,
    RESOLUTION = 0x400,
    UNCONVERTIBLE = 0x500
  };

  enum Unit_Code : int {
    UNIT_IN = 0x000, UNIT_CM, UNIT_PC, UNIT_MM, UNIT_PT, UNIT_PX,
    UNIT_DEG = 0x100, UNIT_GRAD, UNIT_RAD, UNIT_TURN,
    UNIT_S = 0x200, UNIT_MS,
    UNIT_HZ = 0x300, UNIT_KHZ,
    UNIT_DPI = 0x400, UNIT_DPCM, UNIT_DPPX,
    UNIT_UNKNOWN = 0x500
  };

  inline Unit_Class unit_class_of(Unit_Code code) { return static_cast<Unit_Class>(code & 0xFF00); }

  // Case-sensitive: "hz" is not "Hz".
  Unit_Code unit_code_of(const std::string& text);
  // "" for a code that names no unit.
  std::string unit_text_of(Unit_Code code);

  // Number of `to` units in one `from` unit; 1 for identical texts, 0 when
  // the two cannot be converted.
  double unit_conversion_factor(const std::string& from, const std::string& to);
  // The pairwise step of cancelling: converts between a (exponent ea) and
  // b (exponent eb), moves the exponents and returns the factor, or 0.
  double unit_conversion_factor(const std::string& a, const std::string& b, int& ea, int& eb);

  // Every number carries two of these, copied with it, and they hold one
  // unit or none: the pool serves them.
  typedef std::vector<std::string, Pool_Allocator<std::string>> Unit_List;

  // The unit lists of a number.
  class Units {
  public:
    Units() {}
    Units(Unit_List numerators, Unit_List denominators)
      : numerators(std::move(numerators)), denominators(std::move(denominators)) {}
    // Most numbers have no units: empty lists are not copied at all.
    Units(const Units& other)
      : numerators(other.numerators.empty() ? Unit_List() : other.numerators),
        denominators(other.denominators.empty() ? Unit_List() : other.denominators) {}
    Units(Units&&) = default;
    Units& operator=(const Units&) = default;
    Units& operator=(Units&&) = default;

    bool is_unitless() const { return numerators.empty() && denominators.empty(); }
    // Cancelling needs two units at least: with fewer, cancel_units changes nothing.
    bool cancels_nothing() const { return numerators.size() + denominators.size() < 2; }
    bool operator==(const Units& other) const
    {
      return numerators == other.numerators && denominators == other.denominators;
    }
    bool operator!=(const Units& other) const { return !(*this == other); }

    // "px*em/s"; "/s" for denominators alone; "" when unitless.
    std::string unit_text() const;
    // Converts every known unit to its class's standard unit and sorts both
    // lists; returns the factor for the value.
    double standardize();
    // Cancels convertible numerator/denominator pairs and rebuilds the lists
    // in byte order; returns the factor for the value.
    double cancel_units();
    // The factor that expresses a value in these units in `other`'s units;
    // throws Exception::IncompatibleUnits (other, this) when they don't match.
    double factor_to_match(const Units& other) const;

    Unit_List numerators;
    Unit_List denominators;
  };

}

#endif
