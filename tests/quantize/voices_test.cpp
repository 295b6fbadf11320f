#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/task_pool.h"
#include "core/meta_object.h"
#include "core/voice_index.h"
#include "quantize/q_midi_file.h"
#include "quantize/q_track.h"
#include "quantize/quantize.h"
#include "tests/quantize/quantize_test_util.h"
#include "tests/support/crowded_voices.h"
#include "tests/support/test_support.h"

namespace {

TFraction Ticks(long t) { return TFraction(t, 1); }

std::string Durations(const TTRACK& track) {
  std::string text;
  for (TMusicalObject* o = track.firstObject; o; o = o->next) {
    text += Format("%s%ld", text.empty() ? "" : " ", static_cast<long>(o->GetDuration().numerator));
  }
  return text;
}

std::string Voices(const TTRACK& track) {
  std::string text;
  for (TMusicalObject* o = track.firstObject; o; o = o->next) {
    text += Format("%s%d", text.empty() ? "" : " ", o->voice);
  }
  return text;
}

// The timing settings as a file object sets them by default.
class AlignTest : public testing::Test {
 protected:
  void SetUp() override {
    gEqualTime = 60;
    gLegatoTime = 152;
    gStaccatoTime = 150;
    gOrnamentTime = 120;
  }
  TQTRACK track_{0};
};

}  // namespace

TEST_F(AlignTest, NearSimultaneousOnsetsMeetHalfwayAndKeepTheirEnds) {
  AddNote(track_, Ticks(0), Ticks(200), 60, 1);
  AddNote(track_, Ticks(20), Ticks(480), 64, 1);
  AlignNoteTimes(&track_, 120, 480);
  EXPECT_EQ("10:60 10:64", Order(track_));
  EXPECT_EQ("190 490", Durations(track_));
}

TEST_F(AlignTest, AGraceNoteIsNotAlignedButLegatoTrimmed) {
  AddNote(track_, Ticks(0), Ticks(40), 72, 1);
  AddNote(track_, Ticks(30), Ticks(480), 60, 1);
  AlignNoteTimes(&track_, 120, 480);
  EXPECT_EQ("0:72 30:60", Order(track_));
  EXPECT_EQ("30 480", Durations(track_));
}

TEST_F(AlignTest, NotesMovedBehindALaterPartnerAreSortedNotFatal) {
  // Moving key 59 back to 2150 puts it behind key 56, which the onset pass
  // skipped; the walk from 56 then meets an earlier object.
  AddNote(track_, Ticks(2149), Ticks(240), 52, 1);
  AddNote(track_, Ticks(2151), Ticks(240), 56, 1);
  AddNote(track_, Ticks(2151), Ticks(240), 62, 1);
  AddNote(track_, Ticks(2173), Ticks(240), 59, 1);
  AlignNoteTimes(&track_, 130, 480);
  EXPECT_TRUE(track_.CheckList());
  EXPECT_EQ("2150:52 2150:62 2150:59 2151:56", Order(track_));
  EXPECT_EQ("239 239 239 238", Durations(track_));
}

TEST_F(AlignTest, SortByPositionIsStable) {
  TQNOTE* a = AddNote(track_, Ticks(0), Ticks(5), 60);
  TQNOTE* b = AddNote(track_, Ticks(10), Ticks(5), 61);
  TQNOTE* c = AddNote(track_, Ticks(20), Ticks(5), 62);
  TQNOTE* d = AddNote(track_, Ticks(30), Ticks(5), 63);
  c->position = Ticks(0);
  d->position = Ticks(10);
  SortByPosition(&track_);
  EXPECT_EQ("0:60 0:62 10:61 10:63", Order(track_));
  b->position = Ticks(-5);
  SortByPosition(&track_);
  EXPECT_EQ("-5:61 0:60 0:62 10:63", Order(track_));
  EXPECT_TRUE(track_.CheckList());
  (void)a;
}

namespace {

// Positions, durations and corrections of every object in list order: a
// setter clears a note's corrections, so they show where one was called.
std::string Times(const TTRACK& track) {
  std::string text = Order(track) + " |";
  for (TMusicalObject* o = track.firstObject; o; o = o->next) {
    text += " " + Value(o->GetDuration());
    if (TQNOTE* q = o->AsQNote()) text += "," + Value(q->attackShift) + "," + Value(q->durationShift);
  }
  return text;
}

// Played chords with their onsets spread, grace notes, legato and staccato
// ends and a tempo object between the notes; every note carries corrections.
void AddPlayedTicks(TTRACK& track, int count, unsigned seed) {
  TestRandom random(seed, 16);
  long at = 0;
  for (int i = 0; i < count; ++i) {
    at += random.Below(3) == 0 ? random.Below(70) : 60 + random.Below(400);
    const long length = random.Below(5) == 0 ? 60 + random.Below(120) : 100 + random.Below(500);
    TQNOTE* note = AddNote(track, Ticks(at), Ticks(length), 40 + random.Below(40), 1);
    note->attackShift = TFraction(1, 16);
    note->durationShift = TFraction(-1, 32);
    if (i % 17 == 5) track.Insert(new TMetaTempo(Ticks(at + random.Below(20)), 100));
  }
}

}  // namespace

// Whole tick counts take the integer way; it must leave every time, every
// order and every correction as the fractions do.
TEST_F(AlignTest, TheTickFormAlignsAsTheFractionsDo) {
  // At tempo 100 and 600 ticks a quarter a tick is a millisecond: the limits
  // themselves are met.
  const int clocks[][2] = {{100, 600}, {120, 480}, {130, 480}, {60, 96}, {200, 960}};
  for (const auto& clock : clocks) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
      SCOPED_TRACE(Format("tempo %d ppq %d seed %u", clock[0], clock[1], seed));
      TQTRACK ticks(0);
      TQTRACK fractions(0);
      AddPlayedTicks(ticks, 300, seed);
      AddPlayedTicks(fractions, 300, seed);
      AlignNoteTimes(&ticks, clock[0], clock[1]);
      AlignNoteTimesInFractions(&fractions, clock[0], clock[1]);
      EXPECT_EQ(Times(fractions), Times(ticks));
      EXPECT_TRUE(ticks.CheckList());
    }
  }
  // A time out of the integer way's range, or a fraction, hands the whole
  // track to the fractions.
  for (const TFraction odd : {TFraction(1, 3), Ticks(int32_t{1} << 27)}) {
    SCOPED_TRACE(Text(odd));
    TQTRACK ticks(0);
    TQTRACK fractions(0);
    for (TQTRACK* t : {&ticks, &fractions}) {
      AddPlayedTicks(*t, 40, 3);
      AddNote(*t, Ticks(900), odd, 60, 1);
    }
    AlignNoteTimes(&ticks, 120, 480);
    AlignNoteTimesInFractions(&fractions, 120, 480);
    EXPECT_EQ(Times(fractions), Times(ticks));
  }
}

// The whole-tick form must decide as the product does, at the edges of its
// range and where it hands over (fractions, magnitudes from 2^30 on).
TEST(AlignEnds, LongerThanTwiceDecidesAsTheProduct) {
  const int32_t big = int32_t{1} << 30;
  const TFraction durations[] = {TFraction(0, 1), TFraction(7, 1), TFraction(8, 1),
                                 TFraction(9, 1), TFraction(-3, 1), TFraction(17, 2),
                                 TFraction(INT32_MAX, 1), TFraction(INT32_MIN, 1)};
  std::vector<TFraction> ends = {TFraction(0, 1), TFraction(4, 1), TFraction(-4, 1),
                                 TFraction(5, 1), TFraction(9, 2), TFraction(-9, 2),
                                 TFraction(big - 1, 1), TFraction(-(big - 1), 1),
                                 TFraction(big, 1), TFraction(-big, 1),
                                 TFraction(INT32_MAX, 1), TFraction(INT32_MIN, 1)};
  TFraction invalid(3, 1);
  invalid.valid = 0;
  ends.push_back(invalid);
  for (TFraction d : durations) {
    for (TFraction e : ends) {
      SCOPED_TRACE(Text(d) + " " + Text(e));
      EXPECT_EQ(d > Abs(e) * TFraction(2, 1), LongerThanTwice(d, e));
    }
  }
}

TEST(AssignVoices, AFreeVoiceSlightlyAboveOrTheNearestWins) {
  struct Case {
    int above0, above1;  // last pitches of voices 0 and 1 above the new note
    int voice;
  };
  // "Slightly above" is 0 to 9 semitones: a voice 10 above is only as near as it is.
  const Case cases[] = {{12, 3, 1},  {12, 11, 1}, {-2, 2, 1},  {2, -2, 0},  {12, -12, 0},
                        {-12, 12, 1}, {10, -3, 1}, {9, -3, 0}, {-3, 10, 0}, {-3, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(Format("%d %d", c.above0, c.above1));
    TQTRACK track(0);
    AddNote(track, Ticks(0), Ticks(100), 60 + c.above0, 1);
    AddNote(track, Ticks(10), Ticks(100), 60 + c.above1, 1);
    TQNOTE* q = AddNote(track, Ticks(200), Ticks(100), 60, 1);
    AssignVoices(&track);
    EXPECT_EQ(2, track.voiceCount);
    EXPECT_EQ(c.voice, q->voice);
  }
}

// Tick counts are compared as integers; the same notes in whole notes (and a
// track that has a fraction only late) take the fractions' way and must get
// the same voices.
TEST(AssignVoices, TickCountsGetTheVoicesOfTheSameNotesInFractions) {
  for (unsigned seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE(seed);
    TestRandom random(seed, 16);
    TQTRACK ticks(0);
    TQTRACK wholes(0);
    TQTRACK late(0);
    TQTRACK lateWholes(0);
    long at = 0;
    for (int i = 0; i < 300; ++i) {
      at += random.Below(3) == 0 ? 0 : random.Below(240);
      const long length = 1 + random.Below(seed % 2 ? 400 : 2000);
      const int pitch = 30 + random.Below(60);
      AddNote(ticks, Ticks(at), Ticks(length), pitch, 1);
      AddNote(wholes, TFraction(at, 1920), TFraction(length, 1920), pitch, 1);
      AddNote(late, Ticks(at), i == 250 ? TFraction(2 * length + 1, 2) : Ticks(length), pitch, 1);
      AddNote(lateWholes, TFraction(at, 1920),
              i == 250 ? TFraction(2 * length + 1, 3840) : TFraction(length, 1920), pitch, 1);
    }
    for (TQTRACK* t : {&ticks, &wholes, &late, &lateWholes}) AssignVoices(t);
    EXPECT_GT(ticks.voiceCount, 2);
    EXPECT_EQ(wholes.voiceCount, ticks.voiceCount);
    EXPECT_EQ(Voices(wholes), Voices(ticks));
    EXPECT_EQ(Voices(lateWholes), Voices(late));
  }
}

TEST(AssignVoices, SoundingVoicesOpenNewOnesUpToTheLastSlot) {
  TQTRACK track(0);
  for (int i = 0; i < 130; ++i) AddNote(track, Ticks(i), Ticks(10000), i % 128, 1);
  AssignVoices(&track);
  EXPECT_EQ(128, track.voiceCount);
  std::vector<int> voices;
  for (TMusicalObject* o = track.firstObject; o; o = o->next) voices.push_back(o->voice);
  EXPECT_EQ(126, voices[126]);
  EXPECT_EQ(127, voices[127]);
  EXPECT_EQ(127, voices[128]);
  EXPECT_EQ(127, voices[129]);

  TQTRACK empty(0);
  AssignVoices(&empty);
  EXPECT_EQ(0, empty.voiceCount);
}

TEST(TrackCleanUp, ZeroDurationsGoAndCorrectionsReset) {
  TQTRACK track(0);
  AddNote(track, Ticks(0), Ticks(0), 60);
  TQNOTE* kept = AddNote(track, Ticks(10), Ticks(5), 61);
  AddNote(track, Ticks(20), Ticks(0), 62);
  TQNOTE* last = AddNote(track, Ticks(30), Ticks(7), 63);
  AddNote(track, Ticks(40), Ticks(0), 64);
  kept->attackShift = F("1/8");
  kept->altAttackShift = F("1/16");
  last->durationShift = F("1/4");
  last->altDurationShift = F("-1/4");
  RemoveZeroDurations(&track);
  EXPECT_EQ("10:61 30:63", Order(track));
  EXPECT_TRUE(track.CheckList());
  EXPECT_EQ(track.firstObject, track.lastInserted);
  ResetCorrections(&track);
  for (TQNOTE* n : {kept, last}) {
    EXPECT_EQ("0 0 0 0", Value(n->attackShift) + " " + Value(n->altAttackShift) + " " +
                             Value(n->durationShift) + " " + Value(n->altDurationShift));
  }
}

TEST(FitNote, SettlesOnsetAndDurationAgainstItsNeighbours) {
  struct Note {
    const char *position, *duration, *attack, *altAttack, *shift, *altShift;
  };
  struct Case {
    Note note;
    bool hasNext;
    Note next;
    const char* pos;
    const char* result;  // "attack|alt shift|alt -> end"
  };
  const Note none{"0", "0", "0", "0", "0", "0"};
  const Case cases[] = {
      // The alternative onset is the write position.
      {{"9/32", "1/4", "1/32", "-1/32", "0", "0"}, false, none, "1/4", "-1/32|-1/32 0|0 -> 1/2"},
      // Neither onset is reached: the note starts at the write position.
      {{"1/8", "1/4", "0", "-1/16", "0", "0"}, false, none, "1/4", "1/8|1/8 0|0 -> 1/2"},
      // The alternative duration ends on the next onset.
      {{"0", "9/32", "0", "0", "1/32", "-1/32"}, true, {"1/4", "1/8", "0", "0", "0", "0"}, "0",
       "0|0 -1/32|-1/32 -> 1/4"},
      // Neither duration fits: the note ends at the latest next onset.
      {{"0", "1/2", "0", "0", "1/4", "0"}, true, {"1/4", "1/8", "0", "1/8", "0", "0"}, "0",
       "0|0 -1/8|-1/8 -> 3/8"},
      // An overlap is trimmed to the next onset.
      {{"0", "1/2", "0", "0", "0", "0"}, true, {"1/4", "1/8", "0", "0", "0", "0"}, "0",
       "0|0 -1/4|-1/4 -> 1/4"},
      // Not before its successor: it moves back to end on the successor.
      {{"3/8", "1/8", "1/8", "1/8", "0", "0"}, true, {"1/2", "1/8", "0", "0", "0", "0"}, "1/4",
       "0|0 0|0 -> 1/2"},
      // The successor starts at the write position: cannot be placed.
      {{"1/4", "1/4", "0", "0", "0", "0"}, true, {"3/8", "1/8", "-1/8", "-1/8", "0", "0"}, "1/4",
       "0|0 0|0 -> -1/1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    TQTRACK track(0);
    auto add = [&](const Note& n) {
      TQNOTE* q = AddNote(track, F(n.position), F(n.duration));
      q->attackShift = F(n.attack);
      q->altAttackShift = F(n.altAttack);
      q->durationShift = F(n.shift);
      q->altDurationShift = F(n.altShift);
      return q;
    };
    TQNOTE* note = add(c.note);
    if (c.hasNext) add(c.next);
    const TFraction end = note->FitNote(F(c.pos));
    EXPECT_EQ(c.result, Value(note->attackShift) + "|" + Value(note->altAttackShift) + " " +
                            Value(note->durationShift) + "|" + Value(note->altDurationShift) +
                            " -> " + Text(end));
  }
}

TEST(CheckVoices, ANoteThatCannotBePlacedGoesToOneExtraVoice) {
  TQTRACK track(0);
  track.voiceCount = 1;
  AddNote(track, F("0"), F("1/4"));
  TQNOTE* stuck = AddNote(track, F("1/4"), F("1/8"));
  TQNOTE* early = AddNote(track, F("5/16"), F("1/16"));
  early->attackShift = F("-1/8");
  early->altAttackShift = F("-1/8");
  const std::string out = StdoutOf([&] { CheckVoices(&track); });
  EXPECT_EQ("Quantize error 1/4; extra voice\nSetQData::Big Move\n", out);
  EXPECT_EQ(2, track.voiceCount);
  EXPECT_EQ(1, stuck->voice);
  EXPECT_EQ("0 1 0", Voices(track));
}

// A 255th voice that loses a note makes the 256th, which is counted and
// written, not a count wrapped round to no voice at all.
TEST(CheckVoices, AnExtraVoiceBeyond255IsCounted) {
  TQTRACK track(0);
  track.voiceCount = 255;
  TQNOTE* notes[3] = {AddNote(track, F("0"), F("1/4")), AddNote(track, F("1/4"), F("1/8")),
                      AddNote(track, F("5/16"), F("1/16"))};
  for (TQNOTE* n : notes) n->voice = 254;
  notes[2]->attackShift = F("-1/8");
  notes[2]->altAttackShift = F("-1/8");
  StdoutOf([&] { CheckVoices(&track); });
  EXPECT_EQ(256, track.voiceCount);
  EXPECT_EQ(255, notes[1]->voice);
}

// A last note quantized to before 0 ends below 0, which is no failure: moved
// to an extra voice it was alone there, "failed" again and made voice after
// voice without end. Its predecessor, which cannot come before it, still moves.
TEST(CheckVoices, ALastNoteEndingBeforeZeroStaysInItsVoice) {
  TQTRACK track(0);
  track.voiceCount = 1;
  AddNote(track, F("0"), F("1/4"));
  TQNOTE* early = AddNote(track, F("1/4"), F("1/8"));
  early->attackShift = F("-1/2");
  early->altAttackShift = F("-1/2");
  const std::string out = StdoutOf([&] { CheckVoices(&track); });
  EXPECT_EQ("Quantize error 0/1; extra voice\nSetQData::Big Move\n", out);
  EXPECT_EQ(2, track.voiceCount);
  EXPECT_EQ("1 0", Voices(track));
}

TEST(CheckVoices, AVoiceWhoseNotesAllFitStaysAsItIs) {
  TQTRACK track(0);
  track.voiceCount = 1;
  AddNote(track, F("0"), F("1/4"));
  AddNote(track, F("1/4"), F("1/4"));
  EXPECT_EQ("", StdoutOf([&] { CheckVoices(&track); }));
  EXPECT_EQ(1, track.voiceCount);
}

// The voices are fitted side by side and their notes moved after; checking
// one voice after the other must give every voice, correction, message and
// left voice alike, on any number of threads and with an index or without.
TEST(CheckVoices, FittingSideBySideComesOutAsOneVoiceAfterTheOther) {
  auto make = [](TQTRACK& track, uint32_t seed) { FillCrowdedVoices(track, seed, 600, 6, 3); };
  auto summary = [](const TQTRACK& track, const std::vector<int>& left) {
    std::string text = std::to_string(track.voiceCount) + ":";
    for (TMusicalObject* o = track.firstObject; o; o = o->next) {
      TQNOTE* note = o->AsQNote();
      text += Format(" %d %d/%d|%d/%d %d/%d|%d/%d", note->voice, note->attackShift.numerator,
                     note->attackShift.denominator, note->altAttackShift.numerator,
                     note->altAttackShift.denominator, note->durationShift.numerator,
                     note->durationShift.denominator, note->altDurationShift.numerator,
                     note->altDurationShift.denominator);
    }
    text += " left:";
    for (int v : left) text += Format(" %d", v);
    return text;
  };
  for (uint32_t seed : {1u, 5u, 9u}) {
    SCOPED_TRACE(seed);
    TQTRACK reference(0);
    make(reference, seed);
    std::vector<int> referenceLeft;
    const std::string referenceOut = StdoutOf([&] {
      for (int v = 0; v < reference.voiceCount; ++v) {
        const int before = reference.voiceCount;
        CheckVoice(&reference, v);
        if (reference.voiceCount != before) referenceLeft.push_back(v);
      }
    });
    ASSERT_LT(7, reference.voiceCount);  // extra voices from several voices, and of extra voices
    for (unsigned threads : {1u, 4u}) {
      for (bool indexed : {false, true}) {
        SCOPED_TRACE(Format("%u threads%s", threads, indexed ? ", indexed" : ""));
        SetThreadCount(threads);
        TQTRACK track(0);
        make(track, seed);
        std::vector<int> left;
        const std::string out = StdoutOf([&] {
          if (indexed) {
            TVoiceIndex index(&track, track.firstObject, &track.modificationCount);
            CheckVoices(&track, &left, &index);
          } else {
            CheckVoices(&track, &left);
          }
        });
        SetThreadCount(0);
        EXPECT_EQ(referenceOut, out);
        EXPECT_EQ(summary(reference, referenceLeft), summary(track, left));
      }
    }
  }
}

// The writer walks the merged track with the index the voice check kept, on
// which notes have left their voices for fresh ones; the score must be the
// one written with an index made afresh after the check.
TEST(CheckVoices, TheKeptIndexWritesTheScoreOfAFreshOne) {
  for (uint32_t seed : {1u, 5u}) {
    SCOPED_TRACE(seed);
    std::string scores[2];
    for (bool kept : {false, true}) {
      TQTRACK track(0);
      FillCrowdedVoices(track, seed, 600, 6, 3);
      std::vector<int> left;
      TVoiceIndex index(&track, track.firstObject, &track.modificationCount);
      StdoutOf([&] { CheckVoices(&track, &left, &index); });
      ASSERT_FALSE(left.empty());
      ASSERT_TRUE(index.Exact());
      if (kept) track.writerIndex = &index;
      TQTRACK control(0);
      StdoutOf([&] {
        scores[kept] = Written([&](std::FILE* out) {
          track.Convert(out, &control, TFraction(-1, 1), TFraction(2147483647, 1), false);
        });
      });
      track.writerIndex = nullptr;
    }
    EXPECT_EQ(scores[0], scores[1]);
    EXPECT_NE(std::string::npos, scores[0].find("(* voice 7 *)"));
  }
}

namespace {

// The voice check of voice 0 note by note through FitNote, printing as the
// check does: the plain form of the check's walk.
void FitEachNoteAlone(TTRACK& track) {
  TFraction pos(0, 1);
  bool created = false;
  TQNOTE* q = track.FirstNote(0)->AsQNote();
  while (q) {
    const TFraction r = q->FitNote(pos);
    if (r >= TFraction(0, 1) || !q->NextNote(q->voice)) {
      pos = q->QuantizedOnset() + q->QuantizedDuration();
      q = q->NextNote(q->voice);
    } else {
      TQNOTE* d = q;
      q = d->NextNote(d->voice);
      d->voice = 1;
      std::printf("Quantize error %ld/%ld; extra voice\n", static_cast<long>(d->position.numerator),
                  static_cast<long>(d->position.denominator));
      created = true;
    }
    if (q) {
      const TFraction moved = Abs(q->position - q->QuantizedOnset()) * 2.0;
      if (moved >= q->duration && q->duration > TFraction(0, 1)) {
        std::printf("SetQData::Big Move\n");
      }
    }
  }
  if (created) track.voiceCount = 2;
}

// A voice quantized onto grids of 1/16 and 1/24, or of 1/7 now and then (its
// sums take the fractions' way): ends meet the next onsets, fall short of
// them or overlap them; some notes lie before 0.
void AddQuantizedVoice(TTRACK& track, int count, unsigned seed) {
  TestRandom random(seed, 16);
  const long grids[] = {16, 24, 7};
  long at = -480;
  for (int i = 0; i < count; ++i) {
    at += random.Below(4) == 0 ? 0 : 60 * (1 + random.Below(8)) + random.Below(41) - 20;
    const long grid = grids[random.Below(8) == 0 ? 2 : random.Below(2)];
    const TFraction position(at, 1920);
    const TFraction duration(40 + random.Below(700), 1920);
    TQNOTE* note = AddNote(track, position, duration, 48 + random.Below(24));
    const long onsetSteps = (at * grid + (at >= 0 ? 960 : -960)) / 1920;
    note->attackShift = TFraction(onsetSteps, grid) - position;
    note->altAttackShift = random.Below(3) ? note->attackShift : TFraction(random.Below(121) - 60, 1920);
    const long lengthSteps = random.Below(6) - 1 + static_cast<long>(duration.AsDouble() * grid);
    note->durationShift = TFraction(lengthSteps, grid) - duration;
    note->altDurationShift =
        random.Below(3) ? note->durationShift : TFraction(1 + random.Below(3), grid) - duration;
  }
}

// Checks voice 0 of count notes that add makes and fits the same notes each
// on its own; both must fit, move and report every note alike. Gives the
// check's output.
std::string ExpectCheckedAsFittedAlone(void (*add)(TTRACK&, int, unsigned), int count,
                                       unsigned seed) {
  TQTRACK checked(0);
  TQTRACK alone(0);
  checked.voiceCount = 1;
  alone.voiceCount = 1;
  add(checked, count, seed);
  add(alone, count, seed);
  const std::string checkedOut = StdoutOf([&] { CheckVoice(&checked, 0); });
  const std::string aloneOut = StdoutOf([&] { FitEachNoteAlone(alone); });
  EXPECT_EQ(aloneOut, checkedOut);
  EXPECT_EQ(alone.voiceCount, checked.voiceCount);
  EXPECT_EQ(Corrections(alone), Corrections(checked));
  return checkedOut;
}

}  // namespace

// The check's walk decides on the exact end where the sums are exact; it must
// fit, move and report every note as fitting each note alone does.
TEST(CheckVoices, TheWalksFitOfQuantizedVoicesIsThatOfEachNoteAlone) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    ExpectCheckedAsFittedAlone(AddQuantizedVoice, 200, seed);
  }
}

// The check hands each note the onsets its predecessor's fit read; fitting
// every note on its own, as FitNote does, must settle the voice alike.
TEST(CheckVoices, HandedOnsetsFitAsFittingEachNoteAloneDoes) {
  for (unsigned seed : {3u, 11u, 2024u}) {
    SCOPED_TRACE(seed);
    const std::string checkedOut = ExpectCheckedAsFittedAlone(AddPlayedVoice, 300, seed);
    EXPECT_NE(std::string::npos, checkedOut.find("extra voice"));  // both branches ran
  }
}

// The fit hands the walk the successor and the quantized end that it would
// otherwise ask the note for; they must be those, fields and validity, on
// notes whose corrections are unsettled and settled, valid and not.
TEST(CheckVoices, TheFitHandsTheWalkWhatTheNoteWouldAnswer) {
  for (unsigned seed : {5u, 19u}) {
    for (uint8_t valid : {uint8_t{1}, uint8_t{0}}) {
      SCOPED_TRACE(std::to_string(seed) + (valid ? " valid" : " invalid"));
      TQTRACK track(0);
      AddPlayedVoice(track, 200, seed);
      int fits = 0;
      int changedOnsets = 0;
      TFraction pos(0, 1);
      for (TQNOTE* q = track.FirstNote(0)->AsQNote(); q; q = q->NextNote(0)) {
        q->position.valid = valid;
        q->duration.valid = valid;
        const TFraction attackBefore = q->attackShift;
        TOnsetPair successor;
        TQNOTE::TFitWalk walk;
        const TFraction r = q->FitWithOnsets(pos, OnsetsOf(q), &successor, &walk);
        EXPECT_EQ(q->NextNote(q->voice), walk.after);
        if (r == TFraction(-1, 1) && walk.after) continue;  // failed before settling
        ++fits;
        if (!SameFields(attackBefore, q->attackShift)) ++changedOnsets;
        const TFraction end = q->QuantizedOnset() + q->QuantizedDuration();
        EXPECT_TRUE(SameFields(end, walk.end)) << Text(end) << " " << Text(walk.end);
        EXPECT_EQ(end.valid, walk.end.valid);
        pos = end;
      }
      EXPECT_GT(fits, 100);
      EXPECT_GT(changedOnsets, 0);  // both ways to the onset ran
      EXPECT_LT(changedOnsets, fits);
    }
  }
}

TEST(PlaceMetaObjects, MetaObjectsFollowTheQuantizedNotes) {
  SetGrids("1/1,1/2,1/4,1/8,1/16", "1/1,1/2,1/4,1/8,1/16");
  TQTRACK control(0);
  auto* key = new TMetaKey(F("0"), 2, 1);
  auto* meter = new TMetaMeter(F("1/1"), 4, 4);
  auto* tempo = new TMetaTempo(F("2/1"), 100);
  auto* late = new TMetaTempo(F("3/1"), 90);
  for (TMusicalObject* o : std::vector<TMusicalObject*>{key, meter, tempo, late}) control.Insert(o);
  TQTRACK notes(0);
  AddNote(notes, F("1/4"), F("1/4"));
  TQNOTE* moved = AddNote(notes, F("2/1"), F("1/4"));
  moved->attackShift = F("-1/32");
  moved->altAttackShift = F("-1/16");

  PlaceMetaObjects(&control, &notes);
  std::string text;
  for (TQuantizedObject* m : std::vector<TQuantizedObject*>{key, meter, tempo, late}) {
    TFraction alt;
    const TFraction onset = m->QuantizedOnset(&alt);
    text += Value(onset) + "|" + Value(alt) + " ";
  }
  // At 0 without a note there: unchanged; on a note: its onsets; elsewhere
  // scaled by the next (or the last) note's quantized/performed ratio, 63/64
  // and 31/32 or 189/64 and 93/32, and put on the sixteenths.
  EXPECT_EQ("0|0 1/1|1/1 63/32|31/16 47/16|47/16 ", text);

  PlaceMetaObjects(nullptr, &notes);
  PlaceMetaObjects(&control, nullptr);
  SetGrids("", "");
}

// The walk to the notes after a meta object steps over objects that are no
// notes and ends at a note that is no quantized note: a list with such an
// object places the meta objects as the same list without it, or cut there.
TEST(PlaceMetaObjects, TheWalkStepsOverOtherObjectsAndEndsAtAPlainNote) {
  SetGrids("1/1,1/2,1/4,1/8,1/16", "1/1,1/2,1/4,1/8,1/16");
  const char* const kMetaAt[] = {"1/8", "3/4", "5/4", "9/4", "13/4"};
  auto placed = [&](int notesUpTo, bool withTempo, bool withPlainNote) {
    TQTRACK notes(0);
    for (int i = 0; i < notesUpTo; ++i) {
      TQNOTE* q = AddNote(notes, TFraction(2 * i + 1, 4), F("1/4"), 60 + i);
      q->attackShift = TFraction(-i, 32);
      q->altAttackShift = TFraction(-i, 64);
    }
    if (withTempo) notes.Insert(new TMetaTempo(F("1/1"), 100));
    if (withPlainNote) notes.Insert(new TNOTE(F("2/1"), F("1/4"), 70, 64));
    TQTRACK control(0);
    std::vector<TQuantizedObject*> metas;
    for (const char* at : kMetaAt) {
      metas.push_back(new TMetaTempo(F(at), 90));
      control.Insert(metas.back());
    }
    PlaceMetaObjects(&control, &notes);
    std::string text;
    for (TQuantizedObject* m : metas) {
      TFraction alt;
      const TFraction onset = m->QuantizedOnset(&alt);
      text += Value(onset) + "|" + Value(alt) + " ";
    }
    return text;
  };
  EXPECT_EQ(placed(8, false, false), placed(8, true, false));
  // Notes 1/4 to 7/4 lie before the plain note at 2/1, the rest after it.
  EXPECT_EQ(placed(4, false, false), placed(8, false, true));
  EXPECT_NE(placed(4, false, false), placed(8, false, false));
  SetGrids("", "");
}

// A meta object between notes lands on the finest attack grid, within the
// quantized onsets of the notes around it.
TEST(PlaceMetaObjects, LandsOnTheGridBetweenTheNotesAroundIt) {
  struct Case {
    const char* attackpoints;
    const char* before;       // performed onset, quantized onset
    const char* beforeAt;
    const char* after;        // "" for none
    const char* afterAt;
    const char* at;           // the meta object's position
    const char* landsAt;
  };
  const char* const kDefault = "1/1,1/2,1/4,1/8,1/16";
  const Case cases[] = {
      {kDefault, "1/4", "1/4", "1/1", "1/1", "37/64", "9/16"},    // the nearest sixteenth
      {kDefault, "1/4", "1/4", "1/1", "1/1", "19/32", "5/8"},     // a half goes forward
      {kDefault, "1/4", "1/4", "1/1", "1/1", "79/128", "5/8"},
      {kDefault, "1/2", "5/8", "1/1", "1/1", "9/16", "5/8"},      // not before the note before
      {kDefault, "17/32", "1/2", "1/1", "1/1", "35/64", "9/16"},  // after a note quantized early
      {"1/1,1/3,1/16", "1/4", "1/4", "2/3", "2/3", "33/50", "2/3"},  // not after the note after
      {kDefault, "1/4", "1/4", "", "", "41/64", "5/8"},           // after the last note
      {kDefault, "1/2", "1/2", "", "", "9/16", "9/16"},
      {kDefault, "1/2", "1/2", "2/1", "31/16", "1/1", "1/1"},     // 31/32 rounds up
      {"", "1/4", "1/4", "1/1", "1/1", "21/64", "21/64"},         // no grid: not rounded
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.attackpoints) + " " + c.at);
    SetGrids(kDefault, c.attackpoints);
    TQTRACK control(0);
    auto* meter = new TMetaMeter(F(c.at), 3, 4);
    control.Insert(meter);
    TQNOTE* before = nullptr;
    TQTRACK notes(0);
    for (auto note : {std::make_pair(c.before, c.beforeAt), std::make_pair(c.after, c.afterAt)}) {
      if (!*note.first) continue;
      TQNOTE* q = AddNote(notes, F(note.first), F("1/4"));
      q->attackShift = F(note.second) - q->position;
      q->altAttackShift = q->attackShift;
      if (!before) before = q;
    }
    PlaceMetaObjects(&control, &notes);
    TFraction alt;
    EXPECT_EQ(c.landsAt, Value(meter->QuantizedOnset(&alt)));
    EXPECT_EQ(c.landsAt, Value(alt));
  }
  SetGrids("", "");
}

// Searched for in the list's order, the notes around each meta object are
// those the walk reaches: chords, meta objects on a note, between notes,
// before the first and after the last, positions equal in value but not in
// their fields, meta objects out of order and one of no valid position.
TEST(PlaceMetaObjects, InTheListsOrderPlacesAsTheWalk) {
  SetGrids("1/1,1/2,1/4,1/8,1/16", "1/1,1/2,1/4,1/8,1/16");
  for (unsigned seed : {2u, 5u, 9u}) {
    SCOPED_TRACE(seed);
    auto placed = [seed](bool inOrder) {
      TQTRACK notes(0);
      AddPlayedVoice(notes, 400, seed);
      TestRandom random(seed, 4);
      std::vector<TFraction> at{F("-1/4"), F("0"), F("1/3")};
      int k = 0;
      for (TMusicalObject* o = notes.firstObject; o; o = o->next, ++k) {
        if (k % 7 == 0) at.push_back(o->position);
        if (k % 11 == 0) at.push_back(o->position + TFraction(1 + random.Below(50), 3840));
        if (k % 13 == 5) {  // the same value over 31 times the fields
          o->position.numerator *= 31;
          o->position.denominator *= 31;
          if (k % 2) at.push_back(o->position);
        }
      }
      TMusicalObject* last = notes.firstObject;
      while (last->next) last = last->next;
      at.push_back(last->position + F("1/2"));
      TQTRACK control(0);
      std::vector<TQuantizedObject*> metas;
      for (TFraction p : at) {
        metas.push_back(new TMetaTempo(p, 90));
        control.Insert(metas.back());
      }
      // Out of order behind the list's back, and one of no valid position.
      metas[metas.size() / 2]->position = F("1/8");
      metas[metas.size() / 3]->position.denominator = 0;
      std::vector<TMusicalObject*> order;
      for (TMusicalObject* o = notes.firstObject; o; o = o->next) order.push_back(o);
      if (inOrder) {
        PlaceMetaObjects(&control, &notes, order);
      } else {
        PlaceMetaObjects(&control, &notes);
      }
      std::string text;
      for (TQuantizedObject* m : metas) {
        text += Value(m->attackShift) + "|" + Value(m->altAttackShift) + " ";
      }
      return text;
    };
    EXPECT_EQ(placed(false), placed(true));
  }
  SetGrids("", "");
}

TEST(FinestAttackGrid, IsAUnitStepOfTheSmallestAttackPointThatCanBeChosen) {
  std::string seventeen;  // sixteen eighths, then a sixteenth that no mask bit reaches
  for (int i = 0; i < 16; ++i) seventeen += "1/8,";
  seventeen += "1/16";
  struct Case { std::string attackpoints; const char* grid; };
  const Case cases[] = {
      {"1/1,1/2,1/4,1/8,1/16", "1/16"},
      {"1/4,1/12,1/8", "1/12"},
      {"1/4,3/16", "1/16"},   // not a unit: its sixteenths hold its multiples
      {"2/3,1/1", "1/3"},
      {"1/4,0/1,1/16", "1/4"},  // the attack points end at a zero entry
      {seventeen, "1/8"},
      {"1/0", "0"},
      {"", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attackpoints);
    SetGrids("1/4", c.attackpoints);
    EXPECT_EQ(c.grid, Value(FinestAttackGrid()));
  }
  SetGrids("", "");
}
