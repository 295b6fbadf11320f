#include "core/object_pool.h"

#include <cstdint>
#include <mutex>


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

// A thread carves its blocks from chunks of its own, and the chunks are cut
// from slabs that all threads share: small chunks leave little unused at the
// end of each thread's last chunk of each size, while the slabs stay few. A
// slab is a little under a mebibyte so that with the allocator's header it
// fills whole pages.
constexpr std::size_t kChunk = 64 * 1024;
constexpr std::size_t kSlab = (std::size_t{1} << 20) - 32;

struct TSlab {
  TSlab* previous;  // every slab stays reachable from the newest
};

struct TSlabs {
  std::mutex mutex;
  char* cursor = nullptr;
  std::size_t left = 0;
  TSlab* newest = nullptr;
};

TSlabs gSlabs;

struct TFreeBlock {
  TFreeBlock* next;
};

struct TPool {
  TFreeBlock* free[kLargest / kGrain + 1] = {};
  char* cursor = nullptr;
  std::size_t left = 0;
};

// One pool a thread: tasks that run side by side allocate without a lock. A
// block given back on another thread joins that thread's free list; slabs
// are never given back, so a block stays valid wherever it is reused.
thread_local TPool gPool;

bool Pooled(std::size_t size) { return kPooled && size > 0 && size <= kLargest; }

// The calling thread's next chunk; false when no slab could be had.
bool NextChunk(bool nothrow) {
  std::lock_guard<std::mutex> lock(gSlabs.mutex);
  if (gSlabs.left < kLargest) {
    void* memory = nothrow ? ::operator new(kSlab, std::nothrow) : ::operator new(kSlab);
    if (!memory) return false;
    TSlab* slab = static_cast<TSlab*>(memory);
    slab->previous = gSlabs.newest;
    gSlabs.newest = slab;
    // The header takes a pointer's room; blocks stay 8-byte aligned.
    gSlabs.cursor = static_cast<char*>(memory) + sizeof(TSlab);
    gSlabs.left = kSlab - sizeof(TSlab);
  }
  const std::size_t size = gSlabs.left < kChunk ? gSlabs.left : kChunk;
  gPool.cursor = gSlabs.cursor;
  gPool.left = size;
  gSlabs.cursor += size;
  gSlabs.left -= size;
  return true;
}

void* Take(std::size_t size, bool nothrow) {
  const std::size_t rounded = (size + kGrain - 1) / kGrain * kGrain;
  TFreeBlock*& list = gPool.free[rounded / kGrain];
  if (list) {
    TFreeBlock* block = list;
    list = block->next;
    return block;
  }
  if (gPool.left < rounded && !NextChunk(nothrow)) return nullptr;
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
