// What "cmake --install build --prefix P" puts into P, and the manual page.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Runs a shell command with its output in dir/out.txt and dir/err.txt; the
// exit code.
int Shell(const fs::path& dir, const std::string& command) {
  const std::string line = "cd '" + dir.string() + "' && " + command + " >out.txt 2>err.txt";
  const int status = std::system(line.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool Have(const char* program) {
  return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

// Every file below dir, as sorted relative paths.
std::string Files(const fs::path& dir) {
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_directory()) names.push_back(fs::relative(e.path(), dir).string());
  }
  std::sort(names.begin(), names.end());
  std::string text;
  for (const std::string& name : names) text += name + "\n";
  return text;
}

}  // namespace

TEST(Install, PutsTheProgramTheManualAndTheExamplesIntoThePrefix) {
  const fs::path dir = ScratchDir("install");
  const fs::path prefix = dir / "prefix";
  ASSERT_EQ(0, Shell(dir, "'" + std::string(QX_CMAKE) + "' --install '" + QX_BUILD_DIR +
                              "' --prefix '" + prefix.string() + "'"))
      << ReadText(dir / "err.txt");
  EXPECT_EQ(
      "bin/quaverix\n"
      "share/man/man1/quaverix.1\n"
      "share/quaverix/default.msk\n"
      "share/quaverix/default.pat\n"
      "share/quaverix/example.ini\n"
      "share/quaverix/patterns/3-4.pat\n"
      "share/quaverix/patterns/4-4.pat\n"
      "share/quaverix/patterns/6-8.pat\n"
      "share/quaverix/performance.ini\n",
      Files(prefix));
  EXPECT_EQ(0, Shell(dir, "'" + (prefix / "bin" / "quaverix").string() + "' --version"));
  EXPECT_EQ("QUAVERIX v1.0 (TARVOLO)\n", ReadText(dir / "out.txt"));
  EXPECT_EQ(ReadText(fs::path(QX_SOURCE_DIR) / "examples" / "patterns" / "4-4.pat"),
            ReadText(prefix / "share" / "quaverix" / "patterns" / "4-4.pat"));
}

// man renders the page, and the formatters find nothing to warn of (groff's
// warning class "w" is every warning; "all" leaves out undefined macros).
// run_tests.sh installs man-db and groff when they are missing.
TEST(Install, TheManualPageRendersWithoutWarnings) {
  const fs::path dir = ScratchDir("install_man");
  const std::string page = (fs::path(QX_SOURCE_DIR) / "doc" / "quaverix.1").string();
  ASSERT_TRUE(Have("man")) << "man is missing (Debian: apt-get install man-db)";
  ASSERT_TRUE(Have("groff")) << "groff is missing (Debian: apt-get install groff-base)";
  EXPECT_EQ(0, Shell(dir, "MANWIDTH=80 MANPAGER=cat man --warnings=w -l '" + page + "'"));
  EXPECT_EQ("", ReadText(dir / "err.txt"));
  const std::string text = ReadText(dir / "out.txt");
  for (const char* section : {"SYNOPSIS", "OPTIONS", "FILES", "SETTINGS", "EXIT STATUS",
                              "NOTATION", "--version", "DETECTTEMPO", "tarvolo.ini"}) {
    EXPECT_NE(std::string::npos, text.find(section)) << section;
  }
  EXPECT_EQ(0, Shell(dir, "groff -ww -man -Tutf8 -z '" + page + "'"));
  EXPECT_EQ("", ReadText(dir / "err.txt"));
  if (Have("mandoc")) {
    EXPECT_EQ(0, Shell(dir, "mandoc -Tlint -Wwarning '" + page + "'"));
    EXPECT_EQ("", ReadText(dir / "out.txt") + ReadText(dir / "err.txt"));
  }
}
