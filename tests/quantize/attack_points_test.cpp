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

std::string Shifts(const std::vector<TFraction>& shifts) {
  std::string text;
  for (TFraction f : shifts) text += (text.empty() ? "" : " ") + Text(f);
  return text;
}

std::string Weights(const std::vector<int16_t>& weights) {
  std::string text;
  for (int16_t w : weights) text += Format("%s%d", text.empty() ? "" : " ", w);
  return text;
}

// Onset corrections of the notes of voice 0, "attack/alt" each.
class AttackTest : public testing::Test {
 protected:
  void SetUp() override {
    savedAnswer_ = gTripletAnswer;
    savedInteractive_ = gInteractive;
    gInteractive = false;
    SetGrids(kDefaultGrid, kDefaultGrid);
  }
  void TearDown() override {
    gTripletAnswer = savedAnswer_;
    gInteractive = savedInteractive_;
    ReleaseMaskTables();
  }
  void Reset() { track_ = std::make_unique<TQTRACK>(0); }
  TQNOTE* Note(const char* position) { return AddNote(*track_, F(position), F("1/8")); }
  void Quantize(TFraction carry = TFraction(0, 1), uint16_t allowed = 0xFFFF) {
    TNOTE* first = track_->FirstNote(0);
    QuantizeAttackpoints(track_.get(), first ? first->AsQNote() : nullptr, nullptr, carry, allowed);
  }
  std::string Corrections() const {
    std::string text;
    for (TMusicalObject* o = track_->firstObject; o; o = o->next) {
      TQNOTE* q = o->AsQNote();
      text += (text.empty() ? "" : " ") + Value(q->attackShift) + "|" + Value(q->altAttackShift);
    }
    return text;
  }
  std::unique_ptr<TQTRACK> track_ = std::make_unique<TQTRACK>(0);

 private:
  int16_t savedAnswer_ = -1;
  bool savedInteractive_ = true;
};

}  // namespace

TEST_F(AttackTest, WorkedExampleGoesToTheRunnerUpOnEqualMagnitudes) {
  std::vector<TFraction> shifts(5);
  std::vector<int16_t> weights(5);
  const uint16_t candidates = CheckAttackpoint(F("9/32"), F("1/16"), shifts.data());
  EXPECT_EQ(0x1C, candidates);
  EXPECT_EQ("-9/32 7/32 -1/32 -1/32 1/32", Shifts(shifts));
  WeighShifts(candidates, shifts.data(), weights.data());
  EXPECT_EQ("0 0 66 66 33", Weights(weights));
  int best = 0;
  int second = 0;
  SelectBestShifts(shifts.data(), weights.data(), 5, best, second);
  EXPECT_EQ(2, best);
  EXPECT_EQ(4, second);

  TQNOTE note(F("9/32"), F("1/8"), 60, 100);
  EXPECT_EQ("1/32", Text(ApplyAttackShift(&note, shifts.data(), weights.data())));
  EXPECT_EQ("5/16", Text(note.QuantizedOnset()));
  EXPECT_EQ("1/32", Text(note.attackShift));
  EXPECT_EQ("-1/32", Text(note.altAttackShift));
}

TEST_F(AttackTest, OnsetsOfAVoice) {
  struct Case {
    std::vector<const char*> onsets;
    const char* corrections;
  };
  const Case cases[] = {
      // On every grid: nothing moves.
      {{"0", "1/1"}, "0|0 0|0"},
      // Halfway on the finest grid: forward by it.
      {{"1/32"}, "1/32|-1/32"},
      // The worked example hands on 1/32, which halves to 0 at the next note.
      {{"9/32", "5/8"}, "1/32|-1/32 0|0"},
      // Consistently 1/64 late: each note is corrected on its own.
      {{"17/64", "33/64", "49/64"}, "-1/64|-1/64 -1/64|-1/64 -1/64|-1/64"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.corrections);
    Reset();
    for (const char* onset : c.onsets) Note(onset);
    Quantize();
    EXPECT_EQ(c.corrections, Corrections());
  }
}

TEST_F(AttackTest, TheCarryHalvesFromNoteToNote) {
  // Grids 1/4 only: a carry of 3/8 halves to 1/8 (numerator 3 -> 1) at the first note.
  SetGrids(kDefaultGrid, "1/4");
  Note("0");
  Quantize(F("3/8"));
  // 0 + 1/8 lies between 0 and 1/4: the tie moves forward to 1/4.
  EXPECT_EQ("1/4|1/4", Corrections());
}

TEST_F(AttackTest, WithoutAnyUsableGridTheNoteKeepsItsCarry) {
  struct Case {
    const char* grid;
    uint16_t allowed;
  };
  const Case cases[] = {{"", 0xFFFF}, {kDefaultGrid, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.grid);
    Reset();
    SetGrids(kDefaultGrid, c.grid);
    Note("0");
    Note("1/2");
    Note("1/1");
    // 7/8 halves to 3/8 at the first note, to 1/8 at the second, to 0 at the third.
    Quantize(F("7/8"), c.allowed);
    EXPECT_EQ("3/8|3/8 1/8|1/8 0|0", Corrections());
  }
}

TEST_F(AttackTest, AZeroGridStopsTheCheckWithAMessage) {
  SetGrids(kDefaultGrid, "1/4,0/1,1/8");
  std::vector<TFraction> shifts(3, F("5/7"));
  std::string out;
  uint16_t mask = 0;
  out = StdoutOf([&] { mask = CheckAttackpoint(F("1/32"), F("1/16"), shifts.data()); });
  EXPECT_EQ("Error at CheckAttackpoint\n", out);
  EXPECT_EQ(0x1, mask);
  EXPECT_EQ("-1/32 5/7 5/7", Shifts(shifts));
}

TEST_F(AttackTest, TheAnswerNoRemovesTheTripletGrid) {
  SetGrids(kDefaultGrid, "1/1,1/2,1/3");
  gTripletAnswer = -1;
  Note("1/3");
  std::string out = StdoutOf([&] { Quantize(); });
  EXPECT_NE(std::string::npos, out.find("Does this piece contain triplets?"));
  EXPECT_EQ(0, gTripletAnswer);
  // Grids 0 and 1 vote 50 each; the runner-up wins on magnitude.
  EXPECT_EQ("1/6|-1/3", Corrections());
  EXPECT_EQ("1/2", Text(track_->firstObject->AsQNote()->QuantizedOnset()));
}

TEST_F(AttackTest, ATripletGridAtAKeptIndexDoesNotHangTheSelection) {
  // Index 1 survives the fixed strip pattern of the triplet answer.
  SetGrids(kDefaultGrid, "1/2,1/3");
  gTripletAnswer = 0;
  Note("1/3");
  Note("2/3");
  Quantize();
  EXPECT_EQ("1/6|1/6 -1/6|-1/6", Corrections());
}

namespace {

std::vector<TFraction> Fractions(const std::vector<const char*>& texts) {
  std::vector<TFraction> fractions;
  for (const char* text : texts) fractions.push_back(F(text));
  return fractions;
}

}  // namespace

// Of equal weights the earlier grid is best; of runner-ups of equal weight the
// smaller shift, and of equal shifts too the earlier grid. A weight of 0 never
// takes part, and a runner-up never proposes the best shift.
TEST_F(AttackTest, TiesInTheVoteGoToTheEarlierGridAndTheSmallerShift) {
  struct Case {
    std::vector<const char*> shifts;
    std::vector<int16_t> weights;
    int best, second;
  };
  const Case cases[] = {
      {{"1/8", "1/8", "-1/16", "1/16"}, {50, 50, 25, 25}, 0, 2},
      {{"1/4", "-1/8", "1/16", "1/8"}, {40, 40, 40, 40}, 0, 2},
      {{"0", "0", "0"}, {100, 100, 100}, 0, 0},
      {{"1/16", "-1/16", "1/32"}, {0, 50, 50}, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Format("%d %d", c.best, c.second));
    const std::vector<TFraction> shifts = Fractions(c.shifts);
    int best = -1;
    int second = -1;
    SelectBestShifts(shifts.data(), c.weights.data(), static_cast<int>(shifts.size()), best,
                     second);
    EXPECT_EQ(c.best, best);
    EXPECT_EQ(c.second, second);
  }
}

// The smaller shift is applied (on equal magnitudes the runner-up's), the
// other is the alternative; the carry is the applied shift, or the halved sum
// when both shifts lie on the same side of the onset.
TEST_F(AttackTest, TheAppliedShiftAndTheCarryOfBestAndRunnerUp) {
  struct Case {
    std::vector<const char*> shifts;  // best, then second
    std::vector<int16_t> weights;
    const char* corrections;  // attack|alt
    const char* carry;
  };
  const Case cases[] = {
      {{"-1/32", "1/32"}, {66, 33}, "1/32|-1/32", "1/32"},
      {{"-1/64", "-1/32"}, {100, 50}, "-1/64|-1/32", "-1/64"},
      {{"1/16", "3/16"}, {100, 50}, "1/16|3/16", "0"},
      {{"0", "3/16"}, {100, 50}, "0|3/16", "0"},
      {{"3/16", "0"}, {100, 50}, "0|3/16", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.corrections);
    SetGrids(kDefaultGrid, "1/4,1/8");  // two grids: best and second
    const std::vector<TFraction> shifts = Fractions(c.shifts);
    TQNOTE note(F("1/2"), F("1/8"), 60, 100);
    const TFraction carry = ApplyAttackShift(&note, shifts.data(), c.weights.data());
    EXPECT_EQ(c.corrections, Value(note.attackShift) + "|" + Value(note.altAttackShift));
    EXPECT_EQ(c.carry, Value(carry));
  }
}

namespace {

// The walk of QuantizeAttackpoints as the plain operations make it, every
// shift a fraction: what the walk's integer form must give.
void PlainAttackWalk(TQNOTE* from, TFraction carry, uint16_t allowed) {
  const int n = AttackpointEntries();
  std::vector<TFraction> shifts(static_cast<size_t>(n), TFraction(0, 1));
  std::vector<int16_t> weights(static_cast<size_t>(n), 0);
  for (TQNOTE* note = from; note; note = note->NextNote(note->voice)) {
    TFraction p = note->position;
    carry.DivNumerator(2);
    p += carry;
    AddShifts(note->attackShift, note->altAttackShift, carry, carry);
    uint16_t candidates = 0;
    do {
      candidates = static_cast<uint16_t>(CheckAttackpoint(p, F("1/16"), shifts.data()) & allowed);
      if (candidates == 0) candidates = allowed;
      WeighShifts(candidates, shifts.data(), weights.data());
    } while (TripletCheck(allowed, candidates, shifts.data(), weights.data(), p));
    int best = -1;
    int second = -1;
    SelectBestShifts(shifts.data(), weights.data(), n, best, second);
    if (best >= 0) carry = ApplyAttackShift(note, shifts.data(), weights.data());
  }
}

// Fields and validity of every note's onset corrections.
std::string AttackFields(const TTRACK& track) {
  std::string text;
  for (TMusicalObject* o = track.firstObject; o; o = o->next) {
    const TQNOTE* q = o->AsQNote();
    text += Text(q->attackShift) + Format("%d|", q->attackShift.valid) + Text(q->altAttackShift) +
            Format("%d ", q->altAttackShift.valid);
  }
  return text;
}

// A voice whose onsets are multiples of 1/denominator with some jitter, and
// with corrections left over, as a second quantization finds them.
void AddJitteredVoice(TTRACK& track, int count, long denominator, unsigned seed) {
  TestRandom random(seed, 16);
  long at = 0;
  for (int i = 0; i < count; ++i) {
    const long step = denominator / 16 * (1 + random.Below(4)) + random.Below(41) - 20;
    at += random.Below(4) == 0 ? 0 : step;
    if (at < 0) at = 0;
    TQNOTE* note = AddNote(track, TFraction(at, denominator), F("1/8"));
    if (random.Below(3) == 0) note->attackShift = TFraction(random.Below(61) - 30, denominator);
    if (random.Below(3) == 0) note->altAttackShift = TFraction(random.Below(61) - 30, denominator);
    if (random.Below(50) == 0) note->attackShift.valid = 0;
  }
}

}  // namespace

// The grids of 1/m (m of 2, 3 and 5) vote in whole units of a common multiple;
// other grids and positions, and multiples past 50000, take the fractions.
TEST_F(AttackTest, TheWalkInUnitsChoosesAsThePlainWalk) {
  struct Case {
    const char* grids;
    int16_t answer;  // to the triplet question: 1 yes, 0 no
    uint16_t allowed;
  };
  const Case cases[] = {
      {kDefaultGrid, 1, 0xFFFF},
      {kDefaultGrid, 1, 0x0016},
      {"1/16,1/8,1/4,1/2,1/1", 1, 0xFFFF},
      {"1/1,1/2,1/3,1/4,1/6,1/8,1/12,1/16,1/24,1/32", 0, 0xFFFF},
      {"1/1,1/2,1/3,1/4,1/6,1/8,1/12,1/16,1/24,1/32", 1, 0xFFFF},
      {"1/4,1/5,1/10,1/25,1/45,1/64,1/128", 1, 0xFFFF},
      {"1/4,2/3,1/8", 1, 0xFFFF},
      {"1/7,1/4,1/16", 1, 0xFFFF},
      {"1/4,1/8,1/-16", 1, 0xFFFF},
  };
  const long denominators[] = {1920, 1000, 3840, 700, 48000, 9};
  for (const Case& c : cases) {
    for (long denominator : denominators) {
      for (unsigned seed : {1u, 5u}) {
        SCOPED_TRACE(Format("%s at 1/%ld, seed %u", c.grids, denominator, seed));
        SetGrids(kDefaultGrid, c.grids);
        TQTRACK units(0);
        TQTRACK plain(0);
        AddJitteredVoice(units, 200, denominator, seed);
        AddJitteredVoice(plain, 200, denominator, seed);
        const TFraction carry = seed == 1 ? TFraction(0, 1) : TFraction(3, 64);
        gTripletAnswer = c.answer;
        QuantizeAttackpoints(&units, units.FirstNote(0)->AsQNote(), nullptr, carry, c.allowed);
        gTripletAnswer = c.answer;
        PlainAttackWalk(plain.FirstNote(0)->AsQNote(), carry, c.allowed);
        EXPECT_EQ(AttackFields(plain), AttackFields(units));
      }
    }
  }
}

// The sign of a product of two shifts without the product: of small
// denominators the numerators', of large ones whether the halving leaves a
// numerator.
TEST(ShiftProduct, IsPositiveExactlyWhereTheProductIs) {
  std::vector<TFraction> shifts;
  for (int32_t d : {2, 3, 16, 45, 64, 480, 1920, 3840, 15625, 48000}) {
    for (int32_t x : {1, 2, 3, 7, 11, 30, 101, 479, 1919, 23999}) {
      if (x >= d) continue;
      const TFraction f(x, d);
      shifts.push_back(f);
      shifts.push_back(NegatedReduced(f));
    }
  }
  shifts.push_back(TFraction(0, 1));
  shifts.push_back(TFraction(0, 960));
  TFraction negative;  // fields no grid gives: the product decides
  negative.numerator = 1;
  negative.denominator = -3;
  shifts.push_back(negative);
  shifts.push_back(TFraction(1, 60000));
  for (TFraction a : shifts) {
    for (TFraction b : shifts) {
      SCOPED_TRACE(Text(a) + " * " + Text(b));
      EXPECT_EQ(a * b > TFraction(), ShiftProductIsPositive(a, b));
    }
  }
}
