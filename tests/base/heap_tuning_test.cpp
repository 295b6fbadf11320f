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

#if defined(__GLIBC__) && QX_OWN_MALLOC && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
// The blocks' addresses escape through it, so that the compiler cannot do
// without them.
void* volatile gEscaped = nullptr;

// A large block freed must not make the next large ones come from the heap,
// where they would stay after being freed.
TEST(HeapTuning, LargeBlocksAreMappedApartAfterOneWasFreed) {
  TuneHeapForThreads(2);
  {
    std::vector<char> freed(std::size_t{16} << 20, 1);
    gEscaped = freed.data();
  }
  const std::size_t mappedBefore = mallinfo2().hblkhd;
  std::vector<char> next(std::size_t{6} << 20, 2);
  gEscaped = next.data();
  EXPECT_GE(mallinfo2().hblkhd, mappedBefore + next.size());
}
#endif
