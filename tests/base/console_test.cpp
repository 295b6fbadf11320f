#include "base/console.h"

#include <gtest/gtest.h>

#include <string>

#include "quantize/mask_file.h"
#include "quantize/quantize.h"
#include "tests/base/stdin_redirect.h"

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

TEST(Console, ErrorTextsGoToStandardErrorBehindTheirPrefix) {
  struct Case { int n; const char* text; };
  const Case cases[] = {
      {0, "Error: Can't open MIDI file!\n"},
      {7, "Error: \n"},
      {28, "Error: \ncan't solve overlapping!\nplease prove settings!\n"},
      {30, "Error: Illegal range for d!\n"},
      {31, "Error: Undefined Error\n"},
      {-1, "Error: Undefined Error\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    CaptureStdout();
    CaptureStderr();
    PrintError(c.n);
    EXPECT_EQ(c.text, GetCapturedStderr());
    EXPECT_EQ("", GetCapturedStdout());
  }
  CaptureStderr();
  ErrorMessage(nullptr);
  ErrorMessage("Error: twice\n");
  EXPECT_EQ("Error: Error: Error: twice\n", GetCapturedStderr());
}

TEST(Console, TableTextsAreNotFormats) {
  for (const char* text : ErrorText) {
    ASSERT_NE(nullptr, text);
    EXPECT_EQ(std::string::npos, std::string(text).find('%'));
  }
}

TEST(Console, FormatMeasuresBeforeWriting) {
  const std::string longWord(1000, 'x');
  EXPECT_EQ(longWord + "/7", Format("%s/%ld", longWord.c_str(), 7L));
  EXPECT_EQ("", Format("%s", ""));
  CaptureStdout();
  Message("%ld/%ld", 3L, 4L);
  EXPECT_EQ("3/4", GetCapturedStdout());
}

TEST(Console, SilentYesNoEchoesTheDefault) {
  ScopedMode silent(false);
  struct Case { const char* defaultAnswer; const char* result; const char* echo; };
  const Case cases[] = {
      {"y", "yes", "y"}, {"Y", "yes", "Y"}, {"n", "no", "n"}, {"N", "no", "N"},
      {"yes", "no", "yes"},  // only the single letters count
      {"x", "no", "x"},      {"maybes", "no", "mayb"}, {nullptr, "no", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.echo);
    CaptureStdout();
    EXPECT_STREQ(c.result, AskYesNo("Add?", c.defaultAnswer));
    EXPECT_EQ(std::string("Add?[y/n]") + c.echo + "\n", GetCapturedStdout());
  }
}

TEST(Console, InteractiveYesNoRepeatsUntilALetterAnswers) {
  ScopedMode interactive(true);
  StdinFrom input("yes please\n  maybe\nN\ny\n");
  ASSERT_TRUE(input.ok());
  CaptureStdout();
  EXPECT_STREQ("no", AskYesNo("Q", "y"));
  EXPECT_EQ("Q[y/n]Q[y/n]Q[y/n]", GetCapturedStdout());
  CaptureStdout();
  EXPECT_STREQ("yes", AskYesNo("Q", "n"));
  EXPECT_EQ("Q[y/n]", GetCapturedStdout());
}

TEST(Console, QuestionsAtTheEndOfInputTakeTheSilentDefault) {
  ScopedMode interactive(true);
  StdinFrom input("x\n");
  CaptureStdout();
  EXPECT_STREQ("yes", AskYesNo("Q", "y"));  // "x" is refused, then the input ends
  EXPECT_STREQ("no", AskYesNo("Q", "?"));   // ends instead of asking for ever
  EXPECT_EQ("song.mid", AskString("Name: ", "song.mid"));
  EXPECT_EQ("Q[y/n]Q[y/n]y\nQ[y/n]?\nName: song.mid\n", GetCapturedStdout());
}

TEST(Console, AskStringTakesOneWordAndDropsTheRestOfTheLine) {
  ScopedMode interactive(true);
  const std::string longWord(300, 'w');
  StdinFrom input("my file.mid\n\n  next\n" + longWord + " tail\nlast\n");
  CaptureStdout();
  EXPECT_EQ("my", AskString("Name: ", "x"));
  EXPECT_EQ("next", AskString("Name: ", "x"));
  EXPECT_EQ(longWord.substr(0, 255), AskString("100% sure? ", "x"));
  EXPECT_EQ("last", AskString("", "x"));
  EXPECT_EQ("Name: Name: 100% sure? ", GetCapturedStdout());
}

TEST(Console, SilentAskStringCutsTheDefaultTo255Characters) {
  ScopedMode silent(false);
  const std::string longDefault(400, 'd');
  CaptureStdout();
  EXPECT_EQ(longDefault.substr(0, 255), AskString("Name: ", longDefault.c_str()));
  EXPECT_EQ("Name: " + longDefault.substr(0, 255) + "\n", GetCapturedStdout());
}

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
  CaptureStdout();
  EXPECT_EQ(2, Passes(TFraction(1, 3), allowed));
  EXPECT_EQ("Does this piece contain triplets?[y/n]n\n", GetCapturedStdout());
  EXPECT_EQ(0, gTripletAnswer);
  EXPECT_EQ(0x0AAB, allowed);
  // Later voices lose the grid at once, without a question.
  allowed = 0xFFFF;
  CaptureStdout();
  EXPECT_EQ(2, Passes(TFraction(2, 3), allowed));
  EXPECT_EQ("", GetCapturedStdout());
  EXPECT_EQ(0x0AAB, allowed);
}

TEST_F(TripletCheckTest, TripletGridAtAKeptIndexIsRemovedSoTheLoopEnds) {
  // Index 1 survives the fixed strip pattern; the loop must end all the same.
  Grids({TFraction(1, 1), TFraction(1, 3), TFraction(1, 2), TFraction(1, 6)});
  uint16_t allowed = 0xFFFF;
  CaptureStdout();
  EXPECT_EQ(2, Passes(TFraction(1, 3), allowed));
  GetCapturedStdout();
  EXPECT_EQ(0x0AAB & ~0x0002, allowed);
  EXPECT_EQ(1, Passes(TFraction(2, 3), allowed));
}

TEST_F(TripletCheckTest, NoQuestionWithoutATripletAmongTheBest) {
  uint16_t allowed = 0xFFFF;
  CaptureStdout();
  // No triplet grid among the candidates at 1/4.
  Grids({TFraction(1, 1), TFraction(1, 2), TFraction(1, 3), TFraction(1, 4)});
  EXPECT_EQ(1, Passes(TFraction(1, 4), allowed));
  // At 5/16 the 1/3 grid is a candidate (+1/48), but 1/16 wins and 1/12 comes second.
  Grids({TFraction(1, 16), TFraction(1, 32), TFraction(1, 12), TFraction(1, 3)});
  EXPECT_EQ(1, Passes(TFraction(5, 16), allowed));
  EXPECT_EQ("", GetCapturedStdout());
  EXPECT_EQ(-1, gTripletAnswer);
  EXPECT_EQ(0xFFFF, allowed);
}

TEST_F(TripletCheckTest, AnswerYesKeepsTheMasksForTheRestOfTheRun) {
  Grids({TFraction(1, 1), TFraction(1, 2), TFraction(1, 3)});
  gInteractive = true;
  StdinFrom input("y\n");
  uint16_t allowed = 0xFFFF;
  CaptureStdout();
  EXPECT_EQ(1, Passes(TFraction(1, 3), allowed));
  EXPECT_EQ(1, Passes(TFraction(2, 3), allowed));
  EXPECT_EQ("Does this piece contain triplets?[y/n]", GetCapturedStdout());
  EXPECT_EQ(1, gTripletAnswer);
  EXPECT_EQ(0xFFFF, allowed);
}
