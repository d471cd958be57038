#ifndef VELMORA_BASE_UNITS_HPP
#define VELMORA_BASE_UNITS_HPP

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "base/small_sequence.hpp"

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

  // One unit of a number. The units CSS defines are an index into a fixed
  // table, so they copy and compare as one word; any other text is owned by
  // the unit, so nothing kept for the process grows with the names written
  // in stylesheets. An owned text is never one of the table's.
  class Unit {
  public:
    Unit(const std::string& text) : word_(word_of(text.data(), text.size())) {}
    Unit(const char* text) : word_(word_of(text, std::strlen(text))) {}
    Unit(const char* text, size_t length) : word_(word_of(text, length)) {}
    Unit(const Unit& other) : word_(other.known() ? other.word_ : owned_word(other.text())) {}
    Unit(Unit&& other) noexcept : word_(other.word_) { other.word_ = empty_word; }
    Unit& operator=(const Unit& other)
    {
      if (other.known() && known()) word_ = other.word_;
      else if (this != &other) *this = Unit(other);
      return *this;
    }
    Unit& operator=(Unit&& other) noexcept
    {
      std::swap(word_, other.word_);
      return *this;
    }
    ~Unit()
    {
      if (!known()) delete reinterpret_cast<std::string*>(word_);
    }

    const std::string& text() const { return known() ? known_text(word_ >> 1) : *reinterpret_cast<const std::string*>(word_); }
    // UNIT_UNKNOWN for every unit without a conversion.
    Unit_Code code() const { return known() ? known_code(word_ >> 1) : UNIT_UNKNOWN; }

    bool operator==(const Unit& other) const
    {
      return word_ == other.word_ || (!known() && !other.known() && text() == other.text());
    }
    bool operator!=(const Unit& other) const { return !(*this == other); }
    bool operator==(const char* other) const { return text() == other; }
    // Byte order of the texts.
    bool operator<(const Unit& other) const { return word_ != other.word_ && text() < other.text(); }

  private:
    static constexpr uintptr_t empty_word = 1;

    bool known() const { return (word_ & 1) != 0; }
    static uintptr_t word_of(const char* text, size_t length);
    static uintptr_t owned_word(const std::string& text) { return reinterpret_cast<uintptr_t>(new std::string(text)); }
    static const std::string& known_text(uintptr_t index);
    static Unit_Code known_code(uintptr_t index);

    // A table index shifted up with the low bit set, or an owned text's address.
    uintptr_t word_;
  };

  // A number's lists hold one unit or none, and copy without allocating.
  using Unit_List = Small_Sequence<Unit>;

  // Number of `to` units in one `from` unit; 1 for identical texts, 0 when
  // the two cannot be converted.
  double unit_conversion_factor(const Unit& from, const Unit& to);
  // The pairwise step of cancelling: converts between a (exponent ea) and
  // b (exponent eb), moves the exponents and returns the factor, or 0.
  double unit_conversion_factor(const Unit& a, const Unit& b, int& ea, int& eb);

  // The unit lists of a number.
  class Units {
  public:
    Units() {}
    Units(Unit_List numerators, Unit_List denominators)
      : numerators(std::move(numerators)), denominators(std::move(denominators)) {}
    Units(const Units&) = default;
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
    // For units of exactly one unit, numerator or denominator.
    const Unit& only_unit() const { return numerators.empty() ? denominators.front() : numerators.front(); }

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
