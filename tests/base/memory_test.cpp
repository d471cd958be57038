#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/memory.hpp"

namespace Sass {
  namespace {

    // A node that counts its destructions and may own a next node.
    class Probe : public SharedObj {
    public:
      explicit Probe(int* destroyed) : destroyed(destroyed) {}
      ~Probe() override { ++*destroyed; }

      int* destroyed;
      SharedImpl<Probe> tail;
      std::vector<SharedImpl<Probe>> children;
    };
    typedef SharedImpl<Probe> Probe_Obj;

    struct Handle_Case {
      const char* name;
      // Runs against a fresh probe and returns the handle left holding it
      // (empty when none should).
      std::function<Probe_Obj(Probe*)> run;
      int32_t count;
      bool unowned;
      int destroyed;
    };

    TEST(SharedHandles, CountsAndFlagsAfterEachOperation)
    {
      const std::vector<Handle_Case> cases = {
        { "a handle takes a fresh node",
          [](Probe* p) { return Probe_Obj(p); }, 1, false, 0 },
        { "a node held twice survives the first death",
          [](Probe* p) { Probe_Obj a(p); { Probe_Obj b(a); } return a; }, 1, false, 0 },
        { "the second death destroys the node",
          [](Probe* p) { { Probe_Obj a(p); Probe_Obj b(a); } return Probe_Obj(); }, 0, false, 1 },
        { "copy-assigning a handle to itself",
          [](Probe* p) { Probe_Obj a(p); Probe_Obj& same = a; a = same; return a; }, 1, false, 0 },
        { "move-assigning a handle to itself",
          [](Probe* p) { Probe_Obj a(p); Probe_Obj& same = a; a = std::move(same); return a; }, 1, false, 0 },
        { "move-assigning keeps the count and empties the source",
          [](Probe* p) {
            Probe_Obj a(p);
            Probe_Obj b;
            b = std::move(a);
            EXPECT_TRUE(a.isNull());
            return b;
          }, 1, false, 0 },
        { "assigning the node already held through another handle",
          [](Probe* p) { Probe_Obj a(p); Probe_Obj b(p); a = b; EXPECT_EQ(p->refcount(), 2); return a; },
          1, false, 0 },
        { "assigning a raw pointer of the held node",
          [](Probe* p) { Probe_Obj a(p); a = p; return a; }, 1, false, 0 },
        { "a disowned node survives its only handle",
          [](Probe* p) { { Probe_Obj a(p); EXPECT_EQ(a.disown(), p); } return Probe_Obj(); }, 0, true, 0 },
        { "a new handle takes a disowned node and clears the flag",
          [](Probe* p) { Probe* raw; { Probe_Obj a(p); raw = a.disown(); } return Probe_Obj(raw); },
          1, false, 0 },
      };
      for (const Handle_Case& row : cases) {
        SCOPED_TRACE(row.name);
        int destroyed = 0;
        Probe* probe = new Probe(&destroyed);
        {
          Probe_Obj left = row.run(probe);
          EXPECT_EQ(destroyed, row.destroyed);
          if (destroyed == 0) {
            EXPECT_EQ(probe->refcount(), row.count);
            EXPECT_EQ(probe->is_unowned(), row.unowned);
          }
        }
        if (destroyed == 0 && probe->refcount() == 0) {
          // Disowned or fresh: the last owner's job falls to the test.
          Probe_Obj cleanup(probe);
        }
        EXPECT_EQ(destroyed, 1);
      }
    }

    TEST(SharedHandles, EmptyHandlesTouchNothing)
    {
      Probe_Obj empty(nullptr);
      Probe_Obj copy(empty);
      Probe_Obj assigned;
      assigned = empty;
      EXPECT_TRUE(copy.isNull());
      EXPECT_TRUE(assigned.isNull());
      EXPECT_EQ(empty.disown(), nullptr);
    }

    TEST(SharedHandles, HandleOfBaseClassSharesTheCount)
    {
      int destroyed = 0;
      Probe* probe = new Probe(&destroyed);
      {
        Probe_Obj typed(probe);
        SharedImpl<SharedObj> untyped(typed);
        EXPECT_EQ(probe->refcount(), 2);
        untyped = typed;
        EXPECT_EQ(probe->refcount(), 2);
      }
      EXPECT_EQ(destroyed, 1);
    }

    // The old node used to be released before the new one was taken: with
    // `cur = cur->tail` the release freed the tail that was being assigned.
    TEST(SharedHandles, AssigningAHandleOwnedByTheOldNodeKeepsItAlive)
    {
      for (bool move : { false, true }) {
        SCOPED_TRACE(move ? "move" : "copy");
        int head_destroyed = 0, tail_destroyed = 0;
        Probe* head = new Probe(&head_destroyed);
        Probe* tail = new Probe(&tail_destroyed);
        head->tail = tail;
        Probe_Obj cur(head);
        if (move) cur = std::move(cur->tail);
        else cur = cur->tail;
        EXPECT_EQ(head_destroyed, 1);
        EXPECT_EQ(tail_destroyed, 0);
        EXPECT_EQ(cur.get(), tail);
        EXPECT_EQ(tail->refcount(), 1);
        cur = nullptr;
        EXPECT_EQ(tail_destroyed, 1);
      }
    }

    // A copy of a held object used to inherit its count and then leaked
    // once a handle took it.
    TEST(SharedHandles, CopyOfAHeldObjectStartsUnheld)
    {
      int destroyed = 0;
      Probe_Obj original(new Probe(&destroyed));
      Probe* copy = new Probe(*original);
      EXPECT_EQ(copy->refcount(), 0);
      EXPECT_FALSE(copy->is_unowned());
      { Probe_Obj holder(copy); }
      EXPECT_EQ(destroyed, 1);
    }

    // Releasing the head of a very long chain used to recurse once per node.
    TEST(SharedHandles, ReleasingADeepChainDoesNotExhaustTheStack)
    {
      int destroyed = 0;
      const int length = 1000000;
      Probe_Obj head(new Probe(&destroyed));
      Probe* last = head.get();
      for (int i = 1; i < length; ++i) {
        last->tail = new Probe(&destroyed);
        last = last->tail.get();
      }
      head = nullptr;
      EXPECT_EQ(destroyed, length);
    }

    // Wide levels near the root are freed at once and deep chains below them
    // are queued: every node still goes exactly once.
    TEST(SharedHandles, ReleasingAWideAndDeepTreeFreesEveryNodeOnce)
    {
      int destroyed = 0;
      const int width = 300, length = 3000;
      Probe_Obj root(new Probe(&destroyed));
      Probe* level = root.get();
      for (int depth = 0; depth < 5; ++depth) {
        level->children.push_back(new Probe(&destroyed));
        level = level->children.back().get();
      }
      for (int i = 0; i < width; ++i) {
        Probe* last = new Probe(&destroyed);
        level->children.push_back(last);
        for (int j = 1; j < length; ++j) {
          last->tail = new Probe(&destroyed);
          last = last->tail.get();
        }
      }
      root = nullptr;
      EXPECT_EQ(destroyed, 1 + 5 + width * length);
    }

      // Node fields hold their children through the smaller Node_Ref, which
    // must count exactly as handles do, the `cur = cur->tail` case included.
    TEST(NodeRef, CountsLikeAHandle)
    {
      int head_destroyed = 0, tail_destroyed = 0;
      Probe* head = new Probe(&head_destroyed);
      Probe* tail = new Probe(&tail_destroyed);
      head->tail = tail;
      Node_Ref<Probe> cur(head);
      {
        Node_Ref<Probe> copy(cur);
        Probe_Obj handle = copy;
        EXPECT_EQ(head->refcount(), 3);
      }
      EXPECT_EQ(head->refcount(), 1);
      cur = cur->tail;
      EXPECT_EQ(head_destroyed, 1);
      EXPECT_EQ(tail_destroyed, 0);
      EXPECT_EQ(tail->refcount(), 1);
      cur = nullptr;
      EXPECT_EQ(tail_destroyed, 1);
    }

    // Each test below uses its own block size, so blocks left in the pool by
    // other tests never mix into what it checks.
    std::vector<void*> take_blocks(size_t size, size_t count)
    {
      std::vector<void*> blocks;
      for (size_t i = 0; i < count; ++i) blocks.push_back(Node_Pool::allocate(size));
      return blocks;
    }

    void give_blocks(const std::vector<void*>& blocks, size_t size)
    {
      for (void* block : blocks) Node_Pool::deallocate(block, size);
    }

    // Freed memory serves again before any new is taken: from the lists, or
    // carved over from the arena's start once it is all free, when at most
    // a chunk still in use is passed over.
    TEST(NodePool, FreedBlocksAreReused)
    {
      const size_t size = 472;
      std::vector<void*> first = take_blocks(size, 3000);
      std::set<void*> seen(first.begin(), first.end());
      EXPECT_EQ(seen.size(), first.size());
      give_blocks(first, size);
      std::vector<void*> second = take_blocks(size, 3000);
      EXPECT_EQ(std::set<void*>(second.begin(), second.end()).size(), second.size());
      const char* bound = static_cast<const char*>(*seen.rbegin()) + (size_t(1) << Node_Pool::Detail::chunk_shift);
      for (void* block : second) EXPECT_LT(static_cast<const char*>(block), bound);
      give_blocks(second, size);
    }

    // A block stamped with a tag through its whole length.
    void stamp(void* block, size_t size, uint32_t tag)
    {
      uint32_t* words = static_cast<uint32_t*>(block);
      for (size_t i = 0; i < size / sizeof(uint32_t); ++i) words[i] = tag;
    }

    bool has_stamp(const void* block, size_t size, uint32_t tag)
    {
      const uint32_t* words = static_cast<const uint32_t*>(block);
      for (size_t i = 0; i < size / sizeof(uint32_t); ++i) {
        if (words[i] != tag) return false;
      }
      return true;
    }

    // Trees may be freed on another thread than the one that built them, and
    // the thread that built them may end first: its memory then serves the
    // next thread that pools, with the blocks freed meanwhile.
    TEST(NodePool, BlocksFreedOnAThreadThatEndsServeOtherThreads)
    {
      const size_t size = 480;
      std::vector<void*> built;
      std::thread([&] { built = take_blocks(size, 3000); }).join();
      std::thread([&] { give_blocks(built, size); }).join();
      std::vector<void*> again;
      std::thread([&] { again = take_blocks(size, 3000); }).join();
      const uintptr_t arena = reinterpret_cast<uintptr_t>(built.front()) >> Node_Pool::Detail::arena_shift;
      for (void* block : again) EXPECT_EQ(reinterpret_cast<uintptr_t>(block) >> Node_Pool::Detail::arena_shift, arena);
      EXPECT_EQ(std::set<void*>(again.begin(), again.end()).size(), again.size());
      give_blocks(again, size);
    }

    struct Rebuild_Case {
      const char* name;
      // Blocks of the first tree, by index, still held while the second is built.
      std::vector<size_t> kept;
    };

    // The same compile used to get slower round after round: new trees took
    // their blocks from free lists in the order the last tree was freed,
    // scattered over the pages. Each round runs on a fresh thread, whose
    // arena holds nothing else.
    TEST(NodePool, TreeFreedInAnyOrderIsRebuiltInAddressOrder)
    {
      const size_t size = 464, count = 20000;
      const std::vector<Rebuild_Case> cases = {
        { "all of the first tree freed", {} },
        { "a block of the first tree still held", { count / 2 } },
      };
      for (const Rebuild_Case& row : cases) {
        SCOPED_TRACE(row.name);
        std::thread([&] {
          give_blocks(take_blocks(size, count), size);
          std::vector<void*> first = take_blocks(size, count);
          std::vector<void*> kept;
          for (size_t index : row.kept) {
            kept.push_back(first[index]);
            stamp(first[index], size, 0x5eed);
            first[index] = nullptr;
          }
          std::vector<void*> shuffled;
          for (size_t i = 0; i < count; i += 2) shuffled.push_back(first[i]);
          for (size_t i = count - 1; i < count; i -= 2) shuffled.push_back(first[i]);
          for (void* block : shuffled) Node_Pool::deallocate(block, size);
          std::vector<void*> second = take_blocks(size, count);
          std::set<void*> earlier(first.begin(), first.end());
          size_t out_of_order = 0, new_blocks = 0, kept_handed_out = 0;
          for (size_t i = 0; i < count; ++i) {
            if (i > 0 && second[i] < second[i - 1]) ++out_of_order;
            if (!earlier.count(second[i])) ++new_blocks;
            for (void* held : kept) kept_handed_out += held == second[i];
          }
          // Only the blocks of chunks passed over come from the lists: those
          // of a held block's chunk, and of one the first tree was still
          // freeing when carving started over.
          const size_t passed_blocks = (row.kept.size() + 1) * ((size_t(1) << Node_Pool::Detail::chunk_shift) / size);
          EXPECT_LE(out_of_order, passed_blocks);
          EXPECT_LE(new_blocks, passed_blocks);
          EXPECT_EQ(kept_handed_out, 0u);
          for (void* held : kept) {
            EXPECT_TRUE(has_stamp(held, size, 0x5eed));
            Node_Pool::deallocate(held, size);
          }
          give_blocks(second, size);
        }).join();
      }
    }

    // Blocks in flight from one thread to another, each with its stamp.
    struct Handoff {
      std::mutex lock;
      std::vector<std::pair<void*, uint32_t>> blocks;
      bool done = false;
    };

    // Producers only allocate and consumers only free, all at once, so the
    // blocks the consumers free reach the producers only by going back to
    // the producers' arenas, while the producers may be starting over. A
    // block handed out again while still in use would be overwritten before
    // its consumer checks the stamp.
    TEST(NodePool, ThreadsExchangingBatchesNeverShareABlock)
    {
      const size_t size = 488;
      const int pairs = 4;
      const uint32_t per_producer = 50000;
      const size_t in_flight_limit = 8192;
      std::vector<Handoff> handoffs(pairs);
      std::vector<std::set<void*>> produced(pairs);
      std::vector<int> corrupt(pairs, 0);
      std::vector<std::thread> workers;
      for (int p = 0; p < pairs; ++p) {
        workers.emplace_back([&, p] {
          Handoff& out = handoffs[p];
          std::vector<std::pair<void*, uint32_t>> chunk;
          for (uint32_t i = 0; i < per_producer; ++i) {
            void* block = Node_Pool::allocate(size);
            uint32_t tag = p * per_producer + i;
            stamp(block, size, tag);
            produced[p].insert(block);
            chunk.emplace_back(block, tag);
            if (chunk.size() < 64 && i + 1 < per_producer) continue;
            for (;;) {
              {
                std::lock_guard<std::mutex> hold(out.lock);
                if (out.blocks.size() < in_flight_limit) {
                  out.blocks.insert(out.blocks.end(), chunk.begin(), chunk.end());
                  break;
                }
              }
              std::this_thread::yield();
            }
            chunk.clear();
          }
          std::lock_guard<std::mutex> hold(out.lock);
          out.done = true;
        });
        workers.emplace_back([&, p] {
          Handoff& in = handoffs[p];
          std::vector<std::pair<void*, uint32_t>> taken;
          for (bool finished = false; !finished;) {
            {
              std::lock_guard<std::mutex> hold(in.lock);
              taken.swap(in.blocks);
              finished = in.done;
            }
            for (const auto& [block, tag] : taken) {
              if (!has_stamp(block, size, tag)) ++corrupt[p];
              Node_Pool::deallocate(block, size);
            }
            if (taken.empty()) std::this_thread::yield();
            taken.clear();
          }
        });
      }
      for (std::thread& worker : workers) worker.join();
      std::set<void*> distinct;
      for (int p = 0; p < pairs; ++p) {
        EXPECT_EQ(corrupt[p], 0) << "pair " << p;
        distinct.insert(produced[p].begin(), produced[p].end());
      }
      // Without the exchange every allocation would need a fresh block.
      EXPECT_LT(distinct.size(), size_t(pairs) * per_producer / 2);
    }

  }
}
