#include "base/position.hpp"

#include <cstring>
#include <mutex>
#include <unordered_map>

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

      // An origin as its lease holds it: leases of two compiles that meet the
      // same origin (a built-in text, say) take an entry each.
      struct Held {
        const Lease* lease;
        Origin origin;
        bool operator==(const Held& other) const
        {
          return lease == other.lease && origin.path == other.origin.path &&
                 origin.source == other.origin.source && origin.file == other.origin.file;
        }
      };

      struct Held_Hash {
        size_t operator()(const Held& held) const
        {
          std::hash<const void*> of_pointer;
          size_t h = of_pointer(held.origin.source);
          h = h * 31 + of_pointer(held.origin.path);
          h = h * 31 + held.origin.file;
          return h * 31 + of_pointer(held.lease);
        }
      };

      struct Registry {
        std::mutex lock;
        std::unordered_map<Held, uint16_t, Held_Hash> indices;
        // Given back, taken again last in first out so that few pages of the
        // table are ever touched.
        std::vector<uint16_t> free;
        // Index 0 is the origin of all zeros from the start.
        size_t fresh = 1;
        size_t lasting = 0;
      };

      // Made on first use, as nodes are built by static constructors too,
      // and never destroyed: nodes may pack spans while the process exits.
      Registry& registry()
      {
        static Registry* made = new Registry();
        return *made;
      }

      size_t slot_of(const Origin& origin)
      {
        uintptr_t mixed = reinterpret_cast<uintptr_t>(origin.path) ^ reinterpret_cast<uintptr_t>(origin.source) ^ origin.file;
        return (mixed ^ (mixed >> 4) ^ (mixed >> 12)) % Detail::cached;
      }

      bool same(const Origin& a, const Origin& b)
      {
        return a.path == b.path && a.source == b.source && a.file == b.file;
      }

      uint16_t take(Registry& all, const Origin& origin, Lease* lease, std::vector<uint16_t>* taken)
      {
        std::lock_guard<std::mutex> hold(all.lock);
        Held held{ lease, origin };
        auto found = all.indices.find(held);
        if (found != all.indices.end()) return found->second;
        if (!lease && all.lasting == lasting_limit) return none;
        uint16_t index;
        if (!all.free.empty()) {
          index = all.free.back();
          all.free.pop_back();
        } else if (all.fresh < capacity) {
          index = static_cast<uint16_t>(all.fresh++);
        } else {
          return none;
        }
        // Written before the index is handed out: a node that carries it
        // reaches another thread only through that thread's own locks.
        Detail::table[index] = origin;
        all.indices.emplace(held, index);
        if (taken) taken->push_back(index);
        else ++all.lasting;
        return index;
      }

    }

    namespace Detail {

      uint16_t index_slow(const Origin& origin)
      {
        Thread_Cache& own = cache;
        size_t slot = slot_of(origin);
        uint16_t index;
        if (same(own.seen[slot], origin)) {
          index = own.indices[slot];
        } else {
          // `none` is kept too: a thread that found the table full does not
          // ask again for every span until it enters another lease.
          Lease* lease = own.lease;
          index = take(registry(), origin, lease, lease ? &lease->taken_ : nullptr);
          own.seen[slot] = origin;
          own.indices[slot] = index;
        }
        own.last = origin;
        own.last_index = index;
        return index;
      }

    }

    Lease::~Lease()
    {
      Registry& all = registry();
      std::lock_guard<std::mutex> hold(all.lock);
      for (uint16_t index : taken_) {
        all.indices.erase(Held{ this, Detail::table[index] });
        all.free.push_back(index);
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
