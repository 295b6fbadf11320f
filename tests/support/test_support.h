#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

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
