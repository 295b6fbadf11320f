#include "base/task_pool.h"

#include <gtest/gtest.h>

#include <pthread.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "base/console.h"
#include "tests/support/test_support.h"

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

// Work of a length that varies from task to task, so that tasks end out of order.
void Busy(size_t i) {
  volatile unsigned sink = 0;
  for (unsigned k = 0; k < (i * 7919u) % 20000u; ++k) sink = sink + k;
}

class ThreadCountScope {
 public:
  explicit ThreadCountScope(unsigned count) { SetThreadCount(count); }
  ~ThreadCountScope() { SetThreadCount(0); }
};

}  // namespace

// Console lines of both streams, their interleaving, long lines and the text
// of task streams come out as one task after the other would print them.
TEST(TaskPool, OutputComesOutInTaskOrderOnAnyNumberOfThreads) {
  const std::string longLine(600, 'x');
  // Text of several blocks, written at once and line by line, kept by a task ahead.
  std::string bigText;
  for (size_t k = 0; bigText.size() < 2500000; ++k) bigText += Format("%zu\n", k);
  for (unsigned threads : {1u, 2u, 8u}) {
    SCOPED_TRACE(threads);
    ThreadCountScope scope(threads);
    std::FILE* file = std::tmpfile();
    ASSERT_NE(nullptr, file);
    std::string expectedOut;
    std::string expectedErr;
    std::string expectedFile;
    for (size_t i = 0; i < 300; ++i) {
      expectedOut += Format("task %zu\n", i);
      if (i % 3 == 0) expectedOut += "bytes\n";
      if (i % 7 == 0) expectedErr += Format("Error: in %zu\n", i);
      if (i % 50 == 0) expectedOut += longLine + "\n";
      expectedFile += Format("line %zu\n", i);
      if (i % 100 == 1) expectedFile += bigText + bigText;
    }
    std::atomic<int> buffered{0};
    CaptureStdout();
    CaptureStderr();
    RunTasksInOrder(300, [&](size_t i) {
      if (CurrentTaskOutput()) ++buffered;
      std::FILE* out = TaskStream(file);
      Message("task %zu\n", i);
      if (i % 3 == 0) MessageBytes("bytes\n", 6);
      Busy(i);
      if (i % 7 == 0) ErrorMessage(Format("in %zu\n", i).c_str());
      std::fprintf(out, "line %zu\n", i);
      if (i % 100 == 1) {
        std::fwrite(bigText.data(), 1, bigText.size(), out);
        std::fputs(bigText.c_str(), out);
      }
      if (i % 50 == 0) Message("%s\n", longLine.c_str());
      if (out != file) std::fflush(out);
    });
    std::fflush(stdout);
    EXPECT_EQ(expectedOut, GetCapturedStdout());
    EXPECT_EQ(expectedErr, GetCapturedStderr());
    EXPECT_EQ(expectedFile, StreamText(file));
    std::fclose(file);
    // One thread writes straight through; more keep every task's output.
    EXPECT_EQ(threads == 1 ? 0 : 300, buffered.load());
  }
}

// Once the tasks before it are out, a task's text is in its target before
// the task ends (nothing of the first task is kept at all); tasks running
// ahead still keep theirs until then.
TEST(TaskPool, TheTaskInTurnWritesStraightThrough) {
  ThreadCountScope scope(4);
  std::FILE* file = std::tmpfile();
  ASSERT_NE(nullptr, file);
  std::vector<long> seen(40, -1);
  std::vector<long> expected(40);
  long total = 0;
  for (size_t i = 0; i < 40; ++i) {
    total += static_cast<long>(Format("task %zu\n", i).size());
    expected[i] = total;
  }
  RunTasksInOrder(40, [&](size_t i) {
    std::FILE* out = TaskStream(file);
    std::fprintf(out, "task %zu\n", i);
    Busy(i);
    if (i > 0) WaitForTask(i - 1);
    // Every task before has ended, so this task's turn has come.
    std::fflush(out);
    std::fflush(file);
    seen[i] = std::ftell(file);
  });
  for (size_t i = 0; i < 40; ++i) EXPECT_EQ(expected[i], seen[i]) << i;
  std::string text = StreamText(file);
  std::fclose(file);
  std::string want;
  for (size_t i = 0; i < 40; ++i) want += Format("task %zu\n", i);
  EXPECT_EQ(want, text);
}

class KeptTextLimitScope {
 public:
  explicit KeptTextLimitScope(size_t bytes) { SetKeptTextLimit(bytes); }
  ~KeptTextLimitScope() { SetKeptTextLimit(0); }
};

// Tasks running ahead keep no more text together than the limit (give or
// take the writes under way on each thread), and what they write past it
// waits for their turn: console and stream text still come out in task order.
TEST(TaskPool, TasksAheadKeepTextUpToTheLimit) {
  constexpr size_t kLimit = 4000;
  constexpr unsigned kThreads = 6;
  ThreadCountScope threads(kThreads);
  KeptTextLimitScope limit(kLimit);
  std::FILE* file = std::tmpfile();
  ASSERT_NE(nullptr, file);
  const std::string chunk(300, 'c');
  std::string expectedOut;
  std::string expectedFile;
  for (size_t i = 0; i < 60; ++i) {
    for (size_t k = 0; k < 20; ++k) {
      expectedOut += Format("task %zu.%zu\n", i, k);
      expectedFile += Format("%zu.%zu ", i, k) + chunk;
    }
  }
  std::atomic<size_t> mostKept{0};
  CaptureStdout();
  RunTasksInOrder(60, [&](size_t i) {
    std::FILE* out = TaskStream(file);
    for (size_t k = 0; k < 20; ++k) {
      Message("task %zu.%zu\n", i, k);
      std::fprintf(out, "%zu.%zu %s", i, k, chunk.c_str());
      std::fflush(out);
      Busy(i + k);
      const size_t kept = KeptTextBytes();
      size_t most = mostKept.load();
      while (kept > most && !mostKept.compare_exchange_weak(most, kept)) {
      }
    }
  });
  EXPECT_EQ(expectedOut, GetCapturedStdout());
  EXPECT_EQ(expectedFile, StreamText(file));
  std::fclose(file);
  EXPECT_LE(mostKept.load(), kLimit + kThreads * (chunk.size() + 20));
  EXPECT_EQ(0u, KeptTextBytes());
}

// A task ahead whose text would pass the limit goes on only once the task
// before it is out.
TEST(TaskPool, ATaskPastTheLimitWaitsForItsTurn) {
  ThreadCountScope threads(2);
  KeptTextLimitScope limit(100);
  std::atomic<bool> firstEnded{false};
  std::atomic<bool> secondStarted{false};
  bool firstEndedBeforeSecondWent = false;
  std::FILE* file = std::tmpfile();
  ASSERT_NE(nullptr, file);
  RunTasksInOrder(2, [&](size_t i) {
    std::FILE* out = TaskStream(file);
    if (i == 0) {
      while (!secondStarted.load()) std::this_thread::yield();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      std::fputs("first\n", out);
      std::fflush(out);
      firstEnded = true;
      return;
    }
    secondStarted = true;
    std::fputs((std::string(500, 's') + "\n").c_str(), out);
    std::fflush(out);
    firstEndedBeforeSecondWent = firstEnded.load();
  });
  EXPECT_TRUE(firstEndedBeforeSecondWent);
  EXPECT_EQ("first\n" + std::string(500, 's') + "\n", StreamText(file));
  std::fclose(file);
}

// Under the default limit a task ahead keeps more than the 16 MiB floor while
// the rest of the heap holds more than twice as much, and waits at the floor
// where it does not; its text still comes out behind the task before it.
TEST(TaskPool, TheDefaultLimitGrowsWithTheHeap) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
  // A sanitizer's allocator tells nothing of the heap: the floor alone holds.
  if (mallinfo2().uordblks == 0) GTEST_SKIP() << "the heap's use is not reported";
#else
  GTEST_SKIP() << "the heap's use is not reported";
#endif
  constexpr size_t kKept = 24u << 20;
  const std::string block(64 * 1024, 'k');
  for (const bool bigHeap : {true, false}) {
    ThreadCountScope threads(2);
    std::vector<char> held;
    // Reserved, not written: counted by the heap, hardly by the pages in use.
    if (bigHeap) held.reserve(kKept * 4);
    std::atomic<bool> secondDone{false};
    bool secondDoneBeforeFirst = false;
    std::FILE* file = std::tmpfile();
    ASSERT_NE(nullptr, file);
    RunTasksInOrder(2, [&](size_t i) {
      std::FILE* out = TaskStream(file);
      if (i == 0) {
        for (int k = 0; k < 2000 && !secondDone.load(); ++k) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        secondDoneBeforeFirst = secondDone.load();
        std::fputs("first\n", out);
        std::fflush(out);
        return;
      }
      for (size_t n = 0; n < kKept; n += block.size()) {
        std::fwrite(block.data(), 1, block.size(), out);
      }
      std::fflush(out);
      secondDone = true;
    });
    EXPECT_EQ(bigHeap, secondDoneBeforeFirst) << bigHeap;
    const std::string text = StreamText(file);
    std::fclose(file);
    EXPECT_EQ(6 + kKept, text.size());
    EXPECT_EQ(0u, text.compare(0, 6, "first\n"));
    EXPECT_EQ(0u, KeptTextBytes());
  }
}

// An interrupt goes to the main thread, whatever the workers are doing.
TEST(TaskPool, WorkersLeaveInterruptsToTheMainThread) {
  ThreadCountScope threads(4);
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<int> onWorkers{0};
  std::atomic<int> unblocked{0};
  RunTasksInOrder(40, [&](size_t) {
    if (std::this_thread::get_id() == caller) {
      // Till a worker has taken a task (or long enough for that).
      for (int k = 0; k < 5000 && onWorkers.load() == 0; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      return;
    }
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
      if (!sigismember(&mask, signal)) ++unblocked;
    }
    ++onWorkers;
  });
  EXPECT_GT(onWorkers.load(), 0);
  EXPECT_EQ(0, unblocked.load());
}

TEST(TaskPool, OneThreadRunsEveryTaskOnTheCallerInOrder) {
  ThreadCountScope scope(1);
  std::vector<size_t> order;
  bool elsewhere = false;
  const std::thread::id caller = std::this_thread::get_id();
  RunTasksInOrder(50, [&](size_t i) {
    order.push_back(i);
    elsewhere = elsewhere || std::this_thread::get_id() != caller;
  });
  ASSERT_EQ(50u, order.size());
  for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(i, order[i]);
  EXPECT_FALSE(elsewhere);
}

TEST(TaskPool, ASectionInsideATaskRunsInThatTask) {
  ThreadCountScope scope(4);
  std::string expected;
  for (int i = 0; i < 20; ++i) {
    for (int k = 0; k < 3; ++k) expected += Format("%d.%d\n", i, k);
  }
  CaptureStdout();
  RunTasksInOrder(20, [&](size_t i) {
    Busy(i);
    RunTasksInOrder(3, [&](size_t k) { Message("%zu.%zu\n", i, k); });
  });
  EXPECT_EQ(expected, GetCapturedStdout());
}

// An exit inside a task shows what the tasks before it printed, and its own
// lines, but nothing of the tasks after it.
TEST(TaskPoolDeathTest, AnExitInATaskComesAfterTheOutputBeforeIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        SetThreadCount(6);
        RunTasksInOrder(40, [](size_t i) {
          Busy(40 - i);
          ErrorMessage(Format("task %zu\n", i).c_str());
          if (i == 9) ExitProgram(1);
        });
      },
      testing::ExitedWithCode(1),
      "^Error: task 0\nError: task 1\nError: task 2\nError: task 3\nError: task 4\n"
      "Error: task 5\nError: task 6\nError: task 7\nError: task 8\nError: task 9\n$");
}
