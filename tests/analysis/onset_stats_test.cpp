/*
 * Checks how note onsets become musical positions, first in pieces and then as a whole. TLISTE
 * sorts intervals into classes of similar length and gives these note values and tempos, while
 * InsertClick builds a time-ordered list of clicks. Statistics fills both from a file and leaves
 * in each click the class number of its interval; CreateClickTrack goes on to positions in whole
 * notes, using accents to find the bar lines. The fixture's tests share the setup of a file
 * object, a trace stream and a scratch directory, and its TearDown has to undo the globals.
 */
#include "analysis/onset_stats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "analysis/click_track.h"
#include "analysis/h_midi.h"
#include "analysis/h_track.h"
#include "base/console.h"
#include "core/meta_object.h"
#include "tests/support/test_support.h"

namespace {

// Prints the numbers as they are held, without reducing them, so a test can tell 0/4 from 0/1.
std::string FractionText(TFraction f) {
  return Format("%ld/%ld", static_cast<long>(f.numerator), static_cast<long>(f.denominator));
}

std::string ReadBack(std::FILE* f) { return StreamText(f); }

// Class numbers of the classes in list order.
std::string ClassOrder(const TLISTE& list) {
  std::string text;
  for (const TELEMENT* e = list.first; e; e = e->next) {
    if (!text.empty()) text += ' ';
    text += Format("%d", e->Number);
  }
  return text;
}

// Numbers are given in order of creation, but the list is ordered by length. In the first case 240
// opens the second class as number 1, yet stands before class 0. An interval of 0 joins no class
// and returns -1.
TEST(TLISTE, AddSortsIntervalsIntoClasses) {
  struct Case {
    const char* name;
    std::vector<int32_t> intervals;
    std::vector<int> numbers;
    const char* order;
  };
  const Case cases[] = {
      {"new classes go where their length belongs",
       {480, 500, 240, 0, 960, 250, 700},
       {0, 0, 1, -1, 2, 1, 0},
       "1 0 2"},
      // Each match sets the tempo factor, so a steady slowing down stays in
      // its class though 760 lies far outside 480's window.
      {"a drifting tempo stays in its class", {480, 560, 650, 760}, {0, 0, 0, 0}, "0"},
      {"without drift the same length is a new class", {480, 760}, {0, 1}, "0 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh list for each case, because the tempo factor left by the matches of one case would
    // move the windows of the next.
    TLISTE list(142, 75);
    testing::internal::CaptureStdout();
    for (size_t i = 0; i < c.intervals.size(); ++i) {
      EXPECT_EQ(c.numbers[i], list.Add(c.intervals[i])) << c.intervals[i];
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.order, ClassOrder(list));
    const bool warned = out.find("Warning TLISTE::Add duration == 0!\n"
                                 "ClickTrack may be not correct!\n") != std::string::npos;
    const bool zero = std::find(c.intervals.begin(), c.intervals.end(), 0) != c.intervals.end();
    EXPECT_EQ(zero, warned);
  }
}

TEST(TLISTE, FindQuarterGivesNoteValuesInsideTheWindows) {
  struct Case {
    double first;
    const char* ppn;
  };
  // Quarter of 480 ticks; s = 48000 / First must lie strictly inside a window.
  const Case cases[] = {{1920, "1/1"}, {2400, "0/1"}, {1800, "1/1"}, {960, "1/2"},
                        {480, "1/4"},  {600, "0/1"},  {590, "1/4"},  {410, "1/4"},
                        {240, "1/8"},  {120, "1/16"}, {60, "1/32"},  {50, "0/1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    TLISTE list(142, 75);
    // Set directly instead of through Add, so that only the length decides. 600 gives s = 80 and
    // matches no window, while 590 gives about 81.4 and is a quarter.
    list.first = new TELEMENT(c.first, 0);
    list.FindQuarter(480.0);
    EXPECT_EQ(c.ppn, FractionText(list.first->PPN));
  }
  TLISTE list(142, 75);
  // With a length of 0, FindQuarter reports it and leaves PPN at 0/1, and MakeTempos reports it
  // and sets T to 32767. The first message has no line end, so the two run together in the
  // expected text.
  list.first = new TELEMENT(0.0, 0);
  testing::internal::CaptureStdout();
  list.FindQuarter(480.0);
  list.MakeTempos(480, 120);
  EXPECT_EQ("TListe::FindQuarter Temp->Value()== 0TELEMENT::MakeTempo FirstVI == 0!\n",
            testing::internal::GetCapturedStdout());
  EXPECT_EQ("0/1", FractionText(list.first->PPN));
  EXPECT_EQ(32767, list.first->T);
}

TEST(TLISTE, PrintListShowsEveryClass) {
  TLISTE list(142, 75);
  list.Add(480);
  list.Add(240);
  list.FindQuarter(480.0);
  list.MakeTempos(480, 120);
  std::FILE* f = std::tmpfile();
  list.PrintList(f);
  EXPECT_EQ("Start<List>\n#2\n"
            "Number:1, First :240.000000, #:1, T:240, PPN:1/8 \n"
            "Number:0, First :480.000000, #:1, T:120, PPN:1/4 \n"
            "End<List>\n",
            ReadBack(f));
  std::fclose(f);
}

// For 100, 60, 60, 60 the average is 70 and the maximum 100, so the threshold is 70 + 30 / 3 = 80.
// Equal velocities give that velocity itself, and a track without clicks gives 67.
TEST(AccentThreshold, LiesAThirdOfTheWayFromAverageToMaximum) {
  struct Case {
    std::vector<int> intens;
    int threshold;
  };
  const Case cases[] = {{{}, 67}, {{100, 60, 60, 60}, 80}, {{64, 64}, 64}};
  for (const Case& c : cases) {
    TCLICKTRACK ct(0L);
    // Clicks are linked by hand because they all have play time 0, and InsertClick would merge
    // them. The pointer names the link to fill next, so the first click needs no special case.
    TCLICKNOTE** tail = &ct.first;
    for (int i : c.intens) {
      *tail = new TCLICKNOTE(0, TFraction(), static_cast<uint8_t>(i), 1.0);
      tail = &(*tail)->next;
    }
    EXPECT_EQ(c.threshold, AccentThreshold(&ct));
  }
}

struct Onset {
  int32_t play;
  int intens;
  double weight;
};

// "play/intens/weight" of every click.
std::string Clicks(const TCLICKTRACK& ct) {
  std::string text;
  for (const TCLICKNOTE* k = ct.first; k; k = k->next) {
    if (!text.empty()) text += ' ';
    text += Format("%ld/%d/%.0f", static_cast<long>(k->PlayTime), k->Intens, k->Weight);
  }
  return text;
}

TEST(InsertClick, KeepsTimeOrderAndMergesCloseOnsets) {
  struct Case {
    const char* name;
    std::vector<Onset> onsets;
    const char* clicks;
  };
  // 480 ticks per quarter at 120: 29 ticks are 30 ms, 58 ticks 60 ms.
  const Case cases[] = {
      {"30 ms apart: the longer note's time, the louder velocity",
       {{0, 60, 240}, {29, 90, 480}}, "29/90/480"},
      {"equally long: the earlier time", {{0, 60, 480}, {29, 90, 480}}, "0/90/480"},
      {"inserted in front", {{29, 90, 480}, {0, 60, 480}}, "0/90/480"},
      {"60 ms apart stay apart", {{0, 60, 240}, {58, 90, 480}}, "0/60/240 58/90/480"},
      {"one tick: the louder one counts",
       {{0, 70, 100}, {480, 50, 100}, {960, 60, 100}, {480, 80, 300}},
       "0/70/100 480/80/100 960/60/100"},
      {"one tick with the last: merged as close onsets",
       {{0, 70, 100}, {480, 50, 100}, {480, 80, 300}}, "0/70/100 480/80/300"},
      {"between two", {{0, 1, 1}, {960, 3, 1}, {480, 2, 1}}, "0/1/1 480/2/1 960/3/1"},
      {"between two, close to the earlier", {{0, 1, 1}, {960, 3, 1}, {20, 2, 5}},
       "20/2/5 960/3/1"},
  };
  // An onset on the tick of an inner click only raises the velocity, so 480/50/100 becomes
  // 480/80/100 and keeps its weight. On the tick of the last click it merges as a close onset and
  // takes the larger weight too, giving 480/80/300.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TCLICKTRACK ct(0L);
    // Both values must be set before the first insertion, since closeness is measured in
    // milliseconds and the clicks hold ticks.
    ct.RPPQ = 480;
    ct.RTempo = 120;
    for (const Onset& o : c.onsets) {
      InsertClick(&ct, new TCLICKNOTE(o.play, TFraction(), static_cast<uint8_t>(o.intens),
                                      o.weight));
    }
    EXPECT_EQ(c.clicks, Clicks(ct));
  }
}

TEST(InsertClick, WalkFromAHintFindsThePlaceOfAWalkFromTheStart) {
  std::mt19937 random(11);
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    TCLICKTRACK hinted(0L), plain(0L);
    hinted.RPPQ = plain.RPPQ = 480;
    hinted.RTempo = plain.RTempo = 120;
    TCLICKNOTE* hint = nullptr;
    // A few runs of rising onsets, as the tracks of a file give them.
    int32_t play = 0;
    for (int i = 0; i < 60; ++i) {
      // About one onset in eight jumps to a random tick, often to before the hint; the others
      // advance by 0 to 119 ticks, which gives both merges and separate clicks.
      play = random() % 8 == 0 ? static_cast<int32_t>(random() % 3000)
                               : play + static_cast<int32_t>(random() % 120);
      const auto intens = static_cast<uint8_t>(random() % 128);
      const double weight = static_cast<double>(random() % 4);
      // The returned click is the hint for the next call, so it has to be one that is still in the
      // list, also after a merge.
      hint = InsertClickFrom(&hinted, hint, new TCLICKNOTE(play, TFraction(), intens, weight));
      InsertClick(&plain, new TCLICKNOTE(play, TFraction(), intens, weight));
    }
    EXPECT_EQ(Clicks(plain), Clicks(hinted));
  }
}

// A file object with one note track, at 480 ticks per quarter and 120.
class StatisticsTest : public testing::Test {
 protected:
  void SetUp() override {
    gInteractive = false;
    // The list printed by Statistics goes to the trace stream, where a test can read it back. The
    // old stream is kept for TearDown.
    savedTrace_ = gTraceStream;
    trace_ = std::tmpfile();
    gTraceStream = trace_;
    cwd_ = std::make_unique<ScopedCwd>(ScratchDir("onset_stats"));
    testing::internal::CaptureStdout();
    file = std::make_unique<THMIDIFILE>("none.mid");
    testing::internal::GetCapturedStdout();
    file->ppq = 480;
    file->initialTempo = 120;
    file->controlTrack = new THTRACK(14);
    file->controlTrack->number = 0;
    track = new THTRACK(26);
    track->number = 1;
    file->firstTrack = track;
  }
  void TearDown() override {
    // The file goes first, while directory and trace stream are still in place. The global is
    // restored before the temporary stream is closed, so it is not left pointing to a closed one.
    file.reset();
    cwd_.reset();
    gTraceStream = savedTrace_;
    std::fclose(trace_);
  }

  // Quarter notes unless a length is given; accented ones at velocity 100.
  void Play(const std::vector<std::pair<long, bool>>& onsets) {
    for (const auto& [tick, accent] : onsets) {
      track->Insert(track->NewNote(TFraction(tick, 1), TFraction(400, 1), 60, accent ? 100 : 60));
    }
  }
  std::string Positions() const {
    std::string text;
    for (const TCLICKNOTE* k = file->clickTrack->first; k; k = k->next) {
      if (!text.empty()) text += ' ';
      text += FractionText(k->RealTime);
    }
    return text;
  }
  std::string Run(TFraction meter) {
    testing::internal::CaptureStdout();
    file->CreateClickTrack(meter);
    return testing::internal::GetCapturedStdout();
  }

  std::unique_ptr<THMIDIFILE> file;
  THTRACK* track = nullptr;  // owned by file
  std::FILE* trace_ = nullptr;

 private:
  std::FILE* savedTrace_ = nullptr;
  std::unique_ptr<ScopedCwd> cwd_;
};

TEST_F(StatisticsTest, ClickRealTimesHoldTheClassOfTheirInterval) {
  // The intervals are 480, 240, 240 and 480, hence classes 0, 1, 1 and 0, held as numerators over
  // 1. The last click has no interval after it and stays at 0/1.
  Play({{0, true}, {480, false}, {720, false}, {960, false}, {1440, false}});
  TLISTE list(142, 75);
  testing::internal::CaptureStdout();
  Statistics(file.get(), &list);
  EXPECT_EQ("Start<Statistics>\nEnd<Statistics\n", testing::internal::GetCapturedStdout());
  EXPECT_EQ("0/1 1/1 1/1 0/1 0/1", Positions());
  EXPECT_EQ(120, file->clickTrack->RTempo);
  EXPECT_EQ(480, file->clickTrack->RPPQ);
  EXPECT_NE(std::string::npos, ReadBack(trace_).find("Start<List>\n#2\n"));
  EXPECT_NE(std::string::npos,
            ReadText("cclick.txt").find("insert into clickTrack\nPlayTime: 0, RealTime: 0/1"));
}

TEST_F(StatisticsTest, SteadyBarsGetExactPositions) {
  Play({{0, true}, {480, false}, {960, false}, {1440, false},
        {1920, true}, {2400, false}, {2880, false}, {3120, false}, {3360, false},
        {3840, true}, {4320, false}, {4800, false}, {5280, false}, {5760, true}});
  const std::string out = Run(TFraction(4, 4));
  EXPECT_EQ("0/1 1/4 1/2 3/4 1/1 5/4 3/2 13/8 7/4 2/1 9/4 5/2 11/4 3/1", Positions());
  EXPECT_NE(std::string::npos, out.find("Start<CreateClickTrack>\n"));
  EXPECT_NE(std::string::npos, out.find("End<CreateClickTrack>\n"));
  // One tempo for the whole piece.
  TMetaTempo* tempo = file->controlTrack->FirstTempo();
  ASSERT_NE(nullptr, tempo);
  EXPECT_EQ(120, tempo->tempo);
  EXPECT_EQ(nullptr, tempo->NextTempo(-1));
  EXPECT_NE(std::string::npos, ReadText("ctrack2.txt").find("ClickTrack\nRTempo: 120, RPPQ 480\n"));
}

TEST_F(StatisticsTest, AccentsPullThePositionsOntoBarLines) {
  struct Case {
    const char* name;
    std::vector<std::pair<long, bool>> onsets;
    const char* positions;
  };
  const Case cases[] = {
      {"an upbeat moves forward so that the first accent starts a bar",
       {{0, false}, {480, true}, {960, false}, {1440, false}, {1920, false}, {2400, true},
        {2880, false}},
       "3/4 1/1 5/4 3/2 7/4 2/1 9/4"},
      // With no correction before, the shift starts at the first click.
      {"an accent 1/16 early moves the clicks before it forward",
       {{0, true}, {480, false}, {960, false}, {1440, false}, {1920, true}, {2400, false},
        {2880, false}, {3360, false}, {3600, false}, {3720, true}},
       "1/16 5/16 9/16 13/16 17/16 21/16 25/16 29/16 31/16 2/1"},
      {"an accent a quarter early re-times its bar",
       {{0, true}, {480, false}, {960, false}, {1440, false}, {1920, true}, {2400, false},
        {2880, false}, {3360, true}, {3840, false}},
       "0/1 1/4 1/2 3/4 1/1 5/4 3/2 2/1 9/4"},
  };
  // In the second case the last accent would lie at 31/16 and is drawn to 2/1, which moves each
  // click before it by 1/16, even the accent at tick 1920 from 1/1 to 17/16. In the third the
  // accent at 7/4 goes to 2/1 and the clicks before it stay.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a file without the notes and clicks of the one before. The test framework
    // makes the first SetUp and the last TearDown, so the pairs stay balanced.
    TearDown();
    SetUp();
    Play(c.onsets);
    Run(TFraction(4, 4));
    EXPECT_EQ(c.positions, Positions());
  }
}

TEST_F(StatisticsTest, AQuarterShorterThanATickCountsAsQuarterZero) {
  // A bar of 64 whole notes in 150 ticks: re-timing divides by a quarter of 0 ticks.
  track->Insert(track->NewNote(TFraction(0, 1), TFraction(40, 1), 60, 100));
  track->Insert(track->NewNote(TFraction(50, 1), TFraction(40, 1), 60, 60));
  track->Insert(track->NewNote(TFraction(150, 1), TFraction(40, 1), 60, 100));
  Run(TFraction(64, 1));
  // 256 quarters in 150 ticks make about 0.59 ticks each, which is 0 in whole ticks. The middle
  // click then counts 0 quarters and gets 0/4, and the accent still reaches the next bar line.
  EXPECT_EQ("0/1 0/4 64/1", Positions());
}

TEST_F(StatisticsTest, UnaccentedPlayingIsAnError) {
  Play({{0, false}, {480, false}, {960, false}});
  testing::internal::CaptureStderr();
  const std::string out = Run(TFraction(3, 4));
  EXPECT_EQ("Error: \naccenting was played wrong!\n", testing::internal::GetCapturedStderr());
  EXPECT_EQ(std::string::npos, out.find("End<CreateClickTrack>"));
  EXPECT_EQ("0/1 0/1 0/1", Positions());  // still the class numbers
}

TEST_F(StatisticsTest, BarLengthZeroIsRefused) {
  Play({{0, true}, {480, false}});
  EXPECT_EQ("Start<CreateClickTrack>\nError: Create ClickTrack::barlength == 0!\n",
            Run(TFraction(0, 1)));
  // The check comes before the click track is made, so none is left behind.
  EXPECT_EQ(nullptr, file->clickTrack);
}

}  // namespace
