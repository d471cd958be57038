#ifndef VELMORA_BASE_MEMORY_HPP
#define VELMORA_BASE_MEMORY_HPP

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

// AddressSanitizer builds keep the global allocator for nodes and their
// sequences, so every one stays a separate allocation it can watch. gcc
// announces the sanitizer with a macro, clang only through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define VELMORA_WATCHED_ALLOCATION 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORA_WATCHED_ALLOCATION 1
#endif
#endif
#ifndef VELMORA_WATCHED_ALLOCATION
#define VELMORA_WATCHED_ALLOCATION 0
#endif

namespace Sass {

  class SharedPtr;

  // The allocator of every SharedObj. Trees make millions of small nodes of a
  // few dozen sizes, so each thread keeps a free list per size class and
  // carves new blocks, in address order, from an arena of its own: a large
  // aligned reservation that it maps in as it grows. A block freed on another
  // thread goes back to its arena, so a thread's lists hold only blocks of
  // its own arena. The arena counts the blocks out per chunk; once nearly
  // every chunk is wholly free again, the lists are dropped and carving
  // starts over at the arena's start, passing over the chunks still in use,
  // so that each new tree lies in memory in the order it is built however
  // the last one was freed. An arena outlives its thread and is taken over
  // by the next thread that needs one. Blocks are 8-byte aligned; sizes
  // above `largest` go to the global allocator.
  namespace Node_Pool {
    constexpr size_t largest = 512;

    // The per-thread state, visible here so that the common cases of both
    // calls are inlined into every node's construction and destruction.
    namespace Detail {
      constexpr size_t granule = 8;
      constexpr size_t class_count = largest / granule;
      constexpr unsigned arena_shift = 32;
      constexpr unsigned chunk_shift = 16;
      constexpr size_t chunk_count = size_t(1) << (arena_shift - chunk_shift);

      struct Free_Block {
        Free_Block* next;
      };
      constexpr size_t smallest = sizeof(Free_Block);

      struct Chunk {
        // Blocks handed out and not back in their owner's lists yet.
        uint16_t out;
        // The arena's round when carving found blocks out here and had to
        // pass the chunk over.
        uint16_t passed_in_round;
      };
      static_assert((size_t(1) << chunk_shift) / smallest <= UINT16_MAX, "a chunk's count fits its field");

      struct Arena;

      enum Cache_State : uint8_t { unregistered = 0, registered, retired };

      // Trivially destructible, so it stays usable by destructors that run
      // after the thread has handed its arena over.
      struct Thread_Cache {
        Free_Block* heads[class_count];
        // The chunk table's address less the arena's first chunk number
        // times the entry's size, so that a block's entry takes no masking.
        uintptr_t chunk_bias;
        // The arena's address shifted right by `arena_shift`, plus one, so
        // that the zero of a thread without an arena matches no block.
        uintptr_t arena_key;
        // Chunks carving entered this round, and chunks yet to empty before
        // the chunks in use are counted again.
        uint32_t chunks_carved;
        uint32_t empty_before_count;
        char* cursor;
        char* chunk_end;
        char* mapped_end;
        Arena* arena;
        uint16_t round;
        Cache_State state;
      };
      // Zero at a thread's start and defined here, so that no use goes through a
      // thread-local wrapper call.
      inline thread_local Thread_Cache cache;

      inline size_t class_of(size_t size) { return (size < smallest ? smallest : size + granule - 1) / granule - 1; }
      inline size_t block_size(size_t size_class) { return (size_class + 1) * granule; }
      inline uintptr_t key_of(const void* block) { return (reinterpret_cast<uintptr_t>(block) >> arena_shift) + 1; }
      inline Chunk& chunk_of(const Thread_Cache& own, const void* block)
      {
        uintptr_t number = reinterpret_cast<uintptr_t>(block) >> chunk_shift;
        return *reinterpret_cast<Chunk*>(own.chunk_bias + number * sizeof(Chunk));
      }

      void* allocate_slow(size_t size_class);
      void free_foreign(size_t size_class, Free_Block* freed) noexcept;
      void chunk_emptied() noexcept;
    }

    inline void* allocate(size_t size)
    {
      using namespace Detail;
      if (size > largest) return ::operator new(size);
      size_t size_class = class_of(size);
      Thread_Cache& own = cache;
      if (Free_Block* block = own.heads[size_class]) {
        own.heads[size_class] = block->next;
        ++chunk_of(own, block).out;
        return block;
      }
      // Else the block is carved from the chunk in hand, in address order.
      char* carved = own.cursor;
      if (static_cast<size_t>(own.chunk_end - carved) >= block_size(size_class)) {
        own.cursor = carved + block_size(size_class);
        ++chunk_of(own, carved).out;
        return carved;
      }
      return allocate_slow(size_class);
    }

    inline void deallocate(void* block, size_t size) noexcept
    {
      using namespace Detail;
      if (block == nullptr) return;
      if (size > largest) {
        ::operator delete(block);
        return;
      }
      size_t size_class = class_of(size);
      Free_Block* freed = static_cast<Free_Block*>(block);
      Thread_Cache& own = cache;
      if (key_of(block) == own.arena_key) {
        freed->next = own.heads[size_class];
        own.heads[size_class] = freed;
        if (--chunk_of(own, block).out == 0) chunk_emptied();
        return;
      }
      free_foreign(size_class, freed);
    }
  }

  // A standard allocator over the node pool, for the small sequences that
  // nodes hold: most have one to four members, and the pool serves those far
  // faster and tighter than the global allocator.
  template <class T>
  class Pool_Allocator {
  public:
    typedef T value_type;
    static_assert(alignof(T) <= 8, "the pool's blocks are 8-byte aligned");

    Pool_Allocator() noexcept {}
    template <class U>
    Pool_Allocator(const Pool_Allocator<U>&) noexcept {}

    T* allocate(size_t n)
    {
#if VELMORA_WATCHED_ALLOCATION
      return static_cast<T*>(::operator new(n * sizeof(T)));
#else
      if (n > largest_count) throw std::bad_array_new_length();
      return static_cast<T*>(Node_Pool::allocate(n * sizeof(T)));
#endif
    }

    void deallocate(T* block, size_t n) noexcept
    {
#if VELMORA_WATCHED_ALLOCATION
      (void)n;
      ::operator delete(block);
#else
      Node_Pool::deallocate(block, n * sizeof(T));
#endif
    }

    template <class U>
    bool operator==(const Pool_Allocator<U>&) const noexcept { return true; }
    template <class U>
    bool operator!=(const Pool_Allocator<U>&) const noexcept { return false; }

  private:
    static constexpr size_t largest_count = SIZE_MAX / sizeof(T);
  };

  // Root of every syntax-tree node and value: counted by handles, destroyed
  // by the release that brings the count to 0 unless it was disowned.
  class SharedObj {
  public:
    SharedObj() : ref_count(0), unowned(false) {}
    // A copy is a new object: it never inherits the source's count or flag.
    SharedObj(const SharedObj&) : ref_count(0), unowned(false) {}
    SharedObj& operator=(const SharedObj&) { return *this; }
    // Pure, so that no call through the table guesses at this class's own
    // destructor, which no object ever has.
    virtual ~SharedObj() = 0;

#if VELMORA_WATCHED_ALLOCATION
    static void* operator new(size_t size) { return ::operator new(size); }
    static void operator delete(void* block, size_t) noexcept { ::operator delete(block); }
#else
    static void* operator new(size_t size) { return Node_Pool::allocate(size); }
    static void operator delete(void* block, size_t size) noexcept { Node_Pool::deallocate(block, size); }
#endif

    int32_t refcount() const { return ref_count; }
    bool is_unowned() const { return unowned; }

  private:
    friend class SharedPtr;
    int32_t ref_count;
    bool unowned;
  };

  inline SharedObj::~SharedObj() {}

  // Destroys an object whose count reached 0. Objects that destructors
  // release go at once only a few levels deep and are queued below that, so
  // a deep tree is freed iteratively and cannot exhaust the stack.
  void destroy_shared(SharedObj* obj);

  // The untyped handle.
  class SharedPtr {
  public:
    SharedObj* obj() const { return node; }
    bool isNull() const { return node == nullptr; }
    explicit operator bool() const { return node != nullptr; }

  protected:
    template <class> friend class Node_Ref;

    SharedPtr() : node(nullptr) {}
    // Not virtual: handles are values, never destroyed through this base,
    // and a table pointer would double the size of every handle.
    ~SharedPtr() = default;
    explicit SharedPtr(SharedObj* ptr) : node(ptr) { take(node); }
    SharedPtr(const SharedPtr& other) : node(other.node) { take(node); }
    SharedPtr(SharedPtr&& other) noexcept : node(other.node) { other.node = nullptr; }

    // The new node is taken before the old one is released: the old node may
    // own the only other handle to the new one (`cur = cur->tail`).
    SharedPtr& operator=(const SharedPtr& other)
    {
      if (this == &other) return *this;
      SharedObj* old = node;
      node = other.node;
      take(node);
      release(old);
      return *this;
    }

    SharedPtr& operator=(SharedPtr&& other) noexcept
    {
      if (this == &other) return *this;
      SharedObj* old = node;
      node = other.node;
      other.node = nullptr;
      release(old);
      return *this;
    }

    void reset(SharedObj* ptr)
    {
      SharedObj* old = node;
      node = ptr;
      take(node);
      release(old);
    }

    static void take(SharedObj* obj)
    {
      if (obj == nullptr) return;
      ++obj->ref_count;
      obj->unowned = false;
    }

    static void release(SharedObj* obj)
    {
      if (obj == nullptr) return;
      if (--obj->ref_count == 0 && !obj->unowned) destroy_shared(obj);
    }

    static void set_unowned(SharedObj* obj) { obj->unowned = true; }

    SharedObj* node;
  };

  template <class T>
  class SharedImpl;

  // A counted reference without the handle's table pointer, for node fields
  // that are read out as handles: the same counting at half the size.
  template <class T>
  class Node_Ref {
  public:
    Node_Ref() : node_(nullptr) {}
    Node_Ref(T* node) : node_(node) { SharedPtr::take(node_); }
    Node_Ref(const SharedImpl<T>& handle) : Node_Ref(handle.ptr()) {}
    // Takes over the handle's count.
    Node_Ref(SharedImpl<T>&& handle) noexcept : node_(handle.ptr())
    {
      static_cast<SharedPtr&>(handle).node = nullptr;
    }
    Node_Ref(const Node_Ref& other) : Node_Ref(other.node_) {}
    ~Node_Ref() { SharedPtr::release(node_); }

    // The new node is taken before the old one is released, as for handles.
    Node_Ref& operator=(T* node)
    {
      T* old = node_;
      node_ = node;
      SharedPtr::take(node_);
      SharedPtr::release(old);
      return *this;
    }
    Node_Ref& operator=(const Node_Ref& other) { return *this = other.node_; }
    Node_Ref& operator=(const SharedImpl<T>& handle) { return *this = handle.ptr(); }

    T* ptr() const { return node_; }
    T* operator->() const { return node_; }
    T& operator*() const { return *node_; }
    operator T*() const { return node_; }
    operator SharedImpl<T>() const { return SharedImpl<T>(node_); }
    // As SharedImpl::disown.
    T* disown()
    {
      if (node_ != nullptr) SharedPtr::set_unowned(node_);
      return node_;
    }

  private:
    T* node_;
  };

  // The typed handle.
  template <class T>
  class SharedImpl : public SharedPtr {
  public:
    SharedImpl() : SharedPtr() {}
    SharedImpl(std::nullptr_t) : SharedPtr() {}
    SharedImpl(T* ptr) : SharedPtr(ptr)
    {
      static_assert(alignof(T) <= 8, "node classes must fit the pool's 8-byte alignment");
    }

    SharedImpl(const SharedImpl& other) : SharedPtr(other) {}
    SharedImpl(SharedImpl&& other) noexcept : SharedPtr(std::move(other)) {}

    template <class U, class = typename std::enable_if<std::is_convertible<U*, T*>::value>::type>
    SharedImpl(const SharedImpl<U>& other) : SharedPtr(static_cast<T*>(other.ptr())) {}

    ~SharedImpl() { release(node); node = nullptr; }

    SharedImpl& operator=(const SharedImpl& other)
    {
      SharedPtr::operator=(other);
      return *this;
    }

    SharedImpl& operator=(SharedImpl&& other) noexcept
    {
      SharedPtr::operator=(std::move(other));
      return *this;
    }

    template <class U, class = typename std::enable_if<std::is_convertible<U*, T*>::value>::type>
    SharedImpl& operator=(const SharedImpl<U>& other)
    {
      reset(static_cast<T*>(other.ptr()));
      return *this;
    }

    SharedImpl& operator=(T* ptr)
    {
      reset(ptr);
      return *this;
    }

    SharedImpl& operator=(std::nullptr_t)
    {
      reset(nullptr);
      return *this;
    }

    T* get() const { return ptr(); }
    T* ptr() const { return static_cast<T*>(node); }
    T* operator->() const { return ptr(); }
    T& operator*() const { return *ptr(); }
    operator T*() const { return ptr(); }

    // Hands the node out as a raw pointer that survives this handle's death;
    // the next handle that takes it owns it again.
    T* disown()
    {
      if (node == nullptr) return nullptr;
      set_unowned(node);
      return ptr();
    }
  };

}

#endif
