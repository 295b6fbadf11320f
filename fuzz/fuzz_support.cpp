/*
 * Gives a fuzz process a temporary working directory, rewrites its command line and ends it on a
 * finding. PrepareFlags has to run before EnterScratchDir, because it resolves relative paths
 * against the directory that is current at that moment. ScratchPath holds the one directory name,
 * which is set on entry and read again at exit.
 */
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
  // mkdtemp overwrites the X characters in place, so it gets a writable, terminated copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) Fail("cannot create a scratch directory");
  path = buffer.data();
  if (chdir(path.c_str()) != 0) Fail("cannot enter the scratch directory");
  // The path string was constructed before this registration, so the handler runs ahead of its
  // destructor. Fail aborts, which skips exit handlers and leaves the directory in place.
  std::atexit(RemoveScratchDir);
  return path;
}

void PrepareFlags(int* argc, char*** argv) {
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) Fail("cannot read the working directory");
  const auto absolute = [&](const std::string& path) {
    return path.empty() || path[0] == '/' ? path : std::string(cwd) + "/" + path;
  };
  static const char* const kPathFlags[] = {"-artifact_prefix=", "-exact_artifact_path=", "-dict=",
                                           "-features_dir="};
  // Static, because argv points into these strings after the return.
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
        // Started in /w, -dict=a.dict becomes -dict=/w/a.dict.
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
  // Pointers are taken only once texts is complete: a later push_back could reallocate it and move
  // the characters of short strings.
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
