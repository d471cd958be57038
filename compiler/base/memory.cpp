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
    // Frees a thread's pending list when the thread ends; touched only when
    // the list is made, so the common path reads the plain pointer alone.
    struct Pending_Owner {
      ~Pending_Owner() { delete pending; }
    };
    thread_local Pending_Owner pending_owner;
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
      if (pending == nullptr) {
        pending = new std::vector<SharedObj*>();
        static_cast<void>(&pending_owner);
      }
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

  namespace Node_Pool::Detail {

    thread_local Thread_Cache cache;

    namespace {

      // A thread's first slab is small, so that a small compile stays small;
      // the later ones are larger and mapped in whole, which spares a large
      // tree most of its page faults.
      constexpr size_t first_slab_bytes = 256 * 1024;
      constexpr size_t slab_bytes = 1024 * 1024;
      // The length is kept so that taking a batch walks none of its blocks,
      // which are cold by then.
      void set_batch_length(Free_Block* first, size_t length)
      {
        if (first->next) first->next->batch_length = length;
      }

      size_t batch_length(const Free_Block* first) { return first->next ? first->next->batch_length : 1; }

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

      [[gnu::noinline]] Free_Block* take_waiting_batch(size_t size_class)
      {
        Shared_Lists& lists = shared_lists();
        std::lock_guard<std::mutex> hold(lists.lock);
        Free_Block* first = lists.batches[size_class];
        if (first) {
          lists.batches[size_class] = first->next_batch;
          waiting[size_class].fetch_sub(1, std::memory_order_relaxed);
        }
        return first;
      }

      Free_Block* take_batch(size_t size_class)
      {
        if (waiting[size_class].load(std::memory_order_relaxed) == 0) return nullptr;
        return take_waiting_batch(size_class);
      }

      void retire_cache()
      {
        for (size_t c = 0; c < class_count; ++c) {
          if (cache.heads[c]) give_batch(c, cache.heads[c], cache.counts[c]);
          cache.heads[c] = nullptr;
          cache.counts[c] = 0;
          while (Free_Block* batch = cache.batches[c]) {
            cache.batches[c] = batch->next_batch;
            give_batch(c, batch, batch_length(batch));
          }
          cache.batch_counts[c] = 0;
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

      // The batch becomes the one in use of the class; its first block is taken.
      void* use_batch(size_t size_class, Free_Block* batch)
      {
        cache.heads[size_class] = batch->next;
        cache.counts[size_class] = static_cast<uint32_t>(batch_length(batch) - 1);
        return batch;
      }

      // The newest whole batch the thread keeps of the class, taken out.
      Free_Block* take_own_batch(size_t size_class)
      {
        Free_Block* batch = cache.batches[size_class];
        if (batch) {
          cache.batches[size_class] = batch->next_batch;
          --cache.batch_counts[size_class];
        }
        return batch;
      }

      // The filled batch of the class joins the kept ones, whose oldest is
      // handed to the shared lists once there are too many: no block is
      // walked but the few first ones.
      [[gnu::noinline]] void keep_batch(size_t size_class)
      {
        Free_Block* batch = cache.heads[size_class];
        set_batch_length(batch, cache.counts[size_class]);
        batch->next_batch = cache.batches[size_class];
        cache.batches[size_class] = batch;
        cache.heads[size_class] = nullptr;
        cache.counts[size_class] = 0;
        if (++cache.batch_counts[size_class] <= kept_batches) return;
        Free_Block* newer = batch;
        while (newer->next_batch->next_batch) newer = newer->next_batch;
        Free_Block* oldest = newer->next_batch;
        newer->next_batch = nullptr;
        --cache.batch_counts[size_class];
        give_batch(size_class, oldest, batch_length(oldest));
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

    // The batch in use of the class is empty: the thread's own whole
    // batches go first, then those other threads handed over, then a block
    // of the slab, else of a new slab (what is left of the old one stays
    // unused).
    void* allocate_slow(size_t size_class)
    {
      if (Free_Block* batch = take_own_batch(size_class)) return use_batch(size_class, batch);
      // An ended thread keeps nothing: its lists would never be handed over again.
      if (cache.state == retired) return ::operator new(block_size(size_class));
      if (Free_Block* batch = take_batch(size_class)) return use_batch(size_class, batch);
      size_t bytes = block_size(size_class);
      if (static_cast<size_t>(cache.slab_end - cache.slab) < bytes) {
        register_cache();
        new_slab();
      }
      void* block = cache.slab;
      cache.slab += bytes;
      return block;
    }

    // The thread keeps no blocks yet, has ended, or keeps its fill of the class.
    void deallocate_slow(size_t size_class, Free_Block* freed) noexcept
    {
      if (cache.state != registered) {
        free_unregistered(size_class, freed);
        return;
      }
      if (cache.counts[size_class] >= batch_blocks) keep_batch(size_class);
      freed->next = cache.heads[size_class];
      cache.heads[size_class] = freed;
      ++cache.counts[size_class];
    }

  }

}
