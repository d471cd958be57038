#ifndef VELMORA_BASE_UNITS_HPP
#define VELMORA_BASE_UNITS_HPP

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string>
#include <utility>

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

  // A short sequence of units with one held in place: a number's lists hold
  // one unit or none, and copy without allocating.
  class Unit_List {
  public:
    typedef Unit value_type;
    typedef Unit& reference;
    typedef const Unit& const_reference;
    typedef Unit* iterator;
    typedef const Unit* const_iterator;
    typedef size_t size_type;
    typedef ptrdiff_t difference_type;

    Unit_List() : size_(0), capacity_(1) {}
    Unit_List(std::initializer_list<Unit> units) : Unit_List() { append(units.begin(), units.end()); }
    Unit_List(const Unit_List& other) : Unit_List()
    {
      if (other.size_ == 1) {
        new (&one_) Unit(other.front());
        size_ = 1;
      }
      else if (other.size_ != 0) {
        append(other.begin(), other.end());
      }
    }
    Unit_List(Unit_List&& other) noexcept : Unit_List() { take(other); }
    Unit_List& operator=(const Unit_List& other)
    {
      // A number's one unit is copied in place.
      if (other.size_ == 1 && in_place() && this != &other) {
        clear();
        new (&one_) Unit(other.front());
        size_ = 1;
        return *this;
      }
      if (this != &other && (size_ != 0 || other.size_ != 0)) {
        clear();
        append(other.begin(), other.end());
      }
      return *this;
    }
    Unit_List& operator=(Unit_List&& other) noexcept
    {
      if (this != &other) {
        if (size_ != 0 || !in_place()) release();
        take(other);
      }
      return *this;
    }
    ~Unit_List()
    {
      if (!in_place()) release();
      else if (size_ != 0) one_.~Unit();
    }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    Unit* begin() { return data(); }
    Unit* end() { return data() + size_; }
    const Unit* begin() const { return data(); }
    const Unit* end() const { return data() + size_; }
    Unit& operator[](size_t i) { return data()[i]; }
    const Unit& operator[](size_t i) const { return data()[i]; }
    const Unit& front() const { return data()[0]; }
    const Unit& back() const { return data()[size_ - 1]; }

    void push_back(const Unit& unit)
    {
      if (size_ < capacity_) new (data() + size_) Unit(unit);
      else grow_with(Unit(unit));
      ++size_;
    }
    void push_back(Unit&& unit)
    {
      if (size_ < capacity_) new (data() + size_) Unit(std::move(unit));
      else grow_with(std::move(unit));
      ++size_;
    }
    void insert(const Unit* at, const Unit* first, const Unit* last);
    void erase(const Unit* at);
    void clear()
    {
      Unit* units = data();
      for (size_t i = 0; i < size_; ++i) units[i].~Unit();
      size_ = 0;
    }

    bool operator==(const Unit_List& other) const
    {
      if (size_ != other.size_) return false;
      return size_ == 0 || (size_ == 1 ? front() == other.front() : same_units(other));
    }
    bool operator!=(const Unit_List& other) const { return !(*this == other); }

  private:
    bool in_place() const { return capacity_ == 1; }
    Unit* data() { return in_place() ? &one_ : many_; }
    const Unit* data() const { return in_place() ? &one_ : many_; }
    // Compares lists of the same size unit by unit.
    bool same_units(const Unit_List& other) const;
    // Appends a copy of each unit of a range that lies outside this list.
    void append(const Unit* first, const Unit* last);
    // Moves the units into a larger block and puts `unit` after them; the
    // caller counts it.
    void grow_with(Unit&& unit);
    // Takes the units of `other`, which is left empty; this list holds none.
    void take(Unit_List& other) noexcept
    {
      if (!other.in_place()) {
        many_ = other.many_;
        capacity_ = other.capacity_;
        other.capacity_ = 1;
      }
      else if (other.size_ != 0) {
        new (&one_) Unit(std::move(other.one_));
        other.one_.~Unit();
      }
      size_ = other.size_;
      other.size_ = 0;
    }
    void release() noexcept;

    uint32_t size_;
    uint32_t capacity_;
    union {
      Unit one_;
      Unit* many_;
    };
  };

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
