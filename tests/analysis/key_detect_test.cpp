#include "analysis/key_detect.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "base/console.h"
#include "core/musical_object.h"
#include "quantize/q_midi_file.h"
#include "quantize/q_track.h"

namespace {

TEST(KeyDetermin2, TakesTheBestTonicAndTheHigherOneOnTies) {
  struct Case { const char* name; std::vector<int> steps; int16_t key; };
  const Case cases[] = {
      {"b-c and e-f", {11, 4}, 0},
      {"f#-g and b-c", {6, 11}, 1},
      {"d-e& and g-a&", {2, 7}, -3},
      {"tonics 0 and 5 tie", {4, 4, 4}, -1},
      {"no steps", {}, 5},
      {"c#-d and f#-g", {1, 6, 6}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TKeyDetermin2 detection;
    for (int s : c.steps) ++detection.stepCounts[s];
    EXPECT_EQ(c.key, KeyNumberOfTonic(detection.Tonic()));
  }
}

TEST(KeyDetermin2, MapsEveryTonicToItsSignature) {
  const int16_t keys[12] = {0, -5, 2, -3, 4, -1, 6, 1, -4, 3, -2, 5};
  for (int t = 0; t < 12; ++t) EXPECT_EQ(keys[t], KeyNumberOfTonic(t)) << t;
}

// A track of voice-numbered notes, one after the other.
class KeyTrackTest : public testing::Test {
 protected:
  // Appends without Insert's walk: long tracks stay cheap to build.
  void Add(TTRACK* track, int pitch, int v = 0) {
    TQNOTE* note =
        new TQNOTE(TFraction(time++, 4), TFraction(1, 4), static_cast<uint8_t>(pitch), 64);
    note->voice = static_cast<int16_t>(v);
    TMusicalObject* last = track->firstObject;
    if (tails.count(track)) last = tails[track];
    if (last) {
      last->next = note;
      note->prev = last;
    } else {
      track->firstObject = note;
    }
    tails[track] = note;
    if (v + 1 > track->voiceCount) track->voiceCount = static_cast<uint8_t>(v + 1);
  }
  TTRACK* NewTrack() {
    TTRACK* track = file.NewTrack(0);
    if (!file.firstTrack) {
      file.firstTrack = track;
    } else {
      TTRACK* last = file.firstTrack;
      while (last->nextTrack) last = last->nextTrack;
      last->nextTrack = track;
    }
    return track;
  }
  int16_t Detect() {
    testing::internal::CaptureStdout();
    const int16_t key = DetectKey(&file);
    EXPECT_EQ("start<keydetection>\n", testing::internal::GetCapturedStdout());
    return key;
  }

  TQMIDIFILE file{"piece.mid"};
  long time = 0;
  std::map<TTRACK*, TMusicalObject*> tails;
};

TEST_F(KeyTrackTest, CountsStepsInEitherDirection) {
  TTRACK* track = NewTrack();
  for (int pitch : {60, 59, 60, 64, 65, 64}) Add(track, pitch);
  EXPECT_EQ(0, Detect());
}

TEST_F(KeyTrackTest, CountsOnlyWithinAVoiceOfANoteTrack) {
  file.controlTrack = file.NewTrack(0);
  for (int pitch : {66, 67, 71, 72}) Add(file.controlTrack, pitch);  // never counted
  TTRACK* track = NewTrack();
  Add(track, 62, 0);
  Add(track, 63, 1);  // 62 and 63 lie in different voices
  Add(track, 70, 0);
  Add(track, 71, 1);  // the last of voice 0 is 70, the first of voice 1 is 63
  EXPECT_EQ(5, Detect());
  TTRACK* second = NewTrack();
  for (int pitch : {66, 67, 71, 72}) Add(second, pitch);
  EXPECT_EQ(1, Detect());
}

TEST_F(KeyTrackTest, SkipsPairsThatStartOnKeyZero) {
  TTRACK* track = NewTrack();
  for (int pitch : {0, 1, 13, 12}) Add(track, pitch);  // 0-1 is skipped, 13-12 counts
  // Only the step down to 12 counts (class 0): scores of tonics 1 and 8 tie, 8 wins.
  EXPECT_EQ(-4, Detect());
}

// Sixteen-bit counts would wrap after 32767 steps and lose the key.
TEST_F(KeyTrackTest, KeepsCountingPastSixteenBits) {
  TTRACK* track = NewTrack();
  for (int i = 0; i < 33000; ++i) Add(track, i % 2 ? 65 : 64);
  EXPECT_EQ(-1, Detect());
}

}  // namespace
