// One thread and many give the same bytes: every golden case, and the
// generated performances of the goldens with every kind of tempo detection,
// cut short, and with questions (missing settings, the triplet question).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

const fs::path kSource = QX_SOURCE_DIR;
const fs::path kGolden = kSource / "tests" / "golden";

// Every file a run leaves in dir, and its console and exit code.
std::map<std::string, std::string> Outputs(const fs::path& dir, const RunResult& run) {
  std::map<std::string, std::string> outputs;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    outputs[entry.path().filename().string()] = ReadText(entry.path());
  }
  outputs["(stdout)"] = run.out;
  outputs["(stderr)"] = run.err;
  outputs["(exit code)"] = std::to_string(run.exitCode);
  return outputs;
}

struct TCase {
  const char* label;
  const char* golden;    // the folder whose performance and settings are taken
  const char* settings;  // lines that replace those of the same keys ("" for none)
  const char* removed;   // a key whose line is taken out of the settings, or null
  long cut;              // bytes the file is cut to, 0: whole
};

// The settings of the golden folder, with the lines of changes in place of
// those of their keys and removed taken out.
std::string Settings(const fs::path& golden, const std::string& changes, const char* removed) {
  std::map<std::string, std::string> replaced;
  size_t begin = 0;
  while (begin < changes.size()) {
    const size_t end = changes.find('\n', begin);
    const std::string line = changes.substr(begin, end - begin);
    replaced[line.substr(0, line.find('='))] = line;
    begin = end == std::string::npos ? changes.size() : end + 1;
  }
  const std::string text = ReadText(golden / "settings.ini");
  std::string out;
  begin = 0;
  while (begin < text.size()) {
    const size_t end = text.find('\n', begin);
    const std::string line = text.substr(begin, end - begin);
    const std::string key = line.substr(0, line.find('='));
    begin = end == std::string::npos ? text.size() : end + 1;
    if (removed && key == removed) continue;
    auto it = replaced.find(key);
    if (it != replaced.end()) {
      out += it->second + "\n";
      replaced.erase(it);
    } else {
      out += line + "\n";
    }
  }
  for (const auto& rest : replaced) out += rest.second + "\n";
  return out;
}

std::map<std::string, std::string> Convert(const TCase& c, const std::string& threads) {
  const fs::path golden = kGolden / c.golden;
  const fs::path dir = ScratchDir(std::string("threads_") + c.label + threads);
  const std::string midi = std::string(c.golden) + ".mid";
  std::string bytes = ReadText(golden / midi);
  if (c.cut > 0 && static_cast<size_t>(c.cut) < bytes.size()) bytes.resize(c.cut);
  WriteText(dir / midi, bytes);
  WriteText(dir / "settings.ini", Settings(golden, c.settings, c.removed));
  for (const char* name : {"default.msk", "default.pat"}) {
    const fs::path own = golden / name;
    fs::copy_file(fs::exists(own) ? own : kSource / "examples" / name, dir / name);
  }
  const RunResult run = RunProgram(dir, threads + " -csettings.ini " + midi);
  return Outputs(dir, run);
}

void ExpectSameOutputs(const std::map<std::string, std::string>& one,
                       const std::map<std::string, std::string>& many) {
  for (const auto& entry : one) {
    SCOPED_TRACE(entry.first);
    auto it = many.find(entry.first);
    ASSERT_NE(it, many.end());
    EXPECT_EQ(entry.second, it->second);
  }
  EXPECT_EQ(one.size(), many.size());
}

}  // namespace

TEST(Threads, GoldenCasesMatchTheirGoldensOnOneThreadAndOnMany) {
  const char* const goldens[] = {"perf_format1", "perf_format0", "perf_statistics",
                                 "perf_format0_statistics", "perf_clicktrack", "perf_triplets"};
  for (const char* name : goldens) {
    for (const char* threads : {"--threads=1", "--threads=7"}) {
      SCOPED_TRACE(std::string(name) + " " + threads);
      const TCase c{name, name, "", nullptr, 0};
      const auto outputs = Convert(c, threads);
      const fs::path golden = kGolden / name;
      EXPECT_EQ(ReadText(golden / (std::string(name) + ".tmn")), outputs.at(std::string(name) + ".tmn"));
      EXPECT_EQ(ReadText(golden / "quaverix.log"), outputs.at("quaverix.log"));
      EXPECT_EQ(ReadText(golden / "stdout.txt"), outputs.at("(stdout)"));
      EXPECT_EQ(ReadText(golden / "stderr.txt"), outputs.at("(stderr)"));
      EXPECT_EQ("0", outputs.at("(exit code)"));
    }
  }
  // The example's golden, through the same option.
  const fs::path dir = ScratchDir("threads_example");
  for (const char* name : {"example.mid", "example.ini", "default.msk", "default.pat"}) {
    fs::copy_file(kSource / "examples" / name, dir / name);
  }
  const RunResult run = RunProgram(dir, "--threads=5 -cexample.ini example.mid");
  EXPECT_EQ(0, run.exitCode);
  EXPECT_EQ(ReadText(kGolden / "example" / "example.tmn"), ReadText(dir / "example.tmn"));
  EXPECT_EQ(ReadText(kGolden / "example" / "quaverix.log"), ReadText(dir / "quaverix.log"));
  EXPECT_EQ(ReadText(kGolden / "example" / "stdout.txt"), run.out);
}

TEST(Threads, EveryOutputIsTheSameOnOneThreadAndOnMany) {
  const TCase cases[] = {
      {"f1_off", "perf_format1", "", nullptr, 0},
      {"f1_stat", "perf_format1", "DETECTTEMPO=STATISTICS\nMETER=4/4\nTACTUSLEVEL=1/4", nullptr, 0},
      {"f1_beats", "perf_format1", "DETECTTEMPO=BEATS\nMETER=4/4\nTACTUSLEVEL=1/4", nullptr, 0},
      {"f0_beats", "perf_format0", "DETECTTEMPO=BEATS\nMETER=4/4\nTACTUSLEVEL=1/4", nullptr, 0},
      {"f0_stat", "perf_format0", "DETECTTEMPO=STATISTICS\nMETER=4/4\nTACTUSLEVEL=1/4", nullptr, 0},
      {"click", "perf_clicktrack", "", nullptr, 0},
      {"click_ch0", "perf_clicktrack", "CLICKCHANNEL=0", nullptr, 0},
      // Cut inside a track: error messages, exit code 6, the score of what is left.
      {"f1_cut", "perf_format1", "", nullptr, 9000},
      {"f0_cut", "perf_format0", "", nullptr, 7000},
      {"f1_header_cut", "perf_format1", "", nullptr, 30},
      // Questions in silent mode: the meter and key of the file, the
      // triplets, and settings that are missing (saved at the end).
      {"ask_meter", "perf_format1", "DETECTMETER=ON\nDETECTKEY=ON", nullptr, 0},
      {"ask_triplets", "perf_triplets", "", "ORNAMENT_TIME", 0},
      {"missing_slur", "perf_format0", "", "SLUR", 0},
      {"no_patterns", "perf_format1", "PATTERN=OFF\nPLAYDUDRATION=0.8", nullptr, 0},
      // Not silent: every question reads the (empty) input.
      {"interactive", "perf_triplets", "DETECTKEY=ON\nDETECTMETER=ON", "MODE", 0},
      {"interactive_f0", "perf_format0", "DETECTKEY=ON\nDETECTMETER=ON", "MODE", 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.label);
    ExpectSameOutputs(Convert(c, "--threads=1"), Convert(c, "--threads=6"));
  }
}

TEST(Threads, ABadThreadCountIsAnErrorLikeAnUnknownOption) {
  const fs::path dir = ScratchDir("threads_bad");
  for (const char* arg : {"--threads=0", "--threads=", "--threads=x", "--threads=2x",
                          "--threads=-3", "--threads=99999"}) {
    SCOPED_TRACE(arg);
    const RunResult run = RunProgram(dir, std::string(arg) + " missing.mid");
    EXPECT_EQ(3, run.exitCode);
    EXPECT_NE(std::string::npos,
              run.out.find(std::string("Error: Illegal number of threads in ") + arg +
                           " (a number from 1 on)!\n"));
    EXPECT_FALSE(fs::exists(dir / "quaverix.log"));
  }
}
