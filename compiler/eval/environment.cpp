/*
 * Stores the variables, mixins and functions of a scope frame and finds them by walking up the
 * parent frames. Methods that take a key alone hash it and pass it on; slot_of then finds the slot
 * in one frame, and live_slot revives or makes one where a store needs it. The first four keys sit
 * in the frame itself, and the fifth brings in chunks and a hash index over all slots. Keys that
 * come or go are reported through key_set_changed, so that slots remembered in a Slot_Cache stop
 * being used.
 */
#include "eval/environment.hpp"

#include <cstring>
#include <utility>

namespace Sass {

  namespace {

    // FNV-1a spreads short keys poorly over its low bits, which pick the index entry.
    inline size_t index_start(uint32_t hash, size_t mask) { return (hash ^ (hash >> 16)) & mask; }

  }

  Environment::Environment(Environment* parent, bool is_shadow)
    : parent_(parent), is_shadow_(is_shadow)
  {
    join(parent);
  }

  std::shared_ptr<Environment> Environment::keep_alive()
  {
    std::shared_ptr<Environment> self = weak_from_this().lock();
    // The recursion climbs until it meets a frame that already keeps its parent, so repeated calls
    // are cheap. A frame not made shared returns null and leaves its parents unkept.
    if (self && parent_ && !parent_keep_) parent_keep_ = parent_->keep_alive();
    return self;
  }

  void Environment::Key_Text::assign_long(const std::string& key)
  {
    // The buffer grows but doesn't shrink, so a reused slot can take a key of the same length or
    // less without allocating. The text has no terminator; assign records its size afterwards.
    if (key.size() > capacity_) {
      long_.reset(new char[key.size()]);
      capacity_ = key.size();
    }
    std::memcpy(long_.get(), key.data(), key.size());
  }

  void Environment::clear_chunks()
  {
    chunks_.clear();
    last_chunk_used_ = 0;
    index_.clear();
  }

  void Environment::keep_keys_of(Parameters* parameters)
  {
    size_t count = parameters->length();
    if (count == 0 || count != count_ || count > inline_slots || !index_.empty()) return;
    for (size_t i = 0; i < count; ++i) {
      const Parameter* parameter = parameters->at(i);
      const Slot& slot = inline_[i];
      // bind_kept later writes values by position without looking at keys, so one key out of order
      // would put a value under the wrong name.
      if (slot.erased || slot.hash != parameter->name_hash() || !(slot.key == parameter->name())) return;
    }
    keyed_for_ = parameters;
    keyed_count_ = count;
  }

  const Environment::Slot* Environment::indexed_slot(const std::string& key, uint32_t hash) const
  {
    size_t mask = index_.size() - 1;
    // The mask works because the index size is a power of two, and the probe ends because at least
    // half the entries are empty. An erased slot is returned too, so callers test the flag.
    for (size_t i = index_start(hash, mask);; i = (i + 1) & mask) {
      const Slot* slot = index_[i];
      if (!slot) return nullptr;
      if (slot->hash == hash && slot->key == key) return slot;
    }
  }

  Environment::Slot& Environment::chunk_slot()
  {
    // Chunks hold 8, 16, 32 slots and so on, and this is the size of the newest. With no chunk yet
    // it is 0, which equals last_chunk_used_ and forces the first allocation.
    size_t chunk_size = chunks_.empty() ? 0 : first_chunk << (chunks_.size() - 1);
    if (last_chunk_used_ == chunk_size) {
      chunks_.emplace_back(new Slot[chunks_.empty() ? first_chunk : chunk_size * 2]);
      last_chunk_used_ = 0;
    }
    return chunks_.back()[last_chunk_used_++];
  }

  void Environment::index_new_slot(Slot* slot)
  {
    // The index stays at most half full.
    if (count_ * 2 > index_.size()) rebuild_index(index_.empty() ? 4 * first_chunk : index_.size() * 2);
    else index_slot(slot);
  }

  Environment::Slot& Environment::added_slot(Slot* erased, const std::string& key, uint32_t hash)
  {
    Slot* slot = erased;
    // An erased slot still has its key, hash and index entry, so clearing the flag is enough to
    // bring it back.
    if (!slot) {
      slot = &chunk_slot();
      ++count_;
      slot->key.assign(key);
      slot->hash = hash;
      index_new_slot(slot);
    }
    slot->erased = false;
    key_set_changed(key);
    return *slot;
  }

  void Environment::index_slot(Slot* slot)
  {
    size_t mask = index_.size() - 1;
    size_t i = index_start(slot->hash, mask);
    while (index_[i]) i = (i + 1) & mask;
    index_[i] = slot;
  }

  void Environment::rebuild_index(size_t capacity)
  {
    index_.assign(capacity, nullptr);
    // Counts down the slots in use, as the last chunk may be partly filled: 17 slots are 4 inline,
    // 8 in the first chunk and 5 in the second.
    size_t left = count_;
    for (size_t i = 0; i < inline_slots && left > 0; ++i, --left) index_slot(&inline_[i]);
    for (size_t k = 0; k < chunks_.size() && left > 0; ++k) {
      for (size_t i = 0; i < (first_chunk << k) && left > 0; ++i, --left) index_slot(&chunks_[k][i]);
    }
  }

  void Environment::assign_local(const std::string& key, AST_Node_Obj value)
  {
    assign_local(key, hash_of(key), value);
  }

  void Environment::assign_local(const std::string& key, uint32_t hash, AST_Node_Obj value)
  {
    live_slot(slot_of(key, hash), key, hash).value = std::move(value);
  }

  bool Environment::contains_local(const std::string& key) const { return contains_local(key, hash_of(key)); }

  bool Environment::contains_local(const std::string& key, uint32_t hash) const
  {
    const Slot* slot = slot_of(key, hash);
    return slot && !slot->erased;
  }

  Environment* Environment::global_frame()
  {
    // Stops at the frame directly below the root, or at the root itself when called there.
    Environment* frame = this;
    while (frame->is_lexical()) frame = frame->parent_;
    return frame;
  }

  void Environment::assign_global(const std::string& key, AST_Node_Obj value)
  {
    global_frame()->assign_local(key, value);
  }

  void Environment::erase_global(const std::string& key) { erase_global(key, hash_of(key)); }

  void Environment::erase_global(const std::string& key, uint32_t hash)
  {
    Environment* global = global_frame();
    if (Slot* slot = global->slot_of(key, hash)) {
      // Erasing a key that is already gone leaves the key set as it was, so kept caches still
      // stand.
      if (!slot->erased) global->key_set_changed(key);
      slot->erased = true;
      slot->value = AST_Node_Obj();
    }
  }

  bool Environment::contains(const std::string& key) const { return contains(key, hash_of(key)); }

  bool Environment::contains(const std::string& key, uint32_t hash) const
  {
    for (const Environment* frame = this; frame; frame = frame->parent_) {
      const Slot* slot = frame->slot_of(key, hash);
      if (slot && !slot->erased) return true;
    }
    return false;
  }

  bool Environment::defined_in_lexical_frames(const std::string& key) const
  {
    uint32_t hash = hash_of(key);
    for (const Environment* frame = this; frame && frame->is_lexical(); frame = frame->parent_) {
      if (frame->contains_local(key, hash)) return true;
    }
    return false;
  }

  AST_Node_Obj* Environment::find_local(const std::string& key) { return find_local(key, hash_of(key)); }

  AST_Node_Obj* Environment::find_local(const std::string& key, uint32_t hash)
  {
    Slot* slot = slot_of(key, hash);
    return slot && !slot->erased ? &slot->value : nullptr;
  }

  AST_Node_Obj* Environment::find(const std::string& key) { return find(key, hash_of(key)); }

  AST_Node_Obj* Environment::find(const std::string& key, uint32_t hash)
  {
    for (Environment* frame = this; frame; frame = frame->parent_) {
      Slot* slot = frame->slot_of(key, hash);
      if (slot && !slot->erased) return &slot->value;
    }
    return nullptr;
  }

  AST_Node_Obj* Environment::find_and_keep(const std::string& key, uint32_t hash, Slot_Cache& cache)
  {
    AST_Node_Obj* slot = find(key, hash);
    // A miss isn't kept, so the next read walks again.
    if (slot) keep(cache, slot);
    return slot;
  }

  AST_Node_Obj& Environment::lookup(const std::string& key)
  {
    // A built-in reads its parameters so: they are in this frame's inline slots.
    if (AST_Node_Obj* slot = inline_value(key.data(), key.size())) return *slot;
    uint32_t hash = hash_of(key);
    if (AST_Node_Obj* slot = find(key, hash)) return *slot;
    return live_slot(slot_of(key, hash), key, hash).value;
  }

  void Environment::assign_lexical(const std::string& key, AST_Node_Obj value)
  {
    Slot_Cache unkept;
    lexical_slot_kept(key, hash_of(key), unkept) = std::move(value);
  }

  AST_Node_Obj& Environment::lexical_slot_kept(const std::string& key, uint32_t hash, Slot_Cache& cache)
  {
    AST_Node_Obj* found = nullptr;
    bool shadow = false;
    for (Environment* frame = this; frame && (frame->is_lexical() || shadow); frame = frame->parent_) {
      if ((found = frame->find_local(key, hash))) break;
      // Judged afresh at each frame, so the frame just below the global one decides. If it is a
      // shadow frame, an assignment there reaches an existing global; otherwise the walk ends and
      // the variable is made in the starting frame.
      shadow = frame->is_shadow_;
    }
    // Made before the stamp is kept: making it takes a new one.
    if (!found) found = &live_slot(slot_of(key, hash), key, hash).value;
    keep(cache, found);
    return *found;
  }

}
