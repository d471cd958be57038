/*
 * Builds the selector tree of a stylesheet: simple selectors form compounds, combinators link
 * compounds into chains, and chains gather into lists, while a wrapped selector holds a list of
 * its own. Questions such as specificity or parent references travel down this tree and come back
 * as a sum, a maximum or the first hit. Hashes are worked out on first use and kept in the node,
 * so a change to a node has to reset its hash, and the hashes of the nodes above it that were
 * built from it. A copied chain or wrapped selector shares its children with the source until
 * clone_children replaces them.
 */
#include "ast/selectors.hpp"

#include <algorithm>
#include <atomic>

#include "ast/values.hpp"

namespace Sass {

  namespace {
    // Starting value for the hashes of simple selectors, compounds, chains and lists;
    // Selector_Schema starts from 0 instead.
    constexpr uint32_t selector_seed = 0xE23A93B3u;

    // Position::operator+= on a bare offset.
    void widen(Offset& offset, const Offset& by)
    {
      // A step that crosses a line restarts the column: {2, 5} widened by {1, 3} becomes {3, 3},
      // while widening by {0, 3} gives {2, 8}.
      if (by.line != 0) {
        offset.line += by.line;
        offset.column = by.column;
      } else {
        offset.column += by.column;
      }
    }
  }

  // A selector_hash_ of 0 means "not computed yet" to the hash methods below, so each selector
  // starts out without a cached hash.
  Selector::Selector(const Source_Span& pstate)
    : Expression(pstate, false, false, false, Expression_Kind::SELECTOR),
      media_block_(nullptr), selector_hash_(0), has_line_feed_(false), has_line_break_(false),
      is_optional_(false), compound_extended_(false), compound_written_parent_(false) {}

  Selector::Selector(Span_Of pstate)
    : Expression(pstate, false, false, false, Expression_Kind::SELECTOR),
      media_block_(nullptr), selector_hash_(0), has_line_feed_(false), has_line_break_(false),
      is_optional_(false), compound_extended_(false), compound_written_parent_(false) {}

  // ---- simple selectors -------------------------------------------------

  Simple_Selector::Simple_Selector(const Source_Span& pstate, std::string&& name)
    : Selector(pstate), simple_type_(SIMPLE), has_ns_(false), ns_(), name_(std::move(name))
  {
    // Names are short and mostly have no "|": an inline scan beats a call.
    auto bar = std::find(name_.begin(), name_.end(), '|');
    // Splits at the first bar: "svg|a" leaves ns_ "svg" and name_ "a". A leading bar, as in "|a",
    // still sets has_ns_, which keeps it apart from a plain "a" that has no namespace part.
    if (bar != name_.end()) {
      ns_ = std::string(name_.begin(), bar);
      name_.erase(name_.begin(), bar + 1);
      has_ns_ = true;
    }
  }

  // Both the namespace and the name feed simple_hash, so this setter and set_name must drop the
  // cached hash.
  void Simple_Selector::set_ns(const std::string& ns, bool has_ns)
  {
    ns_ = ns;
    has_ns_ = has_ns;
    reset_hash();
  }

  // Unlike the constructor, this doesn't look for a bar: the text is stored whole and ns_ and
  // has_ns_ stay as they were.
  void Simple_Selector::set_name(const std::string& name)
  {
    name_ = name;
    reset_hash();
  }

  namespace {
    // Element, class, id and placeholder selectors and pseudo selectors
    // without an argument print as their qualified name, unless a line
    // break follows them.
    bool prints_as_name(const Simple_Selector& simple)
    {
      if (simple.has_line_break()) return false;
      switch (simple.simple_type()) {
        // Parent selectors keep the type SIMPLE from the base constructor, so they have to be told
        // apart by class here.
        case Simple_Selector::SIMPLE: return !exact_cast<Parent_Selector>(&simple);
        case Simple_Selector::PSEUDO: return !static_cast<const Pseudo_Selector&>(simple).argument();
        default: return false;
      }
    }
  }

  // For a selector that prints as its name, only a pointer is kept and no string is built, so the
  // selector must outlive this object and any set holding it. Other selectors are rendered to text
  // once, here.
  Simple_Text::Simple_Text(const Simple_Selector& simple) : named_(prints_as_name(simple) ? &simple : nullptr)
  {
    if (named_) return;
    if (const Parent_Selector* parent = exact_cast<Parent_Selector>(&simple)) {
      // A parent reference that isn't real leaves text_ as it was initialised instead of writing
      // "&".
      if (parent->is_real_parent_ref()) text_ = "&";
      return;
    }
    text_ = simple.to_string();
  }

  // Compares two selectors by their printed form and puts off building a qualified name for as
  // long as it can.
  bool Simple_Text::operator==(const Simple_Text& other) const
  {
    if (named_ && other.named_) {
      // With namespaces on both sides or on neither, the parts can be compared one by one without
      // joining strings.
      if (named_->has_ns() == other.named_->has_ns()) {
        return named_->name() == other.named_->name() && (!named_->has_ns() || named_->ns() == other.named_->ns());
      }
      // One side has a namespace and the other doesn't, yet the texts can still match, because
      // set_name may have stored a name that contains a bar. Only the joined form settles it.
      return named_->qualified_name() == other.named_->qualified_name();
    }
    // Swaps the sides so that the named one is on the right. The left side then has no named_, so
    // this recurses just once.
    if (named_) return other == *this;
    if (other.named_) {
      const Simple_Selector& name = *other.named_;
      return name.has_ns() ? text_ == name.qualified_name() : text_ == name.name();
    }
    return text_ == other.text_;
  }

  // Must agree with operator==: a named selector hashes the same characters that its rendered text
  // would hold, so equal texts get equal hashes whichever way they are stored.
  uint32_t Simple_Text::hash() const
  {
    if (!named_) return Hashing::of_text(text_);
    return named_->has_ns() ? Hashing::of_text(named_->qualified_name()) : Hashing::of_text(named_->name());
  }

  // Fills the inline slots first and spills into more_ once inline_size entries are held.
  // Duplicates are kept, and the set may point at the selector passed in, which must stay alive as
  // long as the set is used.
  void Simple_Text_Set::add(const Simple_Selector& simple)
  {
    if (inline_count_ < inline_size) inline_[inline_count_++] = Simple_Text(simple);
    else more_.emplace_back(simple);
  }

  bool Simple_Text_Set::holds(const Simple_Text& text) const
  {
    for (size_t i = 0; i < inline_count_; ++i) {
      if (inline_[i] == text) return true;
    }
    return std::find(more_.begin(), more_.end(), text) != more_.end();
  }

  // Subset test by text: repeats don't matter, and an empty set is within any other. Each entry is
  // looked up by a linear scan, so the cost grows with the product of the two sizes.
  bool Simple_Text_Set::within(const Simple_Text_Set& other) const
  {
    for (size_t i = 0; i < inline_count_; ++i) {
      if (!other.holds(inline_[i])) return false;
    }
    for (const Simple_Text& text : more_) {
      if (!other.holds(text)) return false;
    }
    return true;
  }

  std::string Simple_Selector::qualified_name() const
  {
    return has_ns_ ? ns() + "|" + name_ : name_;
  }

  // The part of the hash that subclasses build on. It covers namespace and name but not has_ns_
  // itself.
  uint32_t Simple_Selector::simple_hash() const
  {
    uint32_t h = selector_seed;
    h = Hashing::combine(h, Hashing::of_text(ns()));
    return Hashing::combine(h, Hashing::of_text(name_));
  }

  uint32_t Simple_Selector::hash() const
  {
    if (selector_hash_ == 0) selector_hash_ = simple_hash();
    return selector_hash_;
  }

  Element_Selector::Element_Selector(const Source_Span& pstate, std::string name)
    : Simple_Selector(pstate, std::move(name)) {}

  // The name was split from its namespace on construction, so "svg|*" counts 0 just like "*", and
  // "svg|a" counts 1.
  unsigned long Element_Selector::specificity() const { return name_ == "*" ? 0 : 1; }

  Class_Selector::Class_Selector(const Source_Span& pstate, std::string name)
    : Simple_Selector(pstate, std::move(name)) {}

  Id_Selector::Id_Selector(const Source_Span& pstate, std::string name)
    : Simple_Selector(pstate, std::move(name)) {}

  namespace {
    // Counts constructions, copies included, and is never lowered on destruction. Relaxed order is
    // enough because the number guards no other data.
    std::atomic<uint64_t> filtered_kinds_made{0};
    void count_filtered_kind() { filtered_kinds_made.fetch_add(1, std::memory_order_relaxed); }
  }

  uint64_t placeholders_and_wrapped_made() { return filtered_kinds_made.load(std::memory_order_relaxed); }

  Placeholder_Selector::Placeholder_Selector(const Source_Span& pstate, std::string name)
    : Simple_Selector(pstate, std::move(name))
  {
    count_filtered_kind();
  }

  // Written by hand instead of defaulted so that copies are counted too.
  Placeholder_Selector::Placeholder_Selector(const Placeholder_Selector& other) : Simple_Selector(other)
  {
    count_filtered_kind();
  }

  Parent_Selector::Parent_Selector(const Source_Span& pstate, bool real)
    : Simple_Selector(pstate, "&"), real_(real) {}

  Attribute_Selector::Attribute_Selector(const Source_Span& pstate, std::string name,
                                         const std::string& matcher, String_Obj value, char modifier)
    : Simple_Selector(pstate, std::move(name)), matcher_(matcher), value_(value), modifier_(modifier)
  {
    simple_type_ = ATTRIBUTE;
  }

  Attribute_Selector::Attribute_Selector(const Attribute_Selector& other) = default;
  Attribute_Selector::~Attribute_Selector() = default;

  String_Obj Attribute_Selector::value() const { return value_; }

  // modifier_ isn't mixed in, so two selectors that differ only there share a hash and must be
  // told apart by comparison.
  uint32_t Attribute_Selector::hash() const
  {
    if (selector_hash_ == 0) {
      uint32_t h = simple_hash();
      h = Hashing::combine(h, h);
      h = Hashing::combine(h, Hashing::of_text(matcher_));
      if (value_) h = Hashing::combine(h, value_->hash());
      selector_hash_ = h;
    }
    return selector_hash_;
  }

  Pseudo_Selector::Pseudo_Selector(const Source_Span& pstate, std::string name, String_Obj argument)
    : Simple_Selector(pstate, std::move(name)), argument_(argument)
  {
    simple_type_ = PSEUDO;
  }

  Pseudo_Selector::Pseudo_Selector(const Pseudo_Selector& other) = default;
  Pseudo_Selector::~Pseudo_Selector() = default;

  String_Obj Pseudo_Selector::argument() const { return argument_; }

  // Names keep their colons. Two colons mark a pseudo-element, and the four older ones may also be
  // written with a single colon, so ":before" and "::selection" pass while ":hover" doesn't.
  // compare clamps its length, so names shorter than two characters are fine.
  bool Pseudo_Selector::names_pseudo_element() const
  {
    return name_.compare(0, 2, "::") == 0 || name_ == ":before" || name_ == ":after" ||
           name_ == ":first-line" || name_ == ":first-letter";
  }

  // A pseudo-element weighs as much as an element name, 1; any other pseudo selector weighs 1000.
  unsigned long Pseudo_Selector::specificity() const { return names_pseudo_element() ? 1 : 1000; }

  uint32_t Pseudo_Selector::hash() const
  {
    if (selector_hash_ == 0) {
      uint32_t h = simple_hash();
      h = Hashing::combine(h, h);
      if (argument_) h = Hashing::combine(h, argument_->hash());
      selector_hash_ = h;
    }
    return selector_hash_;
  }

  Wrapped_Selector::Wrapped_Selector(const Source_Span& pstate, std::string name,
                                     Selector_List_Obj selector)
    : Simple_Selector(pstate, std::move(name)), selector_(selector)
  {
    simple_type_ = WRAPPED;
    count_filtered_kind();
  }

  // The copy holds the same inner list as the source. Changing that list through one is seen by
  // the other until clone_children gives the copy its own.
  Wrapped_Selector::Wrapped_Selector(const Wrapped_Selector& other)
    : Simple_Selector(other), selector_(other.selector_)
  {
    count_filtered_kind();
  }
  Wrapped_Selector::~Wrapped_Selector() = default;

  Selector_List_Obj Wrapped_Selector::selector() const { return selector_; }

  // The inner list's hash is part of this one's, so swapping the list drops the cached value. A
  // list changed in place doesn't do that for its wrapper.
  Selector_List_Obj Wrapped_Selector::set_selector(Selector_List_Obj selector)
  {
    selector_ = selector;
    reset_hash();
    return selector_;
  }

  // Takes the weight of the inner list, which is that of its heaviest member; the wrapper's own
  // name adds nothing.
  unsigned long Wrapped_Selector::specificity() const { return selector_ ? selector_->specificity() : 0; }
  bool Wrapped_Selector::has_parent_ref() const { return selector_ && selector_->has_parent_ref(); }
  bool Wrapped_Selector::has_real_parent_ref() const { return selector_ && selector_->has_real_parent_ref(); }

  // Visits the inner list before this node and stops at the first hit, so the predicate may never
  // see the wrapper.
  bool Wrapped_Selector::find(const std::function<bool(AST_Node*)>& predicate)
  {
    if (selector_ && selector_->find(predicate)) return true;
    return predicate(this);
  }

  void Wrapped_Selector::clone_children()
  {
    if (selector_) set_selector(selector_->clone());
  }

  uint32_t Wrapped_Selector::hash() const
  {
    if (selector_hash_ == 0) {
      uint32_t h = simple_hash();
      h = Hashing::combine(h, h);
      if (selector_) h = Hashing::combine(h, selector_->hash());
      selector_hash_ = h;
    }
    return selector_hash_;
  }

  // ---- compounds ----------------------------------------------------------

  Compound_Selector::Compound_Selector(const Source_Span& pstate, size_t capacity)
    : Selector(pstate), Vectorized(capacity), sources_() {}

  // sources_ is deliberately left empty: a copied compound starts with no sources, and a caller
  // that needs them must file them again, for instance with gather_sources and insert_sources.
  Compound_Selector::Compound_Selector(const Compound_Selector& other)
    : Selector(other), Vectorized(other), sources_() {}

  // Ignores null. Otherwise it adds the member and widens the compound's span by the member's own
  // extent, so an offset of {0, 2} becomes {0, 6} after a member of {0, 4}.
  void Compound_Selector::append_simple(const Simple_Selector_Obj& simple)
  {
    if (!simple) return;
    append(simple);
    Source_Span span = pstate();
    widen(span.offset, simple->pstate().offset);
    pstate(span);
  }

  // Returns a new compound with the members whose text doesn't occur in other, in their old order
  // and shared with this one, not cloned. A null other removes nothing. "a.b.c" less ".b" gives
  // "a.c".
  Compound_Selector_Obj Compound_Selector::difference(const Compound_Selector* other) const
  {
    Compound_Selector_Obj result = new Compound_Selector(pstate());
    Simple_Text_Set taken;
    if (other) {
      for (const Simple_Selector_Obj& member : other->elements()) taken.add(*member);
    }
    for (const Simple_Selector_Obj& member : elements()) {
      if (!taken.holds(Simple_Text(*member))) result->append_simple(member);
    }
    return result;
  }

  // The reading overload allocates nothing and leaves the cached maximum alone.
  const Complex_Selector_Set& Compound_Selector::sources() const
  {
    if (sources_) return sources_->set;
    // Never destroyed, and never written: it stands for every empty set.
    static const Complex_Selector_Set* none = new Complex_Selector_Set();
    return *none;
  }

  // The writing overload creates the record on demand and forgets the cached maximum, since the
  // caller may change the set. Fetch the reference anew for each change: a write through one kept
  // from before a max_source_specificity call would leave the old maximum in force. Calling it
  // just to read costs a record and the cache.
  Complex_Selector_Set& Compound_Selector::sources()
  {
    if (!sources_) sources_.reset(new Source_Record());
    sources_->max_known = false;
    return sources_->set;
  }

  // Frees the set, so references taken from sources() earlier dangle. Afterwards reads see the
  // shared empty set and the maximum is 0.
  void Compound_Selector::clear_sources() { sources_.reset(); }

  // A source is a clone filed once and never changed, so only a change of
  // the set changes the maximum.
  unsigned long Compound_Selector::max_source_specificity() const
  {
    if (!sources_) return 0;
    // Computed once per state of the set: sources weighing 1 and 1001 give 1001, and an empty set
    // gives 0.
    if (!sources_->max_known) {
      unsigned long max = 0;
      for (const Complex_Selector_Obj& source : sources_->set) max = std::max(max, source->specificity());
      sources_->max_specificity = max;
      sources_->max_known = true;
    }
    return sources_->max_specificity;
  }

  // Looks at the first member only; a placeholder further along is found by mentions_placeholder
  // on the chain.
  bool Compound_Selector::leads_with_placeholder() const
  {
    return !empty() && elements_.front()->is_placeholder();
  }

  // Members add up, so "a:hover" weighs 1 + 1000 = 1001.
  unsigned long Compound_Selector::specificity() const
  {
    unsigned long sum = 0;
    for (const Simple_Selector_Obj& member : elements_) sum += member->specificity();
    return sum;
  }

  bool Compound_Selector::has_parent_ref() const
  {
    for (const Simple_Selector_Obj& member : elements_) {
      if (member->has_parent_ref()) return true;
    }
    return false;
  }

  bool Compound_Selector::has_real_parent_ref() const
  {
    for (const Simple_Selector_Obj& member : elements_) {
      if (member->has_real_parent_ref()) return true;
    }
    return false;
  }

  bool Compound_Selector::find(const std::function<bool(AST_Node*)>& predicate)
  {
    for (const Simple_Selector_Obj& member : elements_) {
      if (member->find(predicate)) return true;
    }
    return predicate(this);
  }

  void Compound_Selector::clone_children()
  {
    // Members are replaced in place through the reference, which no setter notices, hence the
    // explicit clear_hash afterwards.
    for (Simple_Selector_Obj& member : elements_) member = member->clone();
    clear_hash();
  }

  uint32_t Compound_Selector::hash() const
  {
    if (selector_hash_ == 0) {
      uint32_t h = selector_seed;
      // An empty compound hashes to the bare seed.
      if (!empty()) h = Hashing::combine(h, elements_hash());
      selector_hash_ = h;
    }
    return selector_hash_;
  }

  // ---- chains ---------------------------------------------------------------

  Complex_Selector::Complex_Selector(const Source_Span& pstate, Compound_Selector_Obj head,
                                     Complex_Selector_Obj tail, String_Obj reference)
    : Selector(pstate), combinator_(DESCENDANT_COMBINATOR), parent_implied_(false), head_(std::move(head)),
      tail_(std::move(tail)), reference_(std::move(reference)) {}

  // Shares head and tail with the source. parent_implied_ isn't carried over, so has_parent_ref on
  // the copy can answer true only through a parent reference in one of the heads.
  Complex_Selector::Complex_Selector(const Complex_Selector& other)
    : Selector(other), combinator_(other.combinator_), parent_implied_(false), head_(other.head_),
      tail_(other.tail_), reference_(other.reference_) {}

  // The Bare_Copy tag selects this overload, which leaves head and tail null for clone to fill in.
  Complex_Selector::Complex_Selector(const Complex_Selector& other, Bare_Copy)
    : Selector(other), combinator_(other.combinator_), parent_implied_(false), head_(), tail_(),
      reference_(other.reference_) {}

  Complex_Selector::~Complex_Selector() = default;

  // Resets this link only. Earlier links have mixed this link's hash into theirs, so after
  // changing a link inside a chain, call reset_chain_hashes on the first link; the same goes for
  // set_head and set_tail.
  void Complex_Selector::combinator(Combinator_Kind combinator)
  {
    combinator_ = combinator;
    reset_hash();
  }

  void Complex_Selector::set_head(Compound_Selector* head)
  {
    head_ = head;
    reset_hash();
  }

  void Complex_Selector::set_tail(Complex_Selector* tail)
  {
    tail_ = tail;
    reset_hash();
  }

  String_Obj Complex_Selector::reference() const { return reference_; }

  void Complex_Selector::set_reference(String* reference)
  {
    reference_ = reference;
    reset_hash();
  }

  // Counts links, this one included and those without a head too, so the result is at least 1.
  size_t Complex_Selector::length() const
  {
    size_t n = 1;
    for (const Complex_Selector* link = tail_; link != nullptr; link = link->tail_) ++n;
    return n;
  }

  // Never null: a chain without a tail returns itself.
  Complex_Selector* Complex_Selector::last()
  {
    Complex_Selector* link = this;
    while (link->tail_) link = link->tail_;
    return link;
  }

  const Complex_Selector* Complex_Selector::last() const
  {
    const Complex_Selector* link = this;
    while (link->tail_) link = link->tail_;
    return link;
  }

  // Clears the cache from this link to the end. Links before it aren't reachable from here, so
  // start at the head of the chain.
  void Complex_Selector::reset_chain_hashes()
  {
    for (Complex_Selector* link = this; link != nullptr; link = link->tail_) link->reset_hash();
  }

  bool Complex_Selector::mentions_placeholder() const
  {
    for (const Complex_Selector* link = this; link != nullptr; link = link->tail_) {
      // A link may have no head, and the walks over the chain have to skip it.
      if (!link->head_) continue;
      for (const Simple_Selector_Obj& member : link->head_->elements()) {
        if (member->is_placeholder()) return true;
      }
    }
    return false;
  }

  // True if a compound anywhere in the chain starts with a placeholder, not just the first one.
  bool Complex_Selector::leads_with_placeholder() const
  {
    for (const Complex_Selector* link = this; link != nullptr; link = link->tail_) {
      if (link->head_ && link->head_->leads_with_placeholder()) return true;
    }
    return false;
  }

  // Merges the sources of all heads into one set. The result holds the same source objects as the
  // heads, not clones.
  Complex_Selector_Set Complex_Selector::gather_sources() const
  {
    Complex_Selector_Set sources;
    for (const Complex_Selector* link = this; link != nullptr; link = link->tail_) {
      if (!link->head_) continue;
      // The const reference picks the reading overload of sources(); the other one would create
      // empty records and drop cached maximums.
      const Compound_Selector& head = *link->head_;
      sources.insert(head.sources().begin(), head.sources().end());
    }
    return sources;
  }

  // The set passed in must not belong to a head of this chain, because it is walked while the
  // heads' sets grow. The value returned by gather_sources meets this.
  void Complex_Selector::insert_sources(const Complex_Selector_Set& sources)
  {
    for (Complex_Selector* link = this; link != nullptr; link = link->tail_) {
      if (!link->head_) continue;
      // Each head gets its own clone, so no two heads share a source and later changes to the
      // caller's chains can't alter what was filed.
      for (const Complex_Selector_Obj& source : sources) link->head_->sources().insert(source->clone());
    }
  }

  // Adds up the whole chain, whatever the combinators: "a b:hover" weighs 1 + 1 + 1000 = 1002.
  unsigned long Complex_Selector::specificity() const
  {
    unsigned long sum = 0;
    for (const Complex_Selector* link = this; link != nullptr; link = link->tail_) {
      if (link->head_) sum += link->head_->specificity();
    }
    return sum;
  }

  // Sets the block on each link and its head in a loop, so a tail never needs its own call.
  void Complex_Selector::set_media_block(Media_Block* block)
  {
    for (Complex_Selector* link = this; link != nullptr; link = link->tail_) {
      link->media_block_ = block;
      if (link->head_) link->head_->set_media_block(block);
    }
  }

  bool Complex_Selector::has_parent_ref() const
  {
    // Only the flag of the link asked is read, not those further down. has_real_parent_ref ignores
    // the flag and looks at the heads alone.
    if (parent_implied_) return true;
    for (const Complex_Selector* link = this; link != nullptr; link = link->tail_) {
      if (link->head_ && link->head_->has_parent_ref()) return true;
    }
    return false;
  }

  bool Complex_Selector::has_real_parent_ref() const
  {
    for (const Complex_Selector* link = this; link != nullptr; link = link->tail_) {
      if (link->head_ && link->head_->has_real_parent_ref()) return true;
    }
    return false;
  }

  // Goes head, then tail, then this link, so in a chain of two the second link is tested before
  // the first one.
  bool Complex_Selector::find(const std::function<bool(AST_Node*)>& predicate)
  {
    if (head_ && head_->find(predicate)) return true;
    if (tail_ && tail_->find(predicate)) return true;
    return predicate(this);
  }

  // The tail's clone copies the rest of the chain, so one call on the first link separates all of
  // it from the source, recursing once per link.
  void Complex_Selector::clone_children()
  {
    if (head_) head_ = head_->clone();
    if (tail_) tail_ = tail_->clone();
    reset_hash();
  }

  Complex_Selector* Complex_Selector::copy() const { return new Complex_Selector(*this); }

  // As copy and clone_children, without counting the source's head and tail
  // into the copy only to replace them.
  Complex_Selector* Complex_Selector::clone() const
  {
    Complex_Selector* cloned = new Complex_Selector(*this, Bare_Copy());
    if (head_) cloned->head_ = head_->clone();
    if (tail_) cloned->tail_ = tail_->clone();
    // Head and tail were assigned past the setters, so the hash is reset by hand.
    cloned->reset_hash();
    return cloned;
  }

  // Covers combinator, head and tail, and through the tail the rest of the chain, caching a value
  // in each link on the way. The reference isn't part of it.
  uint32_t Complex_Selector::hash() const
  {
    if (selector_hash_ == 0) {
      uint32_t h = selector_seed;
      h = Hashing::combine(h, Hashing::of_word(static_cast<uint32_t>(combinator_)));
      if (head_) h = Hashing::combine(h, head_->hash());
      if (tail_) h = Hashing::combine(h, tail_->hash());
      selector_hash_ = h;
    }
    return selector_hash_;
  }

  // ---- lists ----------------------------------------------------------------

  Selector_List::Selector_List(const Source_Span& pstate, size_t capacity)
    : Selector(pstate), Vectorized(capacity), schema_() {}

  Selector_List::Selector_List(Span_Of pstate, size_t capacity)
    : Selector(pstate), Vectorized(capacity), schema_() {}

  Selector_List::Selector_List(const Selector_List& other) = default;
  Selector_List::~Selector_List() = default;


  Selector_Schema_Obj Selector_List::set_schema(Selector_Schema_Obj schema)
  {
    schema_ = schema;
    return schema_;
  }

  bool Selector_List::leads_with_placeholder() const
  {
    for (const Complex_Selector_Obj& member : elements_) {
      if (member->leads_with_placeholder()) return true;
    }
    return false;
  }

  // Alternatives don't add up; the heaviest counts. "a, b:hover" gives max(1, 1001) = 1001, and an
  // empty list gives 0.
  unsigned long Selector_List::specificity() const
  {
    unsigned long most = 0;
    for (const Complex_Selector_Obj& member : elements_) most = std::max(most, member->specificity());
    return most;
  }

  void Selector_List::set_media_block(Media_Block* block)
  {
    media_block_ = block;
    for (const Complex_Selector_Obj& member : elements_) member->set_media_block(block);
  }

  bool Selector_List::has_parent_ref() const
  {
    for (const Complex_Selector_Obj& member : elements_) {
      if (member->has_parent_ref()) return true;
    }
    return false;
  }

  bool Selector_List::has_real_parent_ref() const
  {
    for (const Complex_Selector_Obj& member : elements_) {
      if (member->has_real_parent_ref()) return true;
    }
    return false;
  }

  // Searches the members in order, and tests the list itself last.
  bool Selector_List::find(const std::function<bool(AST_Node*)>& predicate)
  {
    for (const Complex_Selector_Obj& member : elements_) {
      if (member->find(predicate)) return true;
    }
    return predicate(this);
  }

  void Selector_List::clone_children()
  {
    // Each member is the first link of a chain, and its clone takes the whole chain along.
    for (Complex_Selector_Obj& member : elements_) member = member->clone();
    clear_hash();
  }

  uint32_t Selector_List::hash() const
  {
    if (selector_hash_ == 0) selector_hash_ = Hashing::combine(selector_seed, elements_hash());
    return selector_hash_;
  }

  // ---- schema -------------------------------------------------------------

  Selector_Schema::Selector_Schema(const Source_Span& pstate, String_Obj contents, bool connect)
    : AST_Node(pstate), contents_(contents), connect_(connect), media_block_(nullptr), hash_(0) {}

  Selector_Schema::Selector_Schema(const Selector_Schema& other) = default;
  Selector_Schema::~Selector_Schema() = default;

  String_Obj Selector_Schema::contents() const { return contents_; }

  // Only the first piece of the contents counts; a parent reference further in is not reported.
  // Contents that are null, empty or not a String_Schema give false.
  bool Selector_Schema::has_parent_ref() const
  {
    const String_Schema* schema = exact_cast<String_Schema>(contents_.ptr());
    return schema != nullptr && !schema->empty() && exact_cast<Parent_Selector>(schema->first().ptr()) != nullptr;
  }

  bool Selector_Schema::has_real_parent_ref() const
  {
    // This check also proves that the contents are a non-empty schema starting with a parent
    // selector, which is why the casts below are used without null tests. Keep it first.
    if (!has_parent_ref()) return false;
    const String_Schema* schema = exact_cast<String_Schema>(contents_.ptr());
    return exact_cast<Parent_Selector>(schema->first().ptr())->is_real_parent_ref();
  }

  uint32_t Selector_Schema::hash() const
  {
    // Null contents count as a hash of 0. As with selectors, a stored 0 means not computed yet.
    if (hash_ == 0) hash_ = Hashing::combine(0, contents_ ? contents_->hash() : 0);
    return hash_;
  }

  // Complex_Selector is absent from this list because its copy and clone are written out above.
  VELMORA_DEFINE_COPY(Element_Selector)
  VELMORA_DEFINE_COPY(Class_Selector)
  VELMORA_DEFINE_COPY(Id_Selector)
  VELMORA_DEFINE_COPY(Placeholder_Selector)
  VELMORA_DEFINE_COPY(Parent_Selector)
  VELMORA_DEFINE_COPY(Attribute_Selector)
  VELMORA_DEFINE_COPY(Pseudo_Selector)
  VELMORA_DEFINE_COPY(Wrapped_Selector)
  VELMORA_DEFINE_COPY(Compound_Selector)
  VELMORA_DEFINE_COPY(Selector_List)
  VELMORA_DEFINE_COPY(Selector_Schema)

}
