#include <gtest/gtest.h>

#include <initializer_list>

#include "base/console.h"
#include "quantize/mask_file.h"
#include "quantize/quantize.h"
#include "tests/base/stdin_redirect.h"

namespace {

// Attack-point tables, the triplet answer and the dialogue mode for one test.
class TripletCheckTest : public testing::Test {
 protected:
  void SetUp() override { gInteractive = false; }
  void TearDown() override {
    gInteractive = true;
    gTripletAnswer = -1;
    gAttackpoints.clear();
    gAttackpointCount = 0;
  }
  void Grids(std::initializer_list<TFraction> grids) {
    gAttackpoints.assign(grids);
    gAttackpointCount = static_cast<int16_t>(gAttackpoints.size());
  }
  // The caller's repeat loop; the number of passes, or -1 when it would not end.
  int Passes(TFraction position, uint16_t& allowed) {
    TFraction shifts[16];
    int16_t weights[16] = {};
    for (int pass = 1; pass <= 20; ++pass) {
      uint16_t candidates = CheckAttackpoint(position, TFraction(1, 16), shifts) & allowed;
      if (candidates == 0) candidates = allowed;
      WeighShifts(candidates, shifts, weights);
      if (!TripletCheck(allowed, candidates, shifts, weights, position)) return pass;
    }
    return -1;
  }
};

TEST_F(TripletCheckTest, AnswerNoStripsTheTripletGridAndAsksOnce) {
  Grids({TFraction(1, 1), TFraction(1, 2), TFraction(1, 3)});
  uint16_t allowed = 0xFFFF;
  testing::internal::CaptureStdout();
  EXPECT_EQ(2, Passes(TFraction(1, 3), allowed));
  EXPECT_EQ("Does this piece contain triplets?[y/n]n\n", testing::internal::GetCapturedStdout());
  EXPECT_EQ(0, gTripletAnswer);
  EXPECT_EQ(0x0AAB, allowed);
  // Later voices lose the grid at once, without a question.
  allowed = 0xFFFF;
  testing::internal::CaptureStdout();
  EXPECT_EQ(2, Passes(TFraction(2, 3), allowed));
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
  EXPECT_EQ(0x0AAB, allowed);
}

TEST_F(TripletCheckTest, TripletGridAtAKeptIndexIsRemovedSoTheLoopEnds) {
  // Index 1 survives the fixed strip pattern; the loop must end all the same.
  Grids({TFraction(1, 1), TFraction(1, 3), TFraction(1, 2), TFraction(1, 6)});
  uint16_t allowed = 0xFFFF;
  testing::internal::CaptureStdout();
  EXPECT_EQ(2, Passes(TFraction(1, 3), allowed));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(0x0AAB & ~0x0002, allowed);
  EXPECT_EQ(1, Passes(TFraction(2, 3), allowed));
}

TEST_F(TripletCheckTest, NoQuestionWithoutATripletAmongTheBest) {
  uint16_t allowed = 0xFFFF;
  testing::internal::CaptureStdout();
  // No triplet grid among the candidates at 1/4.
  Grids({TFraction(1, 1), TFraction(1, 2), TFraction(1, 3), TFraction(1, 4)});
  EXPECT_EQ(1, Passes(TFraction(1, 4), allowed));
  // At 5/16 the 1/3 grid is a candidate (+1/48), but 1/16 wins and 1/12 comes second.
  Grids({TFraction(1, 16), TFraction(1, 32), TFraction(1, 12), TFraction(1, 3)});
  EXPECT_EQ(1, Passes(TFraction(5, 16), allowed));
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
  EXPECT_EQ(-1, gTripletAnswer);
  EXPECT_EQ(0xFFFF, allowed);
}

TEST_F(TripletCheckTest, AnswerYesKeepsTheMasksForTheRestOfTheRun) {
  Grids({TFraction(1, 1), TFraction(1, 2), TFraction(1, 3)});
  gInteractive = true;
  StdinFrom input("y\n");
  uint16_t allowed = 0xFFFF;
  testing::internal::CaptureStdout();
  EXPECT_EQ(1, Passes(TFraction(1, 3), allowed));
  EXPECT_EQ(1, Passes(TFraction(2, 3), allowed));
  EXPECT_EQ("Does this piece contain triplets?[y/n]", testing::internal::GetCapturedStdout());
  EXPECT_EQ(1, gTripletAnswer);
  EXPECT_EQ(0xFFFF, allowed);
}

}  // namespace
