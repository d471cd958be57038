#ifndef VELMORA_AST_SELECTORS_HPP
#define VELMORA_AST_SELECTORS_HPP

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ast/node.hpp"
#include "ast/statements.hpp"
#include "base/backtrace.hpp"

namespace Sass {

  class Media_Block;
  class Extension_Map;

  // Orders complex selectors consistently with their equality (compounds
  // compared as sorted member sets); the order of every source set.
  struct Complex_Selector_Order {
    bool operator()(const Complex_Selector_Obj& a, const Complex_Selector_Obj& b) const;
  };
  typedef std::set<Complex_Selector_Obj, Complex_Selector_Order> Complex_Selector_Set;

  // The expander's enclosing rule selectors, innermost last; entries may be null.
  typedef std::vector<Selector_List_Obj> Parent_Selector_Stack;

  // Three-way comparisons behind the orders. `canonical` compares compounds
  // and lists as sorted sets, so that equal selectors compare 0; otherwise
  // members are compared in written order. Both are strict weak orders.
  int compare_simple(const Simple_Selector& a, const Simple_Selector& b, bool canonical);
  int compare_compound(const Compound_Selector& a, const Compound_Selector& b, bool canonical);
  int compare_complex(const Complex_Selector& a, const Complex_Selector& b, bool canonical);
  int compare_list(const Selector_List& a, const Selector_List& b, bool canonical);

  class Selector : public Expression {
  public:
    explicit Selector(const Source_Span& pstate);
    explicit Selector(Span_Of pstate);
    Selector(const Selector& other) = default;

    virtual unsigned long specificity() const = 0;
    virtual void set_media_block(Media_Block* block) { media_block_ = block; }
    // This node's own media block only, without the walk over the members
    // that chains and lists make: for a node whose members already carry it.
    void set_own_media_block(Media_Block* block) { media_block_ = block; }
    virtual bool has_parent_ref() const { return false; }
    virtual bool has_real_parent_ref() const { return false; }
    using Expression::operator==;
    virtual bool operator<(const Selector& rhs) const = 0;
    virtual bool operator==(const Selector& rhs) const = 0;

    bool has_line_feed() const { return has_line_feed_; }
    void has_line_feed(bool flag) { has_line_feed_ = flag; }
    bool has_line_break() const { return has_line_break_; }
    void has_line_break(bool flag) { has_line_break_ = flag; }
    bool is_optional() const { return is_optional_; }
    void is_optional(bool flag) { is_optional_ = flag; }
    Media_Block* media_block() const { return media_block_; }

    // Drops the cached hash; every change to a selector calls it.
    void reset_hash() const { selector_hash_ = 0; }

  protected:
    // The flags come last and take one byte, so that small members of the
    // subclasses fill the rest of the word.
    Media_Block* media_block_;
    mutable uint32_t selector_hash_;
    bool has_line_feed_ : 1;
    bool has_line_break_ : 1;
    bool is_optional_ : 1;
    // Flags of compounds, kept in this byte: a compound's own members come
    // after its sequence, where they would take a word of their own.
    bool compound_extended_ : 1;
    bool compound_written_parent_ : 1;
  };

  class Simple_Selector : public Selector {
  public:
    enum Simple_Type { SIMPLE = 0, ATTRIBUTE = 1, PSEUDO = 2, WRAPPED = 3 };

    // A "|" in the name splits off the namespace prefix. The subclasses take
    // the name by value (most callers hand over a text made for the node)
    // and move it on.
    Simple_Selector(const Source_Span& pstate, std::string&& name);
    Simple_Selector(const Simple_Selector& other) = default;

    Simple_Selector* copy() const override = 0;
    Simple_Selector* clone() const override = 0;

    const std::string& ns() const { return ns_.text(); }
    bool has_ns() const { return has_ns_; }
    void set_ns(const std::string& ns, bool has_ns);
    const std::string& name() const { return name_; }
    void set_name(const std::string& name);
    Simple_Type simple_type() const { return simple_type_; }

    virtual std::string qualified_name() const;
    virtual bool is_placeholder() const { return false; }
    // Folds this selector into `compound` in place; null when they cannot unify.
    virtual Compound_Selector* unify(Compound_Selector* compound);
    virtual bool names_pseudo_element() const { return false; }
    virtual bool superselects(const Compound_Selector*) const { return false; }
    using Selector::operator==;
    virtual bool operator==(const Simple_Selector& rhs) const;
    bool operator<(const Simple_Selector& rhs) const;

    bool same_namespace(const Simple_Selector& rhs) const;
    uint32_t hash() const override;
    bool operator<(const Selector& rhs) const override;
    bool operator==(const Selector& rhs) const override;

  protected:
    // The common steps of folding into a compound, after any class test.
    Compound_Selector* unify_common(Compound_Selector* compound);
    uint32_t simple_hash() const;

    Simple_Type simple_type_ : 8;
    bool has_ns_;
    Rare_Text ns_;
    std::string name_;
  };

  // A type selector or the universal "*".
  class Element_Selector : public Simple_Selector {
  public:
    Element_Selector(const Source_Span& pstate, std::string name);
    Element_Selector(const Element_Selector& other) = default;

    unsigned long specificity() const override;
    Compound_Selector* unify(Compound_Selector* compound) override;
    // Rewrites this selector with the other's name and namespace where this
    // one leaves them open.
    Element_Selector* merge(const Element_Selector* other);

    VELMORA_COPY_OPERATIONS(Element_Selector)
    VELMORA_PERFORM_OPERATIONS()
  };

  class Class_Selector : public Simple_Selector {
  public:
    Class_Selector(const Source_Span& pstate, std::string name);
    Class_Selector(const Class_Selector& other) = default;

    unsigned long specificity() const override { return 1000; }
    Compound_Selector* unify(Compound_Selector* compound) override;

    VELMORA_COPY_OPERATIONS(Class_Selector)
    VELMORA_PERFORM_OPERATIONS()
  };

  class Id_Selector : public Simple_Selector {
  public:
    Id_Selector(const Source_Span& pstate, std::string name);
    Id_Selector(const Id_Selector& other) = default;

    unsigned long specificity() const override { return 1000000; }
    Compound_Selector* unify(Compound_Selector* compound) override;

    VELMORA_COPY_OPERATIONS(Id_Selector)
    VELMORA_PERFORM_OPERATIONS()
  };

  // Placeholder and wrapped selectors made so far in the process, by every
  // thread. A compile that sees the count stay put made neither, so no rule
  // of it holds one for the pass that takes them out.
  uint64_t placeholders_and_wrapped_made();

  class Placeholder_Selector : public Simple_Selector {
  public:
    Placeholder_Selector(const Source_Span& pstate, std::string name);
    Placeholder_Selector(const Placeholder_Selector& other);

    unsigned long specificity() const override { return 1000; }
    bool is_placeholder() const override { return true; }

    VELMORA_COPY_OPERATIONS(Placeholder_Selector)
    VELMORA_PERFORM_OPERATIONS()
  };

  // "&"; `real` is false for the reference the parser puts in front of a
  // nested selector written without one.
  class Parent_Selector : public Simple_Selector {
  public:
    explicit Parent_Selector(const Source_Span& pstate, bool real = true);
    Parent_Selector(const Parent_Selector& other) = default;

    std::string type_name() const override { return "selector"; }
    unsigned long specificity() const override { return 0; }
    bool has_parent_ref() const override { return true; }
    bool has_real_parent_ref() const override { return real_; }

    bool is_real_parent_ref() const { return real_; }
    void is_real_parent_ref(bool real) { real_ = real; }

    VELMORA_COPY_OPERATIONS(Parent_Selector)
    VELMORA_PERFORM_OPERATIONS()

  private:
    bool real_;
  };

  class Attribute_Selector : public Simple_Selector {
  public:
    Attribute_Selector(const Source_Span& pstate, std::string name, const std::string& matcher,
                       String_Obj value, char modifier = 0);
    Attribute_Selector(const Attribute_Selector& other);
    ~Attribute_Selector() override;

    const std::string& matcher() const { return matcher_; }
    String_Obj value() const;
    char modifier() const { return modifier_; }

    unsigned long specificity() const override { return 1000; }
    uint32_t hash() const override;
    using Simple_Selector::operator==;
    bool operator==(const Simple_Selector& rhs) const override;
    bool operator==(const Attribute_Selector& rhs) const;

    VELMORA_COPY_OPERATIONS(Attribute_Selector)
    VELMORA_PERFORM_OPERATIONS()

  private:
    std::string matcher_;
    String_Obj value_;
    char modifier_;
  };

  class Pseudo_Selector : public Simple_Selector {
  public:
    Pseudo_Selector(const Source_Span& pstate, std::string name, String_Obj argument = {});
    Pseudo_Selector(const Pseudo_Selector& other);
    ~Pseudo_Selector() override;

    String_Obj argument() const;

    unsigned long specificity() const override;
    bool names_pseudo_element() const override;
    Compound_Selector* unify(Compound_Selector* compound) override;
    uint32_t hash() const override;
    using Simple_Selector::operator==;
    bool operator==(const Simple_Selector& rhs) const override;
    bool operator==(const Pseudo_Selector& rhs) const;

    VELMORA_COPY_OPERATIONS(Pseudo_Selector)
    VELMORA_PERFORM_OPERATIONS()

  private:
    String_Obj argument_;
  };

  // A pseudo selector whose argument is a selector list (":not(...)",
  // ":matches(...)" and the like).
  class Wrapped_Selector : public Simple_Selector {
  public:
    Wrapped_Selector(const Source_Span& pstate, std::string name, Selector_List_Obj selector);
    Wrapped_Selector(const Wrapped_Selector& other);
    ~Wrapped_Selector() override;

    Selector_List_Obj selector() const;
    Selector_List_Obj set_selector(Selector_List_Obj selector);

    unsigned long specificity() const override;
    bool has_parent_ref() const override;
    bool has_real_parent_ref() const override;
    bool find(const std::function<bool(AST_Node*)>& predicate) override;
    void clone_children() override;
    uint32_t hash() const override;
    bool superselects(const Wrapped_Selector* rhs) const;
    using Simple_Selector::superselects;
    using Simple_Selector::operator==;
    bool operator==(const Simple_Selector& rhs) const override;
    bool operator==(const Wrapped_Selector& rhs) const;

    VELMORA_COPY_OPERATIONS(Wrapped_Selector)
    VELMORA_PERFORM_OPERATIONS()

  private:
    Selector_List_Obj selector_;
  };

  // The text a simple selector prints as, for comparing members by their
  // texts: where that text is the qualified name it is read from the names
  // and none is built. It reads the selector, so it must not outlive it.
  class Simple_Text {
  public:
    Simple_Text() : named_(nullptr) {}
    explicit Simple_Text(const Simple_Selector& simple);
    bool operator==(const Simple_Text& other) const;
    // Equal texts hash alike.
    uint32_t hash() const;

  private:
    // Set when the text is the qualified name of this selector.
    const Simple_Selector* named_;
    std::string text_;
  };

  // The texts of a compound's members, the usual few held inline.
  class Simple_Text_Set {
  public:
    void add(const Simple_Selector& simple);
    bool holds(const Simple_Text& text) const;
    // Whether `other` holds every text of this set.
    bool within(const Simple_Text_Set& other) const;

  private:
    static constexpr size_t inline_size = 6;
    Simple_Text inline_[inline_size];
    size_t inline_count_ = 0;
    std::vector<Simple_Text> more_;
  };

  // Simple selectors written without combinators between them.
  class Compound_Selector : public Selector, public Vectorized<Simple_Selector, Compound_Selector, false> {
  public:
    Compound_Selector(const Source_Span& pstate, size_t capacity = 0);
    // The copy shares the members and starts with an empty source set.
    Compound_Selector(const Compound_Selector& other);

    // Appends and widens the span by the member's extent.
    void append_simple(const Simple_Selector_Obj& simple);
    // The members whose text matches no member of `other`.
    Compound_Selector_Obj difference(const Compound_Selector* other) const;
    // A compound matching what both match, or null. Never changes this
    // compound or `other`; it may answer `other` itself when this one is empty.
    Compound_Selector_Obj unify(Compound_Selector* other);

    bool leads_with_placeholder() const;
    bool superselects(const Selector_List* rhs, const std::string& wrapping = "") const;
    bool superselects(const Complex_Selector* rhs, const std::string& wrapping = "") const;
    bool superselects(const Compound_Selector* rhs, const std::string& wrapping = "") const;
    // A new one-link chain with this compound as its head.
    Complex_Selector_Obj wrap_in_complex();

    const Complex_Selector_Set& sources() const;
    // For a change made at once: the reference must not be kept, since
    // taking it is what drops the specificity kept below.
    Complex_Selector_Set& sources();
    void clear_sources();
    // The largest specificity among the sources, kept until they change.
    unsigned long max_source_specificity() const;
    bool is_extended() const { return compound_extended_; }
    void is_extended(bool extended) { compound_extended_ = extended; }
    bool has_written_parent() const { return compound_written_parent_; }
    void has_written_parent(bool flag) { compound_written_parent_ = flag; }

    unsigned long specificity() const override;
    bool has_parent_ref() const override;
    bool has_real_parent_ref() const override;
    bool find(const std::function<bool(AST_Node*)>& predicate) override;
    void clone_children() override;
    uint32_t hash() const override;
    using Selector::operator==;
    bool operator<(const Selector& rhs) const override;
    bool operator==(const Selector& rhs) const override;
    bool operator<(const Compound_Selector& rhs) const;
    bool operator==(const Compound_Selector& rhs) const;

    VELMORA_COPY_OPERATIONS(Compound_Selector)
    VELMORA_PERFORM_OPERATIONS()

  protected:
    friend class Vectorized<Simple_Selector, Compound_Selector, false>;
    void clear_hash()
    {
      Vectorized::clear_hash();
      reset_hash();
    }

  private:
    struct Source_Record {
      Complex_Selector_Set set;
      unsigned long max_specificity = 0;
      bool max_known = false;
    };
    // Made on first write: most compounds are never extended.
    std::unique_ptr<Source_Record> sources_;
  };

  // One link of a selector chain: the head compound, the combinator joining
  // it to the tail, and the tail (the rest of the chain, to the right).
  class Complex_Selector : public Selector {
  public:
    Complex_Selector(const Source_Span& pstate, Compound_Selector_Obj head = {},
                     Complex_Selector_Obj tail = {}, String_Obj reference = {});
    Complex_Selector(const Complex_Selector& other);
    ~Complex_Selector() override;

    Combinator_Kind combinator() const { return combinator_; }
    void combinator(Combinator_Kind combinator);
    // The fields themselves: walks read them without taking a count.
    const Node_Ref<Compound_Selector>& head() const { return head_; }
    void set_head(Compound_Selector* head);
    const Node_Ref<Complex_Selector>& tail() const { return tail_; }
    void set_tail(Complex_Selector* tail);
    String_Obj reference() const;
    void set_reference(String* reference);
    // Set by the parser on a list member written without "&" where one is
    // implied in front of it, instead of a link of its own for that "&":
    // the member reads as "& member" to resolution and has a parent
    // reference. Only such a member has a first simple selector in its head
    // and no tail. Copies do not keep the flag, as resolution hands out
    // copies that stand for themselves alone.
    bool parent_implied() const { return parent_implied_; }
    void parent_implied(bool implied) { parent_implied_ = implied; }

    size_t length() const;
    Complex_Selector* last();
    const Complex_Selector* last() const;
    bool mentions_placeholder() const;
    bool leads_with_placeholder() const;
    Complex_Selector_Set gather_sources() const;
    void insert_sources(const Complex_Selector_Set& sources);

    // Parent-reference resolution against the enclosing rules' selectors.
    Selector_List_Obj resolve_parents(const Parent_Selector_Stack& stack, Backtraces& traces, bool implicit_parent);
    // Only on a chain cloned to be extended: its last compound is changed in
    // place.
    void append_chain(const Complex_Selector* suffix, Backtraces& traces);
    Selector_List_Obj with_each_tail(const Selector_List* tails);
    Complex_Selector* skip_empty_head_link();
    Complex_Selector* first_after_parents();
    Combinator_Kind cut_last_compound();
    void attach_at_end(Complex_Selector_Obj chain, Combinator_Kind combinator);
    // The chains matching what both chains match, or null; neither chain
    // changes. Built on the weaving of the extend pass (passes/unify.cpp).
    Selector_List_Obj unify(Complex_Selector* other);

    bool superselects(const Selector_List* rhs, const std::string& wrapping = "") const;
    bool superselects(const Complex_Selector* rhs, const std::string& wrapping = "") const;
    bool superselects(const Compound_Selector* rhs, const std::string& wrapping = "") const;

    unsigned long specificity() const override;
    void set_media_block(Media_Block* block) override;
    bool has_parent_ref() const override;
    bool has_real_parent_ref() const override;
    bool find(const std::function<bool(AST_Node*)>& predicate) override;
    void clone_children() override;
    uint32_t hash() const override;
    using Selector::operator==;
    bool operator<(const Selector& rhs) const override;
    bool operator==(const Selector& rhs) const override;
    bool operator<(const Complex_Selector& rhs) const;
    bool operator==(const Complex_Selector& rhs) const;

    VELMORA_COPY_OPERATIONS(Complex_Selector)
    VELMORA_PERFORM_OPERATIONS()

  private:
    // A copy without head and tail, which clone fills in.
    struct Bare_Copy {};
    Complex_Selector(const Complex_Selector& other, Bare_Copy);

    // Resolves the wrapped selectors of the head against `parents` on a
    // copy; answers the head itself when none changes.
    Compound_Selector_Obj head_with_resolved_wraps(const Selector_List* parents, const Parent_Selector_Stack& stack,
                                                   Backtraces& traces, bool implicit_parent);
    Selector_List_Obj resolve_with_parents(const Compound_Selector_Obj& head, const Selector_List* parents,
                                           const Selector_List* tails, Backtraces& traces);
    Selector_List_Obj resolve_without_parents(const Compound_Selector* head, const Selector_List* tails);
    // A clone of the chain that shares the simple selectors it need not copy.
    Complex_Selector* resolution_clone() const;
    // The resolution of this link and its tail as they stand, the implied
    // "&" left out.
    Selector_List_Obj resolve_chain(const Parent_Selector_Stack& stack, Backtraces& traces, bool implicit_parent);
    // The link that the implied "&" heads, with `tail` behind it.
    Complex_Selector_Obj implied_parent_link(Complex_Selector* tail) const;
    void reset_chain_hashes();
    // The last step of append_chain: the suffix's combinator, reference and
    // tail joined at the end of this chain.
    void join_suffix_tail(Combinator_Kind combinator, String* reference, Complex_Selector* tail);

    Combinator_Kind combinator_ : 8;
    bool parent_implied_ : 1;
    Node_Ref<Compound_Selector> head_;
    Node_Ref<Complex_Selector> tail_;
    Node_Ref<String> reference_;
  };

  // The comma-separated selectors of a rule.
  class Selector_List : public Selector, public Vectorized<Complex_Selector, Selector_List, false> {
  public:
    Selector_List(const Source_Span& pstate, size_t capacity = 0);
    Selector_List(Span_Of pstate, size_t capacity = 0);
    Selector_List(const Selector_List& other);
    ~Selector_List() override;

    std::string type_name() const override { return "list"; }

    // Defined beside Selector_Schema, which it needs whole.
    inline Selector_Schema_Obj schema() const;
    Selector_Schema_Obj set_schema(Selector_Schema_Obj schema);

    Selector_List_Obj resolve_parents(const Parent_Selector_Stack& stack, Backtraces& traces, bool implicit_parent);
    // In place on this list's members; the selectors they held stay unchanged.
    void strip_leading_parents();

    bool leads_with_placeholder() const;
    bool superselects(const Selector_List* rhs, const std::string& wrapping = "") const;
    bool superselects(const Complex_Selector* rhs, const std::string& wrapping = "") const;
    bool superselects(const Compound_Selector* rhs, const std::string& wrapping = "") const;
    // Every unification of a member of this list with one of `other`, this
    // list's members outermost; never null (passes/unify.cpp).
    Selector_List_Obj unify(Selector_List* other);
    // Files each member of this list as an extender of the compounds of
    // `extendees` in `map` (passes/extend.cpp).
    void register_extensions(const Selector_List* extendees, Extension_Map& map);

    unsigned long specificity() const override;
    void set_media_block(Media_Block* block) override;
    bool has_parent_ref() const override;
    bool has_real_parent_ref() const override;
    bool find(const std::function<bool(AST_Node*)>& predicate) override;
    void clone_children() override;
    uint32_t hash() const override;
    bool operator==(const Expression& rhs) const override;
    bool operator<(const Selector& rhs) const override;
    bool operator==(const Selector& rhs) const override;
    bool operator<(const Selector_List& rhs) const;
    bool operator==(const Selector_List& rhs) const;

    VELMORA_COPY_OPERATIONS(Selector_List)
    VELMORA_PERFORM_OPERATIONS()

  protected:
    friend class Vectorized<Complex_Selector, Selector_List, false>;
    void clear_hash()
    {
      Vectorized::clear_hash();
      reset_hash();
    }

  private:
    Node_Ref<Selector_Schema> schema_;
  };

  // Selector text with interpolation, evaluated and parsed again later.
  class Selector_Schema : public AST_Node {
  public:
    Selector_Schema(const Source_Span& pstate, String_Obj contents, bool connect = false);
    Selector_Schema(const Selector_Schema& other);
    ~Selector_Schema() override;

    String_Obj contents() const;
    // Set when the selector is relative to its rule's parent (not standalone).
    bool connect() const { return connect_; }
    void connect(bool connect) { connect_ = connect; }
    Media_Block* media_block() const { return media_block_; }
    void set_media_block(Media_Block* block) { media_block_ = block; }

    bool has_parent_ref() const;
    bool has_real_parent_ref() const;
    uint32_t hash() const override;

    VELMORA_COPY_OPERATIONS(Selector_Schema)
    VELMORA_PERFORM_OPERATIONS()

  private:
    String_Obj contents_;
    bool connect_;
    Media_Block* media_block_;
    mutable uint32_t hash_;
  };

  inline Selector_Schema_Obj Selector_List::schema() const { return schema_; }

  inline Selector_List_Obj Ruleset::selector() const { return selector_; }

}

#endif
