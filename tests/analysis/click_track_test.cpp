/*
 * Checks how played ticks are mapped onto a click track: reading clicks from MIDI bytes, shifting
 * them, treating notes ahead of the first click, and fitting onsets and durations. A click pairs a
 * played tick with a position in whole notes; FitTrack interpolates between neighbouring clicks
 * and gives reference ticks, RPPQ to the quarter. Clicks come from Fill or from bytes, and results
 * are compared as text. CheckUpbeat, where used, runs before FitTrack because it may alter the
 * clicks. The last test holds FitTrack against ReferenceFit, a plainer walk defined here.
 */
#include "analysis/click_track.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "analysis/h_track.h"
#include "base/console.h"
#include "core/int_wrap.h"
#include "core/musical_object.h"
#include "midi/midi_stream.h"
#include "tests/support/test_support.h"

namespace {

struct Click {
  int32_t play;
  long num, den;
  int intens = 100;
};

// Clicks in the given order (RTempo, RPPQ as given).
void Fill(TCLICKTRACK& ct, const std::vector<Click>& clicks, int16_t ppq = 480,
          int16_t tempo = 120) {
  ct.RPPQ = ppq;
  ct.RTempo = tempo;
  // Starts at the head, so ct must have no clicks yet; existing ones would drop out of the list.
  // The order given is kept, even for equal play times.
  TCLICKNOTE** tail = &ct.first;
  for (const Click& c : clicks) {
    *tail = new TCLICKNOTE(c.play, TFraction(c.num, c.den), static_cast<uint8_t>(c.intens), 1.0);
    tail = &(*tail)->next;
  }
}

// "play:num/den" for every click.
std::string ClickText(const TCLICKTRACK& ct) {
  std::string text;
  for (const TCLICKNOTE* k = ct.first; k; k = k->next) {
    if (!text.empty()) text += ' ';
    text += Format("%ld:%ld/%ld", static_cast<long>(k->PlayTime),
                   static_cast<long>(k->RealTime.numerator),
                   static_cast<long>(k->RealTime.denominator));
  }
  return text;
}

std::string Trace(const TCLICKTRACK& ct) {
  return Written([&](std::FILE* f) { PrintClickTrack(&ct, f); });
}

void AddNote(TTRACK& track, long onset, long length) {
  track.Insert(track.NewNote(TFraction(onset, 1), TFraction(length, 1), 60, 80));
}

// "onset+duration" of every note, in list order.
std::string NotesOf(const TTRACK& track) {
  std::string text;
  for (TMusicalObject* o = track.firstObject; o; o = o->next) {
    TNOTE* n = o->AsNote();
    if (!n) continue;
    if (!text.empty()) text += ' ';
    // Only whole ticks are shown; a fraction left by a fit would go unnoticed.
    text += Format("%ld+%ld", n->position.IntegerPart(), n->duration.IntegerPart());
  }
  return text;
}

class FitTest : public testing::Test {
 protected:
  THTRACK track{0};
  TCLICKTRACK ct{0L};

  void Note(long onset, long length) { AddNote(track, onset, length); }
  std::string Notes() const { return NotesOf(track); }
};

TEST_F(FitTest, MapsTicksOntoTheClickGrid) {
  // A quarter played in 1000 ticks: tick 500 is the eighth, 240 reference ticks.
  Fill(ct, {{0, 0, 1}, {1000, 1, 4}});
  Note(500, 100);
  // The quarter's 480 reference ticks over 1000 played ones give a ratio of 0.48: the onset 500
  // becomes 240, the end 600 becomes 288, and the duration is their difference, 48.
  EXPECT_TRUE(FitTrack(&ct, &track));
  EXPECT_EQ("240+48", Notes());
}

TEST(FitTrack, TempoOfThePerformanceScalesOnsetsAndDurations) {
  struct Case {
    int32_t clickGap;
    const char* expected;
  };
  // Clicks on every quarter: at the file's tempo nothing moves; played twice
  // as slow, everything halves.
  const Case cases[] = {{480, "0+480 240+240 960+120 1500+300"},
                        {960, "0+240 120+120 480+60 750+150"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clickGap);
    TCLICKTRACK ct(0L);
    std::vector<Click> grid;
    // Eight clicks reach at least tick 3360, past the last note's end at 1800, so no time runs off
    // the grid. With a gap of 960 the ratio is 1/2, and 1500 to 1800 becomes 750 to 900.
    for (int i = 0; i < 8; ++i) grid.push_back({i * c.clickGap, i, 4});
    Fill(ct, grid);
    THTRACK track(0);
    AddNote(track, 0, 480);
    AddNote(track, 240, 240);
    AddNote(track, 960, 120);
    AddNote(track, 1500, 300);
    FitTrack(&ct, &track);
    EXPECT_EQ(c.expected, NotesOf(track));
  }
}

TEST_F(FitTest, TimesAfterTheLastClickFollowTheLastInterval) {
  // The ratio 480/960 goes on past tick 960: the first note's end 1440 becomes 720, and the second
  // note runs from 960 to 1440.
  Fill(ct, {{0, 0, 1}, {960, 1, 4}});
  Note(480, 960);   // ends beyond the last click: 240 + 480
  Note(1920, 960);  // onset beyond it too
  FitTrack(&ct, &track);
  EXPECT_EQ("240+480 960+480", Notes());

  // With a single click no interval is ever computed: all fall onto it.
  THTRACK lone(0);
  AddNote(lone, 100, 50);
  AddNote(lone, 300, 50);
  TCLICKTRACK one(0L);
  // The click stands at 1/4, or 480 reference ticks. Without an interval the ratio is 0, so onsets
  // and ends alike become 480 and the durations 0.
  Fill(one, {{0, 1, 4}});
  FitTrack(&one, &lone);
  EXPECT_EQ("480+0 480+0", NotesOf(lone));
}

TEST_F(FitTest, EmptyClickTrackLeavesTheNotesAlone) {
  Note(100, 200);
  // Set directly, because Fill is not called here.
  ct.RPPQ = 480;
  EXPECT_FALSE(CheckUpbeat(&ct, &track, TFraction(3, 4)));
  EXPECT_TRUE(FitTrack(&ct, &track));
  EXPECT_EQ("100+200", Notes());
}

// 480 ticks per quarter at 120: 96 ticks are 100 ms, 288 ticks 300 ms.
TEST_F(FitTest, NoteShortlyBeforeTheFirstClickTakesItsPlace) {
  Fill(ct, {{960, 0, 1}, {1440, 1, 4}, {1920, 1, 2}});
  Note(864, 480);
  Note(1440, 480);
  // The note at 864 pulls the click's played tick from 960 to 864, while its position stays 0/1.
  // The result is false because no upbeat was made.
  EXPECT_FALSE(CheckUpbeat(&ct, &track, TFraction(3, 4)));
  EXPECT_EQ("864:0/1 1440:1/4 1920:1/2", ClickText(ct));
  FitTrack(&ct, &track);
  EXPECT_EQ(0, track.firstObject->position.IntegerPart());
}

TEST_F(FitTest, NotesWellBeforeTheFirstClickAreAnUpbeat) {
  Fill(ct, {{960, 0, 1}, {1440, 1, 4}, {1920, 1, 2}});
  Note(672, 240);
  Note(960, 480);
  // The onset 672 is 300 ms early, so a bar of 3/4 is put in front: each position grows by 3/4 and
  // the played ticks stay.
  EXPECT_TRUE(CheckUpbeat(&ct, &track, TFraction(3, 4)));
  EXPECT_EQ("960:3/4 1440:1/1 1920:5/4", ClickText(ct));
  FitTrack(&ct, &track);
  // The first interval's tempo (ratio 1) reaches back over the upbeat.
  EXPECT_EQ("1152+240 1440+480", Notes());
}

TEST_F(FitTest, UpbeatWithoutASecondClickIsAnError) {
  Fill(ct, {{960, 0, 1}});
  Note(100, 240);
  Note(960, 480);
  testing::internal::CaptureStderr();
  // With no second click there is no tempo to reach back with. The early note keeps its times, the
  // one on the click falls to 0 with no length, and the return value is still true.
  EXPECT_TRUE(FitTrack(&ct, &track));
  EXPECT_EQ("Error: Error in clicktrack!\n", testing::internal::GetCapturedStderr());
  EXPECT_EQ("100+240 0+0", Notes());
}

TEST_F(FitTest, FirstClicksAtOneTickGiveTheUpbeatNoLength) {
  Fill(ct, {{960, 0, 1}, {960, 1, 4}, {1440, 1, 2}, {1920, 3, 4}});
  Note(672, 240);
  Note(1440, 480);
  // The two clicks at 960 make a first interval of no ticks, so the early note shrinks to 0+0. The
  // later note is fitted as usual: tick 1440 is the click at 1/2, or 960 reference ticks.
  FitTrack(&ct, &track);
  EXPECT_EQ("0+0 960+480", Notes());
}

TEST(ShiftClicks, MovesARangeUnlessItWouldStartBeforeZero) {
  TCLICKTRACK ct(0L);
  Fill(ct, {{0, 0, 1}, {480, 1, 4}, {960, 1, 2}});
  TCLICKNOTE* second = ct.first->next;
  // The end of the range is exclusive, so only the second click moves, from 1/4 to 5/16.
  ShiftClicks(&ct, second, second->next, TFraction(1, 16));
  EXPECT_EQ("0:0/1 480:5/16 960:1/2", ClickText(ct));
  // A null end means up to the last click. The first click would land at -1/8, so the whole shift
  // is refused, not just that click's part.
  ShiftClicks(&ct, ct.first, nullptr, TFraction(-1, 8));
  EXPECT_EQ("0:0/1 480:5/16 960:1/2", ClickText(ct));
  ShiftClicks(&ct, second, nullptr, TFraction(-1, 16));
  EXPECT_EQ("0:0/1 480:1/4 960:7/16", ClickText(ct));
}

TEST(ReadClickTrack, OneClickPerTickOfTheChosenChannel) {
  // Two chords on channel 1, a note-on of velocity 0, a note on channel 2.
  const std::string smf = SmfBytes().Header(1, 480)
      .Track({0x00, 0xFF, 0x2F, 0x00})
      .Track({0x00, 0x90, 60, 100,  0x00, 64, 90,  0x83, 0x60, 60, 0,  0x00, 0x91, 50, 70,
              0x00, 0x90, 62, 110,  0x83, 0x60, 0x90, 62, 0,  0x00, 0xFF, 0x2F, 0x00})
      .Bytes();
  const long offset = 14 + 8 + 4;  // second chunk
  struct Case {
    int16_t channel;
    const char* clicks;
  };
  // Channel 0 takes notes of both channels. Notes 60 and 64 at tick 0 share one click, the
  // velocity 0 at 480 gives none, and the two note-ons there share the second. Channel 2 has its
  // only note at 480, so that click gets the position 0/1.
  const Case cases[] = {{0, "0:0/1 480:1/8"}, {1, "0:0/1 480:1/8"}, {2, "480:0/1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channel);
    TMidiStream stream;
    stream.OpenBytes(reinterpret_cast<const uint8_t*>(smf.data()), smf.size());
    TCLICKTRACK ct(offset);
    std::FILE* log = std::tmpfile();
    EXPECT_TRUE(ReadClickTrack(&ct, stream, 480, TFraction(1, 8), c.channel, log));
    EXPECT_EQ(c.clicks, ClickText(ct));
    EXPECT_EQ(480, ct.RPPQ);
    EXPECT_EQ(TFraction(1, 8), ct.tactus);
    // Only the first event is listed.
    std::rewind(log);
    char line[256] = {};
    EXPECT_NE(nullptr, std::fgets(line, sizeof line, log));
    EXPECT_NE(nullptr, std::strstr(line, "\\noteOn<c1,100>"));
    EXPECT_EQ(nullptr, std::strstr(line, "e1"));
    std::fclose(log);
  }
}

TEST(ReadClickTrack, TruncatedChunksEndCleanly) {
  const std::string smf = SmfBytes().Header(1, 480)
      .Track({0x00, 0xFF, 0x2F, 0x00})
      .Track({0x00, 0x90, 60, 100,  0x83, 0x60, 0x90, 62, 100,  0x00, 0xFF, 0x2F, 0x00})
      .Bytes();
  // Tries each prefix, from no bytes to the whole file, so the end can fall inside a header, a
  // delta time or a note. The result is true even when the chunk at 26 is missing.
  for (size_t size = 0; size <= smf.size(); ++size) {
    TMidiStream stream;
    stream.OpenBytes(reinterpret_cast<const uint8_t*>(smf.data()), size);
    TCLICKTRACK ct(26L);
    EXPECT_TRUE(ReadClickTrack(&ct, stream, 480, TFraction(1, 4), 0, nullptr));
  }
}

// Nine of the longest delta times pass the largest 32-bit tick: the clicks stay
// there (in order, and one per tick) instead of wrapping round to negative times.
TEST(ReadClickTrack, TimesPastTheLargestTickStayThere) {
  std::vector<uint8_t> events = {0x00, 0x90, 60, 100};
  for (int i = 0; i < 9; ++i) {
    // A step of 268435455 ticks, then an empty text event. Eight steps reach 2147483640, 7 short
    // of the largest tick, so it takes the ninth to pass it.
    events.insert(events.end(), {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x01, 0x00});
  }
  // Note 64 comes 16 ticks after note 62, but both are held at 2147483647 and so share one click.
  events.insert(events.end(), {0x00, 0x90, 62, 100, 0x10, 0x90, 64, 100, 0x00, 0xFF, 0x2F, 0x00});
  const std::string smf = SmfBytes().Header(1, 480).Track({0x00, 0xFF, 0x2F, 0x00}).Track(events)
                              .Bytes();
  TMidiStream stream;
  stream.OpenBytes(reinterpret_cast<const uint8_t*>(smf.data()), smf.size());
  TCLICKTRACK ct(26L);
  EXPECT_TRUE(ReadClickTrack(&ct, stream, 480, TFraction(1, 4), 0, nullptr));
  EXPECT_EQ("0:0/1 2147483647:1/4", ClickText(ct));
}

TEST(PrintClickTrack, WritesTheTraceFormat) {
  TCLICKTRACK ct(0L);
  Fill(ct, {{0, 0, 1, 90}, {480, 1, 4, 64}});
  EXPECT_EQ("ClickTrack\nRTempo: 120, RPPQ 480\n"
            "PlayTime: 0, RealTime: 0/1(0.00) Intens: 90 Weight: 1.000000\n"
            "PlayTime: 480, RealTime: 1/4(0.25) Intens: 64 Weight: 1.000000\n",
            Trace(ct));
}

// The fit as its steps read (no upbeat): one walk from the first click for
// every onset, going on to the end.
void ReferenceFit(TCLICKTRACK* ct, TTRACK* track) {
  // Needs at least one click, as the first is read without a test.
  const TCLICKNOTE* first = ct->first;
  auto ticks = [](TFraction f) { return static_cast<int64_t>(f.IntegerPart()); };
  auto ref = [ct](TFraction p) { return p.AsDouble() * ct->RPPQ * 4.0; };
  // Both outlive a walk and a note: a walk that runs past the last click measures no interval and
  // uses the one an earlier walk left, or ratio 0 if there was none. Declaring them inside the
  // loop would change those results.
  TFraction delta(0, 1);
  int64_t span = 0;
  for (TNOTE* n = track->FirstNote(-1); n; n = n->NextNote(-1)) {
    const int64_t on = ticks(n->position);
    const int64_t end = on + ticks(n->duration);
    const TCLICKNOTE* k = first;
    int64_t nextTime = k->PlayTime, lastTime = 0;
    TFraction lastPos(0, 1);
    auto walk = [&](int64_t t) {
      // Clicks at one tick are passed together and the last of them counts. Once the clicks run
      // out nextTime stays where it was, so the test of k is what ends the loop.
      while (nextTime <= t && k) {
        lastTime = nextTime;
        lastPos = k->RealTime;
        k = k->next;
        if (k) nextTime = k->PlayTime;
      }
      if (k) {
        delta = k->RealTime - lastPos;
        delta *= 4.0 * ct->RPPQ;
        span = nextTime - lastTime;
      }
      const double ratio = span > 0 ? delta.AsDouble() / static_cast<double>(span) : 0.0;
      return ClampToInt32(ref(lastPos) + static_cast<double>(t - lastTime) * ratio);
    };
    const int32_t newOn = walk(on);
    // Goes on from the click where the onset's walk stopped, since the lambda shares k by
    // reference; the onset must therefore come first.
    const int32_t newEnd = walk(end);
    n->SetPosition(TFraction(newOn, 1));
    // Widened to 64 bits so that the difference of two 32-bit values cannot overflow.
    n->SetDuration(TFraction(int64_t{newEnd} - newOn, 1));
  }
}

TEST(FitTrack, ResumedWalkMatchesAWalkFromTheFirstClick) {
  std::mt19937 random(7);
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    TCLICKTRACK ct(0L);
    std::vector<Click> clicks;
    // The first click lies at 199 or earlier and onsets start at 200, so the upbeat, which
    // ReferenceFit leaves out, does not arise.
    int32_t play = static_cast<int32_t>(random() % 200);
    long quarters = 0;
    const int clickCount = 1 + static_cast<int>(random() % 12);
    for (int i = 0; i < clickCount; ++i) {
      clicks.push_back({play, quarters, 4});
      play += static_cast<int32_t>(random() % 700);  // equal times included
      quarters += static_cast<long>(random() % 3);
    }
    Fill(ct, clicks);
    THTRACK fast(0), slow(0);
    const int noteCount = static_cast<int>(random() % 30);
    for (int i = 0; i < noteCount; ++i) {
      const long onset = 200 + static_cast<long>(random() % 6000);
      const long length = static_cast<long>(random() % 2000);
      AddNote(fast, onset, length);
      AddNote(slow, onset, length);
    }
    // Some onsets out of order, so that walks must start again.
    if (round % 2) {
      // Both lists were filled alike, so they are walked in step and each pair gets the same new
      // onset.
      for (TMusicalObject *a = fast.firstObject, *b = slow.firstObject; a; a = a->next, b = b->next) {
        if (random() % 3 == 0) {
          const TFraction p(200 + static_cast<long>(random() % 6000), 1);
          a->SetPosition(p);
          b->SetPosition(p);
        }
      }
    }
    FitTrack(&ct, &fast);
    ReferenceFit(&ct, &slow);
    EXPECT_EQ(NotesOf(slow), NotesOf(fast));
  }
}

}  // namespace
