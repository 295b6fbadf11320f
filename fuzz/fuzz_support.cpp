#include "fuzz/fuzz_support.h"

#include <sanitizer/common_interface_defs.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace qxfuzz {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

std::string& ScratchPath() {
  static std::string path;
  return path;
}

void RemoveScratchDir() {
  std::error_code ignored;
  if (!ScratchPath().empty()) std::filesystem::remove_all(ScratchPath(), ignored);
}

}  // namespace

const std::string& EnterScratchDir() {
  std::string& path = ScratchPath();
  if (!path.empty()) return path;
  std::error_code error;
  const bool shm = std::filesystem::is_directory("/dev/shm", error) && access("/dev/shm", W_OK) == 0;
  std::string pattern = std::string(shm ? "/dev/shm" : "/tmp") + "/qx-fuzz-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) Fail("cannot create a scratch directory");
  path = buffer.data();
  if (chdir(path.c_str()) != 0) Fail("cannot enter the scratch directory");
  std::atexit(RemoveScratchDir);
  return path;
}

bool WriteFile(const char* name, const uint8_t* data, size_t size) {
  FilePtr out(std::fopen(name, "wb"));
  if (!out) return false;
  if (size > 0 && std::fwrite(data, 1, size, out.get()) != size) return false;
  return std::fclose(out.release()) == 0;
}

bool WriteFile(const char* name, const std::string& text) {
  return WriteFile(name, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

bool FramedBy(const char* name, char first, char last) {
  FilePtr in(std::fopen(name, "rb"));
  if (!in) return false;
  const int head = std::fgetc(in.get());
  if (std::fseek(in.get(), -1, SEEK_END) != 0 || std::ftell(in.get()) < 1) return false;
  const int tail = std::fgetc(in.get());
  return head == static_cast<unsigned char>(first) && tail == static_cast<unsigned char>(last);
}

void LinkToNull(const char* name) {
  std::remove(name);
  if (symlink("/dev/null", name) != 0) Fail("cannot link a trace file to /dev/null");
}

void PrepareFlags(int* argc, char*** argv) {
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) Fail("cannot read the working directory");
  const auto absolute = [&](const std::string& path) {
    return path.empty() || path[0] == '/' ? path : std::string(cwd) + "/" + path;
  };
  static const char* const kPathFlags[] = {"-artifact_prefix=", "-exact_artifact_path=", "-dict=",
                                           "-features_dir="};
  static std::vector<std::string> texts;
  static std::vector<char*> args;
  bool artifactPrefix = false;
  bool closeMask = false;
  texts.clear();
  for (int i = 0; i < *argc; ++i) {
    std::string arg = (*argv)[i];
    if (i > 0 && arg[0] != '-') {
      arg = absolute(arg);
    } else {
      for (const char* flag : kPathFlags) {
        const size_t n = std::strlen(flag);
        if (arg.compare(0, n, flag) == 0) arg = flag + absolute(arg.substr(n));
      }
    }
    if (arg.compare(0, 17, "-artifact_prefix=") == 0) artifactPrefix = true;
    if (arg.compare(0, 15, "-close_fd_mask=") == 0) closeMask = true;
    texts.push_back(arg);
  }
  if (!artifactPrefix) texts.push_back(std::string("-artifact_prefix=") + cwd + "/");
  if (!closeMask) texts.push_back("-close_fd_mask=3");
  args.clear();
  for (std::string& text : texts) args.push_back(&text[0]);
  args.push_back(nullptr);
  *argc = static_cast<int>(texts.size());
  *argv = args.data();
}

void Fail(const char* what) {
  // Standard error may be /dev/null by now; the sanitizers' report output is not.
  const std::string text = std::string("qxfuzz: ") + what;
  __sanitizer_report_error_summary(text.c_str());
  std::abort();
}

}  // namespace qxfuzz
