/*
 * Builds small MIDI files byte by byte, reads them under various settings and checks the tracks,
 * the click track, the tempo fit, stages run side by side and key detection. In FileTest, Read
 * sets up a scratch directory, writes settings and MIDI bytes there and loads them into file,
 * keeping the outcome in result; a test then inspects the tracks, clicks or log, or goes on to
 * DetectTempo or Quantize. The settings object is published through the global gInifile, so setup
 * and teardown follow a strict order. One test runs the whole program, and the last compares two
 * ways of finding the key.
 */
#include "analysis/h_midi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "analysis/click_track.h"
#include "analysis/h_track.h"
#include "analysis/key_detect.h"
#include "base/console.h"
#include "base/inifile.h"
#include "base/task_pool.h"
#include "core/meta_object.h"
#include "midi/track.h"
#include "patterns/pattern_match.h"
#include "tests/quantize/quantize_test_util.h"
#include "tests/support/test_support.h"

namespace {

// Takes int so that a status byte can be computed in the list, as in 0x90 | (channel - 1); a list
// of uint8_t would reject that as narrowing.
void Append(std::vector<uint8_t>& bytes, std::initializer_list<int> more) {
  for (int b : more) bytes.push_back(static_cast<uint8_t>(b));
}

// The length of a delta time varies with its value: 480 takes the two bytes 0x83 0x60.
void AppendDelta(std::vector<uint8_t>& bytes, uint32_t delta) {
  for (uint8_t b : VarLen(delta)) bytes.push_back(b);
}

// count notes of one channel, one every gap ticks and gap long; the first of
// every accentEvery notes at velocity 100, the others at 60.
std::vector<uint8_t> NoteTrack(int channel, int pitch, int count, uint32_t gap,
                               int accentEvery = 4) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < count; ++i) {
    // Channels count from 1 here and from 0 in the status byte. Each note starts at delta 0 after
    // the previous one's end, so the notes touch.
    Append(bytes, {0x00, 0x90 | (channel - 1), pitch, i % accentEvery == 0 ? 100 : 60});
    AppendDelta(bytes, gap);
    Append(bytes, {0x80 | (channel - 1), pitch, 0});
  }
  Append(bytes, {0x00, 0xFF, 0x2F, 0x00});
  return bytes;
}

// Tempo 120 and a 4/4 time signature.
const std::vector<uint8_t> kControl = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,
                                       0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08,
                                       0x00, 0xFF, 0x2F, 0x00};

// Three note tracks: channel 1, clicks on channel 10, channel 2.
std::string FormatOne(uint32_t clickGap = 480) {
  // The control chunk has no notes and is not listed by Tracks: the note tracks read back as 1, 2
  // and 3, with the clicks in track 2.
  return SmfBytes().Header(1, 480)
      .Track(kControl)
      .Track(NoteTrack(1, 60, 4, 480))
      .Track(NoteTrack(10, 37, 4, clickGap))
      .Track(NoteTrack(2, 64, 4, 480))
      .Bytes();
}

// One chunk: tempo, then notes on channel 1 and clicks on channel 10 together.
std::string FormatZero() {
  std::vector<uint8_t> bytes = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20};
  for (int i = 0; i < 4; ++i) {
    // Both notes start together and end 480 ticks later, so the clicks come at 0, 480, 960 and
    // 1440.
    Append(bytes, {0x00, 0x90, 60, 80, 0x00, 0x99, 37, 100, 0x83, 0x60, 0x80, 60, 0,
                   0x00, 0x89, 37, 0});
  }
  Append(bytes, {0x00, 0xFF, 0x2F, 0x00});
  return SmfBytes().Header(0, 480, 1).Track(bytes).Bytes();
}

// A file object read from a scratch directory with the given settings.
class FileTest : public testing::Test {
 protected:
  void SetUp() override {
    gInteractive = false;
    dir_ = ScratchDir("h_midi");
    cwd_ = std::make_unique<ScopedCwd>(dir_);
    log_ = std::tmpfile();
  }
  void TearDown() override {
    // The order matters: the file object goes before the settings it was read with, and gInifile
    // is cleared before its object is freed, so the global does not point at a dead one.
    file.reset();
    gInifile = nullptr;
    ini_.reset();
    cwd_.reset();
    std::fclose(log_);
  }

  // Reads the file; returns the standard output of the reading.
  std::string Read(const std::string& settings, const std::string& smf) {
    // Ends what SetUp or an earlier Read began and starts anew, so a test may call Read several
    // times; the previous file and log are gone afterwards. Together with gtest's own SetUp and
    // TearDown the calls stay in pairs.
    TearDown();
    SetUp();
    WriteText(dir_ / "tarvolo.ini", settings);
    WriteText(dir_ / "in.mid", smf);
    // Capturing begins before the settings are loaded, so messages from loading them belong to the
    // returned text too.
    testing::internal::CaptureStdout();
    ini_ = std::make_unique<TInifile>("tarvolo.ini");
    gInifile = ini_.get();
    file = std::make_unique<THMIDIFILE>("in.mid");
    EXPECT_TRUE(file->ReadHeader(log_));
    // Stored rather than expected to be true, because some settings must make reading fail.
    result = file->ReadTracks(log_);
    return testing::internal::GetCapturedStdout();
  }

  // "number:channel" of every note track.
  std::string Tracks() const {
    std::string text;
    for (TTRACK* t = file->firstTrack; t; t = t->nextTrack) {
      if (!text.empty()) text += ' ';
      text += Format("%d:%d", t->number, t->channel);
    }
    return text;
  }
  std::string Clicks() const {
    if (!file->clickTrack) return "none";
    std::string text;
    for (const TCLICKNOTE* k = file->clickTrack->first; k; k = k->next) {
      if (!text.empty()) text += ' ';
      text += Format("%ld@%ld/%ld", static_cast<long>(k->PlayTime),
                     static_cast<long>(k->RealTime.numerator),
                     static_cast<long>(k->RealTime.denominator));
    }
    return text;
  }
  std::string LogText() const {
    std::rewind(log_);
    std::string text;
    for (int c; (c = std::fgetc(log_)) != EOF;) text.push_back(static_cast<char>(c));
    return text;
  }

  std::unique_ptr<THMIDIFILE> file;
  bool result = false;
  std::filesystem::path dir_;

 private:
  std::unique_ptr<ScopedCwd> cwd_;
  std::unique_ptr<TInifile> ini_;
  std::FILE* log_ = nullptr;
};

TEST_F(FileTest, TempoSettingsChooseTheClickTrack) {
  struct Case {
    const char* name;
    const char* settings;
    bool smf0;
    bool result;
    const char* message;
    const char* tracks;
    const char* clicks;
  };
  const char* const kFour = "0@0/1 480@1/4 960@1/2 1440@3/4";
  // A click track that is found leaves the list, and the others keep their numbers: 1:1 and 3:2
  // remain. A missing track or channel and an illegal channel make reading fail but keep the note
  // tracks. Track 0 and a tactus of 0 give a message, and reading still succeeds.
  const Case cases[] = {
      {"off", "DETECTTEMPO=OFF\n", false, true, "", "1:1 2:10 3:2", "none"},
      {"other values are off", "DETECTTEMPO=ON\n", false, true, "", "1:1 2:10 3:2", "none"},
      {"track 2 taken out", "DETECTTEMPO=CLICKTRACK\nCLICKTRACK=2\nCLICKCHANNEL=0\n", false,
       true, "Tempodetection by clicktrack is on\n", "1:1 3:2", kFour},
      {"by its channel", "DETECTTEMPO=CLICKTRACK\nCLICKTRACK=2\nCLICKCHANNEL=10\n", false, true,
       "Tactuslevel: 1/4\n", "1:1 3:2", kFour},
      {"tactus of an eighth",
       "DETECTTEMPO=CLICKTRACK\nCLICKTRACK=2\nCLICKCHANNEL=0\nTACTUSLEVEL=1/8\n", false, true,
       "Tactuslevel: 1/8\n", "1:1 3:2", "0@0/1 480@1/8 960@1/4 1440@3/8"},
      {"a tactus of nothing is refused",
       "DETECTTEMPO=CLICKTRACK\nCLICKTRACK=2\nCLICKCHANNEL=0\nTACTUSLEVEL=0\n", false, true,
       "Tactuslevel: 0/1\nError! tarvolo.ini: illegal TACTUSLEVEL, using 1/4!\n", "1:1 3:2",
       kFour},
      {"no such track", "DETECTTEMPO=CLICKTRACK\nCLICKTRACK=5\nCLICKCHANNEL=0\n", false, false,
       "Clicktrack 5 not found or empty\n", "1:1 2:10 3:2", "none"},
      {"no such channel", "DETECTTEMPO=CLICKTRACK\nCLICKTRACK=2\nCLICKCHANNEL=3\n", false,
       false, "Clicktrack 2 not found or empty\n", "1:1 2:10 3:2", "none"},
      {"illegal channel", "DETECTTEMPO=CLICKTRACK\nCLICKTRACK=2\nCLICKCHANNEL=17\n", false,
       false, "Error! tarvolo.ini: illegal CLICKCHANNEL!\n", "1:1 2:10 3:2", "none"},
      {"track 0 is no click track", "DETECTTEMPO=CLICKTRACK\nCLICKTRACK=0\nCLICKCHANNEL=0\n",
       false, true, "Error! tarvolo.ini: CLICKTRACK is missing!\n", "1:1 2:10 3:2", "none"},
      {"a channel of format 0", "DETECTTEMPO=CLICKTRACK\nCLICKTRACK=1\nCLICKCHANNEL=10\n", true,
       true, "", "1:1", kFour},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = Read(c.settings, c.smf0 ? FormatZero() : FormatOne());
    EXPECT_EQ(c.result, result);
    // An empty message asks nothing of the output, since it is found in any text.
    EXPECT_NE(std::string::npos, out.find(c.message)) << out;
    EXPECT_EQ(c.tracks, Tracks());
    EXPECT_EQ(c.clicks, Clicks());
    if (file->clickTrack) {
      EXPECT_EQ(120, file->clickTrack->RTempo);
      EXPECT_EQ(480, file->clickTrack->RPPQ);
      // trackCount is not the length of the list: it is 3 with two note tracks left, and 16 for
      // format 0 with a single one.
      EXPECT_EQ(c.smf0 ? 16 : 3, file->trackCount);
    }
  }
}

TEST_F(FileTest, StatisticsModeIsAFlag) {
  Read("DETECTTEMPO=STATISTICS\n", FormatOne());
  EXPECT_TRUE(result);
  EXPECT_TRUE(file->useStatistics);
  EXPECT_EQ(-1, file->clickTrackNumber);
}

TEST_F(FileTest, FormatZeroNeedsTheClickChannel) {
  testing::internal::CaptureStderr();
  Read("DETECTTEMPO=CLICKTRACK\nCLICKTRACK=1\nCLICKCHANNEL=0\n", FormatZero());
  // The message goes to two places: stderr shows an extra Error: in front, the log has the text
  // alone. Channel 0 sets no filter, and without one the clicks in a single chunk cannot be told
  // from the notes.
  EXPECT_EQ("Error: Error: No channelfilter at SMF-0!\n", testing::internal::GetCapturedStderr());
  EXPECT_FALSE(result);
  EXPECT_EQ(nullptr, file->firstTrack);
  EXPECT_NE(std::string::npos, LogText().find("Error: No channelfilter at SMF-0!\n"));
}

TEST_F(FileTest, DetectTempoFitsTheNotesToTheClicks) {
  // Clicks every 960 ticks: the performance is half as fast as the file says.
  Read("DETECTTEMPO=CLICKTRACK\nCLICKTRACK=2\nCLICKCHANNEL=0\nMETER=4/4\nSLUR=OFF\n",
       SmfBytes().Header(1, 480)
           .Track(kControl)
           .Track(NoteTrack(1, 60, 4, 960))
           .Track(NoteTrack(10, 37, 5, 960))
           .Bytes());
  ASSERT_TRUE(result);
  file->analysed = true;
  testing::internal::CaptureStdout();
  file->DetectTempo(nullptr);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, out.find("Fit to clicktrack #2\nStart<FitToClick>\n"));
  // METER=4/4 has settled the meter, so the question must not come up.
  EXPECT_EQ(std::string::npos, out.find("time-signature"));
  std::string notes;
  for (TNOTE* n = file->firstTrack->FirstNote(-1); n; n = n->NextNote(-1)) {
    notes += Format("%ld+%ld ", n->position.IntegerPart(), n->duration.IntegerPart());
  }
  // The ratio is 480/960, so the onsets 0, 960, 1920 and 2880 are halved. The fifth click, at
  // 3840, lies on the end of the last note.
  EXPECT_EQ("0+480 480+480 960+480 1440+480 ", notes);
  EXPECT_NE(std::string::npos, ReadText(dir_ / "fitclick.txt").find("RTempo: 120, RPPQ 480\n"));
}

TEST_F(FileTest, TempoDetectionAsksForTheMeterUnlessPatternsGiveIt) {
  // METER=0/0 leaves the meter open, and the 4/4 in the control track does not replace the
  // question.
  const std::string settings = "DETECTTEMPO=STATISTICS\nMETER=0/0\nSLUR=OFF\n";
  const std::string smf = SmfBytes().Header(1, 480)
      .Track(kControl)
      .Track(NoteTrack(1, 60, 9, 480, 3))
      .Bytes();
  const char* const kQuestion = "Please enter time-signature for tempodetection: 4/4\n";
  struct Case {
    const char* name;
    bool patterns;
    bool asked;
    const char* accents;  // positions of the loud clicks
  };
  // The loud clicks come once a bar: at 0, 1 and 2 in 4/4, at 0, 3/4 and 3/2 in 3/4. The notes are
  // accented every third time in both cases, so the expected accents follow the meter and not the
  // playing.
  const Case cases[] = {{"no pattern file: the question, 4/4 in silence", false, true,
                         "0/1 1/1 2/1"},
                        {"patterns of 3/4: no question", true, false, "0/1 3/4 3/2"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Read(settings, smf);
    ASSERT_TRUE(result);
    file->analysed = true;
    // No pattern file is loaded; setting the pattern length alone is enough to supply the meter.
    TPFILE patterns(nullptr);
    patterns.patternLength = TFraction(3, 4);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    file->DetectTempo(c.patterns ? &patterns : nullptr);
    // Both captures end before the ASSERT below, which leaves the test at once on failure and
    // would otherwise keep a stream captured.
    testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.asked, out.find(kQuestion) != std::string::npos) << out;
    EXPECT_NE(std::string::npos, out.find("Tempodetection by statistics\n"));
    ASSERT_NE(nullptr, file->clickTrack);
    std::string accents;
    for (const TCLICKNOTE* k = file->clickTrack->first; k; k = k->next) {
      if (k->Intens < 100) continue;
      if (!accents.empty()) accents += ' ';
      accents += Format("%ld/%ld", static_cast<long>(k->RealTime.numerator),
                        static_cast<long>(k->RealTime.denominator));
    }
    EXPECT_EQ(c.accents, accents);
  }
}

TEST_F(FileTest, WithoutTempoDetectionNothingIsAsked) {
  Read("DETECTTEMPO=OFF\nSLUR=OFF\n", FormatOne());
  file->analysed = true;
  testing::internal::CaptureStdout();
  file->DetectTempo(nullptr);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::string::npos, out.find("time-signature")) << out;
  EXPECT_EQ(std::string::npos, out.find("FitToClick")) << out;
  EXPECT_EQ(nullptr, file->clickTrack);
}

// count notes from seed on channel: runs of short notes (ornaments), legato
// lines (slurs), chords and notes under sounding ones (more voices).
std::vector<uint8_t> PerformedTrack(uint32_t seed, int channel, int count) {
  struct Event {
    uint32_t time;
    int status;
    int pitch;
    int velocity;
  };
  TestRandom random(seed);
  std::vector<Event> events;
  uint32_t time = 0;
  for (int i = 0; i < count; ++i) {
    // Kind 0 is a run of notes of 30 to 99 ticks. In kind 1 the next note starts up to 19 ticks
    // before this one ends, and in kind 2 at the same tick. Kinds 3 and 4 start it at least 10
    // ticks later, mostly while this note still sounds.
    const int kind = random.Below(5);
    const uint32_t length = kind == 0 ? 30 + random.Below(70) : 240 + random.Below(600);
    const int pitch = 48 + random.Below(30);
    events.push_back({time, 0x90 | (channel - 1), pitch, 50 + random.Below(50)});
    events.push_back({time + length, 0x80 | (channel - 1), pitch, 0});
    if (kind == 0) {
      time += length;
    } else if (kind == 1) {
      time += length - static_cast<uint32_t>(random.Below(20));  // overlapping: legato
    } else if (kind == 2) {
      time += 0;  // a chord
    } else {
      time += static_cast<uint32_t>(random.Below(static_cast<int>(length))) + 10;
    }
  }
  // Each note's end was stored ahead of the next note's start, so the times are out of order, and
  // the unsigned deltas below need them ascending. A stable sort keeps events of one tick as
  // stored: a note that ends at 500 does so before the next one starts there.
  std::stable_sort(events.begin(), events.end(),
                   [](const Event& a, const Event& b) { return a.time < b.time; });
  std::vector<uint8_t> bytes;
  uint32_t last = 0;
  for (const Event& e : events) {
    AppendDelta(bytes, e.time - last);
    last = e.time;
    Append(bytes, {e.status, e.pitch, e.velocity});
  }
  Append(bytes, {0x00, 0xFF, 0x2F, 0x00});
  return bytes;
}

// The tracks' stages side by side give what they give one stage after the
// other over all tracks: console, objects and score, on any thread count.
TEST_F(FileTest, StagesSideBySideGiveTheStagesOneAfterTheOther) {
  const std::string settings =
      "DETECTTEMPO=OFF\nSLUR=ON\nORNAMENT_TIME=120\n"
      QX_EXAMPLE_ORNAMENTS;
  const std::string smf = SmfBytes().Header(1, 480)
                              .Track(kControl)
                              .Track(PerformedTrack(3, 1, 400))
                              .Track(PerformedTrack(4, 2, 60))
                              .Track(PerformedTrack(5, 3, 250))
                              .Track(PerformedTrack(6, 4, 20))
                              .Bytes();
  SetGrids("1/1,1/2,1/4,1/8,1/16,1/32", "1/1,1/2,1/4,1/8,1/16,1/32");
  // Runs one conversion and returns what it prints and writes as a single string, so that one
  // comparison covers console, objects and score.
  const auto convert = [&](bool overlap, bool matching) {
    Read(settings, smf);
    // Must follow Read, which sets up the directory anew.
    WriteText(dir_ / "default.pat", "/4 /4 /4 /4\n/2 /8 /8 /4\n");
    TPFILE patterns((dir_ / "default.pat").c_str());
    StdoutOf([&] { patterns.Load(); });
    // The one switch between the two ways, set before the first stage runs.
    file->stagesOverlap = overlap;
    std::string out = StdoutOf([&] {
      file->BeforeQuantize();
      file->Quantize(matching ? &patterns : nullptr, 0xFFFF, 0xFFFF);
    });
    // The inner += runs before the outer one, so the text written to the stream comes first, then
    // whatever the call printed.
    out += StdoutOf([&] { out += Written([&](std::FILE* f) { file->PrintStructure(f); }); });
    out += StdoutOf([&] { out += Written([&](std::FILE* f) { file->WriteTracks(f); }); });
    return out;
  };
  for (bool matching : {false, true}) {
    SetThreadCount(1);
    const std::string plain = convert(false, matching);
    // The baseline has to show matching, a slur and a grace, or equal results would say nothing
    // about those stages.
    EXPECT_NE(std::string::npos, plain.find("Pattern matching track: 4, voice: 1\n")) << plain;
    EXPECT_NE(std::string::npos, plain.find("slur")) << plain;
    EXPECT_NE(std::string::npos, plain.find("grace")) << plain;
    // One thread with overlap is tried as well, so a difference that comes from the changed order
    // of stages shows apart from threading.
    for (unsigned threads : {1u, 3u, 8u}) {
      SCOPED_TRACE(Format("%u threads%s", threads, matching ? ", matching" : ""));
      SetThreadCount(threads);
      EXPECT_EQ(plain, convert(true, matching));
    }
  }
  // The thread count and the mask tables outlive this test and would reach later ones.
  SetThreadCount(0);
  ReleaseMaskTables();
}

TEST(THMIDIFILE, ReadingWithoutAnOpenFileFails) {
  gInifile = nullptr;
  testing::internal::CaptureStdout();
  THMIDIFILE file("never-opened.mid");
  // ReadHeader was not called, so there is nothing to read from; the call has to return false,
  // with a null log and without settings.
  EXPECT_FALSE(file.ReadTracks(nullptr));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(nullptr, file.clickTrack);
}

// Statistics mode writes tempo objects twice; the second run must leave the
// meter that the first run's tempo object stood in front of.
TEST(Program, StatisticsKeepTheMeterOfTheFile) {
  const std::filesystem::path dir = ScratchDir("h_midi_statistics");
  WriteText(dir / "tarvolo.ini",
            "MODE=SILENT\nPLAYDUDRATION=1\nPATTERN=OFF\nDETECTMETER=MIDIFILE\n"
            "DETECTKEY=OFF\nDETECTTEMPO=STATISTICS\nMETER=3/4\nSLUR=OFF\nKEY=OFF\n");
  WriteText(dir / "default.msk", ReadText(std::filesystem::path(QX_SOURCE_DIR) / "examples" /
                                          "default.msk"));
  // The time signature is 3 over 2 to the power of 2, so 3/4, where kControl has 4/4.
  const std::vector<uint8_t> control = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,
                                        0x00, 0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08,
                                        0x00, 0xFF, 0x2F, 0x00};
  WriteText(dir / "in.mid", SmfBytes().Header(1, 480)
                                .Track(control)
                                .Track(NoteTrack(1, 60, 9, 480, 3))
                                .Bytes());
  const RunResult run = RunProgram(dir, "in.mid");
  EXPECT_EQ(0, run.exitCode) << run.out;
  const std::string score = ReadText(dir / "in.tmn");
  // The tempo event's 0x07A120 is 500000 microseconds a quarter, which makes 120 quarters a
  // minute. The meter has to stand in the score along with it.
  EXPECT_NE(std::string::npos, score.find("\\tempo<\"1/4=120\">")) << score;
  EXPECT_NE(std::string::npos, score.find("\\meter<\"3/4\">")) << score;
}

}  // namespace

// The tracks counted side by side give DetectKey's key and message, whatever
// the tracks and voices: notes beyond the voice count and of pitch 0, a
// track of no voices, and tracks that only the walks count right (a note of
// no voice, a note that is not quantized).
TEST(DetectKeyOfTracks, GivesTheKeyOfDetectKey) {
  for (unsigned seed = 1; seed <= 24; ++seed) {
    SCOPED_TRACE(Format("seed %u", seed));
    TestRandom random(seed, 16);
    THMIDIFILE file("key.mid");
    const int tracks = 1 + random.Below(5);
    for (int t = 0; t < tracks; ++t) {
      TTRACK* track = file.NewTrack(0);
      // From 0 to 3 voices; with 0 the loop below adds no notes.
      track->voiceCount = static_cast<uint16_t>(random.Below(4));
      // Low tracks step between pitches 0 and 1 too.
      int pitch = t % 2 == 0 ? 48 + random.Below(24) : 2;
      for (int i = 0; i < 60 && track->voiceCount > 0; ++i) {
        // Steps of -2 to 2, held at 0, as a negative pitch would wrap round in the cast to
        // uint8_t.
        pitch = std::max(0, pitch + random.Below(5) - 2);
        TQNOTE* note = new TQNOTE(TFraction(random.Below(64), 16), TFraction(1, 16),
                                  static_cast<uint8_t>(pitch), 64);
        // The highest value equals voiceCount, which puts some notes beyond the voice count.
        note->voice = static_cast<int16_t>(random.Below(track->voiceCount + 1));
        track->Insert(note);
      }
      // Of four equally likely values, 1 gives the first note the voice -1 and 2 adds a plain
      // TNOTE among the TQNOTEs; the other two leave the track as it is. A track without voices
      // may be empty, hence the test of firstObject.
      const int odd = random.Below(4);
      if (odd == 1 && track->firstObject) track->firstObject->voice = -1;
      if (odd == 2) track->Insert(new TNOTE(TFraction(1, 2), TFraction(1, 4), 61, 64));
      AppendTrack(&file.firstTrack, track);
    }
    testing::internal::CaptureStdout();
    const int16_t sideBySide = DetectKeyOfTracks(&file);
    const std::string said = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    // Both ways run on the same file object, so the comparison also relies on the first leaving
    // the notes as they were. Key and printed text are compared separately.
    EXPECT_EQ(DetectKey(&file), sideBySide);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), said);
  }
}
