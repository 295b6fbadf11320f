// The library folders form a stack, and no source includes a header of a
// folder above its own:
//   base <- core <- midi <- patterns <- quantize <- analysis <- notation <- app
// The harnesses stand above the library: fuzz/ may include any library
// header and its own; tests/ may include any library header, fuzz/,
// tests/support/ and the helpers of the test folders at or below its own
// (tests/quantize/ may use tests/base/ helpers, not those of tests/notation/);
// tests/support/ uses no folder's helpers. No library file includes tests/ or
// fuzz/, and fuzz/ includes no test code (it is built without GoogleTest).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "base/console.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

// Bottom first.
const char* const kLayers[] = {"base",     "core",     "midi",     "patterns",
                               "quantize", "analysis", "notation", "app"};

// The place of a library folder in the stack, -1 for any other name.
int Layer(const std::string& folder) {
  for (size_t i = 0; i < std::size(kLayers); ++i) {
    if (folder == kLayers[i]) return static_cast<int>(i);
  }
  return -1;
}

// The path's components up to its file name.
std::vector<std::string> Folders(const std::string& path) {
  std::vector<std::string> folders;
  size_t begin = 0;
  for (size_t slash; (slash = path.find('/', begin)) != std::string::npos; begin = slash + 1) {
    folders.push_back(path.substr(begin, slash - begin));
  }
  return folders;
}

bool IsProjectFolder(const std::string& folder) {
  return Layer(folder) >= 0 || folder == "tests" || folder == "fuzz";
}

// Why file (a path from the project root) may not include header (as its
// include line names it); empty when it may. Headers outside the project's
// folders (the standard library, the system, GoogleTest) are not judged.
std::string Violation(const std::string& file, const std::string& header) {
  const std::vector<std::string> from = Folders(file);
  const std::vector<std::string> to = Folders(header);
  if (from.empty() || to.empty() || !IsProjectFolder(to[0])) return "";
  const int fromLayer = Layer(from[0]);
  const int toLayer = Layer(to[0]);
  if (fromLayer >= 0) {
    if (toLayer < 0) return "a library file includes a harness";
    if (toLayer > fromLayer) return to[0] + "/ lies above " + from[0] + "/";
    return "";
  }
  if (from[0] == "fuzz") return to[0] == "tests" ? "the fuzz targets include no test code" : "";
  if (from[0] != "tests" || from.size() < 2) return "a folder that has no place in the stack";
  if (to[0] != "tests") return "";
  if (to.size() < 2) return "a header of no test folder";
  if (to[1] == "support") return "";
  if (from[1] == "support") return "the shared helpers use no folder's helpers";
  const int testLayer = Layer(from[1]);
  const int helperLayer = Layer(to[1]);
  if (testLayer < 0) return "tests/" + from[1] + "/ mirrors no library folder";
  if (helperLayer < 0) return "tests/" + to[1] + "/ mirrors no library folder";
  if (helperLayer > testLayer) return "tests/" + to[1] + "/ lies above tests/" + from[1] + "/";
  return "";
}

// The header a line includes, or "" for any other line.
std::string IncludedHeader(const std::string& line) {
  size_t i = line.find_first_not_of(" \t");
  if (i == std::string::npos || line[i] != '#') return "";
  i = line.find_first_not_of(" \t", i + 1);
  if (i == std::string::npos || line.compare(i, 7, "include") != 0) return "";
  i = line.find_first_not_of(" \t", i + 7);
  if (i == std::string::npos || (line[i] != '"' && line[i] != '<')) return "";
  const char close = line[i] == '"' ? '"' : '>';
  const size_t end = line.find(close, i + 1);
  return end == std::string::npos ? "" : line.substr(i + 1, end - i - 1);
}

bool IsSource(const fs::path& path) {
  return path.extension() == ".h" || path.extension() == ".cpp";
}

// A build tree configured inside the checkout holds sources CMake made.
bool IsBuildTree(const fs::path& dir) { return fs::exists(dir / "CMakeCache.txt"); }

// Every source below the project root, as paths from the root.
std::vector<std::string> ProjectSources(const fs::path& root) {
  std::vector<std::string> sources;
  for (const fs::directory_entry& top : fs::directory_iterator(root)) {
    const std::string name = top.path().filename().string();
    if (!top.is_directory() || name[0] == '.' || IsBuildTree(top.path())) continue;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(top.path())) {
      if (entry.is_regular_file() && IsSource(entry.path())) {
        sources.push_back(fs::relative(entry.path(), root).generic_string());
      }
    }
  }
  std::sort(sources.begin(), sources.end());
  return sources;
}

TEST(IncludeLayers, TheRuleAllowsOnlyIncludesDownTheStack) {
  struct Case {
    const char* file;
    const char* header;
    bool allowed;
  };
  const Case cases[] = {
      {"core/fraction.cpp", "core/fraction.h", true},
      {"core/musical_object.cpp", "base/console.h", true},
      {"base/console.cpp", "core/fraction.h", false},
      {"quantize/q_track.cpp", "analysis/articulation.h", false},
      {"notation/track_writer.cpp", "analysis/articulation.h", true},
      {"midi/track.cpp", "patterns/spattern.h", false},
      {"app/driver.cpp", "notation/notation.h", true},
      {"app/main.cpp", "fuzz/conversion_run.h", false},
      {"core/fraction.cpp", "tests/support/test_support.h", false},
      {"quantize/voices.cpp", "vector", true},
      {"quantize/voices.cpp", "sys/stat.h", true},
      {"fuzz/conversion_run.cpp", "app/driver.h", true},
      {"fuzz/conversion_run.cpp", "fuzz/scratch_files.h", true},
      {"fuzz/conversion_run.cpp", "tests/support/test_support.h", false},
      {"tests/core/fraction_test.cpp", "app/driver.h", true},
      {"tests/app/mutation_check.cpp", "fuzz/conversion_run.h", true},
      {"tests/app/examples_test.cpp", "tests/base/stdin_redirect.h", true},
      {"tests/quantize/voices_test.cpp", "tests/quantize/quantize_test_util.h", true},
      {"tests/base/console_test.cpp", "tests/quantize/quantize_test_util.h", false},
      {"tests/notation/x_test.cpp", "tests/support/score_reader.h", true},
      {"tests/support/test_support.cpp", "tests/notation/notation_fixture.h", false},
      {"tests/support/test_support.cpp", "notation/notation.h", true},
      {"tests/extra/x_test.cpp", "core/fraction.h", true},
      {"tests/extra/x_test.cpp", "tests/base/stdin_redirect.h", false},
      {"tests/x_test.cpp", "core/fraction.h", false},
      {"util/strings.cpp", "core/fraction.h", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Format("%s includes %s", c.file, c.header));
    EXPECT_EQ(c.allowed, Violation(c.file, c.header).empty()) << Violation(c.file, c.header);
  }
}

TEST(IncludeLayers, IncludeLinesNameTheirHeaders) {
  struct Case {
    const char* line;
    const char* header;
  };
  const Case cases[] = {
      {"#include \"core/fraction.h\"", "core/fraction.h"},
      {"  #  include <core/fraction.h>  // why", "core/fraction.h"},
      {"#include <vector>", "vector"},
      {"// #include \"app/driver.h\"", ""},
      {"#pragma once", ""},
      {"#define QX_INCLUDE \"app/driver.h\"", ""},
      {"#include \"unterminated", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.header, IncludedHeader(c.line)) << c.line;
  }
}

// Reads the sources as they are in the checkout, so a change shows here
// before anything is rebuilt.
TEST(IncludeLayers, NoSourceIncludesAHeaderOfAHigherFolder) {
  const std::vector<std::string> sources = ProjectSources(QX_SOURCE_DIR);
  std::string violations;
  std::vector<std::string> layersSeen;
  for (const std::string& file : sources) {
    const std::string top = Folders(file).empty() ? "" : Folders(file)[0];
    if (Layer(top) >= 0) layersSeen.push_back(top);
    // A folder of sources outside the stack would escape every rule.
    if (!IsProjectFolder(top)) violations += file + ": a folder that has no place in the stack\n";
    const std::string text = ReadText(fs::path(QX_SOURCE_DIR) / file);
    int number = 0;
    for (size_t begin = 0; begin < text.size();) {
      size_t end = text.find('\n', begin);
      if (end == std::string::npos) end = text.size();
      ++number;
      const std::string header = IncludedHeader(text.substr(begin, end - begin));
      const std::string why = header.empty() ? "" : Violation(file, header);
      if (!why.empty()) {
        violations += Format("%s:%d includes %s: %s\n", file.c_str(), number, header.c_str(),
                             why.c_str());
      }
      begin = end + 1;
    }
  }
  EXPECT_EQ("", violations);
  // Every library folder was read: the check cannot pass by missing one.
  for (const char* layer : kLayers) {
    EXPECT_NE(layersSeen.end(), std::find(layersSeen.begin(), layersSeen.end(), layer)) << layer;
  }
}

}  // namespace
