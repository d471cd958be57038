#include "base/memory.hpp"

#include "platform/platform.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <vector>

namespace Sass {

  namespace {
    // An object released inside a destructor is destroyed at once while few
    // destructors are running, so a tree is freed in order while its nodes
    // are still in the cache; deeper down it waits in `pending`, so a deep
    // tree is still freed iteratively and the stack stays shallow.
    constexpr int at_once_depth = 8;
    // Both read by every release, so they share one place.
    struct Release_State {
      int running = 0;
      // Whether `pending` holds objects; the list itself is read only then.
      bool queued = false;
    };
    thread_local Release_State release_state;
    thread_local std::vector<SharedObj*>* pending = nullptr;
    // Frees a thread's pending list when the thread ends; touched only when
    // the list is made, so the common path reads the plain pointer alone.
    struct Pending_Owner {
      ~Pending_Owner() { delete pending; }
    };
    thread_local Pending_Owner pending_owner;
  }

  namespace {
    // Run by the outermost release, after its own object.
    [[gnu::noinline]] void destroy_pending()
    {
      release_state.running = 1;
      while (!pending->empty()) {
        SharedObj* next = pending->back();
        pending->pop_back();
        delete next;
      }
      release_state.running = 0;
      release_state.queued = false;
    }

    [[gnu::noinline]] void queue(SharedObj* obj)
    {
      if (pending == nullptr) {
        pending = new std::vector<SharedObj*>();
        static_cast<void>(&pending_owner);
      }
      pending->push_back(obj);
      release_state.queued = true;
    }
  }

  // The depth is read again after the destructor rather than kept across
  // its call.
  void destroy_shared(SharedObj* obj)
  {
    if (release_state.running >= at_once_depth) {
      queue(obj);
      return;
    }
    ++release_state.running;
    // Only a release that brought a count to 0 calls here.
    if (obj == nullptr) __builtin_unreachable();
    delete obj;
    if (--release_state.running == 0 && release_state.queued) destroy_pending();
  }

  namespace Node_Pool::Detail {

    // Lies at the start of its arena, followed by the arena's chunk table.
    struct Arena {
      // Blocks freed on other threads, per class, until the owner takes
      // them back; they still count as out in their chunks.
      std::mutex lock;
      Free_Block* returned[class_count] = {};
      // Read without the lock, so that the owner locks only when there is
      // something to take.
      std::atomic<bool> has_returned{false};
      // What the owner left when its thread ended.
      Free_Block* heads[class_count] = {};
      uint32_t chunks_carved = 0;
      uint32_t empty_before_count = 0;
      char* cursor = nullptr;
      char* chunk_end = nullptr;
      char* mapped_end = nullptr;
      uint16_t round = 1;
      Arena* next_orphan = nullptr;
    };

    namespace {

      static_assert(sizeof(void*) == 8, "arenas need a 64-bit address space");
      constexpr size_t arena_bytes = size_t(1) << arena_shift;
      constexpr size_t chunk_bytes = size_t(1) << chunk_shift;
      constexpr size_t header_bytes = (sizeof(Arena) + 63) & ~size_t(63);
      constexpr size_t table_bytes = chunk_count * sizeof(Chunk);
      constexpr size_t first_carved_chunk = (header_bytes + table_bytes + chunk_bytes - 1) / chunk_bytes;
      // The header and table are mapped page by page as they are touched; the
      // carved part of an arena in a small stretch first, so that a small
      // compile stays small, then in larger ones mapped in whole, which
      // spares a large tree most of its page faults.
      constexpr size_t first_stretch = 256 * 1024;
      constexpr size_t stretch = 1024 * 1024;
      // Arenas outlive their threads and are taken over, so only threads
      // that pool memory at the same time need one each; past this many, a
      // thread takes its blocks from the global allocator.
      constexpr size_t max_arenas = 64;

      char* base_of(Arena* arena) { return reinterpret_cast<char*>(arena); }
      Chunk* chunks_of(Arena* arena) { return reinterpret_cast<Chunk*>(base_of(arena) + header_bytes); }
      char* carving_start(Arena* arena) { return base_of(arena) + first_carved_chunk * chunk_bytes; }

      // Every arena made, so that a block freed on another thread finds its
      // own; filled under the lock of `Arenas`, read without. Zero-filled
      // before any code runs, and never destroyed.
      std::atomic<Arena*> known[max_arenas];
      std::atomic<size_t> known_count;

      struct Arenas {
        std::mutex lock;
        // Arenas whose threads have ended, newest first.
        Arena* orphans = nullptr;
      };

      Arenas& arenas()
      {
        // Never destroyed: blocks may be freed while static destructors run.
        static Arenas* all = new Arenas();
        return *all;
      }

      // Null when the system refuses the space, or there are `max_arenas`.
      Arena* new_arena()
      {
        size_t count = known_count.load(std::memory_order_relaxed);
        if (count == max_arenas) return nullptr;
        void* base = Platform::reserve_pages(arena_bytes);
        if (base == nullptr) return nullptr;
        char* start = static_cast<char*>(base) + first_carved_chunk * chunk_bytes;
        if (!Platform::map_reserved_pages(base, first_carved_chunk * chunk_bytes, false) ||
            !Platform::map_reserved_pages(start, first_stretch, true)) {
          return nullptr;
        }
        Arena* arena = new (base) Arena();
        arena->cursor = arena->chunk_end = start;
        arena->mapped_end = start + first_stretch;
        known[count].store(arena, std::memory_order_relaxed);
        known_count.store(count + 1, std::memory_order_release);
        return arena;
      }

      Arena* arena_of(const void* block)
      {
        uintptr_t base = reinterpret_cast<uintptr_t>(block) & ~(uintptr_t(arena_bytes) - 1);
        size_t count = known_count.load(std::memory_order_acquire);
        for (size_t i = 0; i < count; ++i) {
          Arena* arena = known[i].load(std::memory_order_relaxed);
          if (reinterpret_cast<uintptr_t>(arena) == base) return arena;
        }
        return nullptr;
      }

      void forget_lists()
      {
        for (Free_Block*& head : cache.heads) head = nullptr;
      }

      void retire_cache()
      {
        if (Arena* arena = cache.arena) {
          Arenas& all = arenas();
          std::lock_guard<std::mutex> hold(all.lock);
          std::copy(cache.heads, cache.heads + class_count, arena->heads);
          arena->chunks_carved = cache.chunks_carved;
          arena->empty_before_count = cache.empty_before_count;
          arena->cursor = cache.cursor;
          arena->chunk_end = cache.chunk_end;
          arena->mapped_end = cache.mapped_end;
          arena->round = cache.round;
          arena->next_orphan = all.orphans;
          all.orphans = arena;
        }
        forget_lists();
        cache.chunk_bias = 0;
        cache.arena_key = 0;
        cache.cursor = cache.chunk_end = cache.mapped_end = nullptr;
        cache.arena = nullptr;
        cache.state = retired;
      }

      struct Cache_Retirer {
        bool armed = false;
        ~Cache_Retirer()
        {
          if (armed) retire_cache();
        }
      };
      thread_local Cache_Retirer retirer;

      // An ended thread's arena if there is one, else a new one; without
      // either the thread takes its blocks from the global allocator.
      // Arming the retirer constructs it, so its destructor hands the arena
      // over when the thread ends.
      void register_cache()
      {
        cache.state = registered;
        Arenas& all = arenas();
        std::lock_guard<std::mutex> hold(all.lock);
        Arena* arena = all.orphans;
        if (arena) {
          all.orphans = arena->next_orphan;
        } else {
          arena = new_arena();
          if (arena == nullptr) return;
        }
        std::copy(arena->heads, arena->heads + class_count, cache.heads);
        cache.chunk_bias = reinterpret_cast<uintptr_t>(chunks_of(arena)) -
                           (reinterpret_cast<uintptr_t>(arena) >> chunk_shift) * sizeof(Chunk);
        cache.chunks_carved = arena->chunks_carved;
        cache.empty_before_count = arena->empty_before_count;
        cache.cursor = arena->cursor;
        cache.chunk_end = arena->chunk_end;
        cache.mapped_end = arena->mapped_end;
        cache.round = arena->round;
        cache.arena = arena;
        cache.arena_key = key_of(arena);
        retirer.armed = true;
      }

      // The lists are dropped, with the free blocks of the chunks still in
      // use; those chunks are passed over this round. Blocks freed from now
      // on were out, so only passed chunks can have blocks in the lists.
      void start_over()
      {
        uint16_t round = static_cast<uint16_t>(cache.round + 1);
        // A stale mark equal to the new round only passes a free chunk over.
        if (round == 0) round = 1;
        size_t mapped_chunks = static_cast<size_t>(cache.mapped_end - base_of(cache.arena)) >> chunk_shift;
        Chunk* chunks = chunks_of(cache.arena);
        for (size_t i = first_carved_chunk; i < mapped_chunks; ++i) {
          if (chunks[i].out != 0) chunks[i].passed_in_round = round;
        }
        cache.round = round;
        forget_lists();
        cache.cursor = cache.chunk_end = carving_start(cache.arena);
        cache.chunks_carved = 0;
      }

      // Carving starts over once at most one chunk in this many is still in
      // use (at least one is let pass: blocks kept for long, or the end of a
      // tree still being freed), and only after this many were carved, so
      // that a small compile does not start over at every chunk it empties.
      constexpr uint32_t start_over_ratio = 512;
      constexpr uint32_t start_over_least = 16;

      // Counting the chunks in use walks the table, so it waits until as
      // many chunks have emptied as stand between the count and the mark.
      void consider_starting_over()
      {
        size_t mapped_chunks = static_cast<size_t>(cache.mapped_end - base_of(cache.arena)) >> chunk_shift;
        uint32_t in_use = 0;
        Chunk* chunks = chunks_of(cache.arena);
        for (size_t i = first_carved_chunk; i < mapped_chunks; ++i) in_use += chunks[i].out != 0;
        uint32_t mark = std::max<uint32_t>(1, cache.chunks_carved / start_over_ratio);
        if (cache.chunks_carved >= start_over_least && in_use <= mark) {
          start_over();
          return;
        }
        cache.empty_before_count = std::max<uint32_t>(in_use - std::min(in_use, mark), 1);
      }

      // The blocks other threads freed join the lists.
      [[gnu::noinline]] void take_returned()
      {
        Arena* arena = cache.arena;
        {
          std::lock_guard<std::mutex> hold(arena->lock);
          for (size_t c = 0; c < class_count; ++c) {
            Free_Block* first = arena->returned[c];
            if (first == nullptr) continue;
            Free_Block* last = first;
            for (Free_Block* block = first; block; block = block->next) {
              --chunk_of(cache, block).out;
              last = block;
            }
            last->next = cache.heads[c];
            cache.heads[c] = first;
            arena->returned[c] = nullptr;
          }
          arena->has_returned.store(false, std::memory_order_relaxed);
        }
        consider_starting_over();
      }

      bool map_more()
      {
        char* arena_end = base_of(cache.arena) + arena_bytes;
        if (cache.mapped_end == arena_end) return false;
        size_t more = std::min(stretch, static_cast<size_t>(arena_end - cache.mapped_end));
        if (!Platform::map_reserved_pages(cache.mapped_end, more, true)) return false;
        cache.mapped_end += more;
        return true;
      }

      // Carving moves to the next chunk it need not pass over; false when the
      // arena is full.
      bool enter_next_chunk()
      {
        char* arena_end = base_of(cache.arena) + arena_bytes;
        char* next = cache.chunk_end;
        while (next != arena_end && chunk_of(cache, next).passed_in_round == cache.round) next += chunk_bytes;
        if (next == arena_end) return false;
        while (static_cast<size_t>(cache.mapped_end - next) < chunk_bytes) {
          if (!map_more()) return false;
        }
        cache.cursor = next;
        cache.chunk_end = next + chunk_bytes;
        ++cache.chunks_carved;
        return true;
      }

    }

    // The list of the class is empty and the chunk being carved used up, or
    // there is none: blocks freed on other threads go first, then the next
    // chunk; a thread without an arena, or whose arena is full, takes the
    // block from the global allocator.
    void* allocate_slow(size_t size_class)
    {
      if (cache.state == unregistered) register_cache();
      size_t bytes = block_size(size_class);
      if (cache.arena == nullptr) return ::operator new(bytes);
      if (cache.arena->has_returned.load(std::memory_order_relaxed)) {
        take_returned();
        if (Free_Block* block = cache.heads[size_class]) {
          cache.heads[size_class] = block->next;
          ++chunk_of(cache, block).out;
          return block;
        }
      }
      if (static_cast<size_t>(cache.chunk_end - cache.cursor) < bytes && !enter_next_chunk()) {
        return ::operator new(bytes);
      }
      char* block = cache.cursor;
      cache.cursor = block + bytes;
      ++chunk_of(cache, block).out;
      return block;
    }

    // Not of the thread's arena: back to the arena it came from, or to the
    // global allocator when it came from there.
    void free_foreign(size_t size_class, Free_Block* freed) noexcept
    {
      Arena* arena = arena_of(freed);
      if (arena == nullptr) {
        ::operator delete(freed);
        return;
      }
      std::lock_guard<std::mutex> hold(arena->lock);
      freed->next = arena->returned[size_class];
      arena->returned[size_class] = freed;
      arena->has_returned.store(true, std::memory_order_relaxed);
    }

    void chunk_emptied() noexcept
    {
      if (cache.empty_before_count > 1) {
        --cache.empty_before_count;
        return;
      }
      consider_starting_over();
    }

  }

}
