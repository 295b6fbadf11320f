#include "core/object_pool.h"

#include <cstdint>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPooled = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kPooled = false;
#else
constexpr bool kPooled = true;
#endif
#else
constexpr bool kPooled = true;
#endif

// Blocks are multiples of 8 bytes, which is the alignment of the pooled
// classes (pointers and 32-bit fields); larger objects go to operator new.
constexpr std::size_t kGrain = 8;
constexpr std::size_t kLargest = 256;
constexpr std::size_t kChunk = 256 * 1024;

struct TFreeBlock {
  TFreeBlock* next;
};

struct TChunk {
  TChunk* previous;  // every chunk stays reachable from the newest
};

struct TPool {
  TFreeBlock* free[kLargest / kGrain + 1] = {};
  char* cursor = nullptr;
  std::size_t left = 0;
  TChunk* newest = nullptr;
};

// One pool a thread: tasks that run side by side allocate without a lock. A
// block given back on another thread joins that thread's free list; chunks
// are never given back, so a block stays valid wherever it is reused.
thread_local TPool gPool;

bool Pooled(std::size_t size) { return kPooled && size > 0 && size <= kLargest; }

void* Take(std::size_t size, bool nothrow) {
  const std::size_t rounded = (size + kGrain - 1) / kGrain * kGrain;
  TFreeBlock*& list = gPool.free[rounded / kGrain];
  if (list) {
    TFreeBlock* block = list;
    list = block->next;
    return block;
  }
  if (gPool.left < rounded) {
    void* memory = nothrow ? ::operator new(kChunk, std::nothrow) : ::operator new(kChunk);
    if (!memory) return nullptr;
    TChunk* chunk = static_cast<TChunk*>(memory);
    chunk->previous = gPool.newest;
    gPool.newest = chunk;
    gPool.cursor = static_cast<char*>(memory) + sizeof(TChunk);
    gPool.left = kChunk - sizeof(TChunk);
  }
  void* block = gPool.cursor;
  gPool.cursor += rounded;
  gPool.left -= rounded;
  return block;
}

}  // namespace

void* PoolAllocate(std::size_t size) {
  if (!Pooled(size)) return ::operator new(size);
  return Take(size, false);
}

void* PoolAllocate(std::size_t size, const std::nothrow_t&) noexcept {
  if (!Pooled(size)) return ::operator new(size, std::nothrow);
  return Take(size, true);
}

void PoolFree(void* block, std::size_t size) noexcept {
  if (!block) return;
  if (!Pooled(size)) {
    ::operator delete(block);
    return;
  }
  const std::size_t rounded = (size + kGrain - 1) / kGrain * kGrain;
  TFreeBlock* freed = static_cast<TFreeBlock*>(block);
  freed->next = gPool.free[rounded / kGrain];
  gPool.free[rounded / kGrain] = freed;
}
