#include "midi/event_listing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/console.h"
#include "core/meta_object.h"
#include "midi/track.h"
#include "midi/track_reader.h"
#include "tests/support/test_support.h"

namespace {

TEVENT Event(uint32_t delta, int type, std::vector<uint8_t> data, bool meta = false) {
  TEVENT e;
  e.deltaTime = delta;
  e.type = static_cast<uint8_t>(type);
  e.isMeta = meta;
  e.length = static_cast<uint32_t>(data.size());
  e.data = std::move(data);
  return e;
}

TEVENT Meta(int type, const std::string& text) {
  return Event(0, type, std::vector<uint8_t>(text.begin(), text.end()), true);
}

// Lists events one after the other as a chunk's reader does (without the line
// breaks) and returns the text.
class ListingTest : public testing::Test {
 protected:
  std::string List(const TEVENT& e, TTRACK* tempoTrack = nullptr) {
    const std::string text = Written([&](std::FILE* log) {
      tempo = ListEvent(e, log, time, 480, lastChannel, tempoTrack, tempo, 0);
    });
    time += static_cast<long>(e.deltaTime);
    return text;
  }
  long time = 0;
  uint8_t lastChannel = 0;
  int16_t tempo = 120;
};

}  // namespace

TEST_F(ListingTest, EveryKindOfEvent) {
  struct Case { TEVENT event; const char* text; };
  const Case cases[] = {
      {Event(0, 0x90, {60, 64}), "\\noteOn<c1,64> "},
      {Event(0, 0x90, {61, 0}), "\\noteOff<c#1> "},
      {Event(0, 0x80, {48, 30}), "\\noteOff<c0,30> "},
      {Event(0, 0x90, {3, 1}), "\\noteOn<e&-4,1> "},
      {Event(0, 0x90, {127, 1}), "\\noteOn<g6,1> "},
      {Event(0, 0xC0, {5}), "\\prgChange<5> "},
      {Event(0, 0xD0, {77}), "\\keyAT<key=77,1> "},
      {Event(0, 0xE0, {0, 64}), "\\pitchBend<0,64> "},
      {Event(0, 0xA0, {60, 9}), "\\polyAT<keyno=60,vel=9> "},
      {Event(0, 0xB0, {7, 100}), "\\GMvolume<100> "},
      {Event(0, 0xB0, {64, 127}), "\\controller<64,127> "},
      {Event(0, 0xB0, {7}), "\\GMvolume<-1> "},  // data cut short
      {Event(0, 0xA3, {}), "\\polyAT<keyno=-1,vel=-1> "},
      {Event(480, 0xE0, {255, 0}), "\\empty*500ms \\pitchBend<255,0> "},
      {Event(96, 0xDF, {9}), "\\empty*100ms \\keyAT<key=9,16> "},
      {Event(0, 0x00, {60}), "(* Undefined type <0> *) \n"},
      {Event(0, 0xF8, {1, 2}), "(* Undefined type <f0> *) \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    lastChannel = static_cast<uint8_t>(c.event.Channel());
    EXPECT_EQ(c.text, List(c.event));
  }
}

// Note and rest texts are formatted once per value and copied after; for
// values coming back and values taking each other's places the text must be
// what the formats give.
TEST_F(ListingTest, NoteTextsComeOutAsTheirFormatsGiveThem) {
  const char* const names[12] = {"c", "c#", "d", "e&", "e", "f", "f#", "g", "a&", "a", "b&", "b"};
  TestRandom random(5);
  auto next = [&random](int range) { return random.Below(range); };
  lastChannel = 1;  // no staff tags
  for (int i = 0; i < 6000; ++i) {
    const int key = next(128);
    const int value = next(256);
    const uint32_t delta = next(4) == 0 ? 0 : static_cast<uint32_t>(next(i < 3000 ? 2000 : 20000000));
    const int kind = next(3);
    const TEVENT event = Event(delta, kind == 2 ? 0x80 : 0x90,
                               {static_cast<uint8_t>(key), static_cast<uint8_t>(kind == 1 ? 0 : value | (kind == 0))});
    std::string expected;
    if (delta != 0) expected = Format("\\empty*%ldms ", static_cast<long>(delta) * 60000 / 480 / 120);
    const int shown = kind == 1 ? 0 : (value | (kind == 0));
    if (kind == 0) expected += Format("\\noteOn<%s%d,%d> ", names[key % 12], key / 12 - 4, shown);
    if (kind == 1) expected += Format("\\noteOff<%s%d> ", names[key % 12], key / 12 - 4);
    if (kind == 2) expected += Format("\\noteOff<%s%d,%d> ", names[key % 12], key / 12 - 4, shown);
    ASSERT_EQ(expected, List(event)) << i;
  }
}

TEST_F(ListingTest, MetaAndSystemExclusiveEvents) {
  struct Case { TEVENT event; const char* text; };
  const Case cases[] = {
      {Event(0, 0x51, {0x07, 0xA1, 0x20}, true), "\\tempo<\"1/4=120\"> "},
      {Event(0, 0x2F, {}, true), "]"},
      {Event(0, 0x00, {0x00, 0x07}, true), "(*Meta: SequenceNr: 0*) \n"},
      {Meta(0x01, "Piano"), "\\text<\"Piano\"> "},
      {Meta(0x03, std::string("Bass\0x", 6)), "\\text<\"Bass\">(*TrackName*) "},
      {Meta(0x04, "Cello"), "\\text<\"Cello\">(*TrackName2*) "},
      {Meta(0x06, "A"), "\\text<\"A\">(*Marker*) "},
      {Event(0, 0x58, {6, 3, 24, 8}, true), "\\meter<\"6/8\"> "},
      {Event(0, 0x59, {0xFD, 1}, true), "\\key<-3 (*minor*)> "},
      {Event(0, 0x59, {2, 0}, true), "\\key<2 (*major*)> "},
      {Event(0, 0xF0, {0x43, 0x12, 0x00, 0xF7}, true), "\\sysEx<43,12,0> (*end sysEx*) \n"},
      {Event(0, 0xF7, {0x01}, true), "> (*end sysEx*) \n"},
      {Meta(0x7F, "ab"), "\n(* --- Meta<7f>ab --- *) \n"},
      {Event(0, 0x00, {}, true), "(*Meta: SequenceNr: -1*) \n"},
      {Event(0, 0x58, {}, true), "\\meter<\"-1/1\"> "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.text, List(c.event));
  }
}

TEST_F(ListingTest, RestsAndStaffTags) {
  lastChannel = 17;
  EXPECT_EQ("\\staff<1,3> \\empty*250ms \\noteOn<c1,64> ", List(Event(240, 0x92, {60, 64})));
  EXPECT_EQ("\\staff<1> \\text<\"Piano\"> ", List(Meta(0x01, "Piano")));
  EXPECT_EQ("\\staff<1,3> \\noteOff<c1> ", List(Event(0, 0x92, {60, 0})));
  tempo = 0;
  EXPECT_EQ("\n\\emtpy*96ticks (*SetTempo is missing *)\n\\noteOn<d1,1> ",
            List(Event(96, 0x92, {62, 1})));
  EXPECT_EQ("\\staff<1> \\tempo<\"1/4=100\"> ", List(Event(0, 0x51, {0x09, 0x27, 0xC0}, true)));
  EXPECT_EQ(100, tempo);
  EXPECT_EQ("\\staff<1,3> \\empty*600ms \\noteOff<d1,0> ", List(Event(480, 0x82, {62, 0})));
}

TEST_F(ListingTest, TempoChangesOfTheTempoTrackAreCopiedIntoTheGap) {
  TTRACK control(14);
  control.Insert(new TMetaTempo(TFraction(0, 1), 60));
  control.Insert(new TMetaTempo(TFraction(480, 1), -90));
  lastChannel = 1;
  tempo = 100;
  // Gap 0..960: copies at 0 and 480, the rest measured from the last copy.
  EXPECT_EQ(
      " \\tempo<\"1/4=60\">(*copy*) \\empty*1000ms  \\tempo<\"1/4=90\">(*copy*) "
      "\\empty*666ms \\noteOn<c1,64> ",
      List(Event(960, 0x90, {60, 64}), &control));
  EXPECT_EQ(90, tempo);
  // The first tempo object lies behind: no more copies.
  EXPECT_EQ("\\empty*666ms \\noteOn<c1,64> ", List(Event(480, 0x90, {60, 64}), &control));

  // A null log writes nothing and still follows the tempo.
  time = 0;
  uint8_t channel = 17;
  EXPECT_EQ(60, ListEvent(Event(10, 0x90, {60, 64}), nullptr, 0, 480, channel, &control, 100, 0));
  EXPECT_EQ(1, channel);
  EXPECT_EQ(120, ListEvent(Event(0, 0x51, {0x07, 0xA1, 0x20}, true), nullptr, 0, 480, channel,
                           nullptr, 100, 0));
}

// The first tempo change is tested against every event's time by its ticks
// where it is a tick count; one between two ticks is ordered as a fraction.
TEST_F(ListingTest, ATempoChangeBetweenTicksIsCopiedOnce) {
  TTRACK control(14);
  control.Insert(new TMetaTempo(TFraction(959, 2), 60));
  lastChannel = 1;
  // Before it: nothing copied, the rest at the tempo in effect.
  EXPECT_EQ("\\empty*498ms \\noteOn<c1,64> ", List(Event(479, 0x90, {60, 64}), &control));
  // Across it: 479 ticks copied up to it (part of a tick dropped), the
  // half tick left after it shown as one.
  time = 0;
  EXPECT_EQ("\\empty*498ms  \\tempo<\"1/4=60\">(*copy*) \\empty*2ms \\noteOn<c1,64> ",
            List(Event(480, 0x90, {60, 64}), &control));
  EXPECT_EQ(60, tempo);
  // Behind it: nothing more.
  EXPECT_EQ("\\empty*2ms \\noteOff<c1> ", List(Event(1, 0x90, {60, 0}), &control));
}
