// The written score read back: tempo, meter and key changes never break the
// time line of a voice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/score_reader.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

const fs::path kSource = QX_SOURCE_DIR;
constexpr int kWhole = 1920;  // ticks at 480 per quarter

// The events of one track chunk, in any order; Bytes sorts them by tick
// (note-offs before note-ons at one tick) and writes the delta times.
class Chunk {
 public:
  void Add(int tick, std::vector<uint8_t> bytes) {
    events_.push_back({tick, bytes[0] >= 0x90 && bytes[0] < 0xA0, bytes});
  }
  std::vector<uint8_t> Bytes() const {
    std::vector<Event> sorted = events_;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Event& a, const Event& b) {
      return a.tick != b.tick ? a.tick < b.tick : !a.on && b.on;
    });
    std::vector<uint8_t> out;
    int now = 0;
    for (const Event& e : sorted) {
      for (uint8_t b : VarLen(static_cast<uint32_t>(e.tick - now))) out.push_back(b);
      out.insert(out.end(), e.bytes.begin(), e.bytes.end());
      now = e.tick;
    }
    for (uint8_t b : {0x00, 0xFF, 0x2F, 0x00}) out.push_back(b);
    return out;
  }

 private:
  struct Event {
    int tick;
    bool on;
    std::vector<uint8_t> bytes;
  };
  std::vector<Event> events_;
};

struct Played {
  int onset;   // as written, in ticks
  int length;  // as written
  int late;    // ticks the player is off the written onset
};

// One voice of a performance: its channel, its lowest pitch and its notes.
struct Line {
  int channel;
  int pitch;
  std::vector<Played> notes;
};

std::vector<uint8_t> Tempo(int microseconds) {
  return {0xFF, 0x51, 0x03, static_cast<uint8_t>(microseconds >> 16),
          static_cast<uint8_t>(microseconds >> 8), static_cast<uint8_t>(microseconds)};
}

}  // namespace

// Three humanized voices of six bars with held notes and rests, and tempo,
// meter and key changes off the notes: between notes, inside held notes of
// every voice, and close after a note played late and quantized early.
TEST(ScoreTimeline, TagsNeverBreakAVoice) {
  const int q = kWhole / 4;
  const int e = kWhole / 8;
  const int w = kWhole;
  // Bar by bar; the last number of a note is how late it is played.
  const std::vector<Line> lines = {
      {0, 72, {{0, q, 0}, {q, e, 9}, {3 * e, e, -11}, {2 * q, 2 * q, 14},
               {w, q, -7}, {w + q, q, 12}, {w + 2 * q, e, -15}, {w + 5 * e, e, 6},
               {w + 3 * q, q, -9},
               {2 * w, q, 25},  // played late: quantized before where it was played
               {2 * w + q, q, -8}, {2 * w + 2 * q, 2 * q, 11},
               {3 * w, e, -13}, {3 * w + e, e, 7}, {3 * w + q, q, -5}, {3 * w + 2 * q, q, 16},
               {3 * w + 3 * q, q, -12},
               {4 * w, w, 8},
               {5 * w, q, -10}, {5 * w + q, q, 13}, {5 * w + 2 * q, 2 * q, -6}}},
      {1, 60, {{0, q, 0}, {2 * q, q, -12}, {3 * q, q, 10},
               {w + 2 * q, 2 * q, -9},
               {2 * w + q, q, 15}, {2 * w + 3 * q, q, -14},
               {3 * w, 2 * q, 9}, {3 * w + 2 * q, q, -6}, {3 * w + 3 * q, q, 12},
               {4 * w, q, -10},
               {5 * w, 2 * q, 7}, {5 * w + 2 * q, q, -13}, {5 * w + 3 * q, q, 5}}},
      {2, 48, {{0, w, 0},
               {w, w, -10},
               {2 * w + 2 * q, 2 * q, -12},
               {3 * w, 2 * q, -8},
               {4 * w, 2 * q, 14}, {4 * w + 2 * q, 2 * q, -11},
               {5 * w, w, 9}}},
  };
  // The changes in the piece, with the tag each one is written as.
  struct Change {
    int tick;
    std::vector<uint8_t> event;
    const char* tag;
  };
  const std::vector<Change> changes = {
      {w + 80, Tempo(625000), "\\tempo<\"1/4=96\">"},        // inside held notes
      {2 * w + 5, Tempo(600000), "\\tempo<\"1/4=100\">"},    // just before the late note
      {2 * w + 40, Tempo(454545), "\\tempo<\"1/4=132\">"},   // just after it
      {2 * w + q + 100, {0xFF, 0x59, 0x02, 0x02, 0x00}, "\\key<\"D\">"},  // in a rest
      {2 * w + 3 * q + 70, {0xFF, 0x58, 0x04, 0x02, 0x02, 0x18, 0x08}, "\\meter<\"2/4\">"},
      {3 * w + 2 * q + 180, {0xFF, 0x59, 0x02, 0xFF, 0x00}, "\\key<\"F\">"},  // held everywhere
      {4 * w + 170, Tempo(555555), "\\tempo<\"1/4=108\">"},
  };

  Chunk control;
  control.Add(0, Tempo(500000));
  control.Add(0, {0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08});
  control.Add(0, {0xFF, 0x59, 0x02, 0x01, 0x00});
  for (const Change& c : changes) control.Add(c.tick, c.event);
  SmfBytes smf;
  smf.Header(1, 480).Track(control.Bytes());
  for (const Line& line : lines) {
    Chunk notes;
    int i = 0;
    for (const Played& n : line.notes) {
      const uint8_t key = static_cast<uint8_t>(line.pitch + (i++ * 5) % 12);
      const int on = n.onset + n.late;
      notes.Add(on, {static_cast<uint8_t>(0x90 | line.channel), key, 80});
      notes.Add(on + n.length - 30, {static_cast<uint8_t>(0x80 | line.channel), key, 0});
    }
    smf.Track(notes.Bytes());
  }
  const fs::path dir = ScratchDir("score_timeline");
  for (const char* name : {"example.ini", "default.msk", "default.pat"}) {
    fs::copy_file(kSource / "examples" / name, dir / name);
  }
  WriteText(dir / "tags.mid", smf.Bytes());

  const RunResult run = RunProgram(dir, "-cexample.ini tags.mid");
  ASSERT_EQ(0, run.exitCode) << run.out << run.err;
  const std::string score = ReadText(dir / "tags.tmn");
  std::vector<ScoreVoice> voices;
  std::string error;
  ASSERT_TRUE(ReadScore(score, &voices, &error)) << error << "\n" << score;
  ASSERT_EQ(lines.size(), voices.size()) << score;

  const ScoreTime sixteenth(1, 16);
  std::vector<std::string> changed;
  for (const Change& c : changes) changed.push_back(c.tag);
  std::vector<bool> seen(lines.size());
  for (const ScoreVoice& voice : voices) {
    SCOPED_TRACE(voice.number);
    std::vector<const ScoreEvent*> notes;
    std::vector<std::string> tags;  // those after the start
    for (const ScoreEvent& ev : voice.events) {
      EXPECT_NE(ScoreEvent::kComment, ev.kind) << ev.text << " at " << ev.start.Text();
      if (ev.kind == ScoreEvent::kNote) notes.push_back(&ev);
      if (ev.kind == ScoreEvent::kRest) {
        EXPECT_TRUE(ev.duration.IsMultipleOf(sixteenth)) << ev.text << " at " << ev.start.Text();
      }
      if (ev.kind == ScoreEvent::kTag && ScoreTime() < ev.start) tags.push_back(ev.text);
    }
    ASSERT_FALSE(notes.empty());
    // The line of the voice, by the octave of its notes: c2 to b2 are the
    // keys 72 to 83.
    const std::string& text = notes[0]->text;
    const size_t octave = text.find_first_of("0123456789-");
    ASSERT_NE(std::string::npos, octave) << text;
    const int index = 2 - std::atoi(text.c_str() + octave);
    ASSERT_TRUE(index >= 0 && index < static_cast<int>(lines.size())) << text;
    const Line& line = lines[static_cast<size_t>(index)];
    seen[static_cast<size_t>(index)] = true;
    ASSERT_EQ(line.notes.size(), notes.size());
    for (size_t n = 0; n < notes.size(); ++n) {
      EXPECT_EQ(ScoreTime(line.notes[n].onset, kWhole).Text(), notes[n]->start.Text())
          << "note " << n << ": " << notes[n]->text;
    }
    // Every change comes once in every voice, in the order of the piece.
    EXPECT_EQ(changed, tags);
  }
  EXPECT_EQ(std::vector<bool>(lines.size(), true), seen);
}
