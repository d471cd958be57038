#ifndef VELMORA_AST_NODE_HPP
#define VELMORA_AST_NODE_HPP

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ast/ast_fwd.hpp"
#include "ast/visitor.hpp"
#include "base/memory.hpp"
#include "base/small_sequence.hpp"
#include "base/position.hpp"

namespace Sass {

  // Output style codes; the tree's own texts use NESTED, INSPECT and TO_SASS.
  enum class Output_Style : uint32_t {
    NESTED = 0,
    EXPANDED = 1,
    COMPACT = 2,
    COMPRESSED = 3,
    INSPECT = 4,
    TO_SASS = 5
  };

  // The options of a node's text form.
  struct Print_Options {
    Print_Options(Output_Style style = Output_Style::NESTED, int32_t precision = 5, bool in_selector = false)
      : output_style(style), precision(precision), in_selector(in_selector) {}
    Output_Style output_style;
    int32_t precision;
    bool in_selector;
  };

  enum class Expression_Kind : uint32_t {
    NONE = 0,
    BOOLEAN = 1,
    NUMBER = 2,
    COLOR = 3,
    STRING = 4,
    LIST = 5,
    MAP = 6,
    SELECTOR = 7,
    NULL_VAL = 8,
    FUNCTION_VAL = 9,
    FUNCTION_CALL = 12,
    VARIABLE = 13
  };

  enum class Statement_Kind : uint32_t {
    NONE = 0,
    RULESET = 1,
    MEDIA = 2,
    DIRECTIVE = 3,
    SUPPORTS = 4,
    ATROOT = 5,
    BUBBLE = 6,
    CONTENT = 7,
    KEYFRAMERULE = 8,
    DECLARATION = 9,
    ASSIGNMENT = 10,
    IMPORT_STUB = 11,
    IMPORT = 12,
    COMMENT = 13,
    WARNING = 14,
    RETURN = 15,
    EXTEND = 16,
    ERROR = 17,
    DEBUG = 18,
    WHILE = 19,
    EACH = 20,
    FOR = 21,
    IF = 22
  };

  enum class List_Separator : uint32_t {
    COMMA = 0,
    SPACE = 1,
    MAP_PAIRS = 2
  };

  // Numeric order matters: complex selectors are ordered by it.
  enum Combinator_Kind : uint32_t {
    DESCENDANT_COMBINATOR = 0,
    CHILD_COMBINATOR = 1,
    GENERAL_SIBLING_COMBINATOR = 2,
    ADJACENT_SIBLING_COMBINATOR = 3,
    REFERENCE_COMBINATOR = 4
  };

  // The hashing primitives every node hash is built from: 32-bit FNV-1a over
  // bytes (doubles and words little-endian) and a combining step.
  namespace Hashing {
    uint32_t fnv1a(const void* data, size_t length);
    uint32_t of_text(const std::string& text);
    uint32_t of_double(double value);
    uint32_t of_word(uint32_t value);
    uint32_t of_bool(bool value);
    uint32_t combine(uint32_t seed, uint32_t value);
  }

  // Declares the copy and clone of a concrete class; VELMORA_DEFINE_COPY
  // defines them in the class's source file.
#define VELMORA_COPY_OPERATIONS(klass)                                   \
  klass* copy() const override;                                          \
  klass* clone() const override;                                         \
  Node_Class node_class() const override { return Node_Class::klass; }

#define VELMORA_DEFINE_COPY(klass)                                         \
  klass* klass::copy() const { return new klass(*this); }                  \
  klass* klass::clone() const                                              \
  {                                                                        \
    klass* cloned = copy();                                                \
    cloned->clone_children();                                              \
    return cloned;                                                         \
  }

  // Every concrete class hands itself to the handler of its own class.
#define VELMORA_PERFORM_OPERATIONS()                                                        \
  void perform(Operation<void>* op) override { op->visit(this); }                           \
  Value* perform(Operation<Value*>* op) override { return op->visit(this); }                \
  Sass_Value* perform(Operation<Sass_Value*>* op) override { return op->visit(this); }      \
  Expression* perform(Operation<Expression*>* op) override { return op->visit(this); }      \
  Statement* perform(Operation<Statement*>* op) override { return op->visit(this); }

  // A text that is nearly always empty, in one pointer: "" is no storage.
  class Rare_Text {
  public:
    Rare_Text() : text_(nullptr) {}
    Rare_Text(const Rare_Text& other) : text_(other.text_ ? new std::string(*other.text_) : nullptr) {}
    Rare_Text& operator=(const Rare_Text& other)
    {
      if (this != &other) *this = other.text();
      return *this;
    }
    Rare_Text& operator=(const std::string& text);
    ~Rare_Text() { delete text_; }

    const std::string& text() const { return text_ ? *text_ : empty_text(); }

  private:
    static const std::string& empty_text();
    std::string* text_;
  };

  class AST_Node;

  // Gives a new node the span of another as that one stores it, which spares
  // unpacking the span and packing it again.
  struct Span_Of {
    const AST_Node& node;
  };

  class AST_Node : public SharedObj {
  public:
    explicit AST_Node(const Source_Span& pstate) { store_span(pstate); }
    explicit AST_Node(Span_Of from) { copy_span(from.node); }
    AST_Node(const AST_Node& other) : SharedObj(other) { copy_span(other); }
    AST_Node& operator=(const AST_Node& other);
    virtual ~AST_Node() = 0;

    virtual uint32_t hash() const { return 0; }
    // Every concrete class of the list names itself; others answer AST_Node.
    virtual Node_Class node_class() const { return Node_Class::AST_Node; }
    virtual AST_Node* copy() const = 0;
    // A copy whose children are cloned where a class says so (selectors).
    virtual AST_Node* clone() const = 0;

    virtual std::string inspect() const;
    virtual std::string to_sass_form() const;
    virtual std::string to_string() const;
    // Defined beside the Inspect writer.
    std::string to_string(Print_Options options) const;

    virtual void clone_children() {}
    virtual bool find(const std::function<bool(AST_Node*)>& predicate);

    virtual void perform(Operation<void>* op) { op->visit(this); }
    virtual Value* perform(Operation<Value*>* op) { return op->visit(this); }
    virtual Sass_Value* perform(Operation<Sass_Value*>* op) { return op->visit(this); }
    virtual Expression* perform(Operation<Expression*>* op) { return op->visit(this); }
    virtual Statement* perform(Operation<Statement*>* op) { return op->visit(this); }

    Source_Span pstate() const { return span_spilled_ ? *span_.full : unpacked_span(); }
    // The span's file alone, without unpacking the rest.
    size_t pstate_file() const
    {
      return span_spilled_ ? span_.full->position.file : Span_Origins::at(span_origin_).file;
    }
    void pstate(const Source_Span& span);
    // Takes the span of another node as that one stores it. Inline: every
    // fresh result of an operation takes its expression's span this way.
    void pstate(Span_Of from)
    {
      if (&from.node == this) return;
      if (span_spilled_) release_spilled_span();
      copy_span(from.node);
    }

  private:
    // Every node carries a span, so it is kept packed: path, source and file
    // as the index of their origin, token pointers as a 32-bit index into the
    // source with 16-bit distances to the prefix and the end, lines and
    // columns in 32 bits and the extent in 16.
    // A span that does not come back exactly from that form is kept whole on
    // the heap ("spilled"). The first two fields fill the padding of SharedObj.
    static constexpr uint32_t no_begin = UINT32_MAX;

    Source_Span unpacked_span() const;
    void store_span(const Source_Span& span)
    {
      span_spilled_ = false;
      if (!pack_span(span)) spill_span(span);
    }
    void spill_span(const Source_Span& span);
    // For a new node only: takes the other node's span as it is stored.
    void copy_span(const AST_Node& other)
    {
      if (other.span_spilled_) {
        copy_spilled_span(other);
        return;
      }
      span_spilled_ = false;
      span_origin_ = other.span_origin_;
      span_.at = other.span_.at;
      span_begin_ = other.span_begin_;
      span_prefix_gap_ = other.span_prefix_gap_;
      span_length_ = other.span_length_;
      span_offset_line_ = other.span_offset_line_;
      span_offset_column_ = other.span_offset_column_;
    }
    void copy_spilled_span(const AST_Node& other);
    void release_spilled_span();
    bool pack_span(const Source_Span& span);

    bool span_spilled_;
    uint16_t span_origin_;
    struct Line_Column {
      uint32_t line;
      uint32_t column;
    };
    // A spilled span needs no packed position.
    union {
      Line_Column at;
      Source_Span* full;
    } span_;
    uint32_t span_begin_;
    uint16_t span_prefix_gap_;
    uint16_t span_length_;
    uint16_t span_offset_line_;
    uint16_t span_offset_column_;
  };

  inline AST_Node::~AST_Node()
  {
    if (span_spilled_) delete span_.full;
  }

  inline bool AST_Node::pack_span(const Source_Span& span)
  {
    const Position& at = span.position;
    if (((at.line | at.column) >> 32) | ((span.offset.line | span.offset.column) >> 16)) return false;
    uintptr_t begin = reinterpret_cast<uintptr_t>(span.begin);
    uintptr_t prefix = reinterpret_cast<uintptr_t>(span.prefix);
    uintptr_t end = reinterpret_cast<uintptr_t>(span.end);
    if (begin) {
      // Distances are taken on addresses: the token may lie in another text
      // than the source, and then it packs only when it happens to fit. A
      // pointer on the wrong side wraps to a distance too large to pack.
      uintptr_t index = begin - reinterpret_cast<uintptr_t>(span.source);
      uintptr_t gap = begin - prefix;
      uintptr_t length = end - begin;
      if ((index >> 32) | (gap >> 16) | (length >> 16) || index == no_begin) return false;
      span_begin_ = static_cast<uint32_t>(index);
      span_prefix_gap_ = static_cast<uint16_t>(gap);
      span_length_ = static_cast<uint16_t>(length);
    } else if (prefix | end) {
      return false;
    } else {
      span_begin_ = no_begin;
      span_prefix_gap_ = 0;
      span_length_ = 0;
    }
    uint16_t origin = Span_Origins::index_of(span.path, span.source, at.file);
    if (origin == Span_Origins::none) return false;
    span_origin_ = origin;
    span_.at.line = static_cast<uint32_t>(at.line);
    span_.at.column = static_cast<uint32_t>(at.column);
    span_offset_line_ = static_cast<uint16_t>(span.offset.line);
    span_offset_column_ = static_cast<uint16_t>(span.offset.column);
    return true;
  }

  inline Source_Span AST_Node::unpacked_span() const
  {
    const Span_Origins::Origin& origin = Span_Origins::at(span_origin_);
    Source_Span span(origin.path, origin.source, Position(span_.at.line, span_.at.column, origin.file),
                     Offset(span_offset_line_, span_offset_column_));
    if (span_begin_ != no_begin) {
      uintptr_t begin = reinterpret_cast<uintptr_t>(origin.source) + span_begin_;
      span.prefix = reinterpret_cast<const char*>(begin - span_prefix_gap_);
      span.begin = reinterpret_cast<const char*>(begin);
      span.end = reinterpret_cast<const char*>(begin + span_length_);
    }
    return span;
  }

  // [target][class]: whether the listed class is the target class or
  // derives from it. Made where every class is complete.
  struct Class_Table {
    bool rows[class_target_count][node_class_count];
  };
  extern const Class_Table class_table;

  // The node when its dynamic class is exactly T, else null.
  template <class T>
  T* exact_cast(AST_Node* node)
  {
    if (node == nullptr) return nullptr;
    Node_Class code = node->node_class();
    if (code == Node_Class::AST_Node) return typeid(*node) == typeid(T) ? static_cast<T*>(node) : nullptr;
    return code == Class_Code<T>::value ? static_cast<T*>(node) : nullptr;
  }

  template <class T>
  const T* exact_cast(const AST_Node* node)
  {
    return exact_cast<T>(const_cast<AST_Node*>(node));
  }

  // The node when it is a T or of a class derived from T, else null.
  template <class T>
  T* Cast(AST_Node* node)
  {
    if (node == nullptr) return nullptr;
    Node_Class code = node->node_class();
    if (code == Node_Class::AST_Node) return dynamic_cast<T*>(node);
    return class_table.rows[static_cast<size_t>(Class_Code<T>::target)][static_cast<size_t>(code)]
             ? static_cast<T*>(node)
             : nullptr;
  }

  template <class T>
  const T* Cast(const AST_Node* node)
  {
    return Cast<T>(const_cast<AST_Node*>(node));
  }

  class Expression : public AST_Node {
  public:
    Expression(const Source_Span& pstate, bool delayed = false, bool expanded = false,
               bool interpolant = false, Expression_Kind kind = Expression_Kind::NONE)
      : AST_Node(pstate), delayed_(delayed), expanded_(expanded),
        interpolant_(interpolant), kind_(kind) {}
    Expression(Span_Of pstate, bool delayed, bool expanded, bool interpolant, Expression_Kind kind)
      : AST_Node(pstate), delayed_(delayed), expanded_(expanded),
        interpolant_(interpolant), kind_(kind) {}

    static std::string static_type_name() { return ""; }

    virtual bool as_bool() const { return true; }
    virtual std::string type_name() const { return ""; }
    virtual bool is_invisible() const { return false; }
    virtual bool is_false() const { return false; }
    virtual bool operator==(const Expression&) const { return false; }
    bool operator!=(const Expression& rhs) const { return !(*this == rhs); }
    bool equals(const Expression& rhs) const { return *this == rhs; }

    virtual void set_delayed(bool delayed) { delayed_ = delayed; }
    virtual bool has_interpolant() const { return interpolant_; }
    virtual bool is_left_interpolant() const { return interpolant_; }
    virtual bool is_right_interpolant() const { return interpolant_; }

    bool is_delayed() const { return delayed_; }
    bool is_expanded() const { return expanded_; }
    void is_expanded(bool expanded) { expanded_ = expanded; }
    bool is_interpolant() const { return interpolant_; }
    void is_interpolant(bool interpolant) { interpolant_ = interpolant; }
    Expression_Kind expression_kind() const { return kind_; }

  protected:
    bool delayed_;
    bool expanded_;
    bool interpolant_;
    Expression_Kind kind_ : 8;
  };

  // The evaluated kinds. Equality is left to each value class.
  class Value : public Expression {
  public:
    Value(const Source_Span& pstate, Expression_Kind kind)
      : Expression(pstate, false, false, false, kind) {}
    Value(Span_Of pstate, Expression_Kind kind) : Expression(pstate, false, false, false, kind) {}
    bool operator==(const Expression& rhs) const override = 0;
  };

  // The expressions that exist only before evaluation.
  class PreValue : public Expression {
  public:
    PreValue(const Source_Span& pstate, Expression_Kind kind = Expression_Kind::NONE)
      : Expression(pstate, false, false, false, kind) {}
  };

  class Statement : public AST_Node {
  public:
    Statement(const Source_Span& pstate, Statement_Kind kind = Statement_Kind::NONE, uint32_t tabs = 0)
      : AST_Node(pstate), kind_(kind), group_end_(false), is_root_(false), settled_body_(false), tabs_(tabs) {}
    Statement(Span_Of pstate, Statement_Kind kind = Statement_Kind::NONE, uint32_t tabs = 0)
      : AST_Node(pstate), kind_(kind), group_end_(false), is_root_(false), settled_body_(false), tabs_(tabs) {}

    virtual bool is_invisible() const { return false; }
    virtual bool bubbles() const { return false; }
    virtual bool has_content() const { return kind_ == Statement_Kind::CONTENT; }

    Statement_Kind statement_kind() const { return kind_; }
    uint32_t tabs() const { return tabs_; }
    void tabs(uint32_t tabs) { tabs_ = tabs; }
    bool group_end() const { return group_end_; }
    void group_end(bool group_end) { group_end_ = group_end; }

  protected:
    // One word, which fits the node base's padding. Tabs count nesting
    // levels, which the parser's nesting limits keep far below 21 bits.
    Statement_Kind kind_ : 8;
    bool group_end_ : 1;
    // Read by the blocks and rules at the top of a sheet, which keep it here
    // rather than in a word of their own.
    bool is_root_ : 1;
    // A rule's or a block's, kept here for the same reason (see
    // Ruleset::settled_body and Block::entries_settled).
    bool settled_body_ : 1;
    uint32_t tabs_ : 21;
  };

  // A statement with a body (the block may be empty).
  class Has_Block : public Statement {
  public:
    Has_Block(const Source_Span& pstate, Block_Obj block);
    Has_Block(Span_Of pstate, Block_Obj block);
    Has_Block(const Has_Block& other);
    ~Has_Block() override;

    bool has_content() const override;

    // Defined beside Block, which it needs whole.
    inline Block_Obj block() const;
    Block_Obj set_block(Block_Obj block);
    // The block without a handle of its own, for a caller that only reads
    // or runs it.
    Block* body() const { return block_.ptr(); }

  protected:
    Node_Ref<Block> block_;
  };

  // The storage of a node's child handles: most nodes hold just one.
  template <class E>
  using Child_Sequence = Small_Sequence<E>;

  // The elements of a sequence and, where it is `cached`, their combined
  // hash; an owner that keeps a hash of its own over them needs no second.
  template <class Sequence, bool cached>
  struct Sequence_Store {
    Sequence elements_;
    mutable uint32_t hash_ = 0;
  };

  template <class Sequence>
  struct Sequence_Store<Sequence, false> {
    Sequence elements_;
  };

  // An ordered sequence of child handles, carried as a second base. Every
  // change clears the cached hash, so a changed node never keeps a stale one.
  // It has no table of its own, which would cost every such node a second
  // table pointer: an `Owner` that checks its members as they come or caches
  // more than the sequence's hash names itself here, and its own
  // `after_append` and `clear_hash` (made friends of this class) are called
  // in place of the ones below.
  template <typename T, typename Owner = void, bool cached = true>
  class Vectorized : protected Sequence_Store<Child_Sequence<SharedImpl<T>>, cached> {
  public:
    typedef SharedImpl<T> Element;
    typedef Child_Sequence<Element> Sequence;

    explicit Vectorized(size_t capacity = 0)
    {
      if (capacity > 0) elements_.reserve(capacity);
    }
    Vectorized(const Vectorized& other) = default;
    Vectorized& operator=(const Vectorized& other) = default;

    size_t length() const { return elements_.size(); }
    bool empty() const { return elements_.empty(); }
    // Reads are const; every change goes through a mutator below, which
    // drops the cached hash.
    const Sequence& elements() const { return elements_; }
    const Element& at(size_t i) const
    {
      check_index(i);
      return elements_[i];
    }
    const Element& first() const { return at(0); }
    const Element& last() const { return at(elements_.size() == 0 ? 0 : elements_.size() - 1); }

    void append(const Element& element)
    {
      if (!element) return;
      self().clear_hash();
      elements_.push_back(element);
      self().after_append(element);
    }

    void concat(const Vectorized& other)
    {
      // The length is read once: concatenating a sequence with itself doubles it.
      size_t n = other.length();
      for (size_t i = 0; i < n; ++i) append(other.elements_[i]);
    }

    // A position past the end inserts at the end; an empty handle is
    // skipped, as by append.
    void insert(size_t position, const Element& element)
    {
      if (!element) return;
      self().clear_hash();
      elements_.insert(elements_.begin() + std::min(position, elements_.size()), element);
    }
    void set(size_t i, const Element& element)
    {
      check_index(i);
      self().clear_hash();
      elements_[i] = element;
    }
    // Empties slot `i`, which must exist, keeping the others in place: a
    // pass over a tree held by nothing else lets go of each child it is done
    // with.
    void let_go(size_t i)
    {
      self().clear_hash();
      elements_[i] = nullptr;
    }
    void erase(size_t i)
    {
      check_index(i);
      self().clear_hash();
      elements_.erase(elements_.begin() + i);
    }
    // Drops the elements past `length`.
    void truncate(size_t length)
    {
      if (length >= elements_.size()) return;
      self().clear_hash();
      elements_.resize(length);
    }

  protected:
    // Not virtual: nothing is destroyed through this base.
    ~Vectorized() = default;

    void after_append(const Element&) {}

    // Every change of the sequence calls this; an owner that caches more
    // than the sequence's hash clears its own cache as well.
    void clear_hash()
    {
      if constexpr (cached) this->hash_ = 0;
    }

    // The combined hash of the elements, cached in `hash_` where the
    // sequence keeps one; classes with their own node hash build on it.
    uint32_t elements_hash() const;

    void check_index(size_t i) const;

    using Sequence_Store<Sequence, cached>::elements_;

  private:
    typedef typename std::conditional<std::is_void<Owner>::value, Vectorized, Owner>::type Self;
    Self& self() { return static_cast<Self&>(*this); }
  };

  // The insertion-ordered key/value table behind Map.
  class Hashed {
  public:
    struct Key_Hash {
      size_t operator()(const Expression_Obj& key) const;
    };
    struct Key_Equal {
      bool operator()(const Expression_Obj& a, const Expression_Obj& b) const;
    };
    typedef std::unordered_map<Expression_Obj, Expression_Obj, Key_Hash, Key_Equal> Table;

    explicit Hashed(size_t capacity = 0);
    Hashed(const Hashed& other);
    Hashed& operator=(const Hashed& other);
    virtual ~Hashed();

    size_t length() const { return keys_.size(); }
    bool empty() const { return keys_.empty(); }
    bool has(const Expression_Obj& key) const;
    // The value for the key, or an empty handle.
    Expression_Obj at(const Expression_Obj& key) const;
    const std::vector<Expression_Obj>& keys() const { return keys_; }
    const Table& pairs() const { return table_; }
    // The first key inserted twice, empty when none was.
    const Expression_Obj& get_duplicate_key() const { return duplicate_key_; }

    Hashed& operator<<(const std::pair<Expression_Obj, Expression_Obj>& pair);
    Hashed& operator+=(const Hashed& other);

    // The combined hash of keys and values in key order, cached.
    uint32_t pairs_hash() const;

  protected:
    virtual void after_insert(const Expression_Obj& key, const Expression_Obj& value);

    Table table_;
    std::vector<Expression_Obj> keys_;
    mutable uint32_t hash_;
    Expression_Obj duplicate_key_;
  };

  template <typename T, typename Owner, bool cached>
  void Vectorized<T, Owner, cached>::check_index(size_t i) const
  {
    if (i >= elements_.size()) throw std::out_of_range("invalid vector subscript");
  }

  template <typename T, typename Owner, bool cached>
  uint32_t Vectorized<T, Owner, cached>::elements_hash() const
  {
    if constexpr (cached) {
      if (this->hash_ != 0) return this->hash_;
    }
    uint32_t h = 0;
    for (const Element& element : elements_) h = Hashing::combine(h, element ? element->hash() : 0);
    if constexpr (cached) this->hash_ = h;
    return h;
  }

}

#endif
