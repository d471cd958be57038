#ifndef VELMORA_TESTS_HEAP_COUNT_HPP
#define VELMORA_TESTS_HEAP_COUNT_HPP

// Counts the C heap's blocks for tests of ownership: a block left behind
// shows as one more live block, a block freed twice as one fewer. A freed
// block is overwritten first, so a text read after its free reads as
// garbage instead of by chance as before. Include it
// in one source of a test program only: it replaces the allocator's entry
// points of the whole program. Sanitizer builds keep their own allocator,
// which reports leaks and double frees itself; there the count stays 0.

#include <atomic>
#include <cstddef>
#include <cstring>

#include <malloc.h>

namespace heap_count {

  inline std::atomic<long> live_blocks{ 0 };

  inline long live() { return live_blocks.load(); }

}

#if defined(__SANITIZE_ADDRESS__)
#define VELMORA_HEAP_COUNT_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORA_HEAP_COUNT_SANITIZED 1
#endif
#endif

#if !defined(VELMORA_HEAP_COUNT_SANITIZED)

extern "C" {

void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* block);

void* malloc(size_t size)
{
  void* block = __libc_malloc(size);
  if (block) ++heap_count::live_blocks;
  return block;
}

void* calloc(size_t count, size_t size)
{
  void* block = __libc_calloc(count, size);
  if (block) ++heap_count::live_blocks;
  return block;
}

void* realloc(void* old, size_t size)
{
  void* block = __libc_realloc(old, size);
  if (!old && block) ++heap_count::live_blocks;
  if (old && !size) --heap_count::live_blocks;
  return block;
}

void* aligned_alloc(size_t alignment, size_t size)
{
  void* block = __libc_memalign(alignment, size);
  if (block) ++heap_count::live_blocks;
  return block;
}

int posix_memalign(void** result, size_t alignment, size_t size)
{
  void* block = __libc_memalign(alignment, size);
  if (!block) return 12;  // ENOMEM
  ++heap_count::live_blocks;
  *result = block;
  return 0;
}

void free(void* block)
{
  if (block) {
    std::memset(block, 0xdd, malloc_usable_size(block));
    --heap_count::live_blocks;
  }
  __libc_free(block);
}
}

#endif

#endif
