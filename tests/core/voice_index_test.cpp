#include "core/voice_index.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/console.h"
#include "core/meta_object.h"
#include "core/musical_object.h"
#include "quantize/q_track.h"
#include "quantize/quantize.h"
#include "tests/support/crowded_voices.h"
#include "tests/support/test_support.h"

namespace {

// A track of notes in a few voices with meta objects among them; some rounds
// add what the index cannot stand for (a note of no voice, an object that is
// not quantized), some a voice that starts late in the list.
void Fill(TQTRACK& track, TestRandom& random, int round) {
  const int count = 20 + random.Below(80);
  for (int i = 0; i < count; ++i) {
    const TFraction at = F(i / 3 + random.Below(2), 8);
    if (random.Below(9) == 0) {
      track.Insert(new TMetaTempo(at, static_cast<int16_t>(100 + i)));
      continue;
    }
    TQNOTE* note = new TQNOTE(at, F(1 + random.Below(4), 8), static_cast<uint8_t>(40 + i % 40), 64);
    note->voice = static_cast<int16_t>(i > count / 2 && round % 3 == 0 ? 5 : random.Below(4));
    track.Insert(note);
  }
  if (round % 7 == 3) {
    TQNOTE* note = new TQNOTE(F(3, 8), F(1, 8), 60, 64);
    note->voice = -1;
    track.Insert(note);
  }
  if (round % 7 == 5) track.Insert(new TMusicalObject(F(2, 8)));
  track.voiceCount = 6;
}

// Every voice's walk from its first note, and NextNote of every note for a
// voice that is not its own, as a text.
std::string Walks(TQTRACK& track) {
  std::string text;
  std::vector<TNOTE*> notes;
  for (TMusicalObject* o = track.firstObject; o; o = o->next) {
    if (TNOTE* note = o->AsNote()) notes.push_back(note);
  }
  auto index = [&notes](const TNOTE* note) {
    for (size_t i = 0; i < notes.size(); ++i) {
      if (notes[i] == note) return static_cast<int>(i);
    }
    return -1;
  };
  for (int v = -1; v < 7; ++v) {
    text += "v" + std::to_string(v) + ":";
    for (TNOTE* n = track.FirstNote(v); n; n = n->NextNote(n->voice)) {
      text += " " + std::to_string(index(n));
    }
    text += "\n";
  }
  for (TNOTE* note : notes) text += std::to_string(index(note->NextNote((note->voice + 1) % 6))) + " ";
  return text;
}

}  // namespace

TEST(TVoiceIndex, WalksAsTheList) {
  TestRandom random(17);
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    TQTRACK track(0);
    Fill(track, random, round);
    const std::string plain = Walks(track);
    const TVoiceIndex index(&track, track.firstObject, &track.modificationCount);
    EXPECT_EQ(&index, TVoiceIndex::Active());
    EXPECT_EQ(plain, Walks(track));
  }
  EXPECT_EQ(nullptr, TVoiceIndex::Active());
}

TEST(TVoiceIndex, AnswersOnlyForItsOwnTrack) {
  TQTRACK indexed(0);
  TQTRACK other(0);
  TestRandom random(5);
  Fill(indexed, random, 1);
  Fill(other, random, 1);
  const std::string plain = Walks(other);
  const TVoiceIndex index(&indexed, indexed.firstObject, &indexed.modificationCount);
  EXPECT_EQ(plain, Walks(other));
}

// The voice check moves the notes it cannot place into a new voice; with the
// index following the moves, every voice, correction and message is the same.
TEST(TVoiceIndex, TheVoiceCheckComesOutAsWithoutIt) {
  auto make = [](TQTRACK& track, uint32_t seed) { FillCrowdedVoices(track, seed, 120, 3, 2); };
  auto summary = [](const TQTRACK& track) {
    std::string text = std::to_string(track.voiceCount) + ":";
    for (TMusicalObject* o = track.firstObject; o; o = o->next) {
      TQNOTE* note = o->AsQNote();
      text += Format(" %d %d/%d %d/%d", note->voice, note->attackShift.numerator,
                     note->attackShift.denominator, note->durationShift.numerator,
                     note->durationShift.denominator);
    }
    return text;
  };
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    TQTRACK plain(0);
    TQTRACK indexed(0);
    make(plain, seed);
    make(indexed, seed);
    testing::internal::CaptureStdout();
    CheckVoices(&plain);
    const std::string plainOut = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    {
      TVoiceIndex index(&indexed, indexed.firstObject, &indexed.modificationCount);
      CheckVoices(&indexed, nullptr, &index);
    }
    const std::string indexedOut = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, plainOut.find("extra voice"));
    EXPECT_EQ(plainOut, indexedOut);
    EXPECT_EQ(summary(plain), summary(indexed));
  }
}

// The index holds the notes of the list as it was made. After any change of
// the list it must not answer: a debug build stops at the assertion, a
// release build walks. The notes a, b, c of voice 0 stand at 0, 1/4 and 1/2.
TEST(TVoiceIndex, AnIndexWhoseListChangedDoesNotAnswer) {
  struct Case {
    const char* change;
    // Changes the track; returns the note the walk takes after a.
    TNOTE* (*apply)(TQTRACK& track, TQNOTE* a, TQNOTE* b, TQNOTE* c);
  };
  const Case cases[] = {
      {"DeleteRange of the middle note",
       [](TQTRACK& track, TQNOTE*, TQNOTE* b, TQNOTE* c) -> TNOTE* {
         track.DeleteRange(b, c);
         return c;
       }},
      {"DeleteFrom of the middle note",
       [](TQTRACK& track, TQNOTE*, TQNOTE* b, TQNOTE* c) -> TNOTE* {
         track.DeleteFrom(b, c);
         return c;
       }},
      {"the middle note detached",
       [](TQTRACK& track, TQNOTE*, TQNOTE* b, TQNOTE* c) -> TNOTE* {
         DeleteChain(track.DetachedVoice(b, c));
         return c;
       }},
      {"a note inserted after the first",
       [](TQTRACK& track, TQNOTE*, TQNOTE*, TQNOTE*) -> TNOTE* {
         TQNOTE* inserted = new TQNOTE(F(1, 8), F(1, 8), 62, 64);
         inserted->voice = 0;
         track.Insert(inserted);
         return inserted;
       }},
      {"a track merged in",
       [](TQTRACK& track, TQNOTE*, TQNOTE* b, TQNOTE*) -> TNOTE* {
         TQTRACK other(0);
         other.Insert(new TQNOTE(F(1, 8), F(1, 8), 62, 64));  // voice 1 from here on
         other.voiceCount = 1;
         track.Merge(&other);
         return b;
       }},
      {"the list sorted",
       [](TQTRACK& track, TQNOTE*, TQNOTE* b, TQNOTE*) -> TNOTE* {
         SortByPosition(&track);
         return b;
       }},
      {"notes of no duration removed",
       [](TQTRACK& track, TQNOTE*, TQNOTE* b, TQNOTE* c) -> TNOTE* {
         b->duration = F(0);
         RemoveZeroDurations(&track);
         return c;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    TQTRACK track(0);
    TQNOTE* notes[3];
    for (int i = 0; i < 3; ++i) {
      notes[i] = new TQNOTE(F(i, 4), F(1, 4), static_cast<uint8_t>(60 + i), 64);
      notes[i]->voice = 0;
      track.Insert(notes[i]);
    }
    track.voiceCount = 1;
    const TVoiceIndex index(&track, track.firstObject, &track.modificationCount);
    ASSERT_EQ(notes[1], notes[0]->NextNote(0));  // answered from the index
    TNOTE* walked = c.apply(track, notes[0], notes[1], notes[2]);
#ifdef NDEBUG
    EXPECT_EQ(walked, notes[0]->NextNote(0));
    EXPECT_EQ(notes[0], track.FirstNote(0));
#else
    (void)walked;
    EXPECT_DEATH(notes[0]->NextNote(0), "a voice index was asked after its list changed");
    EXPECT_DEATH(track.FirstNote(0), "a voice index was asked after its list changed");
#endif
  }
}

// A note moved into a voice the index has never held, without the index being
// told: that voice's first note is the walk's.
TEST(TVoiceIndex, AVoiceItNeverHeldIsWalked) {
  TQTRACK track(0);
  for (int i = 0; i < 3; ++i) {
    TQNOTE* note = new TQNOTE(F(i, 4), F(1, 4), 60, 64);
    note->voice = 0;
    track.Insert(note);
  }
  track.voiceCount = 1;
  const TVoiceIndex index(&track, track.firstObject, &track.modificationCount);
  TNOTE* last = track.firstObject->next->next->AsNote();
  last->voice = 1;
  EXPECT_EQ(last, track.FirstNote(1));
  EXPECT_EQ(nullptr, track.firstObject->AsNote()->NextNote(0)->NextNote(0));
}
