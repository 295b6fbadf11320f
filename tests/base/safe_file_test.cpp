#include "base/safe_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

class SafeFileTest : public testing::Test {
 protected:
  SafeFileTest() : dir(ScratchDir("core_safe_file")), cwd(dir) {}

  // Writes text through a safe file into name; the result of Commit.
  static bool Write(const std::string& name, const std::string& text, bool inPlace = false) {
    TSafeFile file;
    if (!file.Open(name, inPlace)) return false;
    std::fputs(text.c_str(), file.Stream());
    return file.Commit();
  }

  fs::path dir;
  ScopedCwd cwd;
};

}  // namespace

TEST_F(SafeFileTest, ReplacesTheFileOnlyWhenCommitted) {
  WriteText(dir / "score.tmn", "old");
  {
    TSafeFile file;
    ASSERT_TRUE(file.Open("score.tmn", false));
    std::fputs("new", file.Stream());
    EXPECT_EQ("old", ReadText(dir / "score.tmn"));  // a reader meanwhile sees the old file
  }  // dropped without a commit
  EXPECT_EQ("old", ReadText(dir / "score.tmn"));
  EXPECT_EQ("score.tmn", Listing(dir));
  EXPECT_TRUE(Write("score.tmn", "new"));
  EXPECT_EQ("new", ReadText(dir / "score.tmn"));
  EXPECT_EQ("score.tmn", Listing(dir));
}

TEST_F(SafeFileTest, OpeningFailsWithoutChangingAnything) {
  fs::create_directory(dir / "folder");
  WriteText(dir / "locked", "old");
  fs::permissions(dir / "locked", fs::perms(0444));
  EXPECT_FALSE(Write("folder", "x"));
  EXPECT_FALSE(Write("locked", "x"));
  EXPECT_FALSE(Write("locked", "x", /*inPlace=*/true));
  EXPECT_FALSE(Write("missing/score.tmn", "x"));
  EXPECT_FALSE(Write("", "x"));
  fs::create_symlink("loop", dir / "loop");
  EXPECT_FALSE(Write("loop", "x"));
  EXPECT_EQ("old", ReadText(dir / "locked"));
  EXPECT_EQ("folder locked loop", Listing(dir));
}

// A device cannot be replaced: it is written in place, and a write that
// fails there (a full device) makes the commit fail. The link and the device
// stay what they were.
TEST_F(SafeFileTest, ADeviceIsWrittenInPlace) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  fs::create_symlink("/dev/full", dir / "score.tmn");
  EXPECT_FALSE(Write("score.tmn", std::string(100000, 'x')));
  EXPECT_TRUE(fs::is_symlink(dir / "score.tmn"));
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
  fs::create_symlink("/dev/null", dir / "null.tmn");
  EXPECT_TRUE(Write("null.tmn", "x"));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_EQ("null.tmn score.tmn", Listing(dir));
}

// A run that ends through std::exit (the out-of-memory handler, CheckOrExit)
// or is interrupted by a signal leaves the old file and no temporary.
TEST_F(SafeFileTest, AnExitOrASignalRemovesTheTemporary) {
  enum End { kExit, kTerminate, kInterrupt };
  for (End end : {kExit, kTerminate, kInterrupt}) {
    SCOPED_TRACE(end);
    WriteText(dir / "score.tmn", "old");
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // A shell without job control starts background jobs with SIGINT
      // ignored; the handlers are only installed over the default action.
      for (int signal : {SIGINT, SIGTERM}) {
        struct sigaction old {};
        if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) {
          std::signal(signal, SIG_DFL);
        }
      }
      TSafeFile file;
      if (!file.Open("score.tmn", false)) _exit(3);
      std::fputs("{half a score", file.Stream());
      std::fflush(file.Stream());
      if (end == kExit) std::exit(1);
      std::raise(end == kTerminate ? SIGTERM : SIGINT);
      _exit(4);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    if (end == kExit) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    } else {
      EXPECT_TRUE(WIFSIGNALED(status)) << status;
      EXPECT_EQ(end == kTerminate ? SIGTERM : SIGINT, WTERMSIG(status));
    }
    EXPECT_EQ("old", ReadText(dir / "score.tmn"));
    EXPECT_EQ("score.tmn", Listing(dir));
  }
}
