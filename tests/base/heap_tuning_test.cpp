#include "base/heap_tuning.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define QX_OWN_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QX_OWN_MALLOC 0
#endif
#endif
#ifndef QX_OWN_MALLOC
#define QX_OWN_MALLOC 1
#endif

#if defined(__GLIBC__) && QX_OWN_MALLOC && __GLIBC_PREREQ(2, 33)
// A large block freed must not make the next large ones come from the heap,
// where they would stay after being freed.
TEST(HeapTuning, LargeBlocksAreMappedApartAfterOneWasFreed) {
  TuneHeapForThreads(2);
  // The blocks are read back through a volatile, so that they are really taken.
  volatile char seen = 0;
  {
    std::vector<char> freed(std::size_t{16} << 20, 1);
    seen = freed.back();
  }
  const std::size_t mappedBefore = mallinfo2().hblkhd;
  std::vector<char> next(std::size_t{6} << 20, 2);
  seen = next.back();
  EXPECT_GE(mallinfo2().hblkhd, mappedBefore + next.size());
  EXPECT_EQ(2, seen);
}
#endif
