/*
 * Holds the out-of-line part of the node base: the derivation table that `Cast` consults, the hash
 * primitives, the heap side of source spans and the insertion-ordered table `Hashed`. A span that
 * cannot be packed goes to the heap and belongs to its node alone, so copies duplicate it.
 * `Hashed` keeps a key list for order beside a hash table for lookup, and the two must hold the
 * same keys. Its cached hash is cleared on insertion and rebuilt on demand through the primitives.
 */
#include "ast/node.hpp"

#include <cmath>
#include <cstring>

#include "ast/ast.hpp"
#include "ast/statements.hpp"
#include "ast/values.hpp"

namespace Sass {

  namespace {
    // The columns follow the order of the visited-class list, which must agree with the
    // `Node_Class` codes that index them. A class counts as derived from itself, so its own column
    // is true.
    template <class T>
    constexpr void fill_row(bool (&row)[node_class_count])
    {
#define VELMORA_DERIVES(name) std::is_base_of<T, name>::value,
      const bool derives[node_class_count] = { VELMORA_VISITED_CLASSES(VELMORA_DERIVES) };
#undef VELMORA_DERIVES
      for (size_t c = 0; c < node_class_count; ++c) row[c] = derives[c];
    }

    constexpr Class_Table make_class_table()
    {
      Class_Table table{};
#define VELMORA_ROW(name) fill_row<name>(table.rows[static_cast<size_t>(Class_Target::name)]);
      VELMORA_VISITED_CLASSES(VELMORA_ROW)
      VELMORA_ABSTRACT_CLASSES(VELMORA_ROW)
#undef VELMORA_ROW
      return table;
    }
  }

  // Constant-initialised: usable before any static constructor runs.
  constexpr Class_Table class_table = make_class_table();

  namespace Hashing {

    uint32_t fnv1a(const void* data, size_t length)
    {
      const unsigned char* bytes = static_cast<const unsigned char*>(data);
      uint32_t h = 2166136261u;
      // Xor comes before the multiplication, as FNV-1a requires, and the product wraps modulo
      // 2^32. Empty input returns the starting value unchanged.
      for (size_t i = 0; i < length; ++i) {
        h ^= bytes[i];
        h *= 16777619u;
      }
      return h;
    }

    uint32_t of_text(const std::string& text) { return fnv1a(text.data(), text.size()); }

    uint32_t of_double(double value)
    {
      if (value == 0) value = 0; // -0.0 and +0.0 hash alike
      uint64_t bits;
      std::memcpy(&bits, &value, sizeof bits);
      unsigned char bytes[8];
      for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(bits >> (8 * i));
      return fnv1a(bytes, sizeof bytes);
    }

    uint32_t of_word(uint32_t value)
    {
      unsigned char bytes[4];
      // The value 0x01020304 is hashed as 04 03 02 01 whatever the host's byte order.
      for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
      return fnv1a(bytes, sizeof bytes);
    }

    uint32_t of_bool(bool value)
    {
      unsigned char byte = value ? 1 : 0;
      return fnv1a(&byte, 1);
    }

    uint32_t combine(uint32_t seed, uint32_t value)
    {
      // Swapping seed and value generally gives another result, so sequences hash by order. A
      // value of 0 is still mixed in.
      return seed ^ (of_word(value) + 0x9e3779b9u + (seed << 6) + (seed >> 2));
    }

  }

  Rare_Text& Rare_Text::operator=(const std::string& text)
  {
    // Null stands for the empty text, so the string is freed here rather than emptied.
    if (text.empty()) {
      delete text_;
      text_ = nullptr;
    } else if (text_) {
      *text_ = text;
    } else {
      text_ = new std::string(text);
    }
    return *this;
  }

  const std::string& Rare_Text::empty_text()
  {
    // Never destroyed: nodes built at load may read it while the process exits.
    static const std::string* empty = new std::string();
    return *empty;
  }

  AST_Node& AST_Node::operator=(const AST_Node& other)
  {
    SharedObj::operator=(other);
    if (this != &other) pstate(other.pstate());
    return *this;
  }

  void AST_Node::pstate(const Source_Span& span)
  {
    // The heap span is reused even if the new one would pack. Going through `store_span` would
    // clear the flag and lose the pointer.
    if (span_spilled_) {
      *span_.full = span;
      return;
    }
    store_span(span);
  }

  void AST_Node::copy_spilled_span(const AST_Node& other)
  {
    // Any heap span this node held must be released beforehand, since the pointer is overwritten.
    span_spilled_ = true;
    span_.full = new Source_Span(*other.span_.full);
  }

  // Leaves the flag and pointer as they were, so the caller must store a new span straight after.
  void AST_Node::release_spilled_span() { delete span_.full; }

  void AST_Node::spill_span(const Source_Span& span)
  {
    span_spilled_ = true;
    span_.full = new Source_Span(span);
  }

  std::string AST_Node::inspect() const { return to_string(Print_Options(Output_Style::INSPECT)); }

  std::string AST_Node::to_sass_form() const { return to_string(Print_Options(Output_Style::TO_SASS)); }

  std::string AST_Node::to_string() const { return to_string(Print_Options(Output_Style::NESTED)); }

  bool AST_Node::find(const std::function<bool(AST_Node*)>& predicate) { return predicate(this); }

  Has_Block::Has_Block(const Source_Span& pstate, Block_Obj block) : Statement(pstate), block_(std::move(block)) {}

  Has_Block::Has_Block(Span_Of pstate, Block_Obj block) : Statement(pstate), block_(std::move(block)) {}

  Has_Block::Has_Block(const Has_Block& other) : Statement(other), block_(other.block_) {}

  Has_Block::~Has_Block() {}

  bool Has_Block::has_content() const
  {
    return (block_ && block_->has_content()) || kind_ == Statement_Kind::CONTENT;
  }


  Block_Obj Has_Block::set_block(Block_Obj block)
  {
    // What was settled of the old block says nothing of the new one.
    settled_body_ = false;
    block_ = block;
    return block_;
  }

  size_t Hashed::Key_Hash::operator()(const Expression_Obj& key) const { return key ? key->hash() : 0; }

  // Two number keys are one key when they are the same number with the same
  // units as written, so 1in and 96px stay apart; the hash alone is not
  // enough, because distinct numbers can collide.
  static bool same_number_key(const Number& a, const Number& b)
  {
    if (a.hash() != b.hash()) return false;
    // NaN differs from itself, so without the second test a NaN key could not be found again.
    bool same_value = a.value() == b.value() || (std::isnan(a.value()) && std::isnan(b.value()));
    return same_value && a.numerators == b.numerators && a.denominators == b.denominators;
  }

  // An empty key equals only another empty key, so that a table can find it again.
  bool Hashed::Key_Equal::operator()(const Expression_Obj& a, const Expression_Obj& b) const
  {
    if (!a || !b) return !a && !b;
    // Only numbers have the number kind.
    if (a->expression_kind() == Expression_Kind::NUMBER && b->expression_kind() == Expression_Kind::NUMBER) {
      return same_number_key(static_cast<const Number&>(*a), static_cast<const Number&>(*b));
    }
    return *a == *b;
  }

  Hashed::Hashed(size_t capacity) : table_(8), hash_(0)
  {
    table_.max_load_factor(1.0f);
    if (capacity > 8) table_.reserve(capacity);
    keys_.reserve(capacity);
  }

  Hashed::Hashed(const Hashed& other) = default;

  Hashed& Hashed::operator=(const Hashed& other) = default;

  Hashed::~Hashed() {}

  bool Hashed::has(const Expression_Obj& key) const { return table_.find(key) != table_.end(); }

  Expression_Obj Hashed::at(const Expression_Obj& key) const
  {
    Table::const_iterator found = table_.find(key);
    // An empty handle can also be a stored value; `has` tells the two cases apart.
    return found == table_.end() ? Expression_Obj() : found->second;
  }

  // Inserting a:1, b:2, a:3 leaves the keys a, b with a holding 3, and records a as the duplicate;
  // later repeats do not replace that record.
  Hashed& Hashed::operator<<(const std::pair<Expression_Obj, Expression_Obj>& pair)
  {
    hash_ = 0;
    Table::iterator found = table_.find(pair.first);
    if (found == table_.end()) {
      keys_.push_back(pair.first);
      table_.emplace(pair.first, pair.second);
    }
    else {
      if (!duplicate_key_) duplicate_key_ = pair.first;
      found->second = pair.second;
    }
    after_insert(pair.first, pair.second);
    return *this;
  }

  Hashed& Hashed::operator+=(const Hashed& other)
  {
    // An empty table takes the other's contents whole, its cached hash being 0 already.
    if (keys_.empty()) {
      table_ = other.table_;
      if (table_.bucket_count() < 8) table_.rehash(8);
      keys_ = other.keys_;
      return *this;
    }
    for (const Expression_Obj& key : other.keys_) *this << std::make_pair(key, other.at(key));
    // Clears the record, since the insertions above may have noted a key that both tables share.
    duplicate_key_ = Expression_Obj();
    return *this;
  }

  uint32_t Hashed::pairs_hash() const
  {
    // Zero means not computed, so a hash that comes out as 0 is worked out again at each call.
    if (hash_ != 0) return hash_;
    uint32_t h = 0;
    for (const Expression_Obj& key : keys_) {
      Expression_Obj value = at(key);
      h = Hashing::combine(h, key ? key->hash() : 0);
      h = Hashing::combine(h, value ? value->hash() : 0);
    }
    hash_ = h;
    return h;
  }

  void Hashed::after_insert(const Expression_Obj&, const Expression_Obj&) {}

}
