/*
 * Builds small pieces by hand, converts them into a scratch score file and compares the whole
 * score text, the console output and the result. A test puts meta objects on the control track and
 * notes on note tracks, then calls the fixture's Convert, which leaves both captured streams in
 * console and errors for the checks that follow. Positions and lengths are fractions of a whole
 * note, so a length of 1/4 is a quarter.
 */
#include <gtest/gtest.h>

#include <string>

#include "analysis/h_midi.h"
#include "core/meta_object.h"
#include "midi/track.h"
#include "tests/notation/notation_fixture.h"
#include "tests/support/test_support.h"

namespace {

class FileWriterTest : public testing::Test {
 protected:
  // A note track of one voice, appended to the file's chain.
  TTRACK* Track() {
    TTRACK* track = file.NewTrack(0);
    // One voice to a track: a test that wants a second voice calls this again, and the score
    // numbers it voice 1.
    track->voiceCount = 1;
    AppendTrack(&file.firstTrack, track);
    return track;
  }
  void Control() { file.controlTrack = file.NewTrack(0); }
  // Converts into a scratch file; the console output goes to console.
  bool Convert(TQMIDIFILE& which) {
    // Googletest allows one capture of a stream at a time, so a test must not hold its own capture
    // around this call.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const bool ok = which.Convert(path.string().c_str());
    console = testing::internal::GetCapturedStdout();
    errors = testing::internal::GetCapturedStderr();
    return ok;
  }
  std::string Score() const { return ReadText(path); }

  // Not const, because a test may point it elsewhere before converting; Score then reads from the
  // new place.
  std::filesystem::path path = ScratchDir("notation_file_writer") / "piece.tmn";
  // Before the file object, whose constructor reads its settings.
  ScopedSettings settings{{"EQUAL_TIME", "60"}, {"LEGATO_TIME", "152"},
                          {"STACCATO_TIME", "150"}, {"ORNAMENT_TIME", "120"},
                          {"DETECTKEY", "ON"}, {"DETECTMETER", "MIDIFILE"},
                          {"KEY", "OFF"}, {"STACC", "ON"}};
  THMIDIFILE file{"piece.mid"};
  std::string console;
  std::string errors;
};

TEST_F(FileWriterTest, WritesAPieceInThreeQuarterTime) {
  Control();
  file.controlTrack->Insert(new TMetaTempo(F(0), 96));
  file.controlTrack->Insert(new TMetaMeter(F(0), 3, 4));
  file.controlTrack->Insert(new TMetaKey(F(0), 2, 0));  // as the key detection adds it
  // Octave numbers in the score are pitch / 12 - 4: pitch 62 gives d1 and pitch 50 gives d0. The
  // lower voice starts at 1/2, so its text opens with the rest _/2.
  TTRACK* upper = Track();
  AddNote(*upper, F(0), F(1, 4), 62);
  AddNote(*upper, F(1, 4), F(1, 4), 66);
  AddNote(*upper, F(1, 2), F(1, 4), 69);
  AddNote(*upper, F(3, 4), F(3, 4), 69);
  TTRACK* lower = Track();
  AddNote(*lower, F(1, 2), F(1, 4), 50);
  AddNote(*lower, F(3, 4), F(3, 4), 50);

  ASSERT_TRUE(Convert(file));
  EXPECT_EQ(
      "{(* voice 0 *)[\\key<2> \\meter<\"3/4\"> \\tempo<\"1/4=96\"> "
      "d1/4  f#1/4  a1/4  a1*3/4  ],\n"
      "(* voice 1 *)[\\key<2> \\meter<\"3/4\"> \\tempo<\"1/4=96\"> _/2 d0/4  d0*3/4  ]}",
      Score());
  // The conversion leaves a single track in the chain; the lower track's notes are found in it as
  // voice 1.
  EXPECT_EQ(nullptr, file.firstTrack->nextTrack);
  EXPECT_EQ("", errors);
  EXPECT_EQ(0u, console.find("Start<THMIDI::Convert>\n"));
  EXPECT_NE(std::string::npos, console.find("End<THMIDI::Convert>\n"));
}

TEST_F(FileWriterTest, PutsTheDetectedKeyFirst) {
  // file was built while KEY was OFF, so this also shows that the conversion looks at the setting
  // anew.
  ScopedSettings keyOn{{"KEY", "ON"}, {"STACC", "ON"}};
  Control();
  file.controlTrack->Insert(new TMetaMeter(F(0), 4, 4));
  TTRACK* track = Track();
  AddNote(*track, F(0), F(1, 4), 59);  // b-c and e-f: c major
  AddNote(*track, F(1, 4), F(1, 4), 60);
  AddNote(*track, F(1, 2), F(1, 4), 64);
  AddNote(*track, F(3, 4), F(1, 4), 65);

  ASSERT_TRUE(Convert(file));
  EXPECT_EQ("{(* voice 0 *)[\\key<0> \\meter<\"4/4\"> b0/4  c1/4  e1/4  f1/4  ]}", Score());
  EXPECT_EQ(0, file.detectedKey);
  EXPECT_NE(std::string::npos, console.find("start<keydetection>\n"));
}

TEST_F(FileWriterTest, WritesNoKeyWhenSwitchedOff) {
  Control();
  AddNote(*Track(), F(0), F(1, 4), 60);
  ASSERT_TRUE(Convert(file));
  EXPECT_EQ("{(* voice 0 *)[c1/4  ]}", Score());
  EXPECT_EQ(std::string::npos, console.find("start<keydetection>"));
  // Without detection the field reads -8, which can be told from 0, the c major of the test above.
  EXPECT_EQ(-8, file.detectedKey);
}

TEST_F(FileWriterTest, WritesOneEmptyVoiceWithoutNotes) {
  Control();
  ASSERT_TRUE(Convert(file));
  EXPECT_EQ("{[(* empty voice *)]}", Score());
  // The same file object is converted a second time, now with a track in the chain, and must
  // replace the first score with the same text.
  Track();  // a note track without objects
  ASSERT_TRUE(Convert(file));
  EXPECT_EQ("{[(* empty voice *)]}", Score());
}

// A missing control track costs a message, not the conversion: the result is still true, but no
// key is written although KEY is ON.
TEST_F(FileWriterTest, WritesTheVoicesWithoutAControlTrack) {
  ScopedSettings keyOn{{"KEY", "ON"}, {"STACC", "ON"}};
  AddNote(*Track(), F(1, 4), F(1, 4), 60);
  ASSERT_TRUE(Convert(file));
  EXPECT_EQ("{(* voice 0 *)[_/4 c1/4  ]}", Score());
  EXPECT_NE(std::string::npos, console.find("h_midi Control Track is missing!\n"));
}

TEST_F(FileWriterTest, StopsWhenTheScoreCannotBeOpened) {
  Control();
  AddNote(*Track(), F(0), F(1, 4), 60);
  path = path.parent_path() / "missing" / "piece.tmn";
  EXPECT_FALSE(Convert(file));
  EXPECT_EQ("Error: Can't write tmn-file!\n", errors);
  // The exact match shows that the conversion gives up before a later step prints anything.
  EXPECT_EQ("Start<THMIDI::Convert>\n", console);
  EXPECT_FALSE(std::filesystem::exists(path));
}

// A score that cannot be written completely is a failure, error 14, and the
// previous score stays as it was: the data hit the file-size limit, the score
// leads to a full device, or the user made the old score read-only (which
// holds for root as well).
TEST_F(FileWriterTest, AScoreThatCannotBeWrittenKeepsThePreviousOne) {
  Control();
  TTRACK* track = Track();
  // The shortest note text, such as "c1/4  ", takes 6 bytes, so 2000 notes need at least 12,000
  // bytes and run well past the 4096 of the size limit.
  for (int i = 0; i < 2000; ++i) AddNote(*track, F(i, 4), F(1, 4), 60 + i % 12);
  const std::filesystem::path folder = path.parent_path();
  enum Block { kSizeLimit, kFullDevice, kReadOnly };
  for (Block block : {kSizeLimit, kFullDevice, kReadOnly}) {
    SCOPED_TRACE(block);
    std::filesystem::remove(path);
    bool ok = true;
    if (block == kFullDevice) {
      if (!std::filesystem::exists("/dev/full")) continue;
      // This device opens normally and fails on writing for lack of space. The link itself must
      // survive, not be replaced by a regular file.
      std::filesystem::create_symlink("/dev/full", path);
      ok = Convert(file);
      EXPECT_TRUE(std::filesystem::is_symlink(path));
    } else {
      WriteText(path, "previous");
      if (block == kReadOnly) std::filesystem::permissions(path, std::filesystem::perms(0444));
      // The old score is written before the limit starts, and the limit ends with this block,
      // ahead of the checks. The read-only case gets 1 GiB, which the score does not reach.
      ScopedFileSizeLimit limit(block == kSizeLimit ? 4096 : 1 << 30);
      ok = Convert(file);
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ("Error: Can't write tmn-file!\n", errors);
    EXPECT_EQ(std::string::npos, console.find("End<THMIDI::Convert>"));
    // Reading through the link would never end, as the device delivers zero bytes without limit.
    if (block != kFullDevice) {
      EXPECT_EQ("previous", Score());
    }
    // One name in the folder means that no helper file is left behind by the failed attempt.
    EXPECT_EQ("piece.tmn", Listing(folder));
  }
}

TEST_F(FileWriterTest, FailsAfterWritingWhenTheFileWasNotRead) {
  Control();
  AddNote(*Track(), F(0), F(1, 4), 60);
  // The flag spoils the result but not the output: the score below is complete.
  file.readOK = false;
  EXPECT_FALSE(Convert(file));
  EXPECT_EQ("{(* voice 0 *)[c1/4  ]}", Score());
}

TEST_F(FileWriterTest, ThePlainFileObjectDetectsNoKey) {
  TQMIDIFILE plain("piece.mid");
  // KEY is ON here and the notes hold the half step b-c, yet the base class writes no key and
  // prints nothing about detection.
  ScopedSettings keyOn{{"KEY", "ON"}, {"STACC", "ON"}};
  plain.controlTrack = plain.NewTrack(0);
  TTRACK* track = plain.NewTrack(0);
  track->voiceCount = 1;
  plain.firstTrack = track;
  AddNote(*track, F(0), F(1, 4), 59);
  AddNote(*track, F(1, 4), F(1, 4), 60);
  ASSERT_TRUE(Convert(plain));
  EXPECT_EQ("{(* voice 0 *)[b0/4  c1/4  ]}", Score());
  EXPECT_EQ(0u, console.find("Start<TQMIDI::Convert>\n"));
  EXPECT_EQ(std::string::npos, console.find("keydetection"));
}

}  // namespace
