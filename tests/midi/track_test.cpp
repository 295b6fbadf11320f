#include "midi/track.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "base/console.h"
#include "core/meta_object.h"
#include "core/musical_object.h"
#include "tests/support/test_support.h"

namespace {

std::string Describe(const TMusicalObject* o) {
  std::string text = std::to_string(o->position.numerator);
  if (const TNOTE* n = const_cast<TMusicalObject*>(o)->AsNote()) {
    text += ":" + std::to_string(n->pitch);
  } else {
    text += ":" + std::string(o->ClassName());
  }
  return text + "/" + std::to_string(o->voice);
}

// "0:60/1 480:TTEMPO/-1 ..." (position:pitch or class/voice); checks the links.
std::string Order(const TTRACK& track) {
  EXPECT_TRUE(track.CheckList());
  std::string text;
  for (const TMusicalObject* o = track.firstObject; o; o = o->next) {
    if (!text.empty()) text += " ";
    text += Describe(o);
  }
  return text;
}

std::string ChainOrder(const TMusicalObject* head) {
  std::string text;
  const TMusicalObject* prev = nullptr;
  for (const TMusicalObject* o = head; o; o = o->next) {
    EXPECT_EQ(prev, o->prev);
    if (!text.empty()) text += " ";
    text += Describe(o);
    prev = o;
  }
  return text;
}

class TrackTest : public testing::Test {
 protected:
  TNOTE* Note(TTRACK& t, long tick, int pitch, int voice = 1) {
    TNOTE* n = new TNOTE(TFraction(tick, 1), TFraction(100, 1), static_cast<uint8_t>(pitch), 64);
    n->voice = static_cast<int16_t>(voice);
    t.Insert(n);
    return n;
  }
  TMetaTempo* Tempo(TTRACK& t, long tick, int tempo) {
    TMetaTempo* m = new TMetaTempo(TFraction(tick, 1), static_cast<int16_t>(tempo));
    t.Insert(m);
    return m;
  }
  TTRACK track{14};
};

}  // namespace

TEST_F(TrackTest, InsertKeepsTimeOrderAndPutsTheNewestOfEqualTimesFirst) {
  Note(track, 0, 60);
  Note(track, 480, 62);
  Note(track, 480, 64);
  Note(track, 240, 61);
  Tempo(track, 480, 100);
  EXPECT_EQ("0:60/1 240:61/1 480:TTEMPO/-1 480:64/1 480:62/1", Order(track));
  EXPECT_TRUE(HasClassName(track.lastInserted, kTempoClassName));

  testing::internal::CaptureStdout();
  track.Insert(nullptr);
  EXPECT_EQ("TTRACK::Insert: ptr == NULL!\n", testing::internal::GetCapturedStdout());
  EXPECT_EQ("0:60/1 240:61/1 480:TTEMPO/-1 480:64/1 480:62/1", Order(track));
}

// Insert starts behind the last inserted object when the new one is later;
// on shuffled input (earlier, equal and later times mixed, with removals in
// between) it must build the list that the walk from the head builds.
TEST_F(TrackTest, InsertGivesTheOrderOfTheWalkFromTheHead) {
  std::mt19937 random(5);
  for (int round = 0; round < 30; ++round) {
    TTRACK fast(0);
    TTRACK plain(0);
    for (int i = 0; i < 100; ++i) {
      const long time = static_cast<long>(random() % 25) * 60;
      const uint8_t pitch = static_cast<uint8_t>(random() % 128);
      fast.Insert(new TNOTE(TFraction(time, 1), TFraction(1, 1), pitch, 1));
      plain.InsertFrom(new TNOTE(TFraction(time, 1), TFraction(1, 1), pitch, 1), nullptr);
      if (random() % 17 == 0) {  // a removal resets the last inserted object
        fast.DeleteRange(fast.firstObject, fast.firstObject->next);
        plain.DeleteRange(plain.firstObject, plain.firstObject->next);
      }
    }
    ASSERT_TRUE(fast.CheckList());
    ASSERT_EQ(Order(plain), Order(fast));
  }
}

// The reader inserts through InsertFrom with a hint; both must build the same list.
TEST_F(TrackTest, InsertFromAHintGivesTheOrderOfInsert) {
  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round) {
    TTRACK plain(0);
    TTRACK hinted(0);
    TMusicalObject* hint = nullptr;
    TMusicalObject* last = nullptr;
    long lastTime = -1;
    long time = 0;
    for (int i = 0; i < 60; ++i) {
      time += static_cast<long>(random() % 3) * 120;  // many equal times
      const uint8_t pitch = static_cast<uint8_t>(random() % 128);
      plain.Insert(new TNOTE(TFraction(time, 1), TFraction(1, 1), pitch, 1));
      TNOTE* n = new TNOTE(TFraction(time, 1), TFraction(1, 1), pitch, 1);
      if (last && lastTime < time) hint = last;
      hinted.InsertFrom(n, hint);
      last = n;
      lastTime = time;
    }
    ASSERT_EQ(Order(plain), Order(hinted));
  }
}

// Ornaments and chords are inserted near the notes they replace; from any
// object of the sorted list before the new one (or at its time), the order
// must be that of Insert from the head.
TEST_F(TrackTest, InsertNearAHintGivesTheOrderOfInsert) {
  std::mt19937 random(11);
  for (int round = 0; round < 30; ++round) {
    TTRACK plain(0);
    TTRACK near(0);
    std::vector<TMusicalObject*> placed;
    for (int i = 0; i < 80; ++i) {
      const long time = static_cast<long>(random() % 40) * 60;  // many equal times
      const uint8_t pitch = static_cast<uint8_t>(random() % 128);
      plain.Insert(new TNOTE(TFraction(time, 1), TFraction(1, 1), pitch, 1));
      TNOTE* n = new TNOTE(TFraction(time, 1), TFraction(1, 1), pitch, 1);
      // A hint at or before the new time, as the ornament takes it; null is the head.
      TMusicalObject* hint = nullptr;
      for (TMusicalObject* o = near.firstObject; o && !(o->position > n->position); o = o->next) {
        if (random() % 3 == 0) hint = o;
      }
      if (i % 9 == 0 && !placed.empty()) hint = placed[random() % placed.size()];  // any object
      if (hint && hint->position > n->position && i % 9 != 0) hint = nullptr;
      near.InsertNear(n, hint);
      placed.push_back(n);
      ASSERT_EQ(Order(plain), Order(near)) << "round " << round << " insert " << i;
    }
  }
}

// markOrnament asks for the tempo at every note, in rising times per voice;
// the cursor must answer as GetTempo, also when the times go back or are not
// whole ticks.
TEST_F(TrackTest, TheTempoCursorAnswersAsGetTempo) {
  testing::internal::CaptureStdout();
  TTempoCursor empty(&track);
  EXPECT_EQ(0, empty.At(TFraction(5, 1)));
  EXPECT_EQ("TTRACK::GetTempo abstime not found !\n", testing::internal::GetCapturedStdout());
  std::mt19937 random(3);
  for (int i = 0; i < 40; ++i) {
    Tempo(track, static_cast<long>(random() % 5000), static_cast<int>(60 + random() % 100));
    if (i % 4 == 0) track.Insert(new TMetaMeter(TFraction(static_cast<long>(random() % 5000), 1), 3, 4));
  }
  for (int kind = 0; kind < 2; ++kind) {
    // Then one tempo position of another kind, which the cursor does not walk on from.
    if (kind == 1) track.FirstTempo()->NextTempo(-1)->position = TFraction(7, 3);
    TTempoCursor cursor(&track);
    long time = 0;
    for (int i = 0; i < 3000; ++i) {
      time += static_cast<long>(random() % 40);
      if (i % 500 == 0) time = static_cast<long>(random() % 2000);  // a new voice starts
      const TFraction at = i % 37 == 0 ? TFraction(time * 2 + 1, 2) : TFraction(time, 1);
      ASSERT_EQ(track.GetTempo(at), cursor.At(at)) << kind << " " << time;
    }
  }
}

TEST_F(TrackTest, FirstObjectNoteTempoAndMeterOfAVoice) {
  EXPECT_EQ(nullptr, track.FirstObject(-1));
  EXPECT_EQ(nullptr, track.FirstNote(1));
  EXPECT_EQ(nullptr, track.FirstTempo());
  TMetaTempo* tempo = Tempo(track, 0, 120);
  TNOTE* two = Note(track, 10, 60, 2);
  TNOTE* one = Note(track, 20, 62, 1);
  TMetaMeter* meter = new TMetaMeter(TFraction(30, 1), 3, 4);
  track.Insert(meter);
  EXPECT_EQ(tempo, track.FirstObject(-1));
  // A head of voice -1 is passed over when a voice is asked for.
  EXPECT_EQ(two, track.FirstObject(2));
  EXPECT_EQ(one, track.FirstObject(1));
  EXPECT_EQ(two, track.FirstNote(2));
  EXPECT_EQ(one, track.FirstNote(1));
  EXPECT_EQ(two, track.FirstNote(-1));
  EXPECT_EQ(nullptr, track.FirstNote(5));
  EXPECT_EQ(tempo, track.FirstTempo());
  EXPECT_EQ(meter, track.FirstMeter());
}

TEST_F(TrackTest, GetTempoTakesTheLastChangeStrictlyBefore) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(0, track.GetTempo(TFraction(0, 1)));
  EXPECT_EQ("TTRACK::GetTempo abstime not found !\n", testing::internal::GetCapturedStdout());
  Tempo(track, 0, 120);
  Tempo(track, 960, 60);
  Note(track, 500, 60);
  struct Case { long time; int tempo; };
  const Case cases[] = {{0, 120}, {500, 120}, {960, 120}, {961, 60}, {100000, 60}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    EXPECT_EQ(c.tempo, track.GetTempo(TFraction(c.time, 1)));
  }
}

TEST_F(TrackTest, DetachedVoiceCutsOutOneVoiceUpToTo) {
  Note(track, 0, 60, 1);
  Note(track, 10, 61, 2);
  Note(track, 20, 62, 1);
  TNOTE* stop = Note(track, 30, 63, 2);
  Note(track, 40, 64, 1);
  TMusicalObject* chain = track.DetachedVoice(track.firstObject, nullptr);
  EXPECT_EQ("0:60/1 20:62/1 40:64/1", ChainOrder(chain));
  EXPECT_EQ("10:61/2 30:63/2", Order(track));
  EXPECT_EQ(nullptr, track.lastInserted);
  DeleteChain(chain);

  // A run ending at to: objects from to on stay.
  Note(track, 35, 70, 2);
  Note(track, 50, 71, 2);
  chain = track.DetachedVoice(track.firstObject, stop);
  EXPECT_EQ("10:61/2", ChainOrder(chain));
  EXPECT_EQ("30:63/2 35:70/2 50:71/2", Order(track));
  DeleteChain(chain);
}

TEST_F(TrackTest, DetachedVoiceRefusesAnEndInAnotherVoice) {
  TNOTE* a = Note(track, 0, 60, 1);
  TNOTE* b = Note(track, 10, 61, 2);
  TNOTE* c = Note(track, 20, 62, 3);
  EXPECT_EQ(nullptr, track.DetachedVoice(nullptr, nullptr));
  testing::internal::CaptureStdout();
  EXPECT_EQ(nullptr, track.DetachedVoice(a, c));
  EXPECT_EQ("TTRACK::DetachedVoice: different voices!\n", testing::internal::GetCapturedStdout());
  EXPECT_EQ("0:60/1 10:61/2 20:62/3", Order(track));
  // The object right after from may lie in another voice.
  TMusicalObject* chain = track.DetachedVoice(a, b);
  EXPECT_EQ("0:60/1", ChainOrder(chain));
  EXPECT_EQ("10:61/2 20:62/3", Order(track));
  DeleteChain(chain);
}

TEST_F(TrackTest, MergeInterleavesByTimeAndShiftsTheOtherVoices) {
  TTRACK other(14);
  track.number = 1;
  other.number = 2;
  Note(track, 0, 60, 0);
  Note(track, 480, 62, 1);
  Tempo(track, 480, 90);
  track.voiceCount = 2;
  Note(other, 0, 70, 0);
  Note(other, 240, 71, 1);
  Note(other, 480, 72, 2);
  Tempo(other, 960, 80);
  other.voiceCount = 3;
  track.nextTrack = &other;
  TTRACK third(0);
  other.nextTrack = &third;

  testing::internal::CaptureStdout();
  track.Merge(&other);
  EXPECT_EQ("Merge track 1:2\n", testing::internal::GetCapturedStdout());
  EXPECT_EQ("0:60/0 0:70/2 240:71/3 480:TTEMPO/-1 480:62/1 480:72/4 960:TTEMPO/-1", Order(track));
  EXPECT_EQ(5, track.voiceCount);
  EXPECT_EQ(nullptr, other.firstObject);
  EXPECT_EQ(nullptr, other.lastInserted);
  EXPECT_EQ(&third, track.nextTrack);

  testing::internal::CaptureStdout();
  track.Merge(nullptr);
  EXPECT_EQ("TTRACK:Merge track2==NULL\n", testing::internal::GetCapturedStdout());
}

// Two tracks of 128 voices each make 256: a count wrapped round to 0 would
// write none of them, and the third track's voices would land on the first's.
TEST_F(TrackTest, MergeCountsMoreThan255Voices) {
  TTRACK other(0);
  TTRACK third(0);
  Note(track, 0, 60, 127);
  track.voiceCount = 128;
  Note(other, 0, 61, 0);
  Note(other, 10, 62, 127);
  other.voiceCount = 128;
  Note(third, 20, 63, 5);
  third.voiceCount = 128;
  testing::internal::CaptureStdout();
  track.Merge(&other);
  track.Merge(&third);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(384, track.voiceCount);
  EXPECT_EQ("0:60/127 0:61/128 10:62/255 20:63/261", Order(track));
}

// The merge takes runs of one list at a time; its order is that of the
// object-by-object merge (std::merge: of equal positions this track's first),
// on lists of ties, of positions of other denominators, and out of order.
TEST_F(TrackTest, MergeOrdersAsTheMergeObjectByObject) {
  std::mt19937 random(99);
  const auto build = [&random](TTRACK& t, size_t count, bool sorted) {
    std::vector<TMusicalObject*> objects;
    long tick = 0;
    for (size_t i = 0; i < count; ++i) {
      tick = sorted ? tick + static_cast<long>(random() % 3) : static_cast<long>(random() % 9);
      const int denominator = 1 + static_cast<int>(random() % 2);
      TMusicalObject* o = new TNOTE(TFraction(tick * denominator + (random() % 2), denominator),
                                    TFraction(1, 1), 60, 64);
      o->prev = objects.empty() ? nullptr : objects.back();
      if (!objects.empty()) objects.back()->next = o;
      objects.push_back(o);
    }
    t.firstObject = objects.empty() ? nullptr : objects.front();
    return objects;
  };
  for (int k = 0; k < 300; ++k) {
    SCOPED_TRACE(k);
    TTRACK mine(0);
    TTRACK other(0);
    const bool sorted = k % 4 != 3;
    const std::vector<TMusicalObject*> a = build(mine, random() % 12, sorted);
    const std::vector<TMusicalObject*> b = build(other, random() % 12, sorted);
    std::vector<TMusicalObject*> expected;
    std::merge(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(expected),
               [](const TMusicalObject* x, const TMusicalObject* y) {
                 return x->position < y->position;
               });
    testing::internal::CaptureStdout();
    mine.Merge(&other);
    testing::internal::GetCapturedStdout();
    std::vector<TMusicalObject*> merged;
    const TMusicalObject* prev = nullptr;
    for (TMusicalObject* o = mine.firstObject; o; o = o->next) {
      ASSERT_EQ(prev, o->prev);
      merged.push_back(o);
      prev = o;
    }
    EXPECT_EQ(expected, merged);
  }
}

TEST_F(TrackTest, MergeIntoAnEmptyTrackAndWithItself) {
  TTRACK other(0);
  Note(other, 5, 60, 0);
  Note(other, 9, 61, 0);
  other.voiceCount = 1;
  testing::internal::CaptureStdout();
  track.Merge(&other);  // voiceCount 0: the shift is refused with its message
  EXPECT_EQ("Merge track -1:-1\nshiftVoices: illegal offset 0!\n",
            testing::internal::GetCapturedStdout());
  EXPECT_EQ("5:60/0 9:61/0", Order(track));
  testing::internal::CaptureStdout();
  track.Merge(&track);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ("5:60/0 9:61/0", Order(track));
}

TEST_F(TrackTest, ShiftVoicesLeavesMetaObjects) {
  Note(track, 0, 60, 0);
  Tempo(track, 0, 120);
  Note(track, 10, 61, 2);
  track.shiftVoices(3);
  EXPECT_EQ("0:TTEMPO/-1 0:60/3 10:61/5", Order(track));
  testing::internal::CaptureStdout();
  track.shiftVoices(-1);
  EXPECT_EQ("shiftVoices: illegal offset -1!\n", testing::internal::GetCapturedStdout());
  EXPECT_EQ("0:TTEMPO/-1 0:60/3 10:61/5", Order(track));
}

TEST_F(TrackTest, DeleteRangeAndDeleteFromRelinkTheList) {
  for (int i = 0; i < 6; ++i) Note(track, i * 10, 60 + i);
  TMusicalObject* second = track.firstObject->next;
  TMusicalObject* fourth = second->next->next;
  track.DeleteRange(second, fourth);
  EXPECT_EQ("0:60/1 30:63/1 40:64/1 50:65/1", Order(track));
  EXPECT_EQ(nullptr, track.lastInserted);
  TMusicalObject* last = fourth->next->next;
  track.DeleteFrom(track.firstObject, last);
  EXPECT_EQ("50:65/1", Order(track));
  track.DeleteFrom(track.firstObject->next, nullptr);  // nothing behind the head
  EXPECT_EQ("50:65/1", Order(track));
  track.DeleteRange(track.firstObject, nullptr);
  EXPECT_EQ("", Order(track));
}

TEST_F(TrackTest, DebugListsTheTrackAndItsObjects) {
  track.number = 3;
  Tempo(track, 0, 120);
  const std::string text = Written([&](std::FILE* out) { track.DEBUG(out); });
  EXPECT_EQ("Track: 3\nAP: 0/1(0.00) V: -1 Tempo\n", text);
}

TEST(TrackDeathTest, ConvertOfAPlainTrackEndsTheProgram) {
  TTRACK track(0);
  EXPECT_EXIT(track.Convert(stdout, nullptr, TFraction(), TFraction(), false),
              testing::ExitedWithCode(1), "");
}

TEST(TrackList, AppendAndInsertAfter) {
  TTRACK a(0), b(0), c(0);
  TTRACK* list = nullptr;
  AppendTrack(&list, &a);
  AppendTrack(&list, &c);
  InsertTrackAfter(&a, &b);
  EXPECT_EQ(&a, list);
  EXPECT_EQ(&b, a.nextTrack);
  EXPECT_EQ(&c, b.nextTrack);
  EXPECT_EQ(nullptr, c.nextTrack);
  EXPECT_STREQ("TTRACK", a.ClassName());
}
