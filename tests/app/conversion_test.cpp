// Whole conversions through the built program, compared byte for byte where a
// golden exists.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

const fs::path kSource = QX_SOURCE_DIR;

const char* const kMask =
    "DURATIONS=1/1,1/2,1/4,1/8,1/16\nATTACKPOINTS=1/1,1/2,1/4,1/8,1/16\n";

void Append(std::vector<uint8_t>& bytes, std::initializer_list<int> more) {
  for (int b : more) bytes.push_back(static_cast<uint8_t>(b));
}

void AppendDelta(std::vector<uint8_t>& bytes, uint32_t delta) {
  for (uint8_t b : VarLen(delta)) bytes.push_back(b);
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

// Onset alignment used to move a note behind the partner it skipped and then
// end the program on the out-of-order list: no score at all.
TEST(Conversion, OnsetAlignmentKeepsEveryNoteOfACloseCluster) {
  const fs::path dir = ScratchDir("conversion_cluster");
  // The example's settings set every key, so the silent run asks nothing.
  fs::copy_file(kSource / "examples" / "example.ini", dir / "q.ini");
  WriteText(dir / "default.msk", kMask);
  // 130 quarters per minute: 60000000 / 130 = 461538 microseconds = 0x070AE2.
  std::vector<uint8_t> control;
  Append(control, {0x00, 0xFF, 0x51, 0x03, 0x07, 0x0A, 0xE2, 0x00, 0xFF, 0x2F, 0x00});
  struct Event { uint32_t tick; int status, key, velocity; };
  const std::vector<Event> events = {
      {2149, 0x90, 52, 80}, {2151, 0x90, 56, 80}, {2151, 0x90, 62, 80}, {2173, 0x90, 59, 80},
      {2389, 0x80, 52, 0},  {2391, 0x80, 56, 0},  {2391, 0x80, 62, 0},  {2413, 0x80, 59, 0}};
  std::vector<uint8_t> notes;
  uint32_t now = 0;
  for (const Event& e : events) {
    AppendDelta(notes, e.tick - now);
    Append(notes, {e.status, e.key, e.velocity});
    now = e.tick;
  }
  Append(notes, {0x00, 0xFF, 0x2F, 0x00});
  WriteText(dir / "cluster.mid", SmfBytes().Header(1, 480).Track(control).Track(notes).Bytes());

  const RunResult run = RunProgram(dir, "-cq.ini cluster.mid");
  EXPECT_EQ(0, run.exitCode) << run.out << run.err;
  const std::string score = ReadText(dir / "cluster.tmn");
  ASSERT_FALSE(score.empty());
  for (const char* pitch : {"e0", "a&0", "d1", "b0"}) {
    EXPECT_EQ(1u, Count(score, pitch)) << pitch << " in " << score;
  }
}

// Two tracks of 128 notes held together make 256 voices: an 8-bit count of
// voices wrapped round to 0 when they were merged, and the score came out as
// "{}" with exit code 0.
TEST(Conversion, EveryVoiceOfTwoFullTracksIsWritten) {
  const fs::path dir = ScratchDir("conversion_voices");
  // The example's settings set every key, so the silent run asks nothing.
  fs::copy_file(kSource / "examples" / "example.ini", dir / "q.ini");
  WriteText(dir / "default.msk", kMask);
  SmfBytes smf;
  smf.Header(1, 480).Track({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x2F, 0x00});
  for (int channel = 0; channel < 2; ++channel) {
    std::vector<uint8_t> held;  // a note-on every 100 ticks, all released at the end
    for (int key = 0; key < 128; ++key) {
      AppendDelta(held, key == 0 ? 0 : 100);
      Append(held, {0x90 | channel, key, 80});
    }
    for (int key = 0; key < 128; ++key) {
      AppendDelta(held, key == 0 ? 480 : 1);
      Append(held, {0x80 | channel, key, 0});
    }
    Append(held, {0x00, 0xFF, 0x2F, 0x00});
    smf.Track(held);
  }
  WriteText(dir / "held.mid", smf.Bytes());

  const RunResult run = RunProgram(dir, "-cq.ini held.mid");
  EXPECT_EQ(0, run.exitCode) << run.err;
  const std::string score = ReadText(dir / "held.tmn");
  EXPECT_EQ(256u, Count(score, "(* voice ")) << score.substr(0, 200);
  EXPECT_EQ(1u, Count(score, "(* voice 255 *)"));
}

// The example of the repository, converted as README shows: score, log and
// console output stay byte for byte as reviewed.
TEST(Conversion, ExampleMatchesItsGolden) {
  const fs::path dir = ScratchDir("conversion_example");
  for (const char* name : {"example.mid", "example.ini", "default.msk", "default.pat"}) {
    fs::copy_file(kSource / "examples" / name, dir / name);
  }
  const RunResult run = RunProgram(dir, "-cexample.ini example.mid");
  const fs::path golden = kSource / "tests" / "golden" / "example";
  EXPECT_EQ(0, run.exitCode);
  ExpectGolden(golden / "example.tmn", ReadText(dir / "example.tmn"));
  ExpectGolden(golden / "quaverix.log", ReadText(dir / "quaverix.log"));
  ExpectGolden(golden / "stdout.txt", run.out);
  ExpectGolden(golden / "stderr.txt", run.err);
  // Nothing was missing, so the settings file is left as it was.
  EXPECT_EQ(ReadText(kSource / "examples" / "example.ini"), ReadText(dir / "example.ini"));
  EXPECT_FALSE(fs::exists(dir / "example.musicxml"));
}

namespace {

fs::path ExampleDir(const std::string& name) {
  const fs::path dir = ScratchDir(name);
  for (const char* file : {"example.mid", "example.ini", "default.msk", "default.pat"}) {
    fs::copy_file(kSource / "examples" / file, dir / file);
  }
  return dir;
}

}  // namespace

// The export is an addition: score, log and console stay byte for byte.
TEST(Conversion, MusicXmlIsWrittenBesideTheUnchangedScore) {
  const fs::path dir = ExampleDir("conversion_musicxml");
  const RunResult run = RunProgram(dir, "-cexample.ini --musicxml example.mid");
  const fs::path golden = kSource / "tests" / "golden" / "example";
  EXPECT_EQ(0, run.exitCode);
  EXPECT_EQ(ReadText(golden / "example.tmn"), ReadText(dir / "example.tmn"));
  EXPECT_EQ(ReadText(golden / "quaverix.log"), ReadText(dir / "quaverix.log"));
  EXPECT_EQ(ReadText(golden / "stdout.txt"), run.out);
  EXPECT_EQ(ReadText(golden / "stderr.txt"), run.err);
  const std::string xml = ReadText(dir / "example.musicxml");
  EXPECT_EQ(0u, xml.find("<?xml version=\"1.0\" encoding=\"UTF-8\""));
  EXPECT_NE(std::string::npos, xml.find("<movement-title>Example</movement-title>"));
  EXPECT_NE(std::string::npos, xml.find("<part-name>Track 2, channel 2</part-name>"));
  EXPECT_EQ(16u, Count(xml, "<pitch>"));
  EXPECT_EQ("</score-partwise>\n", xml.substr(xml.size() - 18));
}

TEST(Conversion, AMusicXmlFileThatCannotBeWrittenKeepsTheScoreAndExitsWith7) {
  const fs::path dir = ExampleDir("conversion_musicxml_fails");
  fs::create_directory(dir / "example.musicxml");
  const RunResult run = RunProgram(dir, "-cexample.ini --musicxml example.mid");
  const fs::path golden = kSource / "tests" / "golden" / "example";
  EXPECT_EQ(7, run.exitCode);
  EXPECT_EQ("Error: Can't write MusicXML file example.musicxml!\n", run.err);
  EXPECT_EQ(ReadText(golden / "stdout.txt"), run.out);
  EXPECT_EQ(ReadText(golden / "example.tmn"), ReadText(dir / "example.tmn"));
}
