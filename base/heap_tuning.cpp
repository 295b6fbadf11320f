#include "base/heap_tuning.h"

#include <cstdlib>  // defines the C library's name, which the test below needs

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// Larger blocks are few (the indexes and lists of a long piece) and are
// taken and given back a handful of times a stage, so mapping each apart
// costs little; smaller ones would be mapped and unmapped by the thousand.
constexpr int kMappedFrom = 4 << 20;

}  // namespace

void TuneHeapForThreads(unsigned threads) {
#if defined(__GLIBC__) && defined(M_MMAP_THRESHOLD)
  if (threads > 1) mallopt(M_MMAP_THRESHOLD, kMappedFrom);
#else
  (void)threads;
#endif
}
