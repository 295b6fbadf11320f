/*
 * Gives tests their byte builders, text conversions, scratch folders and a way to run the built
 * program. Run goes through the shell inside a given folder, feeds an empty input and collects
 * exit code and output, which can then be compared with golden text. Scratch folders are recorded
 * in one process-wide list that an exit handler clears. The two scoped classes change settings of
 * the whole process and put them back in their destructors.
 */
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {
void PutU32(std::string& s, uint32_t v) {
  // Highest byte first, as MIDI files store numbers: 480 becomes 00 00 01 E0.
  for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>((v >> shift) & 0xFF));
}
void PutU16(std::string& s, uint32_t v) {
  s.push_back(static_cast<char>((v >> 8) & 0xFF));
  s.push_back(static_cast<char>(v & 0xFF));
}

// Scratch directories go when the test program ends, unless a test failed or
// QUAVERIX_KEEP_SCRATCH is set: then they stay to be looked at.
std::vector<fs::path>& ScratchDirs() {
  static std::vector<fs::path> dirs;
  return dirs;
}

// The process that made them: a forked child that exits leaves them alone.
pid_t gScratchOwner = 0;

void RemoveScratchDirs() {
  // exit() in a forked child runs the inherited handlers too, and would delete folders the parent
  // still uses.
  if (::getpid() != gScratchOwner) return;
  if (std::getenv("QUAVERIX_KEEP_SCRATCH")) return;
  if (testing::UnitTest::GetInstance()->failed_test_count() > 0) return;
  for (const fs::path& dir : ScratchDirs()) {
    // With an error code remove_all reports failure without throwing; an exception leaving an exit
    // handler would terminate the program.
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
}
}  // namespace

SmfBytes& SmfBytes::Header(int format, int ppq, int trackCount) {
  // Values are only stored here and written by Bytes(), so the track count can include chunks
  // added later.
  format_ = format;
  ppq_ = ppq;
  trackCount_ = trackCount;
  header_ = true;
  return *this;
}

SmfBytes& SmfBytes::Track(std::initializer_list<int> bytes) {
  std::vector<uint8_t> v;
  for (int b : bytes) v.push_back(static_cast<uint8_t>(b));
  return Track(v);
}

SmfBytes& SmfBytes::Track(const std::vector<uint8_t>& bytes) {
  std::string chunk = "MTrk";
  PutU32(chunk, static_cast<uint32_t>(bytes.size()));
  chunk.append(bytes.begin(), bytes.end());
  chunks_.push_back(chunk);
  return *this;
}

SmfBytes& SmfBytes::Raw(std::initializer_list<int> bytes) {
  std::string chunk;
  for (int b : bytes) chunk.push_back(static_cast<char>(b));
  // A raw piece counts as one chunk, so it raises the track count in the header when none was
  // given.
  chunks_.push_back(chunk);
  return *this;
}

std::string SmfBytes::Bytes() const {
  std::string s;
  if (header_) {
    s = "MThd";
    // The header body is 6 bytes long: three 16-bit fields.
    PutU32(s, 6);
    PutU16(s, static_cast<uint32_t>(format_));
    // An explicit count wins, even 0, so a test can write a header that disagrees with its chunks.
    int count = trackCount_ >= 0 ? trackCount_ : static_cast<int>(chunks_.size());
    PutU16(s, static_cast<uint32_t>(count));
    PutU16(s, static_cast<uint32_t>(ppq_));
  }
  for (const std::string& c : chunks_) s += c;
  return s;
}

TFraction F(long numerator, long denominator) { return TFraction(numerator, denominator); }

TFraction F(const std::string& text) {
  std::string copy = text;  // parsing writes over the "/"
  return TFraction(copy.data());
}

std::string Text(TFraction f) {
  return std::to_string(f.numerator) + "/" + std::to_string(f.denominator);
}

std::vector<uint8_t> VarLen(uint32_t value) {
  std::vector<uint8_t> out;
  uint8_t groups[5];
  int n = 0;
  do {
    // Collects 7-bit groups from the low end, then writes them reversed with the high bit on all
    // but the last: 480 gives 60 and 03, written as 83 60. The loop runs at least once, so 0 gives
    // one zero byte. Five groups hold 35 bits, enough for any uint32_t.
    groups[n++] = static_cast<uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value != 0 && n < 5);
  for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(groups[i] | (i > 0 ? 0x80 : 0)));
  return out;
}

std::string ReadText(const fs::path& path) {
  // Binary mode keeps line ends as they are. A file that cannot be opened reads as empty text.
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

fs::path ScratchDir(const std::string& name) {
  fs::path dir = fs::temp_directory_path() /
                 ("quaverix_test_" + std::to_string(::getpid()) + "_" + name);
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir);
  // This call constructs the static list before the handler is registered. Exit work runs in
  // reverse order, so the list still exists when RemoveScratchDirs reads it.
  if (ScratchDirs().empty()) {
    gScratchOwner = ::getpid();
    std::atexit(RemoveScratchDirs);
  }
  ScratchDirs().push_back(dir);
  return dir;
}

void ExpectGolden(const fs::path& expected, const std::string& actual) {
  if (std::getenv("QUAVERIX_UPDATE_GOLDEN")) {
    fs::create_directories(expected.parent_path());
    WriteText(expected, actual);
    return;
  }
  EXPECT_EQ(ReadText(expected), actual) << expected.filename();
}

namespace {
RunResult Run(const fs::path& dir, const std::string& program, const std::string& args,
              const std::string& before) {
  RunResult result;
  WriteText(dir / ".stdin", "");
  // The redirections belong to the last command. With a prefix such as "ulimit -f 1;" they still
  // apply to the program and not to the prefix.
  std::string command = "cd '" + dir.string() + "' && " + before + " " + program + " " + args +
                        " <.stdin >.stdout 2>.stderr";
  int status = std::system(command.c_str());
  // The status is that of the shell; -1 stands for one that did not exit normally.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = ReadText(dir / ".stdout");
  result.err = ReadText(dir / ".stderr");
  std::error_code ignored;
  // Removed so that a later Listing of the folder does not show them.
  for (const char* name : {".stdin", ".stdout", ".stderr"}) fs::remove(dir / name, ignored);
  return result;
}
}  // namespace

RunResult RunProgram(const fs::path& dir, const std::string& args, const std::string& before) {
  return Run(dir, "'" + std::string(QX_EXE) + "'", args, before);
}

bool RunningAsRoot() { return ::geteuid() == 0; }

RunResult RunProgramUnprivileged(const fs::path& dir, const std::string& args) {
  if (!RunningAsRoot()) return RunProgram(dir, args);
  // nobody may neither write the scratch folder nor perhaps reach the build.
  const fs::path copy = dir / ".quaverix";
  fs::copy_file(QX_EXE, copy, fs::copy_options::overwrite_existing);
  fs::permissions(copy, fs::perms(0755));
  // Lets the other user enter and read the folder but not write to it. The mode stays this way
  // after the call.
  fs::permissions(dir, fs::perms(0755));
  // The relative path works because Run changes into dir first. The shell opens the redirected
  // files before setpriv drops the rights, so output is captured even though the program itself
  // cannot create files there.
  RunResult result =
      Run(dir, "./.quaverix", args, "setpriv --reuid=65534 --regid=65534 --clear-groups");
  fs::remove(copy);
  return result;
}

std::string Listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator gives no fixed order, so sorting makes the text comparable.
  std::sort(names.begin(), names.end());
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : " ") + name;
  return text;
}

ScopedFileSizeLimit::ScopedFileSizeLimit(long bytes) {
  struct rlimit limit {};
  // Ignored before the limit drops, since the signal's default action ends the process. Child
  // processes inherit both the limit and the ignored signal.
  oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0) {
    oldSoft_ = limit.rlim_cur;
    oldHard_ = limit.rlim_max;
    // Only the soft limit changes; the hard one stays, so the destructor may raise the soft limit
    // again without privileges.
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    set_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  EXPECT_TRUE(set_) << "cannot limit the file size";
}

ScopedFileSizeLimit::~ScopedFileSizeLimit() {
  if (set_) {
    struct rlimit limit {};
    limit.rlim_cur = static_cast<rlim_t>(oldSoft_);
    limit.rlim_max = static_cast<rlim_t>(oldHard_);
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  // Comes after the limit is restored, so no write meets the low limit with the old handler in
  // place.
  std::signal(SIGXFSZ, oldHandler_);
}

// The old directory is saved in the initializer, before the body changes it.
ScopedCwd::ScopedCwd(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }
ScopedCwd::~ScopedCwd() {
  std::error_code ec;
  fs::current_path(old_, ec);
}

std::string StreamText(std::FILE* f) {
  std::string text;
  if (!f) return text;
  // A stream needs a flush or a reposition between writing and reading. Afterwards its position is
  // at the end.
  std::fflush(f);
  std::rewind(f);
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  return text;
}

std::string Written(const std::function<void(std::FILE*)>& write) {
  std::FILE* f = std::tmpfile();
  // Returned as text, so a comparison with the expected output fails visibly.
  if (!f) return "<no tmpfile>";
  // The callback must leave the stream open, because it is read and closed here; closing also
  // deletes the temporary file.
  write(f);
  std::string text = StreamText(f);
  std::fclose(f);
  return text;
}
