/*
 * Builds small click lists by hand, lets CreateTempoTrack turn the gaps between neighbouring
 * clicks into tempo objects on a control track, and compares that track as one line of text. The
 * text also shows which other objects stayed and in what order, and making it checks the track's
 * list. Messages go to stdout, so the tests that provoke them capture it around the call. The last
 * test sets the function against a plain step-by-step version on random clicks.
 */
#include "analysis/tempo_track.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "analysis/click_track.h"
#include "analysis/h_track.h"
#include "base/console.h"
#include "core/meta_object.h"
#include "core/time_convert.h"

namespace {

// Clicks a quarter apart; with RPPQ 1000 and RTempo 60 a tick is a
// millisecond, so each gap is the milliseconds of that quarter.
void QuarterClicks(TCLICKTRACK& ct, const std::vector<int32_t>& gaps) {
  ct.RPPQ = 1000;
  ct.RTempo = 60;
  int32_t play = 0;
  long quarter = 0;
  // Points at the link to fill next, so every click is appended without a walk. The list must be
  // empty at the start, since ct.first is overwritten.
  TCLICKNOTE** tail = &ct.first;
  *tail = new TCLICKNOTE(play, TFraction(0, 1), 100, 1.0);
  tail = &(*tail)->next;
  for (int32_t gap : gaps) {
    // Gaps are differences but clicks hold absolute times: gaps 500, 400 give clicks at 0, 500 and
    // 900. No gaps still leave the one click at 0.
    play += gap;
    *tail = new TCLICKNOTE(play, TFraction(++quarter, 4), 100, 1.0);
    tail = &(*tail)->next;
  }
}

// "class@position" for every object, tempo objects as "tempo@position".
std::string Control(const TTRACK& track) {
  EXPECT_TRUE(track.CheckList());
  std::string text;
  for (TMusicalObject* o = track.firstObject; o; o = o->next) {
    if (!text.empty()) text += ' ';
    if (TMetaTempo* t = o->AsTempo()) {
      text += Format("%d", t->tempo);
    } else {
      text += o->ClassName();
    }
    text += Format("@%ld/%ld", static_cast<long>(o->position.numerator),
                   static_cast<long>(o->position.denominator));
  }
  return text;
}

TEST(CreateTempoTrack, WritesOnlyTempoChangesOfMoreThanFive) {
  struct Case {
    const char* name;
    std::vector<int32_t> gaps;
    const char* control;
  };
  const Case cases[] = {
      {"steady", {500, 500, 500, 500}, "120@0/1"},
      // Raw 123, 126, 129, 132 damp to 121..124 against the written 120; the
      // raw 135 damps to 126 and is written; the raw 138 then damps to 130.
      {"a gradual rise is damped", {500, 487, 476, 465, 454, 444, 434}, "120@0/1 126@5/4"},
      {"a jump is not damped", {600, 600, 400}, "100@0/1 150@1/2"},
      {"one click gives no tempo", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TCLICKTRACK ct(0L);
    QuarterClicks(ct, c.gaps);
    THTRACK control(14);
    CreateTempoTrack(&ct, &control);
    EXPECT_EQ(c.control, Control(control));
  }
}

TEST(CreateTempoTrack, FirstTempoStandsAtZeroWhereverTheClicksBegin) {
  TCLICKTRACK ct(0L);
  ct.RPPQ = 480;
  ct.RTempo = 120;
  ct.first = new TCLICKNOTE(0, TFraction(3, 4), 100, 1.0);
  // 520 ticks at 480 per quarter and tempo 120 last about 541 ms for one quarter, and 60000 / 541
  // gives 110.
  ct.first->next = new TCLICKNOTE(520, TFraction(1, 1), 100, 1.0);
  THTRACK control(14);
  CreateTempoTrack(&ct, &control);
  EXPECT_EQ("110@0/1", Control(control));
}

TEST(CreateTempoTrack, ReplacesTempoObjectsAndKeepsMeterAndKey) {
  TCLICKTRACK ct(0L);
  QuarterClicks(ct, {500, 500, 400, 400});
  THTRACK control(14);
  control.Insert(new TMetaTempo(TFraction(0, 1), 90));
  control.Insert(new TMetaMeter(TFraction(0, 1), 3, 4));
  control.Insert(new TMetaKey(TFraction(0, 1), 2, 1));
  control.Insert(new TMetaTempo(TFraction(1, 1), 80));
  CreateTempoTrack(&ct, &control);
  const std::string once = Control(control);
  // The third gap, 400 ms, starts at 1/2 and gives 150; the old tempos 90 and 80 are gone, the one
  // at 1/1 without a successor there.
  EXPECT_EQ("120@0/1 TKEY@0/1 TMETER@0/1 150@1/2", once);
  // The first run put its tempo object ahead of meter and key.
  CreateTempoTrack(&ct, &control);
  EXPECT_EQ(once, Control(control));
}

TEST(CreateTempoTrack, ReportsWhatItCannotUse) {
  testing::internal::CaptureStdout();
  TCLICKTRACK ct(0L);
  QuarterClicks(ct, {500});
  CreateTempoTrack(&ct, nullptr);
  EXPECT_EQ("CreateTempoTrack ControlTrack==NULL!\n", testing::internal::GetCapturedStdout());

  // Two clicks on one position: the tempo comes from the whole interval.
  ct.first->next->RealTime = TFraction(0, 1);
  THTRACK control(14);
  testing::internal::CaptureStdout();
  CreateTempoTrack(&ct, &control);
  EXPECT_EQ("Error CreateTempoTrack::Mult== 0", testing::internal::GetCapturedStdout());
  EXPECT_EQ("120@0/1", Control(control));

  // Without a tempo or PPQ every interval converts to 0 ms: tempo 0.
  ct.first->next->RealTime = TFraction(1, 4);
  ct.RTempo = 0;
  testing::internal::CaptureStdout();
  CreateTempoTrack(&ct, &control);
  EXPECT_EQ("\nError: Division by tempo == 0!\n", testing::internal::GetCapturedStdout());
  // The tempo of the first interval is written even when it is 0, and it replaces the 120 of the
  // run before.
  EXPECT_EQ("0@0/1", Control(control));
}

// The tempo track as its steps read, every object placed by Insert.
void ReferenceTempoTrack(TCLICKTRACK* ct, TTRACK* control) {
  for (TMusicalObject* o = control->firstObject; o;) {
    // Read before the deletion, because o no longer exists after it.
    TMusicalObject* rest = o->next;
    if (o->AsTempo()) control->DeleteRange(o, rest);
    o = rest;
  }
  int lastTempo = 0;
  TFraction pos(0, 1);
  int i = 1;
  // Needs two clicks for one interval; with none or one, k starts null and nothing is inserted.
  for (const TCLICKNOTE *prev = ct->first, *k = prev ? prev->next : nullptr; k;
       prev = k, k = k->next, ++i) {
    const double beats = (k->RealTime - prev->RealTime).AsDouble() * 4.0;
    int32_t ms = DTIMEToMS(ct->RPPQ, ct->RTempo, k->PlayTime - prev->PlayTime);
    // Scales the interval to one quarter: 750 ms over 3/8 are 1.5 beats, so 500 ms. Clicks that
    // stand still or go back keep the whole interval, which also avoids dividing by 0.
    if (beats > 0) ms = static_cast<int32_t>(ms / beats);
    int tempo = static_cast<int16_t>(ms ? 60000 / ms : 0);
    // Compares with the last tempo written, not the last one computed, so a slow drift adds up
    // until it passes 5. Raw 130 after 120 damps to 124 and is dropped.
    if (i > 1 && std::abs(tempo - lastTempo) < 20) {
      tempo = static_cast<int16_t>((tempo * 40 + lastTempo * 60) / 100);
    }
    if (std::abs(tempo - lastTempo) > 5 || i == 1) {
      control->Insert(new TMetaTempo(pos, static_cast<int16_t>(tempo)));
      lastTempo = tempo;
    }
    // Moves on even when nothing was written, so a later tempo stands where its own interval
    // begins.
    pos = k->RealTime;
  }
}

TEST(CreateTempoTrack, WalkFromTheLastTempoMatchesInsertFromTheHead) {
  // The fixed seed gives the same clicks in each run, so a failing round can be repeated.
  std::mt19937 random(5);
  testing::internal::CaptureStdout();
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    TCLICKTRACK ct(0L);
    ct.RPPQ = 480;
    ct.RTempo = 120;
    int32_t play = 0;
    long eighths = 0;
    TCLICKNOTE** tail = &ct.first;
    for (int i = 0; i < 40; ++i) {
      play += 200 + static_cast<int32_t>(random() % 600);
      // Mostly rising, sometimes standing or going back.
      eighths += static_cast<long>(random() % 5) - 1;
      *tail = new TCLICKNOTE(play, TFraction(eighths, 8), 100, 1.0);
      tail = &(*tail)->next;
    }
    THTRACK fast(14), slow(14);
    // Both tracks start with equal meters and keys, so tempos have to be placed before, between
    // and after other objects.
    for (THTRACK* control : {&fast, &slow}) {
      control->Insert(new TMetaMeter(TFraction(0, 1), 4, 4));
      control->Insert(new TMetaKey(TFraction(2, 1), 1, 1));
      control->Insert(new TMetaMeter(TFraction(3, 1), 3, 4));
    }
    CreateTempoTrack(&ct, &fast);
    ReferenceTempoTrack(&ct, &slow);
    EXPECT_EQ(Control(slow), Control(fast));
  }
  // Ends the capture begun before the rounds; the messages about standing clicks are dropped
  // unchecked.
  testing::internal::GetCapturedStdout();
}

}  // namespace
