#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "analysis/articulation.h"
#include "app/console.h"
#include "core/meta_object.h"
#include "notation/notation.h"
#include "quantize/q_track.h"
#include "tests/notation/notation_fixture.h"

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

// The index that voice mode keeps must give what the walk from the head gives.
TEST_F(TagModeTest, IndexedRangesMatchTheWalkFromTheHead) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> eighths(0, 40);
  for (int i = 0; i < 60; ++i) {
    const TFraction at = F(eighths(random), 8);
    switch (i % 3) {
      case 0: control.Insert(new TMetaMeter(at, static_cast<int16_t>(i % 7 + 1), 4)); break;
      case 1: control.Insert(new TMetaTempo(at, static_cast<int16_t>(60 + i))); break;
      default: control.Insert(new TMetaKey(at, static_cast<int16_t>(i % 15 - 7), i % 2)); break;
    }
  }
  // Some tags moved by quantization, so that rests and errors show up too.
  int n = 0;
  for (TMusicalObject* o = control.firstObject; o; o = o->next) {
    if (++n % 5 == 0) o->AsQuantized()->attackShift = F(n % 2 ? 1 : -1, 16);
  }
  struct Query { TFraction from, to; bool includeTo; };
  std::vector<Query> queries;
  for (int i = 0; i < 300; ++i) {
    const int a = eighths(random) - 2;
    const int b = a + eighths(random) / 4;
    queries.push_back({F(a, 8), F(b, 8), i % 2 == 0});
  }
  testing::internal::CaptureStdout();
  std::vector<std::string> plain;
  std::vector<TFraction> plainEnds;
  for (const Query& q : queries) {
    TFraction end;
    plain.push_back(Range(q.from, q.to, q.includeTo, &end));
    plainEnds.push_back(end);
  }
  {
    const TTagIndexScope index(&control);
    ASSERT_EQ(&control, index.track);
    for (size_t i = 0; i < queries.size(); ++i) {
      TFraction end;
      EXPECT_EQ(plain[i], Range(queries[i].from, queries[i].to, queries[i].includeTo, &end)) << i;
      EXPECT_EQ(plainEnds[i], end) << i;
    }
  }
  testing::internal::GetCapturedStdout();
}

TEST_F(TagModeTest, AListOutOfOrderIsWalkedFromTheHead) {
  control.Insert(new TMetaMeter(F(0), 3, 4));
  control.Insert(new TMetaMeter(F(1), 4, 4));
  control.Insert(new TMetaMeter(F(2), 5, 4));
  control.firstObject->next->position = F(3);  // 0, 3, 2
  testing::internal::CaptureStdout();
  const std::string plain = Range(F(1), F(4), true);
  EXPECT_EQ("_*2/1 \\meter<\"4/4\"> (*qerror*)\\meter<\"5/4\"> ", plain);
  const TTagIndexScope index(&control);
  EXPECT_EQ(nullptr, index.track);
  EXPECT_EQ(plain, Range(F(1), F(4), true));
  testing::internal::GetCapturedStdout();
}

}  // namespace
