#include "base/position.hpp"

#include <cstring>
#include <mutex>

namespace Sass {

  Offset Offset::advance_over(const char* begin, const char* end)
  {
    if (end == nullptr) return *this;
    for (const char* p = begin; p < end; ++p) {
      unsigned char c = static_cast<unsigned char>(*p);
      if (c == 0) break;
      if (c == '\n') {
        ++line;
        column = 0;
      }
      else if (c < 0x80 || (c & 0xC0) == 0x80) {
        ++column;
      }
    }
    return *this;
  }

  Offset Offset::measure(const char* begin, const char* end)
  {
    Offset off;
    if (begin == nullptr) return off;
    if (end == nullptr) {
      end = begin;
      while (*end) ++end;
    }
    return off.advance_over(begin, end);
  }

  Position& Position::operator+=(const Offset& off)
  {
    if (off.line != 0) column = off.column;
    else column += off.column;
    line += off.line;
    return *this;
  }

  namespace Span_Origins {

    namespace Detail {
      Origin table[capacity];
    }

    namespace {

      struct Registry {
        std::mutex lock;
        // Given back, taken again last in first out so that few pages of the
        // table are ever touched.
        std::vector<uint16_t> free;
        // Index 0 is the origin of all zeros from the start.
        size_t fresh = 1;
        // Holds the origins met outside any lease; used under the lock.
        Lease lasting;
      };

      // Made on first use, as nodes are built by static constructors too,
      // and never destroyed: nodes may pack spans while the process exits.
      Registry& registry()
      {
        static Registry* made = [] {
          Registry* all = new Registry();
          // Never grown during a compile.
          all->free.reserve(capacity);
          return all;
        }();
        return *made;
      }

      size_t mix(const Origin& origin)
      {
        uintptr_t mixed = reinterpret_cast<uintptr_t>(origin.path) ^ reinterpret_cast<uintptr_t>(origin.source) ^ origin.file;
        return mixed ^ (mixed >> 4) ^ (mixed >> 12);
      }

      bool same(const Origin& a, const Origin& b)
      {
        return a.path == b.path && a.source == b.source && a.file == b.file;
      }

      // The caller holds the registry's lock.
      uint16_t free_entry(Registry& all)
      {
        if (!all.free.empty()) {
          uint16_t index = all.free.back();
          all.free.pop_back();
          return index;
        }
        if (all.fresh < capacity) return static_cast<uint16_t>(all.fresh++);
        return none;
      }

    }

    uint16_t Lease::index_of(const Origin& origin)
    {
      if (!slots_.empty()) {
        size_t mask = slots_.size() - 1;
        for (size_t slot = mix(origin) & mask; slots_[slot] != none; slot = (slot + 1) & mask) {
          if (same(Detail::table[slots_[slot]], origin)) return slots_[slot];
        }
      }
      Registry& all = registry();
      uint16_t index;
      if (this == &all.lasting) {
        if (held_ == lasting_limit) return none;
        index = free_entry(all);
      } else {
        std::lock_guard<std::mutex> hold(all.lock);
        index = free_entry(all);
      }
      if (index == none) return none;
      // Written before the index is handed out: a node that carries it
      // reaches another thread only through that thread's own locks.
      Detail::table[index] = origin;
      hold(index);
      return index;
    }

    void Lease::hold(uint16_t index)
    {
      ++held_;
      // Kept at most half full, so that a search for a missing origin ends
      // soon; grown fourfold, as a compile that makes many origins makes
      // them by the thousand.
      if (held_ * 2 > slots_.size()) {
        std::vector<uint16_t> previous(slots_.empty() ? 16 : slots_.size() * 4, none);
        previous.swap(slots_);
        for (uint16_t held : previous) {
          if (held != none) place(held);
        }
      }
      place(index);
    }

    void Lease::place(uint16_t index)
    {
      size_t mask = slots_.size() - 1;
      size_t slot = mix(Detail::table[index]) & mask;
      while (slots_[slot] != none) slot = (slot + 1) & mask;
      slots_[slot] = index;
    }

    Lease::~Lease()
    {
      Registry& all = registry();
      std::lock_guard<std::mutex> hold(all.lock);
      for (uint16_t held : slots_) {
        if (held != none) all.free.push_back(held);
      }
    }

    namespace Detail {

      uint16_t index_slow(const char* path, const char* source, size_t file)
      {
        const Origin origin{ path, source, file };
        Thread_Cache& own = cache;
        size_t slot = mix(origin) % cached;
        uint16_t index;
        if (same(own.seen[slot], origin)) {
          index = own.indices[slot];
        } else {
          // `none` is kept too: a thread that found the table full does not
          // ask again for every span until it enters another lease.
          if (own.lease) {
            index = own.lease->index_of(origin);
          } else {
            Registry& all = registry();
            std::lock_guard<std::mutex> hold(all.lock);
            index = all.lasting.index_of(origin);
          }
          own.seen[slot] = origin;
          own.indices[slot] = index;
        }
        own.last = origin;
        own.last_index = index;
        return index;
      }

    }

    namespace {
      void forget_seen()
      {
        Detail::Thread_Cache& own = Detail::cache;
        Lease* lease = own.lease;
        std::memset(static_cast<void*>(&own), 0, sizeof own);
        own.lease = lease;
      }
    }

    Scope::Scope(Lease& lease) : outer_(Detail::cache.lease)
    {
      forget_seen();
      Detail::cache.lease = &lease;
    }

    Scope::~Scope()
    {
      forget_seen();
      Detail::cache.lease = outer_;
    }

    size_t in_use()
    {
      Registry& all = registry();
      std::lock_guard<std::mutex> hold(all.lock);
      return all.fresh - all.free.size();
    }

  }

}
