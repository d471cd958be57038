/*
 * Decides whether two selectors are equal and which comes first. The comparisons call each other
 * downwards, from list to chain to compound to simple selector, and a wrapped selector leads back
 * to a list; the canonical flag is handed along the whole way. The "<" operators pass false, while
 * Complex_Selector_Order and the sorting in Sorted_Members pass true. Equality has its own
 * operators and uses the canonical order just to line up members, so a field added to one side
 * must be considered on the other.
 */
#include <algorithm>

#include "ast/selectors.hpp"
#include "ast/values.hpp"

// Equality follows the selector semantics: compounds and lists are equal as
// sets. The orders are strict weak orders built as three-way comparisons:
// a simple selector by namespace, name, class and the class's own fields, so
// that selectors of different classes never tie; compounds, chains and lists
// lexicographically over their parts. The written order (the `operator<` of
// each class) compares compounds and lists member by member as written; the
// canonical order (sets, sorting for equality) compares them as sorted sets
// and so agrees with equality.

namespace Sass {

  namespace {

    // std::string::compare promises only a sign, not a size, so results are brought to -1, 0 or 1.
    int sign(int value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

    // Compares instead of subtracting, because a difference of unsigned sizes would wrap around.
    int compare_sizes(size_t a, size_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

    // Element, class, id, placeholder and parent selectors share kind code 0.
    int class_rank(const Simple_Selector& s)
    {
      switch (s.simple_type()) {
        case Simple_Selector::ATTRIBUTE: return 5;
        case Simple_Selector::PSEUDO: return 6;
        case Simple_Selector::WRAPPED: return 7;
        case Simple_Selector::SIMPLE: break;
      }
      switch (s.node_class()) {
        case Node_Class::Element_Selector: return 0;
        case Node_Class::Class_Selector: return 1;
        case Node_Class::Id_Selector: return 2;
        case Node_Class::Placeholder_Selector: return 3;
        default: return 4;
      }
    }

    // An absent value sorts first; present values by their texts.
    int compare_values(const String* a, const String* b)
    {
      // Null against a present value gives 0 - 1 = -1, and two nulls give 0.
      if (a == nullptr || b == nullptr) return (a != nullptr) - (b != nullptr);
      return sign(a->to_string().compare(b->to_string()));
    }

    // Compares the values themselves, whereas compare_values goes by their texts. A tie in the
    // order is thus a separate question from equality, and tied_and_equal asks both.
    bool values_equal(const String* a, const String* b)
    {
      if (a == nullptr || b == nullptr) return a == b;
      return *a == *b;
    }

    // A compound's or a list's members in the canonical order, as pointers;
    // the usual few are held inline, so that ordering a set of selectors
    // allocates nothing per comparison.
    template <class Member>
    class Sorted_Members {
    public:
      // Stores pointers into the container, which must outlive this object and keep its members
      // meanwhile.
      template <class Container>
      explicit Sorted_Members(const Container& container) : size_(container.length())
      {
        if (size_ > inline_size) more_.resize(size_);
        // Taken after the resize, which is what gives the vector its storage. Eight members still
        // fit inline; nine go to the vector.
        data_ = size_ > inline_size ? more_.data() : inline_;
        for (size_t i = 0; i < size_; ++i) data_[i] = container.elements()[i].ptr();
        if (size_ > 1) std::sort(data_, data_ + size_, [](const Member* a, const Member* b) { return less(*a, *b); });
      }
      // A copy's data pointer would still lead to the inline array of the object it was copied
      // from.
      Sorted_Members(const Sorted_Members&) = delete;
      Sorted_Members& operator=(const Sorted_Members&) = delete;

      size_t size() const { return size_; }
      const Member* operator[](size_t i) const { return data_[i]; }

    private:
      // Sorting a list compares chains, which in turn sort their compounds, so the order is
      // canonical at every depth.
      static bool less(const Simple_Selector& a, const Simple_Selector& b) { return compare_simple(a, b, true) < 0; }
      static bool less(const Complex_Selector& a, const Complex_Selector& b) { return compare_complex(a, b, true) < 0; }

      static constexpr size_t inline_size = 8;
      const Member* inline_[inline_size];
      std::vector<const Member*> more_;
      const Member** data_;
      size_t size_;
    };

    // The first pair that differs decides. If one sequence is the start of the other, the shorter
    // comes first. Works for stored handles and for plain pointers, since both can be
    // dereferenced.
    template <class Sequence, class Compare>
    int compare_sequences(const Sequence& a, const Sequence& b, Compare compare)
    {
      size_t n = std::min(a.size(), b.size());
      for (size_t i = 0; i < n; ++i) {
        int c = compare(*a[i], *b[i]);
        if (c != 0) return c;
      }
      return compare_sizes(a.size(), b.size());
    }

    int compare_canonical(const Simple_Selector& a, const Simple_Selector& b) { return compare_simple(a, b, true); }
    int compare_canonical(const Complex_Selector& a, const Complex_Selector& b) { return compare_complex(a, b, true); }

    bool tied_and_equal(const Simple_Selector& a, const Simple_Selector& b)
    {
      return compare_simple(a, b, true) == 0 && a == b;
    }

    // True when the chains are tied in the canonical order and equal because
    // every pair of members as written is, which needs no sorting; false
    // says nothing.
    bool tied_and_equal(const Complex_Selector& a, const Complex_Selector& b)
    {
      const Complex_Selector* l = &a;
      const Complex_Selector* r = &b;
      // Both chains are walked in step, and only if they run out together can the answer be true.
      for (; l && r; l = l->tail(), r = r->tail()) {
        if (l->combinator() != r->combinator()) return false;
        const Compound_Selector* lh = l->head();
        const Compound_Selector* rh = r->head();
        bool l_empty = lh == nullptr || lh->empty();
        bool r_empty = rh == nullptr || rh->empty();
        // A missing head and an empty one match here, in line with compare_heads in canonical
        // order.
        if (l_empty || r_empty) {
          if (l_empty != r_empty) return false;
          continue;
        }
        if (lh->length() != rh->length()) return false;
        for (size_t i = 0; i < lh->length(); ++i) {
          if (!tied_and_equal(*lh->elements()[i], *rh->elements()[i])) return false;
        }
      }
      return l == nullptr && r == nullptr;
    }

    // Equality as sets: both sides sorted, then member by member. Members
    // that already match up as written, each pair tied in the order, sort
    // the same way on both sides, so the pairs as written decide.
    template <class Member, class Container>
    bool same_members(const Container& a, const Container& b)
    {
      size_t n = a.length();
      // Duplicates count: ".a.a" and ".a" differ in length and are not equal.
      if (n != b.length()) return false;
      // A single pair needs no lining up. Two empty containers skip the loop below and come out
      // equal.
      if (n == 1) return *a.elements()[0] == *b.elements()[0];
      bool tied = true;
      bool equal = true;
      for (size_t i = 0; i < n; ++i) {
        const Member& x = *a.elements()[i];
        const Member& y = *b.elements()[i];
        if (tied_and_equal(x, y)) continue;
        // For ".a.b" and ".b.a" the first pair is not tied, so the written pairing means nothing;
        // both sides are sorted to ".a", ".b" and found equal.
        if (compare_canonical(x, y) != 0) {
          tied = false;
          break;
        }
        // Returning false at once would be too early: a later pair that is not tied sends both
        // sides to sorting, where other members may meet.
        if (!(x == y)) equal = false;
      }
      if (tied) return equal;
      Sorted_Members<Member> l(a);
      Sorted_Members<Member> r(b);
      for (size_t i = 0; i < n; ++i) {
        // The order has just lined the members up; equality still has the last word on each pair.
        if (!(*l[i] == *r[i])) return false;
      }
      return true;
    }

    // A missing head and an empty head are the same head to the canonical order.
    int compare_heads(const Compound_Selector* a, const Compound_Selector* b, bool canonical)
    {
      if (canonical) {
        bool a_empty = a == nullptr || a->empty();
        bool b_empty = b == nullptr || b->empty();
        // An empty head comes first: an empty a against a filled b gives 0 - 1 = -1, and two empty
        // ones tie.
        if (a_empty || b_empty) return b_empty - a_empty;
        return compare_compound(*a, *b, true);
      }
      // In the written order a missing head comes last instead, even after an empty one, so the
      // two are told apart here.
      if (a == nullptr || b == nullptr) return (a == nullptr) - (b == nullptr);
      return compare_compound(*a, *b, false);
    }

  }

  int compare_simple(const Simple_Selector& a, const Simple_Selector& b, bool canonical)
  {
    // Only the namespace text is compared, not whether one was written. "|a" and "a" therefore
    // tie, which fits same_namespace, where they are equal.
    int c = sign(a.ns().compare(b.ns()));
    if (c != 0) return c;
    c = sign(a.name().compare(b.name()));
    if (c != 0) return c;
    c = class_rank(a) - class_rank(b);
    if (c != 0) return sign(c);
    // Equal ranks: both are of one class, which the kind names.
    switch (a.simple_type()) {
      // The casts rely on the rank check above. The modifier is left out, as it is in equality.
      case Simple_Selector::ATTRIBUTE: {
        const Attribute_Selector& x = static_cast<const Attribute_Selector&>(a);
        const Attribute_Selector& y = static_cast<const Attribute_Selector&>(b);
        c = sign(x.matcher().compare(y.matcher()));
        return c != 0 ? c : compare_values(x.value(), y.value());
      }
      case Simple_Selector::PSEUDO:
        return compare_values(static_cast<const Pseudo_Selector&>(a).argument(),
                              static_cast<const Pseudo_Selector&>(b).argument());
      case Simple_Selector::WRAPPED: {
        const Selector_List* l = static_cast<const Wrapped_Selector&>(a).selector();
        const Selector_List* r = static_cast<const Wrapped_Selector&>(b).selector();
        if (l == nullptr || r == nullptr) return (l != nullptr) - (r != nullptr);
        // The flag decides about the argument too: ":not(.a, .b)" and ":not(.b, .a)" tie in
        // canonical order but not as written.
        return compare_list(*l, *r, canonical);
      }
      // The remaining classes have no further fields to compare, so equal namespace, name and rank
      // make a tie.
      case Simple_Selector::SIMPLE: break;
    }
    return 0;
  }

  // ".b.a" against ".a.b" gives 0 in canonical order, and 1 as written, because ".b" comes after
  // ".a".
  int compare_compound(const Compound_Selector& a, const Compound_Selector& b, bool canonical)
  {
    auto by_simple = [canonical](const Simple_Selector& x, const Simple_Selector& y) {
      return compare_simple(x, y, canonical);
    };
    if (canonical) {
      // The sorted temporaries live until the whole expression is done, so the comparison can read
      // from them.
      return compare_sequences(Sorted_Members<Simple_Selector>(a), Sorted_Members<Simple_Selector>(b), by_simple);
    }
    return compare_sequences(a.elements(), b.elements(), by_simple);
  }

  int compare_complex(const Complex_Selector& a, const Complex_Selector& b, bool canonical)
  {
    const Complex_Selector* l = &a;
    const Complex_Selector* r = &b;
    while (true) {
      // The chain that ends first comes first: "a" before "a b". Against "a > b" the combinators
      // of the first links differ and decide before the lengths matter.
      if (l == nullptr) return r == nullptr ? 0 : -1;
      if (r == nullptr) return 1;
      int c = compare_heads(l->head(), r->head(), canonical);
      if (c != 0) return c;
      // Combinators are ordered by their enum values, so reordering the enum changes the sorting.
      if (l->combinator() != r->combinator()) return l->combinator() < r->combinator() ? -1 : 1;
      l = l->tail();
      r = r->tail();
    }
  }

  // In canonical order "a, b" and "b, a" tie; as written, their first members decide.
  int compare_list(const Selector_List& a, const Selector_List& b, bool canonical)
  {
    auto by_complex = [canonical](const Complex_Selector& x, const Complex_Selector& y) {
      return compare_complex(x, y, canonical);
    };
    if (canonical) {
      return compare_sequences(Sorted_Members<Complex_Selector>(a), Sorted_Members<Complex_Selector>(b), by_complex);
    }
    return compare_sequences(a.elements(), b.elements(), by_complex);
  }

  // A null handle comes before any selector, and two nulls are not less than each other, as a
  // strict order requires. Since the order is canonical, an ordered container using it takes
  // ".a.b" and ".b.a" for one key.
  bool Complex_Selector_Order::operator()(const Complex_Selector_Obj& a, const Complex_Selector_Obj& b) const
  {
    if (!a || !b) return !a && b;
    return compare_complex(*a, *b, true) < 0;
  }

  // ---- simple selectors -------------------------------------------------

  bool Simple_Selector::same_namespace(const Simple_Selector& rhs) const
  {
    if (ns() != rhs.ns()) return false;
    // When just one side has a namespace written, the two match only if that namespace is empty.
    if (has_ns_ != rhs.has_ns_) return (has_ns_ ? ns() : rhs.ns()).empty();
    return true;
  }

  bool Simple_Selector::operator==(const Simple_Selector& rhs) const
  {
    // An element selector equals nothing but another element selector. Classes without an operator
    // of their own go by name and namespace.
    if (exact_cast<Element_Selector>(this)) {
      return exact_cast<Element_Selector>(&rhs) != nullptr && same_namespace(rhs) && name_ == rhs.name_;
    }
    return name_ == rhs.name_ && same_namespace(rhs);
  }

  bool Simple_Selector::operator<(const Simple_Selector& rhs) const
  {
    return compare_simple(*this, rhs, false) < 0;
  }

  bool Simple_Selector::operator==(const Selector& rhs) const
  {
    // Cast is used here, while compounds, chains and lists use exact_cast, because a simple
    // selector comes in several derived classes. The comparison then goes to the operator of the
    // actual class.
    const Simple_Selector* simple = Cast<Simple_Selector>(&rhs);
    return simple != nullptr && *this == *simple;
  }

  bool Simple_Selector::operator<(const Selector& rhs) const
  {
    const Simple_Selector* simple = Cast<Simple_Selector>(&rhs);
    // A selector of another kind gives false in both directions, so this operator alone does not
    // order a mix of kinds.
    return simple != nullptr && *this < *simple;
  }

  bool Attribute_Selector::operator==(const Simple_Selector& rhs) const
  {
    const Attribute_Selector* attribute = exact_cast<Attribute_Selector>(&rhs);
    return attribute != nullptr && *this == *attribute;
  }

  // The modifier takes no part.
  bool Attribute_Selector::operator==(const Attribute_Selector& rhs) const
  {
    return same_namespace(rhs) && name_ == rhs.name_ && matcher_ == rhs.matcher_ &&
           values_equal(value_, rhs.value_);
  }

  // A pseudo and a wrapped selector of the same name are equal.
  bool Pseudo_Selector::operator==(const Simple_Selector& rhs) const
  {
    if (const Pseudo_Selector* pseudo = exact_cast<Pseudo_Selector>(&rhs)) return *this == *pseudo;
    // Against another class the argument is ignored, and name and namespace decide.
    return name_ == rhs.name() && same_namespace(rhs);
  }

  bool Pseudo_Selector::operator==(const Pseudo_Selector& rhs) const
  {
    return name_ == rhs.name_ && same_namespace(rhs) && values_equal(argument_, rhs.argument_);
  }

  bool Wrapped_Selector::operator==(const Simple_Selector& rhs) const
  {
    if (const Wrapped_Selector* wrapped = exact_cast<Wrapped_Selector>(&rhs)) return *this == *wrapped;
    // The counterpart of the test in Pseudo_Selector, so the answer is the same whichever of the
    // two is on the left.
    return name_ == rhs.name() && same_namespace(rhs);
  }

  bool Wrapped_Selector::operator==(const Wrapped_Selector& rhs) const
  {
    if (name_ != rhs.name_ || !same_namespace(rhs)) return false;
    // Two missing arguments are equal; one missing argument is not equal to one that is present.
    if (!selector_ || !rhs.selector_) return !selector_ && !rhs.selector_;
    // Lists compare as sets, so ":not(a, b)" equals ":not(b, a)".
    return *selector_ == *rhs.selector_;
  }

  // ---- compounds, chains, lists -----------------------------------------

  bool Compound_Selector::operator==(const Compound_Selector& rhs) const
  {
    // Order within a compound does not matter, so ".a.b" equals ".b.a".
    return same_members<Simple_Selector>(*this, rhs);
  }

  bool Compound_Selector::operator<(const Compound_Selector& rhs) const
  {
    return compare_compound(*this, rhs, false) < 0;
  }

  bool Compound_Selector::operator==(const Selector& rhs) const
  {
    const Compound_Selector* compound = exact_cast<Compound_Selector>(&rhs);
    return compound != nullptr && *this == *compound;
  }

  bool Compound_Selector::operator<(const Selector& rhs) const
  {
    const Compound_Selector* compound = exact_cast<Compound_Selector>(&rhs);
    return compound != nullptr && *this < *compound;
  }

  // Links are compared in order, since "a b" and "b a" mean different things; only inside a head
  // may the order differ. A missing head equals an empty one but not a filled one.
  bool Complex_Selector::operator==(const Complex_Selector& rhs) const
  {
    const Complex_Selector* l = this;
    const Complex_Selector* r = &rhs;
    while (true) {
      if (l == nullptr) return r == nullptr;
      if (r == nullptr) return false;
      const Compound_Selector* lh = l->head_;
      const Compound_Selector* rh = r->head_;
      bool heads_match = (lh == nullptr || rh == nullptr)
        ? (lh == nullptr || lh->empty()) && (rh == nullptr || rh->empty())
        : *lh == *rh;
      if (!heads_match || l->combinator_ != r->combinator_) return false;
      l = l->tail_;
      r = r->tail_;
    }
  }

  bool Complex_Selector::operator<(const Complex_Selector& rhs) const
  {
    return compare_complex(*this, rhs, false) < 0;
  }

  bool Complex_Selector::operator==(const Selector& rhs) const
  {
    const Complex_Selector* complex = exact_cast<Complex_Selector>(&rhs);
    return complex != nullptr && *this == *complex;
  }

  bool Complex_Selector::operator<(const Selector& rhs) const
  {
    const Complex_Selector* complex = exact_cast<Complex_Selector>(&rhs);
    return complex != nullptr && *this < *complex;
  }

  bool Selector_List::operator==(const Selector_List& rhs) const
  {
    return same_members<Complex_Selector>(*this, rhs);
  }

  bool Selector_List::operator<(const Selector_List& rhs) const
  {
    return compare_list(*this, rhs, false) < 0;
  }

  bool Selector_List::operator==(const Selector& rhs) const
  {
    const Selector_List* list = exact_cast<Selector_List>(&rhs);
    // If rhs is not exactly a Selector_List, nothing but the very same object counts as equal.
    return list != nullptr ? *this == *list : this == &rhs;
  }

  bool Selector_List::operator<(const Selector& rhs) const
  {
    const Selector_List* list = exact_cast<Selector_List>(&rhs);
    return list != nullptr && *this < *list;
  }

  // A List value never equals a selector list: List equality wants a List.
  bool Selector_List::operator==(const Expression& rhs) const
  {
    // The question is handed to the List, whose own equality answers it.
    if (const List* list = Cast<List>(&rhs)) return *list == *this;
    // Goes on to the Selector overload above. An expression that is neither a list value nor a
    // selector is never equal.
    if (const Selector* selector = Cast<Selector>(&rhs)) return *this == *selector;
    return false;
  }

}
