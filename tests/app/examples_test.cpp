// The files of examples/ that README tells a musician to copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "base/inifile.h"
#include "core/fraction.h"
#include "tests/base/stdin_redirect.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

const fs::path kExamples = fs::path(QX_SOURCE_DIR) / "examples";

// Bars of note lengths in eighths, played twice at 100 quarters per minute
// with a little jitter and 92 % of each length held: a piece in the meter
// numerator/denominator (the time signature says so).
std::string Piece(const std::vector<std::vector<int>>& bars, int numerator, int denominator) {
  static const int kJitter[] = {0, 7, -5, 4, -9, 3, 6, -4};
  struct Event { long tick; int status, key; };
  std::vector<Event> events;
  long eighths = 0;
  int i = 0;
  for (int round = 0; round < 2; ++round) {
    for (const std::vector<int>& bar : bars) {
      for (int length : bar) {
        const long on = eighths * 240 + kJitter[i % 8];
        const int key = 60 + (i * 2) % 12;
        events.push_back({on, 0x90, key});
        events.push_back({on + length * 240 * 92 / 100, 0x80, key});
        eighths += length;
        ++i;
      }
    }
  }
  std::stable_sort(events.begin(), events.end(),
                   [](const Event& a, const Event& b) { return a.tick < b.tick; });
  std::vector<uint8_t> track;
  long now = 0;
  for (const Event& e : events) {
    for (uint8_t b : VarLen(static_cast<uint32_t>(e.tick - now))) track.push_back(b);
    track.insert(track.end(), {static_cast<uint8_t>(e.status), static_cast<uint8_t>(e.key), 80});
    now = e.tick;
  }
  track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
  int exponent = 0;
  while ((1 << exponent) < denominator) ++exponent;
  return SmfBytes().Header(1, 480)
      .Track({0x00, 0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0,  // 600000 us: 100 a minute
              0x00, 0xFF, 0x58, 0x04, numerator, exponent, 0x18, 0x08, 0x00, 0xFF, 0x2F, 0x00})
      .Track(track)
      .Bytes();
}

// The lengths as the score should write them: "/4 *3/8 /8 ...".
std::string Written(const std::vector<std::vector<int>>& bars) {
  std::string text;
  for (int round = 0; round < 2; ++round) {
    for (const std::vector<int>& bar : bars) {
      for (int length : bar) {
        const TFraction f(length, 8);
        if (!text.empty()) text += " ";
        text += f.numerator == 1 ? "/" + std::to_string(f.denominator)
                                 : "*" + std::to_string(f.numerator) + "/" +
                                       std::to_string(f.denominator);
      }
    }
  }
  return text;
}

// The note lengths of a score in the same form; rests show as "_".
std::string LengthsOf(const std::string& score) {
  static const std::regex kEvent("(_|[a-g][#&]?-?[0-9]+)(\\*?[0-9]*/[0-9]+)");
  std::string text;
  for (std::sregex_iterator it(score.begin(), score.end(), kEvent), end; it != end; ++it) {
    if (!text.empty()) text += " ";
    text += (*it)[1] == "_" ? "_" + (*it)[2].str() : (*it)[2].str();
  }
  return text;
}

std::string Convert(const std::string& name, const std::string& midi, const char* patterns) {
  const fs::path dir = ScratchDir("examples_" + name);
  fs::copy_file(kExamples / "example.ini", dir / "tarvolo.ini");
  fs::copy_file(kExamples / "default.msk", dir / "default.msk");
  fs::copy_file(kExamples / "patterns" / patterns, dir / "default.pat");
  WriteText(dir / "piece.mid", midi);
  const RunResult run = RunProgram(dir, "piece.mid");
  EXPECT_EQ(0, run.exitCode) << run.out << run.err;
  EXPECT_EQ(std::string::npos, run.out.find("Syntax error")) << run.out;
  return LengthsOf(ReadText(dir / "piece.tmn"));
}

}  // namespace

// Each shipped pattern file gives a played piece in its meter every length
// as written; the patterns of another meter are no help to it.
TEST(Examples, EachPatternFileFitsPiecesInItsMeter) {
  struct Case { const char* meter; const char* patterns; std::vector<std::vector<int>> bars;
                int numerator, denominator; };
  const Case cases[] = {
      {"4-4", "4-4.pat",
       {{2, 2, 2, 2}, {4, 2, 2}, {3, 1, 4}, {1, 1, 2, 4}, {2, 2, 4}, {6, 2}, {2, 1, 1, 2, 2}, {8}},
       4, 4},
      {"3-4", "3-4.pat", {{2, 2, 2}, {4, 2}, {2, 1, 1, 2}, {6}, {1, 1, 2, 2}, {2, 4}}, 3, 4},
      {"6-8", "6-8.pat", {{3, 3}, {2, 1, 2, 1}, {1, 1, 1, 3}, {2, 1, 3}, {1, 1, 1, 1, 1, 1}, {6}},
       6, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.meter);
    const std::string midi = Piece(c.bars, c.numerator, c.denominator);
    EXPECT_EQ(Written(c.bars), Convert(c.meter, midi, c.patterns));
    if (std::string(c.meter) == "4-4") {
      EXPECT_NE(Written(c.bars), Convert("4-4_with_3-4", midi, "3-4.pat"));
    }
  }
}

// The preset for played music is the example's settings with the three
// timing values README explains, and nothing else changed.
TEST(Examples, ThePerformancePresetChangesOnlyTheTimes) {
  ScopedMode silent(false);
  testing::internal::CaptureStdout();
  TInifile example((kExamples / "example.ini").c_str());
  TInifile performance((kExamples / "performance.ini").c_str());
  testing::internal::GetCapturedStdout();
  int keys = 0;
  for (const TInientry* e = example.first; e; e = e->next) {
    if (e->verbatim || e->key == "REMARK") continue;
    ++keys;
    SCOPED_TRACE(e->key);
    const TInientry* p = performance.Find(e->key.c_str());
    ASSERT_NE(nullptr, p);
    if (e->key == "ORNAMENT_TIME") {
      EXPECT_EQ("60", p->value);
    } else if (e->key == "EQUAL_TIME") {
      EXPECT_EQ("100", p->value);
    } else if (e->key == "STACCATO_TIME") {
      EXPECT_EQ("200", p->value);
    } else {
      EXPECT_EQ(e->value, p->value);
    }
  }
  for (const TInientry* p = performance.first; p; p = p->next) {
    if (!p->verbatim && p->key != "REMARK") --keys;
  }
  EXPECT_EQ(0, keys);
}
