#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <sys/types.h>

// Text kept in blocks of a fixed size: growing it copies nothing, and no
// more than the last block is allocated beyond what it holds.
class TKeptText {
 public:
  void Append(const char* data, std::size_t length);
  void WriteTo(std::FILE* target) const;
  void Release();

 private:
  std::vector<std::string> blocks;
};

// What a task that runs beside others prints and writes, kept until its turn:
// console text in the order it was printed (standard output and error kept
// apart, their interleaving as printed), and the text of each stream the task
// writes instead of a shared file (StreamFor). When its turn comes (every
// task before it is out) the task writes what it kept and drops it at its
// next write, and from then on writes straight through, so only the tasks
// running ahead of the one in turn hold text. What they hold together is
// bounded (SetKeptTextLimit): a task that would keep more waits for its turn.
// Only the task's own thread touches it until the task has ended.
class TTaskOutput {
 public:
  TTaskOutput() = default;
  ~TTaskOutput();
  TTaskOutput(const TTaskOutput&) = delete;
  TTaskOutput& operator=(const TTaskOutput&) = delete;

  void Append(std::FILE* target, const char* text, std::size_t length);
  // The task's own stream for what belongs into target (the log, the score);
  // owned by the task output.
  std::FILE* StreamFor(std::FILE* target);
  // Every task before this one is out (set from another thread).
  void TurnHasCome();
  // Flushes the task's streams (into the kept text, or straight through
  // when its turn has come); called by the task's thread when it ends.
  void Flush();
  // Writes the console text, then each stream's text into its target, frees
  // it, and lets everything after go straight through; the streams are then
  // flushed. Called when the turn has come: by the task, or after it ended.
  void Commit();

  struct TSink {
    TTaskOutput* owner = nullptr;
    std::FILE* target = nullptr;
    std::FILE* stream = nullptr;  // owned; writes into text
    TKeptText text;
  };

 private:
  struct TSegment {
    std::FILE* target;
    TKeptText text;
  };
  friend ssize_t WriteToSink(void* cookie, const char* data, std::size_t size);
  void Write(TSink& sink, const char* data, std::size_t size);
  // Writes and drops what was kept; from then on everything goes straight through.
  void GoLive();
  bool Live() {
    if (!live && turn.load(std::memory_order_acquire)) GoLive();
    return live;
  }
  // Live, once length more bytes may be kept or the turn has come (waited for).
  bool LiveFor(std::size_t length);

  std::atomic<bool> turn{false};
  std::mutex turnMutex;  // with turnCame, wakes a task that waits for its turn
  std::condition_variable turnCame;
  bool live = false;
  std::size_t keptHere = 0;  // of the bytes counted in the common total
  std::vector<TSegment> console;
  std::vector<std::unique_ptr<TSink>> sinks;  // in the order they were asked for
};

// The task output of the calling thread; null where output goes straight
// through (outside a parallel section, and with one thread).
TTaskOutput* CurrentTaskOutput();

// The stream for what a task writes into target: target itself where output
// goes straight through.
std::FILE* TaskStream(std::FILE* target);

// The most text that the tasks running ahead keep together, and what they
// keep now. 0 restores the default limit: 16 MiB, or half of what the rest
// of the heap holds where that is more (the heap is asked again only once
// the kept text goes past its last answer).
void SetKeptTextLimit(std::size_t bytes);
std::size_t KeptTextBytes();

// Threads that tasks run on: 0 takes the hardware's count. With 1, every task
// runs on the calling thread, in order, and writes straight through.
void SetThreadCount(unsigned count);
unsigned ThreadCount();

// Runs task(0) ... task(count - 1), each on one of the threads; the output of
// each is committed in index order, as if they had run one after the other.
// The tasks must not depend on each other's results. Called from inside a
// task, or with one thread, the tasks run on the calling thread in order.
void RunTasksInOrder(std::size_t count, const std::function<void(std::size_t)>& task);

// Inside a task of RunTasksInOrder: waits until the section's earlier task
// index has run (its results can then be read). Tasks are begun in index
// order, so the wait always ends.
void WaitForTask(std::size_t index);

// Ends the program from inside a task as the tasks before it would have seen
// it: waits until their output is out, writes the task's own, then text (may
// be null) to standard error, and exits with code. Outside a task it returns.
void ExitInTaskTurn(int code, const char* text);
