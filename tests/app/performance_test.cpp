// Long generated performances (tools/gen_performance.py, fixed seeds) through
// the built program: every file a conversion writes stays byte for byte as
// reviewed, whatever the speed-ups inside do.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

const fs::path kSource = QX_SOURCE_DIR;

struct GoldenCase {
  const char* name;  // folder below tests/golden, holding the input and the outputs
  const char* midi;  // the input; the score is written beside it
  std::vector<const char*> traces;  // trace files that tempo detection writes
};

// settings.ini of each folder sets every key the conversion reads; a folder
// without its own mask or patterns takes those of the examples.
const GoldenCase kCases[] = {
    {"perf_format1", "perf_format1.mid", {}},  // tempo detection off
    {"perf_format0", "perf_format0.mid", {}},  // one chunk of six channels
    {"perf_statistics", "perf_statistics.mid", {"fitclick.txt", "cclick.txt", "ctrack2.txt"}},
    {"perf_format0_statistics", "perf_format0_statistics.mid",
     {"fitclick.txt", "cclick.txt", "ctrack2.txt"}},
    {"perf_clicktrack", "perf_clicktrack.mid", {"fitclick.txt"}},  // clicks of track 7
    // Triplet eighths and dotted values against a mask that holds them, and
    // the patterns of 4/4.
    {"perf_triplets", "perf_triplets.mid", {}},
};

const char* const kTraceFiles[] = {"fitclick.txt", "cclick.txt", "ctrack2.txt"};

std::string ScoreName(const std::string& midi) {
  return midi.substr(0, midi.size() - 4) + ".tmn";
}

}  // namespace

TEST(GeneratedPerformance, EveryOutputMatchesItsGolden) {
  for (const GoldenCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const fs::path golden = kSource / "tests" / "golden" / c.name;
    const fs::path dir = ScratchDir(std::string("golden_") + c.name);
    fs::copy_file(golden / c.midi, dir / c.midi);
    fs::copy_file(golden / "settings.ini", dir / "settings.ini");
    for (const char* name : {"default.msk", "default.pat"}) {
      const fs::path own = golden / name;
      fs::copy_file(fs::exists(own) ? own : kSource / "examples" / name, dir / name);
    }

    const RunResult run = RunProgram(dir, std::string("-csettings.ini ") + c.midi);
    EXPECT_EQ(0, run.exitCode);
    const std::string score = ScoreName(c.midi);
    ExpectGolden(golden / score, ReadText(dir / score));
    ExpectGolden(golden / "quaverix.log", ReadText(dir / "quaverix.log"));
    ExpectGolden(golden / "stdout.txt", run.out);
    ExpectGolden(golden / "stderr.txt", run.err);
    for (const char* trace : kTraceFiles) {
      bool written = false;
      for (const char* wanted : c.traces) written = written || std::string(wanted) == trace;
      if (written) {
        ExpectGolden(golden / trace, ReadText(dir / trace));
      } else {
        EXPECT_FALSE(fs::exists(dir / trace)) << trace;
      }
    }
    // Nothing was missing, so the settings are left as they were.
    EXPECT_EQ(ReadText(golden / "settings.ini"), ReadText(dir / "settings.ini"));
    if (fs::exists(golden / "default.msk")) {
      EXPECT_EQ(ReadText(golden / "default.msk"), ReadText(dir / "default.msk"));
    }
  }
}
