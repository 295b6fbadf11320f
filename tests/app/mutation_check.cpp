// Runs the whole program on every prefix of a MIDI file and on many seeded
// random mutations of it, in silent mode with the settings of the conversion
// fuzz target, and fails on a crash, a hang, or a run that leaves something
// unsound (see fuzz/conversion_run.h). Deterministic: case k is always the
// same bytes, so a shard or a single case can be run again.
//
// usage: quaverix_mutation_check SEED.mid [MUTATIONS [SHARD/SHARDS]]
//   Cases 0..size are the prefixes (the whole file last), then the mutations.
//   A shard runs the cases k with k % SHARDS == SHARD.
//   QX_CHECK_CASE=k runs case k alone and keeps its input as in.mid.

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz/conversion_run.h"
#include "fuzz/scratch_files.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QX_CHECK_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(QX_CHECK_ASAN)
#define QX_CHECK_ASAN 1
#endif
#ifdef QX_CHECK_ASAN
#include <sanitizer/common_interface_defs.h>
#endif

namespace fs = std::filesystem;

namespace {

// Far above any sound run of these small inputs, even under the sanitizers.
constexpr unsigned kSecondsPerCase = 20;

int gReportFd = 2;                    // the real standard error
char gCurrent[512] = "";              // what runs now, for the signal handlers
char gScratch[4096] = "";             // where its input lies
void Report(const char* text) {
  const size_t n = std::strlen(text);
  if (write(gReportFd, text, n) < 0) {
    // Nothing left to tell it to.
  }
}

bool gFinished = false;

// The program ends itself only on a fault it cannot go on from: here that is
// a finding, reported with the case that caused it.
void OnExit() {
  if (gFinished || gCurrent[0] == '\0') return;
  Report("EXIT in ");
  Report(gCurrent);
  Report("; the input is in.mid in ");
  Report(gScratch);
  Report("\n");
}

// Async-signal-safe: only write(2) and _exit/raise.
void OnSignal(int signal) {
  Report(signal == SIGALRM ? "HANG in " : "CRASH in ");
  Report(gCurrent);
  Report("; the input is in.mid in ");
  Report(gScratch);
  Report("\n");
  if (signal == SIGALRM) _exit(2);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// Where the last chunk that the header counts on ends, found as the reader
// finds the chunks: the first at byte 14, each next one behind the length
// the one before gives (a length cut off counts as 0); format 0 counts one
// chunk, the others the header's track count (its low byte). Every prefix of
// at least 14 bytes that ends before this is a file cut short.
long CountedEnd(const std::string& bytes) {
  if (bytes.size() < 14) return 14;
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
  const int format = byte(9);
  const int count = byte(11);
  const int chunks = format == 0 || count < 1 ? 1 : count;
  long offset = 14;
  long end = 14;
  for (int i = 0; i < chunks; ++i) {
    uint32_t length = 0;
    if (static_cast<unsigned long>(offset) + 8 <= bytes.size()) {
      for (int b = 4; b < 8; ++b) length = (length << 8) | byte(static_cast<size_t>(offset) + b);
    }
    offset += 8 + static_cast<long>(length);
    if (offset > end) end = offset;
  }
  return end;
}

// One mutation case: one to four edits of the kinds a fuzzer makes, the
// edits and places drawn from a generator seeded with the case number
// (mt19937's sequence is fixed by the standard; its raw output is used).
std::string Mutated(const std::string& seed, uint32_t number) {
  std::mt19937 random(number * 2654435761u + 1);
  std::string bytes = seed;
  const int edits = 1 + static_cast<int>(random() % 4);
  static const uint32_t kWide[] = {0, 1, 0x7F, 0x80, 0xFF, 0x7FFF, 0xFFFF, 0x7FFFFFFF, 0xFFFFFFFF};
  static const uint8_t kBytes[] = {0x00, 0x01, 0x7F, 0x80, 0x90, 0xB0, 0xF0, 0xF7, 0xFF};
  for (int e = 0; e < edits; ++e) {
    if (bytes.empty()) {
      bytes.push_back(static_cast<char>(random() & 0xFF));
      continue;
    }
    const size_t at = random() % bytes.size();
    switch (random() % 7) {
      case 0: bytes[at] = static_cast<char>(random() & 0xFF); break;
      case 1: bytes[at] = static_cast<char>(bytes[at] ^ (1u << (random() % 8))); break;
      case 2: bytes.insert(at, 1, static_cast<char>(random() & 0xFF)); break;
      case 3: bytes.erase(at, 1 + random() % 8); break;
      case 4: bytes[at] = static_cast<char>(kBytes[random() % std::size(kBytes)]); break;
      case 5: {  // a run copied elsewhere: repeated events and chunks
        const size_t length = 1 + random() % 16;
        const std::string run = bytes.substr(at, length);
        bytes.insert(random() % (bytes.size() + 1), run);
        break;
      }
      default: {  // a big-endian 32-bit value: chunk lengths, tempi
        const uint32_t value = kWide[random() % std::size(kWide)];
        for (int i = 0; i < 4 && at + i < bytes.size(); ++i) {
          bytes[at + i] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
        }
        break;
      }
    }
  }
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s SEED.mid [MUTATIONS [SHARD/SHARDS]]\n", argv[0]);
    return 2;
  }
  const fs::path seedPath = fs::absolute(argv[1]);
  const long mutations = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 10000;
  long shard = 0;
  long shards = 1;
  if (argc > 3 && std::sscanf(argv[3], "%ld/%ld", &shard, &shards) != 2) shards = 0;
  if (mutations < 0 || shards < 1 || shard < 0 || shard >= shards) {
    std::fprintf(stderr, "bad arguments\n");
    return 2;
  }
  std::string seed;
  if (!qxfuzz::ReadFile(seedPath.c_str(), seed)) {
    std::fprintf(stderr, "cannot read %s\n", seedPath.c_str());
    return 2;
  }
  const char* only = std::getenv("QX_CHECK_CASE");
  const long single = only ? std::strtol(only, nullptr, 10) : -1;

  std::error_code error;
  // Every run flushes its score to the disk before putting it in place: in
  // memory (/dev/shm) that costs nothing, on a disk it is most of the time.
  const bool shm = fs::is_directory("/dev/shm", error) && access("/dev/shm", W_OK) == 0;
  const fs::path scratch = (shm ? fs::path("/dev/shm") : fs::temp_directory_path()) /
                           ("quaverix_mutation_" + std::to_string(getpid()) + "_" +
                            seedPath.stem().string() + "_" + std::to_string(shard));
  fs::remove_all(scratch, error);
  if (!fs::create_directories(scratch, error) || chdir(scratch.c_str()) != 0 ||
      !qxfuzz::LinkTraceFilesToNull()) {
    std::fprintf(stderr, "cannot prepare %s\n", scratch.c_str());
    return 2;
  }
  std::snprintf(gScratch, sizeof gScratch, "%s", scratch.c_str());

  // The program's own output goes to /dev/null; reports (ours and the
  // sanitizers') to the real standard error.
  std::fflush(stdout);
  std::fflush(stderr);
  gReportFd = dup(2);
  const int null = open("/dev/null", O_WRONLY);
  if (gReportFd < 0 || null < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0) return 2;
  close(null);
#ifdef QX_CHECK_ASAN
  __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(gReportFd)));
#endif
  std::atexit(OnExit);
  for (int s : {SIGALRM, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) std::signal(s, OnSignal);

  const long prefixes = static_cast<long>(seed.size()) + 1;
  const long countedEnd = CountedEnd(seed);
  long runs = 0;
  long faults = 0;
  for (long k = shard; k < prefixes + mutations; k += shards) {
    if (single >= 0 && k != single) continue;
    const std::string input =
        k < prefixes ? seed.substr(0, k) : Mutated(seed, static_cast<uint32_t>(k - prefixes));
    if (k < prefixes) {
      std::snprintf(gCurrent, sizeof gCurrent, "%s case %ld (prefix of %ld bytes)",
                    seedPath.filename().c_str(), k, k);
    } else {
      std::snprintf(gCurrent, sizeof gCurrent, "%s case %ld (mutation %ld)",
                    seedPath.filename().c_str(), k, k - prefixes);
    }
    alarm(kSecondsPerCase);
    int code = -1;
    const char* fault = qxfuzz::ConvertAndCheck(reinterpret_cast<const uint8_t*>(input.data()),
                                                input.size(), &code);
    alarm(0);
    // A prefix without the whole header is no MIDI file; one that ends inside
    // the chunks is a file cut short, whose run never succeeds.
    if (!fault && k < 14 && code != 5) {
      fault = "a prefix without the whole header did not exit with 5";
    } else if (!fault && k >= 14 && k < prefixes && k < countedEnd && code != 6) {
      fault = "a prefix that ends inside a chunk did not exit with 6";
    }
    ++runs;
    if (fault == qxfuzz::kCannotWriteInput) {  // the scratch directory, not the program
      gFinished = true;
      Report("cannot write the input files in ");
      Report(gScratch);
      Report("\n");
      return 2;
    }
    if (fault) {
      ++faults;
      const std::string name = "fault-" + std::to_string(k) + ".mid";
      qxfuzz::WriteFile(name.c_str(), input);
      const std::string line = std::string("FAULT in ") + gCurrent + ": " + fault + "; the input is " +
                               name + " in " + gScratch + "\n";
      Report(line.c_str());
    }
  }
  gFinished = true;
  char line[512];
  std::snprintf(line, sizeof line, "%s: %ld runs (shard %ld/%ld), %ld faults\n",
                seedPath.filename().c_str(), runs, shard, shards, faults);
  Report(line);
  if (chdir("/") != 0) return 2;
  // A clean run leaves nothing behind; a faulty or single-case one keeps its inputs.
  if (faults == 0 && single < 0) fs::remove_all(scratch, error);
  return faults == 0 ? 0 : 1;
}
