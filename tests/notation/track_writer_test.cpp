#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "analysis/articulation.h"
#include "analysis/chords.h"
#include "analysis/ornaments.h"
#include "base/console.h"
#include "core/meta_object.h"
#include "core/text_writer.h"
#include "notation/notation.h"
#include "quantize/q_track.h"
#include "tests/notation/notation_fixture.h"
#include "tests/support/score_reader.h"

namespace {

class TrackWriterTest : public testing::Test {
 protected:
  // Notes of voice v; the voice count follows the highest voice used.
  TQNOTE* Note(TFraction position, TFraction duration, int key, int v = 0) {
    if (v + 1 > track.voiceCount) track.voiceCount = static_cast<uint8_t>(v + 1);
    return AddNote(track, position, duration, key, v);
  }
  void Meter(TFraction position, int numerator = 3, int denominator = 4) {
    control.Insert(new TMetaMeter(position, static_cast<int16_t>(numerator),
                                  static_cast<int16_t>(denominator)));
  }
  // The voices as the file writer asks for them; the console must show the
  // writer's two progress lines.
  std::string Voices() {
    testing::internal::CaptureStdout();
    const std::string text = Written([&](std::FILE* f) {
      track.Convert(f, &control, F(-1), F(2147483647), false);
    });
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ("Start<TQTRACK::Convert>\nEnd<TQTRACK::Convert>\n", console);
    return text;
  }

  ScopedSettings settings{{"STACC", "ON"}};
  TQTRACK track{0};
  TQTRACK control{0};
};

TEST_F(TrackWriterTest, SeparatesVoicesByACommaAndALineEnd) {
  Note(F(0), F(1, 4), 60);
  Note(F(1, 4), F(1, 4), 62);
  Note(F(0), F(1, 2), 64, 1);
  EXPECT_EQ("(* voice 0 *)[c1/4  d1/4  ],\n(* voice 1 *)[e1/2  ]", Voices());
}

TEST_F(TrackWriterTest, WritesTheEmptyTextsForEmptyTracksAndVoices) {
  EXPECT_EQ("[(* empty voice *)]", Voices());
  track.voiceCount = 2;
  Note(F(0), F(1, 4), 60, 1);
  EXPECT_EQ("(* voice 0 *)[],\n(* voice 1 *)[c1/4  ]", Voices());
}

TEST_F(TrackWriterTest, BreaksTheLineBeforeEverySeventhNoteThatFollows) {
  struct Case { int notes; int breaks; };
  const Case cases[] = {{6, 0}, {7, 1}, {12, 1}, {13, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.notes);
    TQTRACK fresh(0);
    for (int i = 0; i < c.notes; ++i) AddNote(fresh, F(i, 4), F(1, 4), 60, 0);
    fresh.voiceCount = 1;
    testing::internal::CaptureStdout();
    const std::string text =
        Written([&](std::FILE* f) { fresh.Convert(f, &control, F(-1), F(2147483647), false); });
    testing::internal::GetCapturedStdout();
    std::string expected = "(* voice 0 *)[";
    for (int i = 0; i < c.notes; ++i) {
      if (i > 0 && i % 6 == 0) expected += "\n";
      expected += "c1/4  ";
    }
    expected += "]";
    EXPECT_EQ(expected, text);
    EXPECT_EQ(c.breaks, static_cast<int>(std::count(text.begin(), text.end(), '\n')));
  }
}

TEST_F(TrackWriterTest, PutsControlTagsIntoRestsAndBeforeNotes) {
  control.Insert(new TMetaTempo(F(0), 96));
  Meter(F(0));
  Meter(F(1), 2, 4);       // inside the rest of voice 0
  Meter(F(2), 6, 8);       // on a note after a rest
  Meter(F(17, 8), 4, 4);   // inside a sounding note: not written
  Meter(F(9), 5, 4);       // after the last note: not written
  Note(F(1, 2), F(1, 4), 60);
  Note(F(2), F(1, 2), 62);
  Note(F(2), F(1, 4), 64, 1);
  EXPECT_EQ(
      "(* voice 0 *)[\\meter<\"3/4\"> \\tempo<\"1/4=96\"> _/2 c1/4  _/4 \\meter<\"2/4\"> _/1 "
      "\\meter<\"6/8\"> d1/2  ],\n"
      "(* voice 1 *)[\\meter<\"3/4\"> \\tempo<\"1/4=96\"> _/1 \\meter<\"2/4\"> _/1 "
      "\\meter<\"6/8\"> e1/4  ]",
      Voices());
}

TEST_F(TrackWriterTest, SplitsARestAroundAMeterTag) {
  Meter(F(1));
  Note(F(0), F(1, 2), 60);
  Note(F(2), F(1, 4), 62);
  EXPECT_EQ("(* voice 0 *)[c1/2  _/2 \\meter<\"3/4\"> _/1 d1/4  ]", Voices());
}

// A tag inside a note a voice holds comes after that note, at the voice's
// next gap or note; a voice that rests there takes it in the rest.
TEST_F(TrackWriterTest, WritesATagInsideAHeldNoteAfterThatNote) {
  Meter(F(1, 4));
  Note(F(0), F(1, 2), 60);
  Note(F(3, 4), F(1, 4), 62);
  Note(F(0), F(1, 2), 64, 1);
  Note(F(1, 2), F(1, 4), 65, 1);
  Note(F(1, 2), F(1, 8), 67, 2);
  EXPECT_EQ(
      "(* voice 0 *)[c1/2  \\meter<\"3/4\"> _/4 d1/4  ],\n"
      "(* voice 1 *)[e1/2  \\meter<\"3/4\"> f1/4  ],\n"
      "(* voice 2 *)[_/4 \\meter<\"3/4\"> _/4 g1/8  ]",
      Voices());
}

// A tag quantized before where the voice stands is written there: no error,
// no step back, and every later onset of the voice stays where it is.
TEST_F(TrackWriterTest, WritesATagTheVoiceHasPassedWhereTheVoiceIs) {
  control.Insert(new TMetaTempo(F(1, 2), 90));
  control.firstObject->AsQuantized()->attackShift = F(-1, 16);
  Note(F(0), F(1, 2), 60);
  Note(F(1), F(1, 4), 62);
  EXPECT_EQ("(* voice 0 *)[c1/2  \\tempo<\"1/4=90\"> _/2 d1/4  ]", Voices());
}

// Tags keep the control track's order: one quantized before an earlier one
// waits for it, and a voice never takes a tag twice.
TEST_F(TrackWriterTest, KeepsTheOrderOfTheControlTrack) {
  Meter(F(1, 2), 2, 4);
  Meter(F(5, 8), 6, 8);
  control.firstObject->AsQuantized()->attackShift = F(1, 8);        // 2/4 at 5/8
  control.firstObject->next->AsQuantized()->attackShift = F(-1, 8);  // 6/8 at 1/2
  Note(F(1), F(1, 4), 60);
  Note(F(5, 4), F(1, 4), 62);
  EXPECT_EQ("(* voice 0 *)[_*5/8 \\meter<\"2/4\"> \\meter<\"6/8\"> _*3/8 c1/4  d1/4  ]", Voices());
}

TEST_F(TrackWriterTest, ReportsANoteThatStartsBeforeTheWritePosition) {
  Note(F(0), F(1, 2), 60);
  Note(F(1, 4), F(1, 4), 62);
  testing::internal::CaptureStdout();
  const std::string text =
      Written([&](std::FILE* f) { track.Convert(f, &control, F(-1), F(2147483647), false); });
  EXPECT_EQ("Start<TQTRACK::Convert>\nTQuantizedObject QError: \nEnd<TQTRACK::Convert>\n",
            testing::internal::GetCapturedStdout());
  EXPECT_EQ(
      "(* voice 0 *)[c1/2  (* Quantize error: Attackpoint shifted! *)"
      "(* Quantize error: Attackpoint shifted!*)(*qerror*)d1/4  ]",
      text);
}

// A note written late takes the tags up to where it is written, those after
// its own onset too.
TEST_F(TrackWriterTest, ALateNoteTakesTheTagsUpToWhereItIsWritten) {
  Meter(F(3, 8));
  Note(F(0), F(1, 2), 60);
  Note(F(1, 4), F(1, 4), 62);
  testing::internal::CaptureStdout();
  const std::string text =
      Written([&](std::FILE* f) { track.Convert(f, &control, F(-1), F(2147483647), false); });
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(
      "(* voice 0 *)[c1/2  (* Quantize error: Attackpoint shifted! *)"
      "(* Quantize error: Attackpoint shifted!*)\\meter<\"3/4\"> (*qerror*)d1/4  ]",
      text);
}

TEST_F(TrackWriterTest, WrapsSlurredPassages) {
  Note(F(0), F(1, 4), 60);
  Note(F(1, 2), F(1, 4), 62);
  Note(F(3, 4), F(1, 2), 64);
  track.tags = DoForAllVoices(&track, MarkSlurs);
  EXPECT_EQ("(* voice 0 *)[c1/4  _/4 \\slur(d1/4  e1/2  ) ]", Voices());
}

TEST_F(TrackWriterTest, ClosesASlurAtTheFirstNoteBeforeAGap) {
  Note(F(0), F(1, 4), 60);
  Note(F(1, 4), F(1, 4), 62);
  Note(F(3, 4), F(1, 4), 64);
  track.tags = DoForAllVoices(&track, MarkSlurs);
  EXPECT_EQ("(* voice 0 *)[\\slur(c1/4  d1/4  ) _/4 e1/4  ]", Voices());
}

TEST_F(TrackWriterTest, MarksStaccatoNotesVoiceByVoice) {
  TQNOTE* a = Note(F(0), F(1, 4), 60);
  TQNOTE* b = Note(F(1, 4), F(1, 8), 62);  // played for half its value
  b->durationShift = F(1, 8);
  TQNOTE* c = Note(F(0), F(1, 16), 64, 1);
  c->durationShift = F(3, 16);
  (void)a;
  EXPECT_EQ(
      "(* voice 0 *)[c1/4  \\staccBegin d1/4  \\staccEnd ],\n"
      "(* voice 1 *)[\\staccBegin e1/4  \\staccEnd ]",
      Voices());
}

TEST_F(TrackWriterTest, LeavesOutStaccatoWhenSwitchedOff) {
  ScopedSettings off{{"STACC", "OFF"}};
  // Touching as played, staccato as written.
  Note(F(0), F(1, 8), 60)->durationShift = F(1, 8);
  TQNOTE* d = Note(F(1, 8), F(1, 8), 62);
  d->durationShift = F(1, 8);
  d->attackShift = F(1, 8);
  track.tags = DoForAllVoices(&track, MarkSlurs);
  EXPECT_EQ("(* voice 0 *)[\\slur(c1/4  d1/4  ) ]", Voices());
  ScopedSettings on{{"STACC", "ON"}};
  DeleteTagList(track.tags);
  track.tags = nullptr;
  // The two regions touch as played: one staccato passage.
  EXPECT_EQ("(* voice 0 *)[\\staccBegin c1/4  d1/4  \\staccEnd ]", Voices());
}

ScoreTime Exact(TFraction f) { return ScoreTime(f.numerator, f.denominator); }

// Random voices and tags, read back from the score: every note stands at its
// quantized onset, and every voice takes, once and in list order, each tag
// up to its last onset: at the tag's own onset, or after the note it holds
// there.
TEST(VoiceMode, EveryVoiceKeepsItsOnsetsAndTakesEachTagOnce) {
  ScopedSettings settings{{"STACC", "OFF"}};
  std::mt19937 random(19);
  auto below = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    TQTRACK control(0);
    std::map<int, TFraction> shiftAt;  // one shift per position keeps the onsets in list order
    for (int i = 0, eighths = 0; i < 12; ++i, eighths += below(3)) {
      if (!shiftAt.count(eighths)) shiftAt[eighths] = F(below(3) - 1, 16);
      auto* tempo = new TMetaTempo(F(eighths, 8), static_cast<int16_t>(60 + i));
      tempo->attackShift = shiftAt[eighths];
      control.Insert(tempo);
    }
    TQTRACK track(0);
    track.voiceCount = 3;
    for (int v = 0; v < 3; ++v) {
      for (int sixteenths = below(4), n = 0; n < 8; ++n) {
        const TFraction onset = F(sixteenths, 16);
        const int length = 1 + below(6);
        TQNOTE* note = AddNote(track, onset + F(below(5) - 2, 128), F(length, 16), 60 + v, v);
        note->attackShift = onset - note->position;
        sixteenths += length + below(3);
      }
    }
    testing::internal::CaptureStdout();
    const std::string score = "{" + Written([&](std::FILE* f) {
      track.Convert(f, &control, F(-1), F(2147483647), false);
    }) + "}";
    testing::internal::GetCapturedStdout();
    std::vector<ScoreVoice> voices;
    std::string error;
    ASSERT_TRUE(ReadScore(score, &voices, &error)) << error << "\n" << score;
    ASSERT_EQ(3u, voices.size());
    for (int v = 0; v < 3; ++v) {
      SCOPED_TRACE(v);
      std::vector<TQNOTE*> notes;
      for (TNOTE* n = track.FirstNote(v); n; n = n->NextNote(v)) notes.push_back(n->AsQNote());
      const TFraction last = notes.back()->QuantizedOnset();
      std::vector<std::string> wanted;
      std::vector<std::string> wantedAt;
      for (TMusicalObject* o = control.firstObject; o; o = o->next) {
        TQuantizedObject* tag = o->AsQuantized();
        const TFraction q = tag->QuantizedOnset();
        if (q > last) continue;
        wanted.push_back(Written([&](std::FILE* f) { tag->WriteNotation(f, q, nullptr); }));
        wanted.back().pop_back();  // the blank
        ScoreTime at = q < F(0) ? ScoreTime() : Exact(q);
        for (TQNOTE* n : notes) {
          const TFraction end = n->QuantizedOnset() + n->QuantizedDuration();
          if (n->QuantizedOnset() < q && q < end) at = Exact(end);
        }
        wantedAt.push_back(at.Text());
      }
      std::vector<std::string> tags;
      std::vector<std::string> tagsAt;
      size_t note = 0;
      for (const ScoreEvent& e : voices[static_cast<size_t>(v)].events) {
        EXPECT_NE(ScoreEvent::kComment, e.kind) << e.text;
        if (e.kind == ScoreEvent::kTag) {
          tags.push_back(e.text);
          tagsAt.push_back(e.start.Text());
        } else if (e.kind == ScoreEvent::kNote) {
          ASSERT_LT(note, notes.size());
          EXPECT_EQ(Exact(notes[note]->QuantizedOnset()), e.start) << note;
          ++note;
        }
      }
      EXPECT_EQ(notes.size(), note);
      EXPECT_EQ(wanted, tags);
      EXPECT_EQ(wantedAt, tagsAt);
    }
  }
}

TEST(WriteTagTransition, ClosesBeforeItOpens) {
  struct Case { int from, to; const char* text; };
  const Case cases[] = {
      {0, 1, "\\slur("},          {1, 0, ") "},
      {0, 4, "\\staccBegin "},    {4, 0, "\\staccEnd "},
      {1, 4, ") \\staccBegin "},  {4, 1, "\\staccEnd \\slur("},
      {5, 0, ") \\staccEnd "},    {0, 5, "\\slur(\\staccBegin "},
      {1, 5, "\\staccBegin "},    {2, 0, ""}, {0, 2, ""}, {1, 3, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << "->" << c.to);
    EXPECT_EQ(c.text, Written([&](std::FILE* f) {
                WriteTagTransition(f, static_cast<int16_t>(c.from), static_cast<int16_t>(c.to));
              }));
  }
}

// Tag mode on the control track itself.
class TagModeTest : public testing::Test {
 protected:
  std::string Range(TFraction from, TFraction to, bool includeTo, TFraction* end = nullptr) {
    return Written([&](std::FILE* f) {
      const TFraction e = control.Convert(f, nullptr, from, to, includeTo);
      if (end) *end = e;
    });
  }
  TQTRACK control{0};
};

TEST_F(TagModeTest, WritesTheTagsOfARangeWithTheRestsBetween) {
  control.Insert(new TMetaMeter(F(1), 3, 4));
  control.Insert(new TMetaTempo(F(3, 2), 80));
  TFraction end;
  EXPECT_EQ("_/2 \\meter<\"3/4\"> ", Range(F(1, 2), F(1), true, &end));
  EXPECT_EQ(F(1), end);
  EXPECT_EQ("", Range(F(1, 2), F(1), false, &end));
  EXPECT_EQ(F(1, 2), end);
  EXPECT_EQ("\\meter<\"3/4\"> _/2 \\tempo<\"1/4=80\"> ", Range(F(1), F(2), false, &end));
  EXPECT_EQ(F(3, 2), end);
  EXPECT_EQ("_/4 \\tempo<\"1/4=80\"> ", Range(F(5, 4), F(3, 2), true));
}

TEST_F(TagModeTest, StopsAtTheFirstObjectThatIsNotQuantized) {
  control.Insert(new TMetaMeter(F(1), 3, 4));
  control.Insert(new TMusicalObject(F(1, 2)));
  EXPECT_EQ("", Range(F(0), F(2), true));
  TQTRACK track(0);
  AddNote(track, F(1), F(1, 4), 60);
  track.voiceCount = 1;
  testing::internal::CaptureStdout();
  EXPECT_EQ("(* voice 0 *)[_/1 c1/4  ]", Written([&](std::FILE* f) {
              track.Convert(f, &control, F(-1), F(2147483647), false);
            }));
  testing::internal::GetCapturedStdout();
}

// Outside voice mode a range is walked from the head by the tags' positions.
TEST_F(TagModeTest, OutsideAVoiceWalksTheRangeFromTheHead) {
  control.Insert(new TMetaMeter(F(0), 3, 4));
  control.Insert(new TMetaMeter(F(1), 4, 4));
  control.Insert(new TMetaMeter(F(2), 5, 4));
  control.firstObject->next->position = F(3);  // 0, 3, 2
  // 5/4 lies before where 4/4 left the range: written there, without a step back.
  EXPECT_EQ("_*2/1 \\meter<\"4/4\"> \\meter<\"5/4\"> ", Range(F(1), F(4), true));
}

// In a voice every tag comes once, in list order, when the voice has reached
// its quantized onset; the next voice starts again from the first tag.
TEST_F(TagModeTest, InAVoiceEveryTagComesOnceInListOrder) {
  control.Insert(new TMetaMeter(F(0), 3, 4));
  control.Insert(new TMetaMeter(F(1), 4, 4));
  control.Insert(new TMetaMeter(F(2), 5, 4));
  control.firstObject->next->position = F(3);  // 0, 3, 2: 5/4 waits for 4/4
  const std::string all = "\\meter<\"3/4\"> _*3/1 \\meter<\"4/4\"> \\meter<\"5/4\"> ";
  EXPECT_EQ(all, Range(F(0), F(9), true));  // without a scope: the same from the head
  TTagIndexScope index(&control);
  ASSERT_EQ(&control, index.track);
  TFraction end;
  EXPECT_EQ("\\meter<\"3/4\"> ", Range(F(1, 2), F(1), false, &end));  // passed: at 1/2
  EXPECT_EQ(F(1, 2), end);
  EXPECT_EQ("", Range(F(1), F(5, 2), true, &end));  // 5/4 is due but waits for 4/4
  EXPECT_EQ(F(1), end);
  EXPECT_EQ("_*2/1 \\meter<\"4/4\"> \\meter<\"5/4\"> ", Range(F(1), F(3), true, &end));
  EXPECT_EQ(F(3), end);
  EXPECT_EQ("", Range(F(3), F(9), true));
  index.StartVoice();
  EXPECT_EQ(all, Range(F(0), F(9), true));
}

// The scope holds the tags of the list as it was made; after a change of the
// list a debug build stops at the assertion, a release build writes the range
// as without a scope.
TEST_F(TagModeTest, AScopeWhoseListChangedIsNotUsed) {
  control.Insert(new TMetaMeter(F(0), 3, 4));
  control.Insert(new TMetaMeter(F(1), 4, 4));
  TTagIndexScope index(&control);
  EXPECT_EQ("\\meter<\"3/4\"> ", Range(F(0), F(1), false));
  control.DeleteRange(control.firstObject, control.firstObject->next);
  control.Insert(new TMetaTempo(F(1, 2), 80));
  index.StartVoice();  // the next voice would begin at the meter that is gone
#ifdef NDEBUG
  EXPECT_EQ("_/2 \\tempo<\"1/4=80\"> _/2 \\meter<\"4/4\"> ", Range(F(0), F(1), true));
#else
  EXPECT_DEATH(Range(F(0), F(1), true), "a tag index was asked after its list changed");
#endif
}

}  // namespace

namespace {

// The voice writer gathers a note's text with the rest of the voice and hands
// it to the stream only before tag mode writes there; the text must be
// WriteNote's, in its place after what was gathered before, for notes,
// ornaments and chords, with tags due and not, with and without a scope, and
// for notes that are late.
TEST(WriteNoteThrough, WritesWhatWriteNoteWrites) {
  struct Case {
    const char* name;
    TFraction onset, writePosition;
    bool control, scope;
    TFraction passed;  // with a scope: the voice has had its tags up to here
  };
  const Case cases[] = {
      {"no control track", F(1, 4), F(0), false, false, F(0)},
      {"tags from the head", F(1), F(1, 4), true, false, F(0)},
      {"no tag due", F(1, 4), F(0), true, true, F(0)},
      {"tags due", F(1), F(1, 2), true, true, F(0)},
      {"the first tag passed", F(1), F(3, 4), true, true, F(1, 2)},
      {"every tag passed", F(3, 2), F(3, 2), true, true, F(1)},
      {"late", F(1, 2), F(1), true, true, F(0)},
      {"late without a scope", F(1, 4), F(1, 2), true, false, F(0)},
  };
  enum Kind { kNote, kOrnament, kChord, kKinds };
  for (const Case& c : cases) {
    for (int kind = kNote; kind < kKinds; ++kind) {
      SCOPED_TRACE(testing::Message() << c.name << ", kind " << kind);
      std::string texts[2];
      std::string consoles[2];
      for (int form = 0; form < 2; ++form) {
        TQTRACK control(0);
        control.Insert(new TMetaMeter(F(1), 4, 4));
        control.Insert(new TMetaTempo(F(1), 90));
        control.Insert(new TMetaMeter(F(1, 2), 3, 4));
        // Made by hand, outside a track: the chord's members are linked here.
        auto closing = std::make_unique<TQNOTE>(c.onset, F(1, 4), 62, 64);
        std::unique_ptr<TQNOTE> note;
        if (kind == kNote) {
          note = std::move(closing);
        } else if (kind == kOrnament) {
          note = std::make_unique<TOrnament>(closing.get(), nullptr, nullptr, nullptr, "mord");
        } else {
          auto chord = std::make_unique<TQChord>(closing.get(), nullptr, nullptr, nullptr);
          TQNOTE* third = new TQNOTE(c.onset + F(1, 64), F(1, 8), 66, 64);
          TQNOTE* fifth = new TQNOTE(c.onset, F(1, 2), 69, 64);
          third->next = fifth;
          fifth->prev = third;
          chord->members = third;
          note = std::move(chord);
        }
        std::unique_ptr<TTagIndexScope> scope;
        if (c.scope) scope = std::make_unique<TTagIndexScope>(&control);
        TTRACK* const given = c.control ? &control : nullptr;
        testing::internal::CaptureStdout();
        texts[form] = Written([&](std::FILE* f) {
          if (c.passed > F(0)) control.Convert(f, nullptr, F(0), c.passed, true);
          if (form == 0) {
            std::fputs("x ", f);
            note->WriteNote(f, c.writePosition, given);
            std::fputs("y", f);
          } else {
            TTextWriter text(f);
            text.Text("x ");
            ASSERT_TRUE(WriteVoiceNoteThrough(text, f, note.get(), c.writePosition, given,
                                              note->QuantizedOnset(), note->QuantizedDuration()));
            text.Text("y");
          }
        });
        consoles[form] = testing::internal::GetCapturedStdout();
      }
      EXPECT_EQ(texts[0], texts[1]);
      EXPECT_EQ(consoles[0], consoles[1]);
    }
  }
}

}  // namespace
