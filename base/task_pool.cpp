#include "base/task_pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

#include <pthread.h>
#include <sys/types.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

thread_local TTaskOutput* tTaskOutput = nullptr;  // borrowed from the running section
thread_local bool tWorker = false;
thread_local bool tInPoolTask = false;  // running a task of the pool's section, not inline

void ReturnFreedMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

unsigned HardwareThreads() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

// Worker threads are started at the first parallel section and live until
// the program ends; between sections they wait.
class TTaskPool {
 public:
  ~TTaskPool() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
    }
    wake.notify_all();
    for (std::thread& t : workers) t.join();
  }

  void Run(std::size_t count, const std::function<void(std::size_t)>& task, unsigned threads) {
    std::vector<std::unique_ptr<TTaskOutput>> made(count);
    for (auto& o : made) o = std::make_unique<TTaskOutput>();
    {
      std::unique_lock<std::mutex> lock(mutex);
      if (workers.size() + 1 < threads) StartWorkers(threads - 1);
      made[0]->TurnHasCome();  // nothing is before the first task
      job = &task;
      jobCount = count;
      outputs = &made;
      ready.assign(count, 0);
      committed = 0;
      nextTask.store(0);
      wanted = std::min<std::size_t>(threads - 1, count - 1);
      ++generation;
    }
    wake.notify_all();
    RunAvailable();
    std::unique_lock<std::mutex> lock(mutex);
    done.wait(lock, [this] { return committed == jobCount && active == 0; });
    job = nullptr;
    outputs = nullptr;
    jobCount = 0;
    wanted = 0;
    lock.unlock();
    // What the section's tasks freed lies in the heaps of their threads,
    // which the next section's allocations do not draw on all alike: given
    // back here, it does not add up to the run's peak.
    ReturnFreedMemory();
  }

  void WaitFor(std::size_t index) {
    std::unique_lock<std::mutex> lock(mutex);
    done.wait(lock, [&] { return index >= ready.size() || ready[index]; });
  }

  [[noreturn]] void ExitInTurn(int code, const char* text) {
    TTaskOutput* own = tTaskOutput;
    std::unique_lock<std::mutex> lock(mutex);
    std::size_t index = 0;
    while (outputs && index < outputs->size() && (*outputs)[index].get() != own) ++index;
    done.wait(lock, [&] { return committed >= index; });
    own->Commit();
    if (text) std::fputs(text, stderr);
    std::fflush(nullptr);
    std::_Exit(code);
  }

 private:
  // The workers are born with the interrupt signals blocked, so these reach
  // the main thread only: a handler that removes temporary files must not run
  // on a worker while the main thread makes one and lists it, signals blocked.
  void StartWorkers(std::size_t count) {
    sigset_t interrupts;
    sigset_t old;
    sigemptyset(&interrupts);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&interrupts, signal);
    pthread_sigmask(SIG_BLOCK, &interrupts, &old);
    while (workers.size() < count) workers.emplace_back([this] { Work(); });
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }

  void Work() {
    tWorker = true;
    uint64_t seen = 0;
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex);
        wake.wait(lock, [&] { return stopping || (generation != seen && wanted > 0); });
        if (stopping) return;
        seen = generation;
        --wanted;
        ++active;
      }
      RunAvailable();
      {
        std::lock_guard<std::mutex> lock(mutex);
        --active;
      }
      done.notify_all();
    }
  }

  // Takes tasks until none is left; each is committed as soon as every one
  // before it is.
  void RunAvailable() {
    for (;;) {
      const std::size_t i = nextTask.fetch_add(1);
      if (i >= jobCount) return;
      TTaskOutput* output = (*outputs)[i].get();
      tTaskOutput = output;
      tInPoolTask = true;
      (*job)(i);
      output->Flush();
      tInPoolTask = false;
      tTaskOutput = nullptr;
      {
        std::lock_guard<std::mutex> lock(mutex);
        ready[i] = 1;
        while (committed < jobCount && ready[committed]) {
          (*outputs)[committed]->Commit();
          ++committed;
        }
        // The next task's turn: it puts out what it kept at its next write or
        // when it is committed, and writes straight through from then on.
        if (committed < jobCount) (*outputs)[committed]->TurnHasCome();
      }
      done.notify_all();
    }
  }

  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable done;
  std::vector<std::thread> workers;
  bool stopping = false;
  uint64_t generation = 0;
  std::size_t wanted = 0;  // workers still to join the section
  std::size_t active = 0;  // workers inside the section
  const std::function<void(std::size_t)>* job = nullptr;
  std::size_t jobCount = 0;  // fixed while a section runs
  std::vector<std::unique_ptr<TTaskOutput>>* outputs = nullptr;
  std::vector<char> ready;
  std::size_t committed = 0;
  std::atomic<std::size_t> nextTask{0};
};

TTaskPool& Pool() {
  static TTaskPool pool;
  return pool;
}

std::atomic<unsigned> gThreadCount{0};  // 0: not set, the hardware's

// The text of the listing runs to several hundred bytes a note: tasks that
// ran ahead unbounded would hold most of the log of a long piece. Beyond this
// floor the default limit grows with the rest of the heap (HeapAllowance):
// the tasks that keep text are making the objects that stay after them, and
// a fixed limit makes the reading of a long piece nearly sequential.
constexpr std::size_t kDefaultKeptTextLimit = std::size_t{16} << 20;
std::atomic<std::size_t> gKeptTextLimit{kDefaultKeptTextLimit};
std::atomic<bool> gLimitGiven{false};  // set by SetKeptTextLimit: fixed
std::atomic<std::size_t> gKeptText{0};  // held by every task output together
// The last allowance the heap gave in this section: asking the heap locks
// every arena in turn, so it is asked again only when the kept text goes
// past this.
std::atomic<std::size_t> gHeapAllowance{0};

// Under the default limit, the kept text may reach half of what the rest of
// the heap holds: its memory then stays below the objects' peak that comes
// later. 0 where a limit was given or the heap cannot be asked.
std::size_t HeapAllowance(std::size_t kept) {
  if (gLimitGiven.load()) return 0;
  const std::size_t known = gHeapAllowance.load();
  if (kept <= known) return known;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
  const struct mallinfo2 heap = mallinfo2();
  const std::size_t used = heap.uordblks + heap.hblkhd;
  const std::size_t allowance = used > kept ? (used - kept) / 2 : 0;
  gHeapAllowance.store(allowance);
  return allowance;
#else
  return 0;
#endif
}

constexpr std::size_t kKeptBlock = 64 * 1024;

}  // namespace

void TKeptText::Append(const char* data, std::size_t length) {
  while (length > 0) {
    if (blocks.empty() || blocks.back().size() == kKeptBlock) {
      blocks.emplace_back();
      // The first block grows as a string does: most kept texts are short.
      if (blocks.size() > 1) blocks.back().reserve(kKeptBlock);
    }
    std::string& last = blocks.back();
    const std::size_t part = std::min(length, kKeptBlock - last.size());
    last.append(data, part);
    data += part;
    length -= part;
  }
}

void TKeptText::WriteTo(std::FILE* target) const {
  for (const std::string& block : blocks) std::fwrite(block.data(), 1, block.size(), target);
}

void TKeptText::Release() {
  std::vector<std::string>().swap(blocks);
}

// The streams of task sinks keep or pass on what is written; nothing is read
// or sought.
ssize_t WriteToSink(void* cookie, const char* data, std::size_t size) {
  TTaskOutput::TSink* sink = static_cast<TTaskOutput::TSink*>(cookie);
  sink->owner->Write(*sink, data, size);
  return static_cast<ssize_t>(size);
}

void TTaskOutput::Write(TSink& sink, const char* data, std::size_t size) {
  if (LiveFor(size)) {
    std::fwrite(data, 1, size, sink.target);
    return;
  }
  sink.text.Append(data, size);
}

TTaskOutput::~TTaskOutput() {
  for (const auto& sink : sinks) std::fclose(sink->stream);
  gKeptText.fetch_sub(keptHere);
}

void TTaskOutput::TurnHasCome() {
  {
    std::lock_guard<std::mutex> lock(turnMutex);
    turn.store(true, std::memory_order_release);
  }
  turnCame.notify_all();
}

bool TTaskOutput::LiveFor(std::size_t length) {
  if (Live()) return true;
  // Counted before the wait: tasks that would pass the limit together wait,
  // not only the one that comes last. The task in turn never waits, and every
  // task waits only for the ones before it, so the turn always comes.
  const std::size_t total = gKeptText.fetch_add(length) + length;
  keptHere += length;
  if (total <= gKeptTextLimit.load() || total <= HeapAllowance(total)) return false;
  {
    std::unique_lock<std::mutex> lock(turnMutex);
    turnCame.wait(lock, [this] { return turn.load(std::memory_order_acquire); });
  }
  gKeptText.fetch_sub(length);
  keptHere -= length;
  GoLive();
  return true;
}

void TTaskOutput::Append(std::FILE* target, const char* text, std::size_t length) {
  if (length == 0) return;
  if (LiveFor(length)) {
    std::fwrite(text, 1, length, target);
    return;
  }
  if (console.empty() || console.back().target != target) console.push_back({target, {}});
  console.back().text.Append(text, length);
}

std::FILE* TTaskOutput::StreamFor(std::FILE* target) {
  for (const auto& sink : sinks) {
    if (sink->target == target) return sink->stream;
  }
  auto sink = std::make_unique<TSink>();
  sink->owner = this;
  sink->target = target;
  const cookie_io_functions_t functions = {nullptr, WriteToSink, nullptr, nullptr};
  sink->stream = fopencookie(sink.get(), "w", functions);
  if (!sink->stream) {
    // No memory for a stream: the run ends as on any failed allocation, since
    // writing straight through would put the text out of order.
    if (std::new_handler handler = std::get_new_handler()) handler();
    return target;
  }
  sinks.push_back(std::move(sink));
  return sinks.back()->stream;
}

void TTaskOutput::GoLive() {
  // Live first: an exit while this writes must not write it twice.
  live = true;
  for (const TSegment& segment : console) segment.text.WriteTo(segment.target);
  std::vector<TSegment>().swap(console);
  for (const auto& sink : sinks) {
    sink->text.WriteTo(sink->target);
    sink->text.Release();
  }
  gKeptText.fetch_sub(keptHere);
  keptHere = 0;
}

void TTaskOutput::Flush() {
  for (const auto& sink : sinks) std::fflush(sink->stream);
}

void TTaskOutput::Commit() {
  if (!live) GoLive();
  Flush();
}

TTaskOutput* CurrentTaskOutput() { return tTaskOutput; }

std::FILE* TaskStream(std::FILE* target) {
  if (!tTaskOutput || !target) return target;
  return tTaskOutput->StreamFor(target);
}

void SetKeptTextLimit(std::size_t bytes) {
  gKeptTextLimit.store(bytes == 0 ? kDefaultKeptTextLimit : bytes);
  gLimitGiven.store(bytes != 0);
  gHeapAllowance.store(0);
}

std::size_t KeptTextBytes() { return gKeptText.load(); }

void SetThreadCount(unsigned count) { gThreadCount.store(count); }

unsigned ThreadCount() {
  const unsigned n = gThreadCount.load();
  return n == 0 ? HardwareThreads() : n;
}

void RunTasksInOrder(std::size_t count, const std::function<void(std::size_t)>& task) {
  const unsigned threads = ThreadCount();
  if (threads <= 1 || count <= 1 || tTaskOutput || tWorker) {
    const bool inPool = tInPoolTask;
    tInPoolTask = false;  // these tasks wait for none of the section around them
    for (std::size_t i = 0; i < count; ++i) task(i);
    tInPoolTask = inPool;
    return;
  }
  // The heap of one section says nothing of the next.
  gHeapAllowance.store(0);
  Pool().Run(count, task, threads);
}

void WaitForTask(std::size_t index) {
  // Run in order on one thread, every earlier task has run already.
  if (!tInPoolTask) return;
  Pool().WaitFor(index);
}

void ExitInTaskTurn(int code, const char* text) {
  if (!tTaskOutput) return;
  Pool().ExitInTurn(code, text);
}
