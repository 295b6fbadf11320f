#pragma once

#include <cstddef>
#include <new>

// Blocks of one size, handed out from large chunks and kept on a free list
// per size when they are given back. A score holds millions of notes, tags
// and clicks of a handful of sizes; one heap allocation for each costs time
// and a header's worth of memory per object. Classes take their blocks from
// here through class-specific operator new and delete, so ownership stays as
// it is: whoever owns an object deletes it. Chunks are kept for the next
// objects of the run. Each thread has its own chunks and free lists; the
// chunks are cut from larger slabs that the threads share. In builds with
// AddressSanitizer every block is a plain allocation, so that a use after
// delete is still caught.
void* PoolAllocate(std::size_t size);  // as operator new: the new-handler on failure
void* PoolAllocate(std::size_t size, const std::nothrow_t&) noexcept;  // null on failure
void PoolFree(void* block, std::size_t size) noexcept;

// The operators for a class whose objects come from the pool.
#define QX_POOLED_ALLOCATION                                                   \
  static void* operator new(std::size_t size) { return PoolAllocate(size); }   \
  static void* operator new(std::size_t size, const std::nothrow_t&) noexcept { \
    return PoolAllocate(size, std::nothrow);                                   \
  }                                                                            \
  static void operator delete(void* block, std::size_t size) noexcept {        \
    PoolFree(block, size);                                                     \
  }
