#include "analysis/voice_count.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "analysis/h_track.h"
#include "base/console.h"
#include "core/meta_object.h"
#include "core/musical_object.h"
#include "core/voice_index.h"

namespace {

long Ticks(TFraction f) { return static_cast<long>(f.numerator / f.denominator); }

// "count@time:weight ..." of a profile.
std::string Text(const TVoiceCount* profile) {
  std::string text;
  for (const TVoiceCount* e = profile; e; e = e->next) {
    if (!text.empty()) text += ' ';
    text += Format("%d@%ld:%ld", e->count, Ticks(e->time), static_cast<long>(e->weight));
  }
  return text;
}

struct Span {
  long onset, end;
};

void AddNotes(TTRACK& track, const std::vector<Span>& spans) {
  for (const Span& s : spans) {
    track.Insert(track.NewNote(TFraction(s.onset, 1), TFraction(s.end - s.onset, 1), 60, 64));
  }
}

// Builds, prints and frees the profile.
std::string ProfileOf(TTRACK& track) {
  TVoiceCount* profile = VoiceCounts(&track);
  std::string text = Text(profile);
  DeleteVoiceCounts(profile);
  return text;
}

class VoiceCountTest : public testing::Test {
 protected:
  void Notes(const std::vector<Span>& spans) { AddNotes(track, spans); }
  std::string Profile() { return ProfileOf(track); }

  THTRACK track{0};
};

TEST(VoiceCounts, ProfilesOfTypicalTextures) {
  struct Case {
    const char* what;
    std::vector<Span> notes;
    const char* profile;
  };
  const Case cases[] = {
      {"one note", {{0, 100}}, "1@0:1 0@100:1"},
      {"three-note chord", {{0, 100}, {0, 100}, {0, 100}}, "3@0:3 0@100:3"},
      {"overlap stamped at the first onset", {{0, 100}, {50, 150}}, "2@0:2 1@100:1 0@150:1"},
      {"legato end and start cancel", {{0, 100}, {100, 200}}, "1@0:2 0@200:1"},
      {"melody into a chord",
       {{0, 100}, {100, 200}, {200, 300}, {200, 300}, {300, 400}},
       "2@0:5 1@300:1 0@400:1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    THTRACK local(0);
    AddNotes(local, c.notes);
    EXPECT_EQ(c.profile, ProfileOf(local));
  }
}

TEST_F(VoiceCountTest, EmptyTrackHasNoProfile) {
  EXPECT_EQ(nullptr, VoiceCounts(&track));
  EXPECT_EQ(nullptr, VoiceCounts(nullptr));
  EXPECT_EQ(0, MaxVoices(nullptr));
  EXPECT_EQ(0, CountWeight(nullptr, -1));
}

TEST_F(VoiceCountTest, MaxVoicesAndWeightsPerCount) {
  Notes({{0, 100}, {50, 150}});  // 2@0:2 1@100:1 0@150:1
  TVoiceCount* profile = VoiceCounts(&track);
  EXPECT_EQ(2, MaxVoices(profile));
  EXPECT_EQ(4, CountWeight(profile, -1));
  EXPECT_EQ(2, CountWeight(profile, 2));
  EXPECT_EQ(1, CountWeight(profile, 1));
  EXPECT_EQ(0, CountWeight(profile, 3));
  DeleteVoiceCounts(profile);
}

TEST_F(VoiceCountTest, EndBeforeZeroDoesNotStallTheWalk) {
  // A negative duration puts the end at -10, before the first onset.
  Notes({{0, -10}});
  EXPECT_EQ("0@-10:2", Profile());
}

TEST_F(VoiceCountTest, LongLegatoMelodyWeightDoesNotWrapAround) {
  const long notes = 40000;
  // Inserted from the end, so that every insertion is at the head.
  for (long i = notes - 1; i >= 0; --i) {
    track.Insert(track.NewNote(TFraction(i * 10, 1), TFraction(10, 1), 60, 64));
  }
  TVoiceCount* profile = VoiceCounts(&track);
  EXPECT_EQ(notes, CountWeight(profile, 1));
  EXPECT_EQ(notes + 1, CountWeight(profile, -1));
  DeleteVoiceCounts(profile);
}

TEST(InsertPitchTime, KeepsTheHeadRecordAndOrdersByTimeThenPitch) {
  TPitchTime* head = new TPitchTime(TFraction(100, 1), 60);
  InsertPitchTime(head, new TPitchTime(TFraction(200, 1), 60));
  InsertPitchTime(head, new TPitchTime(TFraction(100, 1), 64));
  InsertPitchTime(head, new TPitchTime(TFraction(50, 1), 62));   // before the head
  InsertPitchTime(head, new TPitchTime(TFraction(100, 1), 55));  // between 50 and 100:60
  std::string order;
  while (head) {
    order += Format("%ld:%d ", Ticks(head->time), head->pitch);
    TPitchTime* rest = head->next;
    delete head;
    head = rest;
  }
  EXPECT_EQ("50:62 100:55 100:60 100:64 200:60 ", order);
}

TEST(InsertVoiceCount, MergesIntoTheLastEntry) {
  TVoiceCount* profile = new TVoiceCount(TFraction(0, 1), 1);
  EXPECT_TRUE(InsertVoiceCount(profile, new TVoiceCount(TFraction(10, 1), 2)));
  EXPECT_FALSE(InsertVoiceCount(profile, new TVoiceCount(TFraction(11, 1), 3)));  // one tick
  EXPECT_EQ("1@0:1 3@10:2", Text(profile));
  EXPECT_FALSE(InsertVoiceCount(profile, new TVoiceCount(TFraction(20, 1), 3)));  // same count
  EXPECT_EQ("1@0:1 3@10:3", Text(profile));
  // Same time, and back to the count before: the last entry is absorbed.
  EXPECT_FALSE(InsertVoiceCount(profile, new TVoiceCount(TFraction(10, 1), 1)));
  EXPECT_EQ("1@0:5", Text(profile));
  DeleteVoiceCounts(profile);
}

// The walking insertion and the tail builder, given entries or only their
// values, must give the same profiles.
TEST(TVoiceCountTail, MatchesInsertVoiceCountFromTheHead) {
  std::mt19937 random(7);
  for (int run = 0; run < 200; ++run) {
    SCOPED_TRACE(run);
    TVoiceCount* walked = nullptr;
    TVoiceCountTail tail;
    TVoiceCountTail values;
    long time = 0;
    for (int i = 0; i < 60; ++i) {
      // Mostly steps of 0..3 ticks; now and then a step back.
      const int step = static_cast<int>(random() % 10);
      time += step < 8 ? step % 4 : -(step - 7);
      const int16_t count = static_cast<int16_t>(random() % 4);
      TVoiceCount* entry = new TVoiceCount(TFraction(time, 1), count);
      if (!walked) {
        walked = entry;
      } else {
        InsertVoiceCount(walked, entry);
      }
      EXPECT_EQ(tail.Add(new TVoiceCount(TFraction(time, 1), count)),
                values.Add(TFraction(time, 1), count));
    }
    EXPECT_EQ(Text(walked), Text(tail.profile));
    EXPECT_EQ(Text(walked), Text(values.profile));
    DeleteVoiceCounts(walked);
    DeleteVoiceCounts(tail.profile);
    DeleteVoiceCounts(values.profile);
  }
}

// Every field of every entry: the tick way must make the fractions' times.
std::string Fields(const TVoiceCount* profile) {
  std::string text;
  for (const TVoiceCount* e = profile; e; e = e->next) {
    text += Format("%d@%ld/%ld(%d):%ld ", e->count, static_cast<long>(e->time.numerator),
                   static_cast<long>(e->time.denominator), e->time.valid,
                   static_cast<long>(e->weight));
  }
  return text;
}

// Chords, legato joins, overlaps, repeated onsets, zero and negative
// durations, and a step back in the walk's stamps now and then.
void AddRandomNotes(TTRACK& track, int count, uint32_t seed) {
  std::mt19937 random(seed);
  long at = 0;
  long lastEnd = 0;
  for (int i = 0; i < count; ++i) {
    const int kind = static_cast<int>(random() % 8);
    if (kind >= 3) at += 1 + static_cast<long>(random() % 120);
    long length = 1 + static_cast<long>(random() % 200);
    if (kind == 1) length = lastEnd - at;  // ends where the last ended, or starts there
    if (kind == 2) length = static_cast<long>(random() % 3) - 1;
    track.Insert(track.NewNote(TFraction(at, 1), TFraction(length, 1),
                               static_cast<uint8_t>(50 + random() % 20), 64));
    lastEnd = at + length;
  }
}

}  // namespace

// Tick counts take the heap and the table; they must give the profile of the
// fraction walk, entry for entry.
TEST(VoiceCounts, TheTickWayGivesTheProfileOfTheFractions) {
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    SCOPED_TRACE(seed);
    THTRACK track(0);
    AddRandomNotes(track, 1 + static_cast<int>(seed % 60), seed);
    TVoiceCount* ticks = VoiceCounts(&track);
    TVoiceCount* fractions = VoiceCountsInFractions(&track);
    EXPECT_EQ(Fields(fractions), Fields(ticks));
    DeleteVoiceCounts(ticks);
    DeleteVoiceCounts(fractions);
  }
  // A note off the ticks, first or late in the walk, hands the whole track
  // to the fractions.
  for (const long at : {-1L, 500L}) {
    SCOPED_TRACE(at);
    THTRACK track(0);
    AddRandomNotes(track, 40, 9);
    track.Insert(track.NewNote(at < 0 ? TFraction(-1, 3) : TFraction(at, 1),
                               at < 0 ? TFraction(10, 1) : TFraction(int32_t{1} << 27, 1), 60, 64));
    std::vector<TVoiceCountEntry> entries;
    EXPECT_FALSE(TickVoiceCounts(&track, &entries));
    EXPECT_TRUE(entries.empty());
    TVoiceCount* taken = VoiceCounts(&track);
    TVoiceCount* fractions = VoiceCountsInFractions(&track);
    EXPECT_EQ(Fields(fractions), Fields(taken));
    DeleteVoiceCounts(taken);
    DeleteVoiceCounts(fractions);
  }
}

// A tick count is advanced directly; it must come out as PlusNumerator gives
// it, fields and validity, also at the top of the range and for fractions.
TEST(VoiceCounts, OneTickAfterIsPlusNumerator) {
  TFraction invalid(5, 1);
  invalid.valid = 0;
  const TFraction cases[] = {TFraction(0, 1),         TFraction(-1, 1),  TFraction(479, 1),
                             TFraction(INT32_MAX - 1, 1), TFraction(INT32_MAX, 1),
                             TFraction(INT32_MIN, 1), TFraction(7, 2),   TFraction(0, 0),
                             invalid};
  for (TFraction t : cases) {
    SCOPED_TRACE(Format("%ld/%ld", static_cast<long>(t.numerator),
                        static_cast<long>(t.denominator)));
    TFraction copy = t;
    const TFraction plain = copy.PlusNumerator(1);
    const TFraction fast = OneTickAfter(t);
    EXPECT_EQ(plain.numerator, fast.numerator);
    EXPECT_EQ(plain.denominator, fast.denominator);
    EXPECT_EQ(plain.valid, fast.valid);
  }
}

// The walk the voice counts and chords take must meet the notes NextNote(-1)
// meets, over objects of every kind and voice, with a voice index live or not.
TEST(NextNoteOfAnyVoice, MeetsTheNotesNextNoteMeets) {
  THTRACK track(0);
  for (long t = 0; t < 40; ++t) {
    TNOTE* note = track.NewNote(TFraction(10 * t, 1), TFraction(15, 1), 60 + t % 7, 64);
    note->voice = static_cast<int16_t>(t % 5 == 4 ? -1 : t % 3);
    track.Insert(note);
    if (t % 6 == 0) track.Insert(new TMetaTempo(TFraction(10 * t + 5, 1), 100));
    if (t % 9 == 0) track.Insert(new TNOTE(TFraction(10 * t + 3, 1), TFraction(5, 1), 50, 64));
  }
  for (bool indexed : {false, true}) {
    SCOPED_TRACE(indexed ? "indexed" : "walked");
    std::unique_ptr<TVoiceIndex> index;
    if (indexed) index.reset(new TVoiceIndex(&track, track.firstObject, &track.modificationCount));
    int notes = 0;
    for (TMusicalObject* o = track.firstObject; o; o = o->next) {
      TNOTE* note = o->AsNote();
      if (!note) continue;
      ++notes;
      EXPECT_EQ(note->NextNote(-1), NextNoteOfAnyVoice(note));
    }
    EXPECT_EQ(45, notes);
  }
}
