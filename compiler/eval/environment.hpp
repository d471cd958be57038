#ifndef VELMORA_EVAL_ENVIRONMENT_HPP
#define VELMORA_EVAL_ENVIRONMENT_HPP

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ast/expressions.hpp"
#include "ast/node.hpp"

namespace Sass {

  // One frame of the scope chain. Keys carry their kind: "$name" for a
  // variable, "name[m]" for a mixin, "name[f]" for a function, so the three
  // never collide.
  //
  // Frames are made shared (see Frame_Scope in eval/expand.hpp).
  // A frame kept alive keeps its parents alive, so a definition that
  // outlives the handler which made its frame (a function value held by a
  // variable) still finds a whole chain; `keep_alive` hands out that
  // ownership. Until a frame is kept its parents outlive it anyway (they
  // are below it on the scope stack or hold the called definition), so the
  // chain is taken only then.
  //
  // A slot never moves while its frame lives. The overloads taking a hash
  // expect `hash_of(key)`: a walk hashes its key once, or not at all when
  // the caller keeps the hash.
  //
  // A variable's read or assignment and a function call may keep where
  // their walk ended in a Slot_Cache. The answer stands while the starting
  // frame keeps its stamp (taken anew when the frame is made or reused, and
  // when its own variables, functions or mixins come or go once a cache was
  // kept from it) and the root's epoch stands (counted on when they come or
  // go in a frame that ever had children): nothing else changes which slot a
  // walk from that frame finds. A call's frame that a definition keeps
  // between its calls may take up its old stamp again (see resume).
  class Environment : public std::enable_shared_from_this<Environment> {
  public:
    explicit Environment(Environment* parent = nullptr, bool is_shadow = false);
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    static uint32_t hash_of(const std::string& key) { return Hashing::of_text(key); }

    Environment* parent() const { return parent_; }
    bool is_shadow() const { return is_shadow_; }
    bool is_root() const { return parent_ == nullptr; }
    bool is_empty() const { return count_ == 0; }
    // A frame with a parent that itself has a parent.
    bool is_lexical() const { return parent_ != nullptr && parent_->parent_ != nullptr; }

    void assign_local(const std::string& key, AST_Node_Obj value);
    void assign_local(const std::string& key, uint32_t hash, AST_Node_Obj value);
    // Binds the key in this frame unless the frame holds it already, and
    // tells which it was.
    bool add_local(const std::string& key, uint32_t hash, AST_Node_Obj value)
    {
      return add_local_value(key, hash, value.ptr());
    }
    // As add_local, for a value the caller keeps its own handle to.
    bool add_local_value(const std::string& key, uint32_t hash, AST_Node* value)
    {
      Slot* slot = slot_of(key, hash);
      if (slot && !slot->erased) return false;
      live_slot(slot, key, hash).value = value;
      return true;
    }
    bool contains_local(const std::string& key) const;
    bool contains_local(const std::string& key, uint32_t hash) const;
    Environment* global_frame();
    void assign_global(const std::string& key, AST_Node_Obj value);
    void erase_global(const std::string& key);
    void erase_global(const std::string& key, uint32_t hash);
    bool contains(const std::string& key) const;
    bool contains(const std::string& key, uint32_t hash) const;
    bool defined_in_lexical_frames(const std::string& key) const;
    // The nearest slot holding the key; on a miss an empty slot is made in
    // this frame, so existence tests use `contains`.
    AST_Node_Obj& lookup(const std::string& key);
    // The nearest slot holding the key, or null; never inserts.
    AST_Node_Obj* find(const std::string& key);
    AST_Node_Obj* find(const std::string& key, uint32_t hash);
    AST_Node_Obj* find(const std::string& key, uint32_t hash, Slot_Cache& cache)
    {
      if (holds(cache)) return cache.slot;
      return find_and_keep(key, hash, cache);
    }
    // The slot a walk from this frame kept in `cache`, while it stands.
    AST_Node_Obj* kept_slot(const Slot_Cache& cache) const { return holds(cache) ? cache.slot : nullptr; }
    // As find with a cache that kept_slot found not to stand.
    AST_Node_Obj* find_and_keep(const std::string& key, uint32_t hash, Slot_Cache& cache);
    // As find, but a frame of inline slots is first scanned by name: for the
    // short key of a built-in's parameter, given by its letters, that costs
    // less than making a string of it and hashing that.
    AST_Node_Obj* find_unhashed(const char* key, size_t size)
    {
      if (AST_Node_Obj* slot = inline_value(key, size)) return slot;
      return find(std::string(key, size));
    }
    // The inline slot at `position` when it holds the key, or null: for a
    // caller that knows where a key is likely bound, such as a parameter
    // bound by position. A key is held once in a frame, so a live inline
    // slot holding it is the one find_unhashed returns. A long key is never
    // matched here: the test makes no call.
    AST_Node_Obj* inline_value_at(size_t position, const char* key, size_t size)
    {
      if (position >= count_ || position >= inline_slots) return nullptr;
      Slot& slot = inline_[position];
      return !slot.erased && slot.key.matches_short(key, size) ? &slot.value : nullptr;
    }
    size_t inline_count() const { return count_ < inline_slots ? count_ : inline_slots; }
    // The slot in this frame's own map, or null.
    AST_Node_Obj* find_local(const std::string& key);
    AST_Node_Obj* find_local(const std::string& key, uint32_t hash);
    // Assigns to the nearest frame of the lexical walk that holds the key,
    // else to this frame. The walk enters the global frame only through a
    // shadow frame directly below it.
    void assign_lexical(const std::string& key, AST_Node_Obj value);
    // The slot assign_lexical stores to, made when missing.
    AST_Node_Obj& lexical_slot(const std::string& key, uint32_t hash, Slot_Cache& cache)
    {
      if (holds(cache)) return *cache.slot;
      return lexical_slot_kept(key, hash, cache);
    }

    // Shared ownership of this frame, or null for a frame not made shared.
    std::shared_ptr<Environment> keep_alive();

    // Ends the frame's use: drops its values and its parent. A frame that
    // grew no chunks can then be made the fresh child of another parent
    // with `reparent`, keeping the buffers of its inline keys.
    void clear()
    {
      size_t inline_count = count_ < inline_slots ? count_ : inline_slots;
      for (size_t i = 0; i < inline_count; ++i) {
        inline_[i].value = nullptr;
        inline_[i].erased = false;
      }
      count_ = 0;
      if (!chunks_.empty()) clear_chunks();
      parent_ = nullptr;
      if (parent_keep_) parent_keep_.reset();
      has_children_ = false;
    }
    // As clear, for a call's frame that its definition keeps: when the
    // stamp stands for the kept keys alone, the next call under the same
    // parent may take it up again (see resume).
    void clear_call()
    {
      bool whole = kept_from_ && keyed_count_ != 0 && count_ == keyed_count_;
      for (size_t i = 0; whole && i < keyed_count_; ++i) whole = !inline_[i].erased;
      resumable_ = whole;
      resume_parent_ = parent_;
      resume_parent_stamp_ = parent_->stamp_;
      clear();
    }
    bool reusable() const { return chunks_.empty(); }
    void reparent(Environment* parent, bool is_shadow)
    {
      parent_ = parent;
      is_shadow_ = is_shadow;
      join(parent);
    }
    // As reparent for a call's frame. A frame whose last use ended holding
    // its kept keys alone, under this same parent with the parent's stamp
    // unchanged since, keeps its stamp: binding the kept keys brings back
    // the key set that stamp stands for, and any other binding adds keys
    // and so takes a new one.
    void resume(Environment* parent)
    {
      if (!resumable_ || parent != resume_parent_ || parent->stamp_ != resume_parent_stamp_) {
        reparent(parent, false);
        return;
      }
      parent_ = parent;
      is_shadow_ = false;
      parent->has_children_ = true;
    }

    // Whether the first inline slots hold the keys of `parameters` in order
    // while the frame holds nothing: a positional binding then writes the
    // values alone, with bind_kept.
    bool keeps_keys_of(const Parameters* parameters) const
    {
      return count_ == 0 && keyed_for_.ptr() == parameters && keyed_count_ == parameters->length();
    }
    // Binds the next kept key. A binding that stops short of the kept keys
    // (parameters left to their defaults) calls keys_changed before and
    // after each default it binds, as the key set then differs from the
    // one the stamp stands for.
    void bind_kept(AST_Node* value) { inline_[count_++].value = value; }
    void keys_changed()
    {
      if (kept_from_) {
        stamp_ = ++clock_->last_stamp;
        kept_from_ = false;
      }
      if (has_children_) ++clock_->epoch;
    }
    // Marks the frame's keys as those of `parameters` when its inline slots
    // hold exactly them, in order, after a binding into the empty frame.
    void keep_keys_of(Parameters* parameters);

  private:
    // A kept key is overwritten: the keys are not trusted again until
    // keep_keys_of finds them.
    void forget_keys()
    {
      keyed_for_ = nullptr;
      keyed_count_ = 0;
      resumable_ = false;
    }
    // The stamps and the epoch of one tree of frames, kept by its root.
    struct Clock {
      uint64_t last_stamp = 0;
      uint64_t epoch = 0;
    };
    void join(Environment* parent)
    {
      clock_ = parent ? parent->clock_ : &own_clock_;
      if (parent) parent->has_children_ = true;
      stamp_ = ++clock_->last_stamp;
      kept_from_ = false;
    }
    bool holds(const Slot_Cache& cache) const
    {
      return cache.frame == this && cache.stamp == stamp_ && cache.epoch == clock_->epoch;
    }
    void keep(Slot_Cache& cache, AST_Node_Obj* slot)
    {
      cache.frame = this;
      cache.stamp = stamp_;
      cache.epoch = clock_->epoch;
      cache.slot = slot;
      kept_from_ = true;
    }
    // A key came or went in this frame. Until a cache starts here a new
    // stamp is not needed: a new frame binds its parameters for nothing.
    void key_set_changed(const std::string& key)
    {
      if (!kept_from_ && !has_children_) return;
      if (!cacheable(key)) return;
      keys_changed();
    }
    // Variables, functions and mixins: not the marker of a running mixin.
    static bool cacheable(const std::string& key)
    {
      return !key.empty() && (key.front() == '$' || key.back() == ']');
    }
    void clear_chunks();
    AST_Node_Obj& lexical_slot_kept(const std::string& key, uint32_t hash, Slot_Cache& cache);

    // A slot's key. Nearly every key is short: it stays in the slot, so that
    // binding one copies a few words and a match compares them without a call.
    class Key_Text {
    public:
      Key_Text() = default;
      Key_Text(const Key_Text&) = delete;
      Key_Text& operator=(const Key_Text&) = delete;

      bool operator==(const std::string& key) const { return matches(key.data(), key.size()); }
      bool matches(const char* key, size_t size) const
      {
        if (size != size_) return false;
        if (size <= short_size) return same_short(inline_, key, size);
        return std::memcmp(long_.get(), key, size) == 0;
      }
      // As matches, false for a long key: a test that makes no call.
      bool matches_short(const char* key, size_t size) const
      {
        return size == size_ && size <= short_size && same_short(inline_, key, size);
      }
      void assign(const std::string& key)
      {
        size_t size = key.size();
        if (size <= short_size) copy_short(inline_, key.data(), size);
        else assign_long(key);
        size_ = size;
      }

    private:
      static constexpr size_t short_size = 16;

      template <class Word>
      static Word word_at(const char* text)
      {
        Word word;
        std::memcpy(&word, text, sizeof word);
        return word;
      }
      // Two overlapping words cover any size from one word to two.
      static bool same_short(const char* a, const char* b, size_t size)
      {
        if (size >= 8) {
          return ((word_at<uint64_t>(a) ^ word_at<uint64_t>(b)) |
                  (word_at<uint64_t>(a + size - 8) ^ word_at<uint64_t>(b + size - 8))) == 0;
        }
        if (size >= 4) {
          return ((word_at<uint32_t>(a) ^ word_at<uint32_t>(b)) |
                  (word_at<uint32_t>(a + size - 4) ^ word_at<uint32_t>(b + size - 4))) == 0;
        }
        if (size == 0) return true;
        return a[0] == b[0] && a[size / 2] == b[size / 2] && a[size - 1] == b[size - 1];
      }
      static void copy_short(char* to, const char* from, size_t size)
      {
        if (size >= 8) {
          uint64_t head = word_at<uint64_t>(from);
          uint64_t tail = word_at<uint64_t>(from + size - 8);
          std::memcpy(to, &head, 8);
          std::memcpy(to + size - 8, &tail, 8);
        }
        else if (size >= 4) {
          uint32_t head = word_at<uint32_t>(from);
          uint32_t tail = word_at<uint32_t>(from + size - 4);
          std::memcpy(to, &head, 4);
          std::memcpy(to + size - 4, &tail, 4);
        }
        else if (size > 0) {
          to[0] = from[0];
          to[size / 2] = from[size / 2];
          to[size - 1] = from[size - 1];
        }
      }
      void assign_long(const std::string& key);

      size_t size_ = 0;
      size_t capacity_ = 0;
      char inline_[short_size];
      std::unique_ptr<char[]> long_;
    };

    // An erased slot keeps its place (and its entry in the index), so a key
    // erased and assigned again on every mixin call reuses one slot.
    struct Slot {
      Key_Text key;
      AST_Node_Obj value;
      uint32_t hash = 0;
      bool erased = false;
    };
    // Most frames hold a few parameters or loop variables: they live in the
    // frame itself and are found by a scan. Larger frames add chunks that
    // never move, and an open-addressing index over all their slots.
    static constexpr size_t inline_slots = 4;
    static constexpr size_t first_chunk = 8;

    // The slot of the key in this frame, erased or not, or null. Walks call
    // this once per frame, so the scan of a small frame is inlined.
    const Slot* slot_of(const std::string& key, uint32_t hash) const
    {
      if (!index_.empty()) return indexed_slot(key, hash);
      for (size_t i = 0; i < count_; ++i) {
        const Slot& slot = inline_[i];
        if (slot.hash == hash && slot.key == key) return &slot;
      }
      return nullptr;
    }
    Slot* slot_of(const std::string& key, uint32_t hash)
    {
      return const_cast<Slot*>(static_cast<const Environment*>(this)->slot_of(key, hash));
    }
    const Slot* indexed_slot(const std::string& key, uint32_t hash) const;
    // The value of the key among a small frame's inline slots, found by name.
    AST_Node_Obj* inline_value(const char* key, size_t size)
    {
      if (!index_.empty()) return nullptr;
      for (size_t i = 0; i < count_; ++i) {
        Slot& slot = inline_[i];
        if (!slot.erased && slot.key.matches(key, size)) return &slot.value;
      }
      return nullptr;
    }
    Slot& chunk_slot();
    void index_new_slot(Slot* slot);
    // The slot found for the key, or a new one, holding the key again.
    [[gnu::always_inline]] Slot& live_slot(Slot* found, const std::string& key, uint32_t hash)
    {
      if (found && !found->erased) return *found;
      // A parameter bound in a new frame, the most common addition.
      if (!found && count_ < inline_slots) {
        if (count_ < keyed_count_) forget_keys();
        Slot& slot = inline_[count_++];
        slot.key.assign(key);
        slot.hash = hash;
        slot.erased = false;
        key_set_changed(key);
        return slot;
      }
      return added_slot(found, key, hash);
    }
    // An erased slot made live again, or a new slot past the inline ones.
    Slot& added_slot(Slot* erased, const std::string& key, uint32_t hash);
    void index_slot(Slot* slot);
    void rebuild_index(size_t capacity);

    Slot inline_[inline_slots];
    size_t count_ = 0;
    std::vector<std::unique_ptr<Slot[]>> chunks_;
    size_t last_chunk_used_ = 0;
    std::vector<Slot*> index_;
    Environment* parent_;
    std::shared_ptr<Environment> parent_keep_;
    Clock own_clock_;
    Clock* clock_ = nullptr;
    uint64_t stamp_ = 0;
    // The parameters whose keys the first keyed_count_ inline slots hold;
    // held, so that no other parameters can take their address.
    Node_Ref<Parameters> keyed_for_;
    size_t keyed_count_ = 0;
    // Where the frame was when its use last ended, for resume.
    const Environment* resume_parent_ = nullptr;
    uint64_t resume_parent_stamp_ = 0;
    bool resumable_ = false;
    bool is_shadow_;
    bool has_children_ = false;
    // Whether a cache was filled from this frame since its stamp was taken.
    bool kept_from_ = false;
  };

}

#endif
