#include "core/object_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "core/musical_object.h"

// Blocks of every size, large ones included, are distinct, aligned for the
// pooled classes and whole; given back and taken again they are still whole.
TEST(ObjectPool, BlocksAreDistinctAlignedAndReusable) {
  for (int round = 0; round < 2; ++round) {
    std::vector<std::pair<void*, size_t>> blocks;
    std::set<void*> seen;
    for (size_t size = 1; size <= 300; size += 7) {
      for (int i = 0; i < 20; ++i) {
        void* block = i % 2 ? PoolAllocate(size) : PoolAllocate(size, std::nothrow);
        ASSERT_NE(nullptr, block);
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(block) % 8) << size;
        EXPECT_TRUE(seen.insert(block).second) << size;
        std::memset(block, static_cast<int>(size), size);
        blocks.emplace_back(block, size);
      }
    }
    for (const auto& block : blocks) {
      const unsigned char* bytes = static_cast<const unsigned char*>(block.first);
      for (size_t i = 0; i < block.second; ++i) {
        ASSERT_EQ(static_cast<unsigned char>(block.second), bytes[i]) << block.second;
      }
    }
    for (const auto& block : blocks) PoolFree(block.first, block.second);
  }
  PoolFree(nullptr, 16);  // nothing to give back
}

// Threads that take blocks at once, past several chunks and slabs each, get
// blocks of their own: none overlaps another, and each stays whole.
TEST(ObjectPool, ThreadsTakingBlocksAtOnceGetDistinctOnes) {
  constexpr int kThreads = 6;
  constexpr int kBlocks = 12000;  // over a mebibyte a thread
  auto sizeOf = [](int i) -> size_t { return i % 3 ? 120 : 40; };
  std::vector<std::vector<void*>> taken(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &taken, &sizeOf] {
      for (int i = 0; i < kBlocks; ++i) {
        void* block = PoolAllocate(sizeOf(i));
        std::memset(block, t + 1, sizeOf(i));
        taken[t].push_back(block);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::map<uintptr_t, size_t> blocks;
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kBlocks; ++i) {
      const unsigned char* bytes = static_cast<const unsigned char*>(taken[t][i]);
      for (size_t k = 0; k < sizeOf(i); ++k) ASSERT_EQ(t + 1, bytes[k]);
      blocks[reinterpret_cast<uintptr_t>(bytes)] = sizeOf(i);
    }
  }
  ASSERT_EQ(static_cast<size_t>(kThreads * kBlocks), blocks.size());
  uintptr_t end = 0;
  for (const auto& block : blocks) {
    ASSERT_LE(end, block.first);
    end = block.first + block.second;
  }
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kBlocks; ++i) PoolFree(taken[t][i], sizeOf(i));
  }
}

TEST(ObjectPool, MusicalObjectsComeAndGoThroughIt) {
  std::vector<TMusicalObject*> objects;
  for (int i = 0; i < 1000; ++i) {
    TQNOTE* note = i % 2 ? new TQNOTE(TFraction(i, 1), TFraction(1, 1), 60, 64)
                         : new (std::nothrow) TQNOTE(TFraction(i, 1), TFraction(1, 1), 60, 64);
    ASSERT_NE(nullptr, note);
    objects.push_back(note);
  }
  for (size_t i = 0; i < objects.size(); ++i) {
    EXPECT_EQ(static_cast<int32_t>(i), objects[i]->position.numerator);
  }
  for (TMusicalObject* o : objects) delete o;  // through the virtual destructor, any class
}
