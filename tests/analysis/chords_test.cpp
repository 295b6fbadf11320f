/*
 * Runs the chord pass over small hand-built tracks and compares the resulting object list, as
 * text, with the expected one. AddNotes fills a track from spans; MarkTrackChords then finds the
 * voice profile itself, while markChords is handed one. Layout prints the track, with groups that
 * became a TQChord in braces. A group is marked only if its size is rare in the profile, so
 * several tests set the weights by hand through Profile and release the list with
 * DeleteVoiceCounts.
 */
#include "analysis/chords.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "analysis/h_midi.h"
#include "analysis/h_track.h"
#include "analysis/voice_count.h"
#include "base/console.h"
#include "core/meta_object.h"
#include "patterns/spattern.h"
#include "quantize/mask_file.h"
#include "tests/support/test_support.h"

namespace {

long Ticks(TFraction f) { return static_cast<long>(f.numerator / f.denominator); }

// end is the tick at which the note stops, not its length: {500, 590, 60} sounds for 90 ticks.
struct Span {
  long onset, end;
  int pitch;
};

// "pitch@onset" for notes, "{main,member,...}@onset+duration" for chords.
std::string Layout(const TTRACK& track) {
  // Checked on each call, so a layout comparison also fails when CheckList rejects the list, even
  // if the text matches.
  EXPECT_TRUE(track.CheckList());
  std::string text;
  for (TMusicalObject* object = track.firstObject; object; object = object->next) {
    TNOTE* note = object->AsNote();
    if (!note) continue;
    if (!text.empty()) text += ' ';
    // A chord answers AsNote too, so the cast has to tell it from a single note. Its own pitch is
    // the main note's; the others hang in the separate members list.
    if (auto* chord = dynamic_cast<TQChord*>(object)) {
      text += Format("{%d", chord->pitch);
      for (TMusicalObject* m = chord->members; m; m = m->next) {
        text += Format(",%d", m->AsNote()->pitch);
      }
      text += Format("}@%ld+%ld", Ticks(chord->position), Ticks(chord->duration));
    } else {
      text += Format("%d@%ld", note->pitch, Ticks(note->position));
    }
  }
  return text;
}

// Insertion order shows in the result: a note put in at an onset already taken goes ahead of those
// there, so 60, 64, 67 at tick 0 read back as 67 64 60, and 67 becomes the main note of a chord.
void AddNotes(TTRACK& track, const std::vector<Span>& spans) {
  for (const Span& s : spans) {
    track.Insert(track.NewNote(TFraction(s.onset, 1), TFraction(s.end - s.onset, 1),
                               static_cast<uint8_t>(s.pitch), 64));
  }
}

// A hand-made profile of (count, weight) entries, 100 ticks apart.
TVoiceCount* Profile(const std::vector<std::pair<int, int>>& entries) {
  TVoiceCount* head = nullptr;
  TVoiceCount* last = nullptr;
  long time = 0;
  for (const auto& [count, weight] : entries) {
    auto* entry = new TVoiceCount(TFraction(time, 1), static_cast<int16_t>(count));
    entry->weight = weight;
    time += 100;
    if (last) {
      last->next = entry;
    } else {
      head = entry;
    }
    last = entry;
  }
  // Null for an empty list. The caller owns the entries and releases them with DeleteVoiceCounts.
  return head;
}

// With length equal to step the notes touch; a shorter length leaves gaps. Melody(100, 90, 5, 600)
// starts notes at 600, 700, 800, 900 and 1000, each 90 ticks long.
std::vector<Span> Melody(long step, long length, long count, long from = 0) {
  std::vector<Span> notes;
  for (long i = 0; i < count; ++i) {
    notes.push_back({from + i * step, from + i * step + length, 72});
  }
  return notes;
}

TEST(MarkTrackChords, MarksOnlyRareGroups) {
  std::vector<Span> blocks;
  for (long t = 0; t < 400; t += 100) {
    blocks.insert(blocks.end(), {{t, t + 100, 60}, {t, t + 100, 64}, {t, t + 100, 67}});
  }
  // Ten detached melody notes with a chord in their middle.
  std::vector<Span> detached = Melody(100, 90, 5);
  std::vector<Span> after = Melody(100, 90, 5, 600);
  detached.insert(detached.end(), {{500, 590, 60}, {500, 590, 64}, {500, 590, 67}});
  detached.insert(detached.end(), after.begin(), after.end());
  // Same onsets and pitches as the detached melody, with lengths raised from 90 to 100. The gaps
  // are the only difference, so they decide whether the chord's group counts as rare.
  std::vector<Span> legato = Melody(100, 100, 5);
  std::vector<Span> legatoAfter = Melody(100, 100, 5, 600);
  legato.insert(legato.end(), {{500, 600, 60}, {500, 600, 64}, {500, 600, 67}});
  legato.insert(legato.end(), legatoAfter.begin(), legatoAfter.end());

  struct Case {
    const char* what;
    std::vector<Span> notes;
    const char* layout;
  };
  const Case cases[] = {
      {"block chords are the texture, not chords",
       blocks,
       "67@0 64@0 60@0 67@100 64@100 60@100 67@200 64@200 60@200 67@300 64@300 60@300"},
      {"one chord in a detached melody",
       detached,
       "72@0 72@100 72@200 72@300 72@400 {67,64,60}@500+90 72@600 72@700 72@800 72@900 "
       "72@1000"},
      {"the same melody legato",
       legato,
       "72@0 72@100 72@200 72@300 72@400 67@500 64@500 60@500 72@600 72@700 72@800 72@900 "
       "72@1000"},
      {"equal onsets, different durations", {{0, 100, 60}, {0, 90, 64}, {200, 300, 60}},
       "64@0 60@0 60@200"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    THTRACK track(0);
    AddNotes(track, c.notes);
    MarkTrackChords(&track);
    EXPECT_EQ(c.layout, Layout(track));
  }
}

// Tick counts are marked from the table of the profile; the groups must be
// those the profile's list gives.
TEST(MarkTrackChords, TheTickWayMarksAsTheProfileList) {
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE(seed);
    TestRandom random(seed, 16);
    std::vector<Span> notes;
    long at = 0;
    for (int i = 0; i < 80; ++i) {
      // Onsets lie 50 to 149 ticks apart and lengths are 40, 70 or 100, so some notes run into the
      // next onset and others leave a gap.
      at += 50 + random.Below(100);
      const long length = 40 + random.Below(3) * 30;
      // From few chords to chords everywhere, so that the rare ones lie on
      // both sides of the threshold.
      const int size = random.Below(8) < static_cast<int>(seed % 8) ? 2 + random.Below(3) : 1;
      for (int k = 0; k < size; ++k) notes.push_back({at, at + length, 60 + 3 * k});
    }
    THTRACK ticks(0);
    THTRACK fractions(0);
    AddNotes(ticks, notes);
    AddNotes(fractions, notes);
    MarkTrackChords(&ticks);
    // The reference way: the profile is built as a list and handed to markChords directly. It
    // still belongs to the test afterwards.
    TVoiceCount* profile = VoiceCountsInFractions(&fractions);
    markChords(&fractions, profile);
    DeleteVoiceCounts(profile);
    EXPECT_EQ(Layout(fractions), Layout(ticks));
  }
}

// Quantize reaches the chord pass through the file object: the analysis
// layer's file marks the chords, the plain quantizing file has no analysis.
TEST(MarkTrackChords, QuantizeMarksChordsThroughTheAnalysisFileObject) {
  // Far apart, so that aligning the note times closes no gaps.
  std::vector<Span> notes = Melody(1000, 500, 5);
  const std::vector<Span> after = Melody(1000, 500, 5, 6000);
  notes.insert(notes.end(), {{5000, 5500, 60}, {5000, 5500, 64}, {5000, 5500, 67}});
  notes.insert(notes.end(), after.begin(), after.end());
  const bool interactive = gInteractive;
  gInteractive = false;
  for (bool analysis : {true, false}) {
    SCOPED_TRACE(analysis ? "THMIDIFILE" : "TQMIDIFILE");
    std::unique_ptr<TQMIDIFILE> file;
    if (analysis) {
      file = std::make_unique<THMIDIFILE>("chords.mid");
    } else {
      file = std::make_unique<TQMIDIFILE>("chords.mid");
    }
    // No header is read here, so resolution and tempo have to be given by hand before quantizing.
    file->ppq = 480;
    file->initialTempo = 120;
    TTRACK* track = file->NewTrack(0);
    AppendTrack(&file->firstTrack, track);
    AddNotes(*track, notes);
    testing::internal::CaptureStdout();
    file->Quantize(nullptr, 0xFFFF, 0xFFFF);
    testing::internal::GetCapturedStdout();
    int chords = 0;
    for (TMusicalObject* o = track->firstObject; o; o = o->next) {
      if (dynamic_cast<TQChord*>(o)) ++chords;
    }
    EXPECT_EQ(analysis ? 1 : 0, chords);
  }
  // The checks in the loop are EXPECTs, which carry on after a failure, so the tables are released
  // and the global is put back even when a count is wrong.
  ReleaseMaskTables();
  gInteractive = interactive;
}

TEST(markChords, ThresholdIsStrictAfterRoundingToFloat) {
  struct Case {
    int weight, rest;
    const char* layout;
  };
  // The share is the weight of count 2 over the total: 2/10 and 29/100 stay under the limit and
  // make a chord, 3/10 does not.
  const Case cases[] = {
      {3, 7, "64@0 60@0"},   // exactly 3/10: 0.3f lies above 0.3
      {2, 8, "{64,60}@0+100"},
      {29, 71, "{64,60}@0+100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.weight);
    THTRACK track(0);
    AddNotes(track, {{0, 100, 60}, {0, 100, 64}});
    TVoiceCount* profile = Profile({{2, c.weight}, {1, c.rest}});
    markChords(&track, profile);
    DeleteVoiceCounts(profile);
    EXPECT_EQ(c.layout, Layout(track));
  }
}

TEST(markChords, GroupEndsAtANoteWithAnotherDuration) {
  THTRACK track(0);
  // The three notes of 100 ticks go in last and so stand first in the list; the 50-tick note
  // follows and ends the group despite its equal onset. Rarity is no obstacle: counts 4 and 3
  // together hold 2 of 12.
  AddNotes(track, {{0, 50, 72}, {0, 100, 60}, {0, 100, 64}, {0, 100, 67}});
  TVoiceCount* profile = Profile({{4, 1}, {3, 1}, {1, 10}});
  markChords(&track, profile);
  DeleteVoiceCounts(profile);
  EXPECT_EQ("{67,64,60}@0+100 72@0", Layout(track));
}

// The note walks and the voice index take AsNote for the class-name test of
// "TNOTE": every class of note, chords and pattern notes included, must agree.
TEST(markChords, EveryClassOfNoteIsNamedANoteAndNoOtherIs) {
  THTRACK track(0);
  AddNotes(track, {{0, 100, 60}, {0, 100, 64}, {200, 100, 62}});
  TVoiceCount* profile = Profile({{2, 1}, {1, 10}});
  markChords(&track, profile);
  DeleteVoiceCounts(profile);
  ASSERT_EQ("{64,60}@0+100 62@200", Layout(track));
  track.Insert(new TMetaKey(TFraction(300, 1), 1, 0));
  const TPNOTE pattern(TFraction(0, 1), TFraction(1, 4));
  const TQuantizedObject plain(TFraction(0, 1));
  std::vector<const TMusicalObject*> objects{&pattern, &plain};
  for (TMusicalObject* o = track.firstObject; o; o = o->next) objects.push_back(o);
  auto* chord = dynamic_cast<TQChord*>(track.firstObject);
  ASSERT_NE(nullptr, chord);
  for (TMusicalObject* m = chord->members; m; m = m->next) objects.push_back(m);
  // Two local objects, the chord, the single note and the key from the track, and the one member
  // inside the chord.
  ASSERT_EQ(6u, objects.size());
  for (const TMusicalObject* object : objects) {
    TMusicalObject* o = const_cast<TMusicalObject*>(object);
    SCOPED_TRACE(o->ClassName());
    EXPECT_EQ(HasClassName(o, kNoteClassName), o->AsNote() != nullptr);
  }
}

TEST(markChords, GroupLargerThanTheProfileIsReportedAndKept) {
  THTRACK track(0);
  AddNotes(track, {{0, 100, 60}, {0, 100, 64}, {0, 100, 67}});
  testing::internal::CaptureStdout();
  // A null profile stands for no voices, so the group exceeds it. Its three notes are reported as
  // size 2 and stay single.
  markChords(&track, nullptr);
  EXPECT_EQ("Error:markChords chordsize 2 > maxVoices 0!\n",
            testing::internal::GetCapturedStdout());
  EXPECT_EQ("67@0 64@0 60@0", Layout(track));
}

TEST(markChords, ZeroTotalWeightMarksNothing) {
  THTRACK track(0);
  AddNotes(track, {{0, 100, 60}, {0, 100, 64}});
  // With a total of 0 there is no share to compute, so the group has to stay unmarked.
  TVoiceCount* profile = Profile({{2, 0}, {1, 0}});
  markChords(&track, profile);
  DeleteVoiceCounts(profile);
  EXPECT_EQ("64@0 60@0", Layout(track));
  markChords(nullptr, nullptr);
}

TEST(TQChord, DebugLineEndsWithTheName) {
  THTRACK track(0);
  AddNotes(track, {{0, 100, 60}, {0, 100, 64}});
  TQNOTE* main = track.firstObject->AsQNote();
  // Both pointers are taken before the chord exists, because building it takes the notes out of
  // the track's list and puts the chord in their place.
  TQNOTE* first = main->next->AsQNote();
  auto* chord = new TQChord(main, first, nullptr, &track);
  const std::string text = Written([&](std::FILE* out) { chord->DEBUG(out); });
  // Guards the next line: on a shorter text size() - 6 would wrap round and substr would throw.
  ASSERT_GE(text.size(), 6u);
  EXPECT_EQ("chord\n", text.substr(text.size() - 6));
  EXPECT_EQ("{64,60}@0+100", Layout(track));
}

}  // namespace
