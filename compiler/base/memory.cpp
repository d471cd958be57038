#include "base/memory.hpp"

#include "platform/platform.hpp"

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
    thread_local int running = 0;
    thread_local std::vector<SharedObj*>* pending = nullptr;
  }

  void destroy_shared(SharedObj* obj)
  {
    if (running > 0) {
      if (running < at_once_depth) {
        ++running;
        delete obj;
        --running;
        return;
      }
      if (pending == nullptr) pending = new std::vector<SharedObj*>();
      pending->push_back(obj);
      return;
    }
    running = 1;
    delete obj;
    while (pending != nullptr && !pending->empty()) {
      SharedObj* next = pending->back();
      pending->pop_back();
      delete next;
    }
    running = 0;
  }

  namespace Node_Pool {

    namespace {

      constexpr size_t granule = 8;
      // Every pooled block holds two words: a free block links its list; the
      // first block of a batch links the next batch and the second one holds
      // the batch's length (a batch of one block has no second).
      constexpr size_t smallest = 2 * sizeof(void*);
      constexpr size_t class_count = largest / granule;
      // A thread's first slab is small, so that a small compile stays small;
      // the later ones are larger and mapped in whole, which spares a large
      // tree most of its page faults.
      constexpr size_t first_slab_bytes = 256 * 1024;
      constexpr size_t slab_bytes = 1024 * 1024;
      // Free blocks a thread keeps per class before it hands a batch over.
      constexpr uint32_t batch_blocks = 256;
      constexpr uint32_t keep_blocks = 4 * batch_blocks;

      struct Free_Block {
        Free_Block* next;
        union {
          Free_Block* next_batch;
          size_t batch_length;
        };
      };

      // The length is kept so that taking a batch walks none of its blocks,
      // which are cold by then.
      void set_batch_length(Free_Block* first, size_t length)
      {
        if (first->next) first->next->batch_length = length;
      }

      size_t batch_length(const Free_Block* first) { return first->next ? first->next->batch_length : 1; }

      size_t class_of(size_t size) { return (size < smallest ? smallest : size + granule - 1) / granule - 1; }
      size_t block_size(size_t size_class) { return (size_class + 1) * granule; }

      // Batches handed back by threads, per class; a batch is a chain of
      // `batch_blocks` blocks or, from an ended thread, of any length.
      struct Shared_Lists {
        std::mutex lock;
        Free_Block* batches[class_count] = {};
      };

      // The number of batches waiting per class, read without the lock, so a
      // thread whose lists ran dry locks only when there is something to
      // take. Zero-filled before any code runs, and never destroyed.
      std::atomic<uint32_t> waiting[class_count];

      Shared_Lists& shared_lists()
      {
        // Never destroyed: blocks may be freed while static destructors run.
        static Shared_Lists* lists = new Shared_Lists();
        return *lists;
      }

      void give_batch(size_t size_class, Free_Block* first, size_t length)
      {
        set_batch_length(first, length);
        Shared_Lists& lists = shared_lists();
        std::lock_guard<std::mutex> hold(lists.lock);
        first->next_batch = lists.batches[size_class];
        lists.batches[size_class] = first;
        waiting[size_class].fetch_add(1, std::memory_order_relaxed);
      }

      Free_Block* take_batch(size_t size_class)
      {
        if (waiting[size_class].load(std::memory_order_relaxed) == 0) return nullptr;
        Shared_Lists& lists = shared_lists();
        std::lock_guard<std::mutex> hold(lists.lock);
        Free_Block* first = lists.batches[size_class];
        if (first) {
          lists.batches[size_class] = first->next_batch;
          waiting[size_class].fetch_sub(1, std::memory_order_relaxed);
        }
        return first;
      }

      enum Cache_State : uint8_t { unregistered = 0, registered, retired };

      // Trivially destructible, so it stays usable by destructors that run
      // after the thread's cleanup below.
      struct Thread_Cache {
        Free_Block* heads[class_count];
        uint32_t counts[class_count];
        char* slab;
        char* slab_end;
        bool had_slab;
        Cache_State state;
      };
      thread_local Thread_Cache cache;

      void retire_cache()
      {
        for (size_t c = 0; c < class_count; ++c) {
          if (cache.heads[c]) give_batch(c, cache.heads[c], cache.counts[c]);
          cache.heads[c] = nullptr;
          cache.counts[c] = 0;
        }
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

      // Before a thread first keeps blocks: arming the retirer constructs it,
      // so its destructor hands them over when the thread ends.
      void register_cache()
      {
        if (cache.state != unregistered) return;
        retirer.armed = true;
        cache.state = registered;
      }

      void new_slab()
      {
        size_t size = cache.had_slab ? slab_bytes : first_slab_bytes;
        char* slab = static_cast<char*>(Platform::map_pages(size));
        if (slab == nullptr) slab = static_cast<char*>(::operator new(size));
        cache.had_slab = true;
        cache.slab = slab;
        cache.slab_end = slab + size;
      }

      // The thread has no free block of the class: a batch from the shared
      // lists, else a block of its slab, else of a new slab (what is left of
      // the old one stays unused).
      [[gnu::noinline]] void* refill(size_t size_class)
      {
        // An ended thread keeps nothing: its lists would never be handed over again.
        if (cache.state == retired) return ::operator new(block_size(size_class));
        if (Free_Block* batch = take_batch(size_class)) {
          cache.heads[size_class] = batch->next;
          cache.counts[size_class] = static_cast<uint32_t>(batch_length(batch) - 1);
          return batch;
        }
        size_t bytes = block_size(size_class);
        if (static_cast<size_t>(cache.slab_end - cache.slab) < bytes) {
          register_cache();
          new_slab();
        }
        void* block = cache.slab;
        cache.slab += bytes;
        return block;
      }

      // Hands the first `batch_blocks` free blocks of the class to the shared lists.
      [[gnu::noinline]] void spill(size_t size_class)
      {
        Free_Block* first = cache.heads[size_class];
        Free_Block* last = first;
        for (uint32_t i = 1; i < batch_blocks; ++i) last = last->next;
        cache.heads[size_class] = last->next;
        cache.counts[size_class] -= batch_blocks;
        last->next = nullptr;
        give_batch(size_class, first, batch_blocks);
      }

      // A block freed by a thread that kept none yet, or that has ended.
      [[gnu::noinline]] void free_unregistered(size_t size_class, Free_Block* freed)
      {
        if (cache.state == retired) {
          freed->next = nullptr;
          give_batch(size_class, freed, 1);
          return;
        }
        register_cache();
        freed->next = cache.heads[size_class];
        cache.heads[size_class] = freed;
        ++cache.counts[size_class];
      }

    }

    void* allocate(size_t size)
    {
      if (size > largest) return ::operator new(size);
      size_t size_class = class_of(size);
      Thread_Cache& own = cache;
      if (Free_Block* block = own.heads[size_class]) {
        own.heads[size_class] = block->next;
        --own.counts[size_class];
        return block;
      }
      // A tree being built frees little: carving the slab is the common case.
      // Batches that other threads handed over still go first.
      size_t bytes = block_size(size_class);
      if (static_cast<size_t>(own.slab_end - own.slab) >= bytes && own.state != retired &&
          waiting[size_class].load(std::memory_order_relaxed) == 0) {
        void* block = own.slab;
        own.slab += bytes;
        return block;
      }
      return refill(size_class);
    }

    void deallocate(void* block, size_t size) noexcept
    {
      if (block == nullptr) return;
      if (size > largest) {
        ::operator delete(block);
        return;
      }
      size_t size_class = class_of(size);
      Free_Block* freed = static_cast<Free_Block*>(block);
      Thread_Cache& own = cache;
      if (own.state != registered) {
        free_unregistered(size_class, freed);
        return;
      }
      freed->next = own.heads[size_class];
      own.heads[size_class] = freed;
      if (++own.counts[size_class] > keep_blocks) spill(size_class);
    }

  }

  // AddressSanitizer builds keep the global allocator, so every node stays
  // a separate allocation that it can watch.
#if defined(__SANITIZE_ADDRESS__)
  void* SharedObj::operator new(size_t size) { return ::operator new(size); }
  void SharedObj::operator delete(void* block, size_t) noexcept { ::operator delete(block); }
#else
  void* SharedObj::operator new(size_t size) { return Node_Pool::allocate(size); }
  void SharedObj::operator delete(void* block, size_t size) noexcept { Node_Pool::deallocate(block, size); }
#endif

}
