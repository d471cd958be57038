/*
 * Keeps elements in order, in a one-element slot inside the object until more room is reserved,
 * then in one contiguous pool block. The capacity decides which: 1 means the slot, more means the
 * block, and element access and clean-up both test it. Growth goes through reserve(), which
 * relocates the elements and frees the old block, while clear() destroys them but keeps the block.
 * Insertions append at the end and then rotate the new elements into position.
 */
#ifndef VELMORA_BASE_SMALL_SEQUENCE_HPP
#define VELMORA_BASE_SMALL_SEQUENCE_HPP

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <stdexcept>
#include <utility>

#include "base/memory.hpp"

namespace Sass {

  // A sequence for the short lists nodes hold (a node's children, a number's
  // units): most hold one element or none, and that one lives in place of
  // the pointer to a block of the pool. Iterators are pointers; an insertion
  // may move every element.
  template <class E>
  class Small_Sequence {
  public:
    typedef E value_type;
    typedef E& reference;
    typedef const E& const_reference;
    typedef E* iterator;
    typedef const E* const_iterator;
    typedef size_t size_type;
    typedef ptrdiff_t difference_type;

    Small_Sequence() : size_(0), capacity_(1) {}
    Small_Sequence(std::initializer_list<E> elements) : Small_Sequence() { append(elements.begin(), elements.end()); }
    Small_Sequence(const Small_Sequence& other) : Small_Sequence()
    {
      if (other.size_ == 1) {
        new (inline_) E(other.front());
        size_ = 1;
      }
      else if (other.size_ != 0) {
        append(other.begin(), other.end());
      }
    }
    Small_Sequence(Small_Sequence&& other) noexcept : Small_Sequence() { take(other); }
    Small_Sequence& operator=(const Small_Sequence& other)
    {
      // One element is copied in place.
      if (other.size_ == 1 && in_place() && this != &other) {
        clear();
        new (inline_) E(other.front());
        size_ = 1;
        return *this;
      }
      // Self-assignment is skipped because clear() would destroy the elements about to be copied.
      // A block already held is reused when it is large enough.
      if (this != &other && (size_ != 0 || other.size_ != 0)) {
        clear();
        append(other.begin(), other.end());
      }
      return *this;
    }
    Small_Sequence& operator=(Small_Sequence&& other) noexcept
    {
      if (this != &other) {
        // take() overwrites the storage without looking at it, so a block still held here would
        // leak.
        release();
        take(other);
      }
      return *this;
    }
    ~Small_Sequence()
    {
      if (!in_place()) free_heap();
      else if (size_ != 0) reinterpret_cast<E*>(inline_)->~E();
    }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    E* data() { return in_place() ? reinterpret_cast<E*>(inline_) : heap_; }
    const E* data() const { return in_place() ? reinterpret_cast<const E*>(inline_) : heap_; }
    iterator begin() { return data(); }
    iterator end() { return data() + size_; }
    const_iterator begin() const { return data(); }
    const_iterator end() const { return data() + size_; }
    E& operator[](size_t i) { return data()[i]; }
    const E& operator[](size_t i) const { return data()[i]; }
    E& front() { return data()[0]; }
    const E& front() const { return data()[0]; }
    E& back() { return data()[size_ - 1]; }
    const E& back() const { return data()[size_ - 1]; }

    void reserve(size_t capacity)
    {
      if (capacity <= capacity_) return;
      // Capacities are stored in 32 bits, so a larger request is refused before anything moves.
      if (capacity > UINT32_MAX) throw std::length_error("sequence too long");
      E* moved = Pool_Allocator<E>().allocate(capacity);
      // Read before heap_ is set: heap_ and inline_ share storage, so writing the pointer earlier
      // would overwrite an element held in place.
      E* old = data();
      for (size_t i = 0; i < size_; ++i) {
        new (moved + i) E(std::move(old[i]));
        old[i].~E();
      }
      if (!in_place()) Pool_Allocator<E>().deallocate(heap_, capacity_);
      heap_ = moved;
      capacity_ = static_cast<uint32_t>(capacity);
    }
    // The element is copied first: it may be one of this sequence's own.
    void push_back(const E& element) { push_back(E(element)); }
    void push_back(E&& element)
    {
      if (size_ == capacity_) {
        // The element may live in the storage that reserve() empties, so it is moved to a local
        // first. Capacity doubles, from 1 to 2 to 4.
        E kept(std::move(element));
        reserve(size_t(capacity_) * 2);
        new (data() + size_++) E(std::move(kept));
        return;
      }
      new (data() + size_++) E(std::move(element));
    }
    iterator insert(const_iterator position, const E& element)
    {
      // Growth can invalidate the position, so it is kept as an index. Inserting x at index 1 of
      // a, b, c first gives a, b, c, x, and the rotation makes that a, x, b, c.
      size_t at = static_cast<size_t>(position - data());
      push_back(element);
      std::rotate(begin() + at, end() - 1, end());
      return begin() + at;
    }
    void insert(const_iterator position, const E* first, const E* last)
    {
      if (first == last) return;
      size_t at = static_cast<size_t>(position - data());
      // Growing would move a range of this sequence's own from under append(), so it is copied out
      // first.
      if (first >= begin() && first < end()) {
        Small_Sequence copy;
        copy.append(first, last);
        insert(begin() + at, copy.begin(), copy.end());
        return;
      }
      size_t old_size = size_;
      append(first, last);
      std::rotate(begin() + at, begin() + old_size, end());
    }
    // Moves the later elements one place down and destroys the leftover last slot. The position
    // must name an element, not end(). The result points at the element that followed, or equals
    // end().
    iterator erase(const_iterator position)
    {
      size_t at = static_cast<size_t>(position - data());
      E* slots = data();
      for (size_t i = at; i + 1 < size_; ++i) slots[i] = std::move(slots[i + 1]);
      slots[--size_].~E();
      return slots + at;
    }
    void resize(size_t size)
    {
      while (size_ > size) data()[--size_].~E();
      reserve(size);
      while (size_ < size) new (data() + size_++) E();
    }
    void clear()
    {
      E* slots = data();
      for (size_t i = 0; i < size_; ++i) slots[i].~E();
      size_ = 0;
    }

    bool operator==(const Small_Sequence& other) const
    {
      if (size_ != other.size_) return false;
      if (size_ <= 1) return size_ == 0 || front() == other.front();
      return same_elements(other);
    }
    bool operator!=(const Small_Sequence& other) const { return !(*this == other); }

  private:
    bool in_place() const { return capacity_ == 1; }
    // Reserves the exact final size instead of doubling. The range must not lie in this sequence
    // if it has to grow.
    [[gnu::noinline]] void append(const E* first, const E* last)
    {
      reserve(size_ + static_cast<size_t>(last - first));
      for (; first != last; ++first) new (data() + size_++) E(*first);
    }
    // Takes the elements of `other`, which is left empty; this one holds none.
    void take(Small_Sequence& other) noexcept
    {
      // A block changes hands by pointer, so its elements keep their addresses. Setting the
      // other's capacity to 1 keeps its destructor from freeing that block.
      if (!other.in_place()) {
        heap_ = other.heap_;
        capacity_ = other.capacity_;
        other.capacity_ = 1;
      }
      else if (other.size_ != 0) {
        E* theirs = reinterpret_cast<E*>(other.inline_);
        new (inline_) E(std::move(*theirs));
        theirs->~E();
      }
      size_ = other.size_;
      other.size_ = 0;
    }
    // Leaves capacity_ and the stale heap_ as they were, so only destruction may follow unless
    // capacity_ is reset to 1, as release() does.
    [[gnu::noinline]] void free_heap() noexcept
    {
      clear();
      Pool_Allocator<E>().deallocate(heap_, capacity_);
    }
    void release() noexcept
    {
      if (!in_place()) {
        free_heap();
        capacity_ = 1;
      }
      else if (size_ != 0) {
        reinterpret_cast<E*>(inline_)->~E();
        size_ = 0;
      }
    }
    // Compares sequences of the same size element by element.
    [[gnu::noinline]] bool same_elements(const Small_Sequence& other) const
    {
      const E* mine = data();
      const E* theirs = other.data();
      for (size_t i = 0; i < size_; ++i) {
        if (!(mine[i] == theirs[i])) return false;
      }
      return true;
    }

    uint32_t size_;
    // Exactly 1 for in-place storage. reserve() allocates only above the present capacity, so a
    // block has room for 2 or more.
    uint32_t capacity_;
    // Raw bytes, so an empty sequence constructs no E.
    union {
      E* heap_;
      alignas(E) unsigned char inline_[sizeof(E)];
    };
  };

}

#endif
