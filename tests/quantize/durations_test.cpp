#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/console.h"
#include "quantize/q_track.h"
#include "quantize/quantize.h"
#include "tests/quantize/quantize_test_util.h"

namespace {

const char kDefaultGrid[] = "1/1,1/2,1/4,1/8,1/16";

// A voice of notes "position duration"; QuantizeDurations over it.
std::string DurationCorrections(const std::vector<std::pair<const char*, const char*>>& notes,
                                const char* preset = nullptr) {
  TQTRACK track(0);
  for (const auto& n : notes) {
    TQNOTE* note = AddNote(track, F(n.first), F(n.second));
    if (preset) {
      note->durationShift = F(preset);
      note->altDurationShift = F(preset);
    }
  }
  TNOTE* first = track.FirstNote(0);
  QuantizeDurations(&track, first ? first->AsQNote() : nullptr, nullptr, 0xFFFF);
  std::string text;
  for (TMusicalObject* o = track.firstObject; o; o = o->next) {
    TQNOTE* q = o->AsQNote();
    text += (text.empty() ? "" : " ") + Value(q->durationShift) + "|" + Value(q->altDurationShift);
  }
  return text;
}

class DurationTest : public testing::Test {
 protected:
  void SetUp() override { SetGrids(kDefaultGrid, kDefaultGrid); }
  void TearDown() override { ReleaseMaskTables(); }
};

}  // namespace

TEST_F(DurationTest, WorkedExampleGivesFiveSixteenths) {
  TQTRACK track(0);
  TQNOTE* note = AddNote(track, F("0"), F("9/32"));
  AddNote(track, F("1/2"), F("1/8"));
  std::vector<TFraction> shifts(5);
  std::vector<int16_t> weights(5);
  const uint16_t candidates = CheckDuration(note, note->duration, F("1/8"), shifts.data());
  EXPECT_EQ(0x1C, candidates);
  std::string text;
  for (TFraction f : shifts) text += Text(f) + " ";
  EXPECT_EQ("23/32 7/32 -1/32 3/32 1/32 ", text);
  WeighDurationShifts(note, candidates, shifts.data(), weights.data());
  EXPECT_EQ(std::vector<int16_t>({0, 0, 33, 33, 33}), weights);
  EXPECT_EQ("1/32", Text(ApplyDurationShift(note, shifts.data(), weights.data())));
  EXPECT_EQ("5/16", Text(note->QuantizedDuration()));
  EXPECT_EQ("-1/32", Text(note->altDurationShift));
}

TEST_F(DurationTest, DurationsOfAVoice) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> notes;
    const char* corrections;
  };
  const Case cases[] = {
      {{{"0", "9/32"}, {"1/2", "1/2"}}, "1/32|-1/32 0|0"},
      // Exact quarter up to the next onset: no change.
      {{{"0", "1/4"}, {"1/4", "1/4"}}, "0|0 0|0"},
      // A detached quarter before a rest becomes a half (alternative: the quarter).
      {{{"0", "1/4"}, {"1/1", "1/4"}}, "1/4|0 0|0"},
      // Never shortened to nothing: the longer of two equal votes wins.
      {{{"0", "1/32"}, {"1/4", "1/4"}}, "3/32|1/32 0|0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.corrections);
    EXPECT_EQ(c.corrections, DurationCorrections(c.notes));
  }
}

// The weight of a candidate counts every value that proposes its shift, also
// values that are no candidates, over the number of candidates.
TEST_F(DurationTest, EveryValueVotesForACandidatesShift) {
  struct Case {
    const char* grid;
    const char* duration;
    const char* next;  // onset of the next note
    const char* weights;
  };
  const Case cases[] = {
      // 1/2 proposes the +1/4 of 1/4 without being a candidate itself.
      {kDefaultGrid, "1/4", "1/1", "0 0 66 33 33"},
      // All five differ: no vote from outside.
      {kDefaultGrid, "9/32", "1/2", "0 0 33 33 33"},
      // Three candidates and a fourth value for the same shift: above 100.
      {"1/2,1/4,1/4,1/4", "1/4", "1/1", "0 133 133 133"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Format("%s %s", c.grid, c.duration));
    SetGrids(c.grid, kDefaultGrid);
    TQTRACK track(0);
    TQNOTE* note = AddNote(track, F("0"), F(c.duration));
    AddNote(track, F(c.next), F("1/4"));
    const size_t n = gDurations.size();
    std::vector<TFraction> shifts(n);
    std::vector<int16_t> weights(n);
    const uint16_t candidates = CheckDuration(note, note->duration, F("1/8"), shifts.data());
    WeighDurationShifts(note, candidates, shifts.data(), weights.data());
    std::string text;
    for (int16_t w : weights) text += Format("%s%d", text.empty() ? "" : " ", w);
    EXPECT_EQ(c.weights, text);
  }
}

TEST_F(DurationTest, ATripletValueNeedsAnOnsetOnItsGrid) {
  SetGrids("1/1,1/2,1/3", kDefaultGrid);
  std::vector<TFraction> shifts(3);
  TQNOTE offGrid(F("1/4"), F("1/3"), 60, 100);
  offGrid.altAttackShift = F("-1/8");
  EXPECT_EQ(0, CheckDuration(&offGrid, offGrid.duration, F("1/8"), shifts.data()) & 0x4);
  EXPECT_EQ("0", Value(shifts[2]));  // computed, only not admitted
  TQNOTE onGrid(F("1/3"), F("1/3"), 60, 100);
  EXPECT_EQ(0x4, CheckDuration(&onGrid, onGrid.duration, F("1/8"), shifts.data()) & 0x4);
}

TEST_F(DurationTest, WithoutAWeightAboveZeroTheNoteKeepsItsCorrections) {
  struct Case {
    const char* grid;
    const char* duration;
  };
  // An empty table, and a note of duration 0 whose only value is a zero entry.
  const Case cases[] = {{"", "1/4"}, {"0/1", "0/1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.grid);
    SetGrids(c.grid, kDefaultGrid);
    EXPECT_EQ("1/16|1/16", DurationCorrections({{"0", c.duration}}, "1/16"));
  }
}

// The walk reads each onset once, as the successor of the note before, and
// only for a note whose values ask for it, takes the lengths of the chosen
// values from its weighing, keeps the grid fits of recent durations (the
// played voice repeats some and has more than the table holds) and the choice
// made for them; checking every note on its own, as CheckDuration,
// WeighDurationShifts and ApplyDurationShift do, must give the same
// corrections, also with triplet values, with values the mask leaves out,
// with more values than the mask has bits, with onsets whose denominators
// have no common unit that the whole numbers could work in, and with a few
// durations only, whose notes meet many sets of candidates each.
TEST_F(DurationTest, TheWalkCorrectsAsCheckingEachNoteAloneDoes) {
  // Every third note's alternative onset in 1/3840, 1/44100 or 1/49999.
  auto roughen = [](TQTRACK& track) {
    const long units[] = {3840, 44100, 49999};
    int i = 0;
    for (TQNOTE* note = track.FirstNote(0)->AsQNote(); note; note = note->NextNote(0), ++i) {
      if (i % 3 == 0) note->altAttackShift = TFraction(i % 37 - 18, units[i / 3 % 3]);
    }
  };
  // Two durations, and gaps to the next onsets that run through 41
  // lengths: which values may lengthen a note changes from note to note.
  auto fewDurations = [](TQTRACK& track) {
    long at = 0;
    for (int i = 0; i < 300; ++i) {
      TQNOTE* note = AddNote(track, TFraction(at, 1920), TFraction(i % 2 ? 170 : 300, 1920));
      note->attackShift = TFraction(i % 7 - 3, 1920);
      note->altAttackShift = TFraction(i % 5 - 2, 960);
      at += 20 * (1 + i * 37 % 41);
    }
  };
  struct Case { const char* grid; uint16_t allowed; };
  const Case cases[] = {
      {kDefaultGrid, 0xFFFF},
      {kDefaultGrid, 0x0016},
      {"1/1,1/2,1/3,1/4,1/6,1/8,1/12,1/16", 0xFFFF},
      {"1/1,1/2,1/3,1/4,1/6,1/8,1/12,1/16", 0x00A9},
      {"1/1,1/3,1/5,1/7,1/9,1/15", 0xFFFF},  // mostly values that need their grid
      {"1/1,1/2,1/4,1/8,1/16,1/1,1/2,1/4,1/8,1/16,1/3,1/6,1/12,1/24,1/32,1/5,3/16", 0x7FF0},
  };
  for (const Case& c : cases) {
    SetGrids(c.grid, kDefaultGrid);
    const size_t n = gDurations.size();
    for (unsigned seed : {1u, 5u, 7u, 42u}) {
      SCOPED_TRACE(Format("%s %#x %u", c.grid, c.allowed, seed));
      TQTRACK walked(0);
      TQTRACK alone(0);
      if (seed == 5) {
        fewDurations(walked);
        fewDurations(alone);
      } else {
        AddPlayedVoice(walked, 300, seed);
        AddPlayedVoice(alone, 300, seed);
      }
      if (seed == 42) {
        roughen(walked);
        roughen(alone);
      }
      QuantizeDurations(&walked, walked.FirstNote(0)->AsQNote(), nullptr, c.allowed);

      std::vector<TFraction> shifts(n);
      std::vector<int16_t> weights(n);
      for (TQNOTE* note = alone.FirstNote(0)->AsQNote(); note; note = note->NextNote(0)) {
        uint16_t candidates = static_cast<uint16_t>(
            CheckDuration(note, note->duration, F("1/8"), shifts.data()) & c.allowed);
        if (candidates == 0) candidates = c.allowed;
        WeighDurationShifts(note, candidates, shifts.data(), weights.data());
        ApplyDurationShift(note, shifts.data(), weights.data());
      }
      EXPECT_EQ(Corrections(alone), Corrections(walked));
    }
  }
}

// A settled pair that gets the same addend is added once: the alternative must
// come out as its own addition would give it, fields and validity, also where
// the sum loses precision; so must the short way onto zeros of addends in
// lowest terms (all of these are).
TEST(AddShifts, AddingOnceGivesWhatTwoAdditionsGive) {
  struct Case { const char *shift, *alt, *primary, *other; uint8_t altValid, otherValid; };
  const Case cases[] = {
      {"0", "0", "1/16", "1/16", 1, 1},
      {"-1/32", "-1/32", "1/24", "1/24", 1, 0},    // the addend's validity is not read
      {"-1/32", "-1/32", "1/24", "1/24", 0, 1},    // nor is the pair settled then
      {"1/49999", "1/49999", "1/49997", "1/49997", 1, 1},
      {"2147483000", "2147483000", "1000/3", "1000/3", 1, 1},
      {"1/8", "1/16", "1/16", "1/16", 1, 1},       // not settled
      {"1/8", "1/8", "1/16", "-1/16", 1, 1},       // different addends
      {"0/7", "0/5", "3/7", "3/7", 1, 1},          // zeros of other fields
      {"0/7", "1/5", "0/3", "-7/12", 0, 0},        // a zero onto a zero
      {"1/5", "0/1", "-1/5", "49999/50000", 0, 1},  // the zero keeps its validity
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.shift) + " " + c.alt + " " + c.primary + " " + c.other);
    TFraction shift = F(c.shift);
    TFraction alt = F(c.alt);
    alt.valid = c.altValid;
    TFraction other = F(c.other);
    other.valid = c.otherValid;
    const TFraction primary = F(c.primary);
    TFraction plainShift = shift;
    TFraction plainAlt = alt;
    plainShift += primary;
    plainAlt += other;
    for (const bool reduced : {false, true}) {
      SCOPED_TRACE(reduced ? "reduced" : "plain");
      TFraction s = shift;
      TFraction a = alt;
      if (reduced) {
        AddShifts<true>(s, a, primary, other);
      } else {
        AddShifts(s, a, primary, other);
      }
      EXPECT_TRUE(SameFields(plainShift, s));
      EXPECT_TRUE(SameFields(plainAlt, a));
      EXPECT_EQ(plainShift.valid, s.valid);
      EXPECT_EQ(plainAlt.valid, a.valid);
    }
  }
}

// The end test of a detached note compares the exact values where both sums
// are exact; it must answer as the sums and the comparison do, also where a
// sum is halved, held at 32 bits or has no common denominator to work in.
TEST(SumIsBelow, AnswersAsTheSumsAndTheComparison) {
  struct Case { const char *a, *b, *c, *limit; };
  const Case cases[] = {
      {"1/4", "9/32", "7/32", "1/1"},            // equal to the limit: not below
      {"1/4", "9/32", "7/32", "1001/1000"},
      {"1/3", "1/5", "1/7", "2/3"},              // no denominator divides the largest
      {"1/49999", "1/49999", "1/49999", "1/10"},
      {"1/50000", "3/50000", "0/1", "1/12500"},
      {"0/7", "1/4", "1/8", "3/8"},              // a zero of another denominator
      {"-1/4", "1/2", "-1/8", "1/8"},
      {"2147483647", "1", "-1", "2147483647"},   // the first sum past 32 bits
      {"2147483000/2", "1000/2", "-1000/1", "1073741500"},
      {"1/37", "1/74", "1/2", "1/1"},            // reduced only by the small primes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Format("%s %s %s %s", c.a, c.b, c.c, c.limit));
    EXPECT_EQ(F(c.a) + F(c.b) + F(c.c) < F(c.limit), SumIsBelow(F(c.a), F(c.b), F(c.c), F(c.limit)));
  }
  TestRandom random(5);
  const long denominators[] = {1, 2, 3, 4, 8, 12, 16, 48, 480, 1920, 3840, 49152, 50000, 65536};
  for (int i = 0; i < 20000; ++i) {
    TFraction f[4];
    for (TFraction& x : f) {
      const long d = denominators[random.Below(14)];
      x = TFraction(static_cast<long>(random.Below(8 * static_cast<int>(d) + 1)) - 4 * d, d);
    }
    SCOPED_TRACE(Text(f[0]) + " " + Text(f[1]) + " " + Text(f[2]) + " " + Text(f[3]));
    ASSERT_EQ(f[0] + f[1] + f[2] < f[3], SumIsBelow(f[0], f[1], f[2], f[3]));
  }
}
