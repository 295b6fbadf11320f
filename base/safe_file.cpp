#include "base/safe_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Temporaries not yet committed, removed at exit and on the usual signals of
// a user's interrupt. Written only by the main flow; the handlers read them.
constexpr int kSlots = 8;
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};
char gPendingPath[kSlots][PATH_MAX];
volatile std::sig_atomic_t gPendingUsed[kSlots];

void RemovePending() {
  for (int i = 0; i < kSlots; ++i) {
    if (gPendingUsed[i]) unlink(gPendingPath[i]);
  }
}

extern "C" void RemovePendingAtExit() { RemovePending(); }

extern "C" void RemovePendingOnSignal(int signal) {
  RemovePending();
  // Then end as the signal would have ended the program.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// Once: the exit hook and the handlers of signals whose action is the
// default (one that is ignored or handled by someone else stays so).
void InstallCleanup() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  std::atexit(RemovePendingAtExit);
  for (int signal : kCleanupSignals) {
    struct sigaction old {};
    if (sigaction(signal, nullptr, &old) != 0) continue;
    if ((old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL) continue;
    struct sigaction action {};
    action.sa_handler = RemovePendingOnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
  }
}

int Register(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kSlots; ++i) {
    if (gPendingUsed[i]) continue;
    std::memcpy(gPendingPath[i], path.c_str(), path.size() + 1);
    gPendingUsed[i] = 1;
    return i;
  }
  return -1;
}

void Unregister(int& slot) {
  if (slot >= 0) gPendingUsed[slot] = 0;
  slot = -1;
}

// The folder part of a path: "." for a bare name.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Follows symbolic links from name to the file they lead to (which need not
// exist yet); false for a loop or an unreadable link.
bool FollowLinks(const std::string& name, std::string& path) {
  path = name;
  std::vector<char> link(PATH_MAX);
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    const ssize_t n = readlink(path.c_str(), link.data(), link.size());
    if (n <= 0 || static_cast<size_t>(n) >= link.size()) return false;
    const std::string to(link.data(), static_cast<size_t>(n));
    if (to[0] == '/' || path.find('/') == std::string::npos) {
      path = to;
    } else {
      path = FolderOf(path) + "/" + to;
    }
  }
  errno = ELOOP;
  return false;
}

bool MayWrite(const std::string& path, const struct stat& st) {
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
  return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

// "<file>.tmp.XXXXXX" beside the file; a long name is shortened so that the
// temporary's name still fits the file system's limit.
std::string TemporaryPattern(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t begin = slash == std::string::npos ? 0 : slash + 1;
  std::string name = path.substr(begin);
  if (name.size() > 200) name.resize(200);
  return path.substr(0, begin) + name + ".tmp.XXXXXX";
}

mode_t NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Makes the rename itself last: the folder's entry goes to the disk as well.
void SyncFolder(const std::string& path) {
  const int fd = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

TSafeFile::~TSafeFile() {
  stream.reset();
  if (!temporary.empty()) unlink(temporary.c_str());
  Unregister(slot);
}

bool TSafeFile::Open(const std::string& name, bool inPlaceWhenFolderLocked) {
  if (stream || name.empty()) return false;
  if (!FollowLinks(name, target)) return false;

  struct stat st {};
  const bool exists = stat(target.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return false;
  if (exists && !MayWrite(target, st)) {
    errno = EACCES;
    return false;
  }
  if (exists && !S_ISREG(st.st_mode)) {
    stream.reset(std::fopen(target.c_str(), "w"));
    return stream != nullptr;
  }

  // The signals that remove temporaries wait while one is made and listed:
  // in between, a temporary would be left behind.
  InstallCleanup();
  sigset_t signals;
  sigset_t old;
  sigemptyset(&signals);
  for (int signal : kCleanupSignals) sigaddset(&signals, signal);
  sigprocmask(SIG_BLOCK, &signals, &old);
  std::string pattern = TemporaryPattern(target);
  const int fd = mkstemp(pattern.data());
  if (fd >= 0) {
    temporary = pattern;
    slot = Register(temporary);
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
  if (fd < 0) {
    if (exists && inPlaceWhenFolderLocked && (errno == EACCES || errno == EPERM)) {
      stream.reset(std::fopen(target.c_str(), "w"));
      syncable = true;
      return stream != nullptr;
    }
    return false;
  }
  if (exists) {
    // Root saving a user's file gives it back to the user. Anyone else may
    // not; the file is then theirs, as it would be after any save.
    if ((st.st_uid != geteuid() || st.st_gid != getegid()) &&
        fchown(fd, st.st_uid, st.st_gid) != 0) {
    }
    fchmod(fd, st.st_mode & 07777);
  } else {
    fchmod(fd, NewFileMode());
  }
  stream.reset(fdopen(fd, "w"));
  if (!stream) {
    close(fd);
    return false;  // the destructor removes the temporary
  }
  syncable = true;
  return true;
}

bool TSafeFile::Commit() {
  if (!stream) return false;
  bool ok = std::fflush(stream.get()) == 0 && !std::ferror(stream.get());
  if (ok && syncable) ok = fsync(fileno(stream.get())) == 0;
  if (std::fclose(stream.release()) != 0) ok = false;
  if (temporary.empty()) return ok;
  if (ok) ok = std::rename(temporary.c_str(), target.c_str()) == 0;
  if (ok) {
    temporary.clear();
    SyncFolder(target);
  } else {
    unlink(temporary.c_str());
    temporary.clear();
  }
  Unregister(slot);
  return ok;
}
