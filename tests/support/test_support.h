#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/fraction.h"

// The eight ornament definitions of the example's settings, as settings lines.
#define QX_EXAMPLE_ORNAMENTS \
    "ORNAMENT1=(C_SINGLE,0,0,DECRESC,0,META_GRACE_AT_ONSET}\n" \
    "ORNAMENT2={C_SINGLE,0,0,CRESC,0,META_GRACE_PRE_ONSET}\n" \
    "ORNAMENT3={C_TWO,DIR_UP,DIR_STAY,0,A_SMALL_UP,META_MORDENT_UP}\n" \
    "ORNAMENT4={C_TWO,DIR_DOWN,DIR_STAY,0,A_SMALL_DOWN,META_MORDENT_DOWN}\n" \
    "ORNAMENT5=(C_MANY,0,0,0,A_SMALL_UP,META_TRILL}\n" \
    "ORNAMENT6={C_FOUR,0,0,0,A_SMALL_ALTER,META_TURN}\n" \
    "ORNAMENT7={C_MANY,DIR_UP,DIR_UP,0,A_BIG_UP,META_GLISSANDO}\n" \
    "ORNAMENT8={C_MANY,DIR_DOWN,DIR_DOWN,0,A_BIG_DOWN,META_GLISSANDO}\n"

// Fractions in tests: F(3, 8), F(480) for 480/1, or F("3/8") as a mask file
// writes them ("3" alone is 3/1).
TFraction F(long numerator, long denominator = 1);
TFraction F(const std::string& text);
// "n/d" of the two fields as they stand.
std::string Text(TFraction f);

// Numbers that are the same for a seed on every machine and library: the
// linear congruential step state * 1103515245 + 12345 (mod 2^32), handed out
// without its dropped low bits, which repeat with short periods.
class TestRandom {
 public:
  explicit TestRandom(uint32_t seed, int dropped = 8) : state_(seed), dropped_(dropped) {}
  uint32_t Next() {
    state_ = state_ * 1103515245u + 12345u;
    return state_ >> dropped_;
  }
  // 0 to range - 1 (range > 0).
  int Below(int range) { return static_cast<int>(Next() % static_cast<uint32_t>(range)); }

 private:
  uint32_t state_;
  int dropped_;
};

// Builds a Standard MIDI File from readable bytes:
//   SmfBytes().Header(1, 480).Track({0x00, 0x90, 60, 100, ...}).Bytes()
// Track() wraps the bytes in an "MTrk" chunk with the right length.
class SmfBytes {
 public:
  SmfBytes& Header(int format, int ppq, int trackCount = -1);
  SmfBytes& Track(std::initializer_list<int> bytes);
  SmfBytes& Track(const std::vector<uint8_t>& bytes);
  SmfBytes& Raw(std::initializer_list<int> bytes);  // appended as they are
  std::string Bytes() const;

 private:
  int format_ = 1;
  int ppq_ = 480;
  int trackCount_ = -1;
  bool header_ = false;
  std::vector<std::string> chunks_;
};

// A variable-length quantity as bytes.
std::vector<uint8_t> VarLen(uint32_t value);

std::string ReadText(const std::filesystem::path& path);
void WriteText(const std::filesystem::path& path, const std::string& text);

// A fresh empty directory below the system's temporary directory.
std::filesystem::path ScratchDir(const std::string& name);

// Compares with the file's text; QUAVERIX_UPDATE_GOLDEN=1 rewrites it instead.
void ExpectGolden(const std::filesystem::path& expected, const std::string& actual);

struct RunResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};
// Runs the built program in dir with args, standard input from an empty file.
// before is put in front of the program on the shell's command line: limits
// and traps ending in ";", or a wrapper such as "timeout 60".
RunResult RunProgram(const std::filesystem::path& dir, const std::string& args,
                     const std::string& before = "");
// The same as a user without privileges: when the tests run as root, a copy of
// the program in dir runs as nobody (a folder of root's is then locked to it),
// otherwise the program runs as it is.
RunResult RunProgramUnprivileged(const std::filesystem::path& dir, const std::string& args);
bool RunningAsRoot();

// The names in dir, sorted and separated by blanks: shows a file left behind.
std::string Listing(const std::filesystem::path& dir);

// Limits the size of the files this process writes for the lifetime of the
// object, with SIGXFSZ ignored: a write past the limit fails instead of
// ending the process.
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(long bytes);
  ~ScopedFileSizeLimit();
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

 private:
  unsigned long long oldSoft_ = 0;
  unsigned long long oldHard_ = 0;
  bool set_ = false;
  void (*oldHandler_)(int) = nullptr;
};

// Changes the working directory for the lifetime of the object.
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::filesystem::path& dir);
  ~ScopedCwd();
  ScopedCwd(const ScopedCwd&) = delete;
  ScopedCwd& operator=(const ScopedCwd&) = delete;

 private:
  std::filesystem::path old_;
};

// Everything in the stream, read from its start.
std::string StreamText(std::FILE* f);
// What write puts into a fresh temporary stream, as text.
std::string Written(const std::function<void(std::FILE*)>& write);
