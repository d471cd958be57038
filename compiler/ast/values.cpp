/*
 * Implements construction, comparison, hashing and trimming for the value nodes of the syntax
 * tree. Equality first rejects a node of another type, then compares contents; lists and maps go
 * on into their elements under a recursion guard, and numbers are brought to common units first.
 * Several types compute their hash on first use and keep it in hash_, where 0 means not computed
 * yet, so a change to a hashed field has to set it back to 0.
 */
#include "ast/values.hpp"

#include <algorithm>
#include <cmath>

#include "ast/expressions.hpp"
#include "ast/statements.hpp"
#include "base/exceptions.hpp"
#include "base/recursion_guard.hpp"
#include "base/utilities.hpp"

namespace Sass {

  // Both present and equal; an absent element never equals anything.
  static bool present_and_equal(const Expression_Obj& a, const Expression_Obj& b)
  {
    // The null tests come first because the comparison dereferences both sides. As a result, a
    // list holding an absent element is unequal even to itself.
    return a && b && *a == *b;
  }

  // Only the text of the right side is read, so it can be any expression. Numeric-looking texts
  // are not compared as numbers: 10 sorts before 9, because '1' is less than '9'.
  bool String::operator<(const Expression& rhs) const { return to_string() < rhs.to_string(); }

  namespace {
    // strip_escaped_newlines in place: most texts hold no backslash, and
    // those keep the text they came with instead of a copy of it.
    void drop_escaped_newlines(std::string& text, bool css)
    {
      if (css && std::find(text.begin(), text.end(), '\\') != text.end()) {
        text = strip_escaped_newlines(text, true);
      }
    }
  }

  String_Constant::String_Constant(const Source_Span& pstate, std::string text, bool css)
    : String(pstate), hash_(0), quote_mark_(0), can_compress_whitespace_(false),
      value_(std::move(text))
  {
    drop_escaped_newlines(value_, css);
  }

  // A null pointer gives an empty text; building a std::string straight from null would be
  // undefined behaviour.
  String_Constant::String_Constant(const Source_Span& pstate, const char* text)
    : String(pstate), hash_(0), quote_mark_(0), can_compress_whitespace_(false),
      value_(text ? text : "")
  {
    drop_escaped_newlines(value_, true);
  }

  String_Constant::String_Constant(const Source_Span& pstate, const char* begin, const char* end)
    : String(pstate), hash_(0), quote_mark_(0), can_compress_whitespace_(false),
      value_(begin && end ? std::string(begin, end) : std::string())
  {
    drop_escaped_newlines(value_, true);
  }

  // Quote marks are left out of the comparison, so a quoted and an unquoted string with the same
  // value are equal. hash() reads only value_ as well, which keeps the two in agreement.
  bool String_Constant::operator==(const Expression& rhs) const
  {
    const String_Constant* other = Cast<String_Constant>(&rhs);
    return other && value_ == other->value_;
  }

  uint32_t String_Constant::hash() const
  {
    // A text whose hash happens to be 0 is hashed again on each call, with the same result.
    if (hash_ == 0) hash_ = Hashing::of_text(value_);
    return hash_;
  }

  std::string String_Constant::inspect() const { return quote_text(value_, '*'); }

  void String_Constant::rtrim()
  {
    size_t end = value_.find_last_not_of(" \f\n\r\t\v");
    // For "ab  " the last kept byte is at 1, so erasing starts at 2. When the text is all
    // whitespace nothing is found, and erasing from 0 empties it.
    value_.erase(end == std::string::npos ? 0 : end + 1);
    hash_ = 0;
  }

  VELMORA_DEFINE_COPY(String_Constant)

  String_Quoted::String_Quoted(const Source_Span& pstate, std::string text, char quote_mark,
                               bool keep_escapes, bool skip_unquoting, bool strict, bool css)
    : String_Constant(pstate, std::move(text), css)
  {
    // The base constructor has already dropped escaped line breaks if css is set, so unquoting
    // sees the shortened text. With skip_unquoting the found mark stays 0, and the given
    // quote_mark then has no effect.
    if (!skip_unquoting) value_ = unquote_text(value_, &quote_mark_, keep_escapes, strict);
    // A given mark replaces a found one, but never marks an unquoted string.
    if (quote_mark != 0 && quote_mark_ != 0) quote_mark_ = quote_mark;
  }

  VELMORA_DEFINE_COPY(String_Quoted)

  String_Schema::String_Schema(const Source_Span& pstate, size_t capacity, bool css)
    : String(pstate), Vectorized<Expression>(capacity), css_(css) {}

  // Parts are compared one by one, not as joined text: a schema with the single part `ab` differs
  // from one with the parts `a` and `b`.
  bool String_Schema::operator==(const Expression& rhs) const
  {
    const String_Schema* other = exact_cast<String_Schema>(&rhs);
    if (!other || other->length() != length()) return false;
    for (size_t i = 0; i < length(); ++i) {
      if (!present_and_equal(elements_[i], other->elements_[i])) return false;
    }
    return true;
  }

  bool String_Schema::is_left_interpolant() const
  {
    // front() on an empty vector is undefined, so emptiness is tested first; a null part counts as
    // no interpolation.
    return !empty() && elements_.front() && elements_.front()->is_interpolant();
  }

  bool String_Schema::is_right_interpolant() const
  {
    return !empty() && elements_.back() && elements_.back()->is_interpolant();
  }

  // The last part may be shared with other trees: it is trimmed on a copy.
  void String_Schema::rtrim()
  {
    if (empty()) return;
    const String* last = Cast<String>(elements_.back().ptr());
    // A last part that is not a string, such as an interpolated number, has no text to trim and
    // stays as it is.
    if (!last) return;
    String_Obj trimmed = static_cast<String*>(last->copy());
    trimmed->rtrim();
    // The part is replaced directly in elements_, so a hash computed from the old part has to be
    // dropped here.
    clear_hash();
    elements_.back() = trimmed;
  }

  bool String_Schema::has_interpolated_part() const
  {
    for (const Expression_Obj& part : elements_) {
      if (part && part->is_interpolant()) return true;
    }
    return false;
  }

  VELMORA_DEFINE_COPY(String_Schema)

  Number::Number(const Source_Span& pstate, double value, const std::string& unit_text, bool zero)
    : Value(pstate, Expression_Kind::NUMBER), value_(value), zero_(zero), hash_(0)
  {
    // No unit text leaves both unit lists empty, which makes the number unitless.
    if (unit_text.empty()) return;
    // Nearly every text is one short unit; scanning it inline beats the
    // library's search for a set of characters.
    bool one_unit = true;
    for (char c : unit_text) one_unit = one_unit && c != '*' && c != '/';
    if (one_unit) {
      numerators.push_back(Unit(unit_text.data(), unit_text.size()));
      return;
    }
    bool in_denominator = false;
    size_t start = 0;
    // For `px*em/s` the cuts are at 2 and 5: `px` and `em` become numerators, the slash switches
    // lists, and `s` becomes a denominator. The loop also runs with start equal to the size, as
    // after `px/`, where the remaining piece is empty.
    while (start <= unit_text.size()) {
      size_t cut = unit_text.find_first_of("*/", start);
      size_t end = cut == std::string::npos ? unit_text.size() : cut;
      // Empty pieces are skipped, so `/s` yields one denominator and no numerator.
      if (end > start) {
        (in_denominator ? denominators : numerators).push_back(Unit(unit_text.data() + start, end - start));
      }
      if (cut == std::string::npos) break;
      if (unit_text[cut] == '/') in_denominator = true;
      start = cut + 1;
    }
  }

  // Delegates to the copy constructor by dereferencing `other`, which therefore must not be null.
  Number::Number(const Number* other) : Number(*other) {}

  bool Number::operator==(const Expression& rhs) const
  {
    const Number* other = exact_cast<Number>(&rhs);
    return other && *this == *other;
  }

  bool Number::operator==(const Number& rhs) const
  {
    // cancel_units changes the lists it works on, so both sides use copies and the numbers
    // themselves stay untouched.
    Units lhs_units(*this);
    Units rhs_units(rhs);
    double lhs_value = value_ * lhs_units.cancel_units();
    double rhs_value = rhs.value_ * rhs_units.cancel_units();
    // Tested after cancelling, so `px/px` counts as unitless. If either side is unitless the
    // values are compared as they are, making 1 equal to 1px; otherwise both are converted first,
    // making 1in equal to 96px.
    if (!lhs_units.is_unitless() && !rhs_units.is_unitless()) {
      lhs_value *= lhs_units.standardize();
      rhs_value *= rhs_units.standardize();
      if (lhs_units != rhs_units) return false;
    }
    // The tolerance is absolute and absorbs rounding, such as 0.1 + 0.2 against 0.3. From 64
    // upwards neighbouring doubles lie more than 1e-14 apart, so there only identical values pass.
    return std::fabs(lhs_value - rhs_value) < 1e-14;
  }

  bool Number::operator<(const Number& rhs) const
  {
    Units lhs_units(*this);
    Units rhs_units(rhs);
    double lhs_value = value_ * lhs_units.cancel_units();
    double rhs_value = rhs.value_ * rhs_units.cancel_units();
    // Converts units as == does, so 1 can be ordered against 2px. Units that still differ after
    // conversion have no order, and that raises an error where == would answer false.
    if (!lhs_units.is_unitless() && !rhs_units.is_unitless()) {
      lhs_value *= lhs_units.standardize();
      rhs_value *= rhs_units.standardize();
      // The message names this number's units first.
      if (lhs_units != rhs_units) throw Exception::IncompatibleUnits(rhs, *this);
    }
    return lhs_value < rhs_value;
  }

  uint32_t Number::hash() const
  {
    if (hash_ != 0) return hash_;
    uint32_t h = Hashing::of_double(value_);
    // Numerators and denominators are mixed in the same way, so 1px and 1/px share a hash and
    // equality has to tell them apart.
    for (const Unit& unit : numerators) h = Hashing::combine(h, Hashing::of_text(unit.text()));
    for (const Unit& unit : denominators) h = Hashing::combine(h, Hashing::of_text(unit.text()));
    hash_ = h;
    return h;
  }

  void Number::normalize()
  {
    // cancel_units rewrites this number's own unit lists and returns the factor that makes up for
    // it. The hash covers the units too, so it is dropped even when the factor is 1.
    value_ *= cancel_units();
    hash_ = 0;
  }

  VELMORA_DEFINE_COPY(Number)

  Color::Color(const Source_Span& pstate, double r, double g, double b, double a, const std::string& disp)
    : Value(pstate, Expression_Kind::COLOR), r_(r), g_(g), b_(b), a_(a), disp_(disp), hash_(0) {}

  Color::Color(const Color* other) : Color(*other) {}

  // Channels must match exactly, with no tolerance. The display text disp_ is ignored, so a color
  // written by name equals one with the same channels written another way.
  bool Color::operator==(const Expression& rhs) const
  {
    const Color* other = exact_cast<Color>(&rhs);
    return other && r_ == other->r_ && g_ == other->g_ && b_ == other->b_ && a_ == other->a_;
  }

  uint32_t Color::hash() const
  {
    if (hash_ != 0) return hash_;
    // disp_ is left out here as in ==, which is why changing it does not need to reset the hash.
    uint32_t h = Hashing::of_double(a_);
    h = Hashing::combine(h, Hashing::of_double(r_));
    h = Hashing::combine(h, Hashing::of_double(g_));
    h = Hashing::combine(h, Hashing::of_double(b_));
    hash_ = h;
    return h;
  }

  VELMORA_DEFINE_COPY(Color)

  Boolean::Boolean(const Source_Span& pstate, bool value)
    : Value(pstate, Expression_Kind::BOOLEAN), value_(value), hash_(0) {}

  bool Boolean::operator==(const Expression& rhs) const
  {
    const Boolean* other = exact_cast<Boolean>(&rhs);
    return other && value_ == other->value_;
  }

  uint32_t Boolean::hash() const
  {
    if (hash_ == 0) hash_ = Hashing::of_bool(value_);
    return hash_;
  }

  VELMORA_DEFINE_COPY(Boolean)

  bool Null::operator==(const Expression& rhs) const { return rhs.expression_kind() == Expression_Kind::NULL_VAL; }

  VELMORA_DEFINE_COPY(Null)

  List::List(const Source_Span& pstate, size_t capacity, List_Separator separator, bool is_arglist,
             bool is_bracketed)
    : Value(pstate, Expression_Kind::LIST), Vectorized(capacity), separator_(separator),
      is_arglist_(is_arglist), is_bracketed_(is_bracketed), from_selector_(false) {}

  // List::hash starts from this text, so it affects hashes as well as output.
  std::string List::separator_text() const { return separator_ == List_Separator::SPACE ? " " : ", "; }

  // Values nest as deep as a loop builds them: comparing and hashing them
  // share the recursion budget.
  bool List::operator==(const Expression& rhs) const
  {
    const List* other = Cast<List>(&rhs);
    // Lists of different length are told apart before the guard is taken, so they use none of the
    // recursion budget.
    if (!other || other->length() != length()) return false;
    Recursion_Guard guard(*this, Backtraces());
    // This also applies to empty lists: two of them differ if one is bracketed and the other is
    // not.
    if (other->separator_ != separator_ || other->is_bracketed_ != is_bracketed_) return false;
    for (size_t i = 0; i < length(); ++i) {
      if (!present_and_equal(elements_[i], other->elements_[i])) return false;
    }
    return true;
  }

  uint32_t List::hash() const
  {
    if (hash_ != 0) return hash_;
    Recursion_Guard guard(*this, Backtraces());
    uint32_t h = Hashing::of_text(separator_text());
    h = Hashing::combine(h, Hashing::of_bool(is_bracketed_));
    // An absent element contributes 0, since hash() cannot be called on it.
    for (const Expression_Obj& element : elements_) h = Hashing::combine(h, element ? element->hash() : 0);
    hash_ = h;
    return h;
  }

  // Stops at the first named argument: `1, 2, $a: 3` has size 2, while length() is 3. Lists that
  // are not argument lists count every element.
  size_t List::size() const
  {
    if (!is_arglist_) return length();
    for (size_t i = 0; i < length(); ++i) {
      const Argument* argument = exact_cast<Argument>(elements_[i].ptr());
      if (argument && !argument->name().empty()) return i;
    }
    return length();
  }

  Expression_Obj List::value_at(size_t index) const
  {
    // The index runs over all elements, not just the size() positional ones, so a named argument
    // can be reached and gives its value without the name.
    const Expression_Obj& element = at(index);
    if (is_arglist_) {
      if (const Argument* argument = exact_cast<Argument>(element.ptr())) return argument->value();
    }
    return element;
  }

  VELMORA_DEFINE_COPY(List)

  Map::Map(const Source_Span& pstate, size_t capacity) : Value(pstate, Expression_Kind::MAP), Hashed(capacity) {}

  bool Map::operator==(const Expression& rhs) const
  {
    const Map* other = exact_cast<Map>(&rhs);
    if (!other || other->length() != length()) return false;
    Recursion_Guard guard(*this, Backtraces());
    // Looking up by key makes the order irrelevant: `(a: 1, b: 2)` equals `(b: 2, a: 1)`. As the
    // lengths already match, checking the keys of one side is enough.
    for (const Expression_Obj& key : keys_) {
      if (!present_and_equal(at(key), other->at(key))) return false;
    }
    return true;
  }

  uint32_t Map::hash() const
  {
    Recursion_Guard guard(*this, Backtraces());
    return pairs_hash();
  }

  List_Obj Map::to_list(const Source_Span& pstate) const
  {
    // The map `(a: 1, b: 2)` becomes the list `a 1, b 2`; an empty map becomes an empty comma
    // list.
    List_Obj list = new List(pstate, length(), List_Separator::COMMA);
    for (const Expression_Obj& key : keys_) {
      List_Obj pair = new List(pstate, 2, List_Separator::SPACE);
      pair->append(key);
      pair->append(at(key));
      list->append(pair);
    }
    return list;
  }

  VELMORA_DEFINE_COPY(Map)

  Function::Function(const Source_Span& pstate, Definition_Obj definition, bool is_css)
    : Value(pstate, Expression_Kind::FUNCTION_VAL), definition_(definition), is_css_(is_css) {}

  Function::Function(const Function& other) = default;

  Function::~Function() {}

  bool Function::operator==(const Expression& rhs) const
  {
    // Definitions are compared by identity, so two functions with the same name and body but
    // separate definitions are unequal.
    const Function* other = exact_cast<Function>(&rhs);
    return other && definition_.ptr() == other->definition_.ptr() && is_css_ == other->is_css_;
  }

  Definition_Obj Function::definition() const { return definition_; }

  VELMORA_DEFINE_COPY(Function)

  bool Error_Value::operator==(const Expression& rhs) const
  {
    // The exact type is required, so an error and a warning with the same message are unequal. The
    // source position plays no part.
    const Error_Value* other = exact_cast<Error_Value>(&rhs);
    return other && message_ == other->message_;
  }

  VELMORA_DEFINE_COPY(Error_Value)

  bool Warning_Value::operator==(const Expression& rhs) const
  {
    const Warning_Value* other = exact_cast<Warning_Value>(&rhs);
    return other && message_ == other->message_;
  }

  VELMORA_DEFINE_COPY(Warning_Value)

}
