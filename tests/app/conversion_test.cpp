// Whole conversions through the built program, compared byte for byte where a
// golden exists.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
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

// A scale of quarter notes, long enough for a score of some kilobytes.
std::string Scale(int notes) {
  std::vector<uint8_t> track;
  for (int i = 0; i < notes; ++i) {
    Append(track, {0x00, 0x90, 60 + i % 12, 80, 0x83, 0x60, 0x80, 60 + i % 12, 0});
  }
  Append(track, {0x00, 0xFF, 0x2F, 0x00});
  return SmfBytes().Header(1, 480)
      .Track({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x2F, 0x00})
      .Track(track)
      .Bytes();
}

// A folder with the example's settings and mask, a piece and a previous score.
fs::path FolderWithAScore(const std::string& name, const std::string& midi) {
  const fs::path dir = ScratchDir(name);
  fs::copy_file(kSource / "examples" / "example.ini", dir / "q.ini");
  WriteText(dir / "default.msk", kMask);
  WriteText(dir / "piece.mid", midi);
  WriteText(dir / "piece.tmn", "previous");
  return dir;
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

// A file that ends early still gets the score of what it holds, but the run
// fails with exit code 6 and error 1; a chunk that only lacks its end of
// track is not cut short.
TEST(Conversion, AFileThatEndsEarlyGetsAScoreAndExitCode6) {
  const std::string whole = Scale(8);
  std::string noEnd = whole.substr(0, whole.size() - 4);
  noEnd[noEnd.size() - 8 * 9 - 1] -= 4;  // the chunk length without the end of track
  struct Case { const char* name; std::string midi; int exitCode; const char* score; };
  const Case cases[] = {
      {"cut", whole.substr(0, whole.size() - 20), 6, nullptr},
      {"header_only", whole.substr(0, 14), 6, "{[(* empty voice *)]}"},
      {"no_end_of_track", noEnd, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = FolderWithAScore(std::string("conversion_early_") + c.name, c.midi);
    const RunResult run = RunProgram(dir, "-cq.ini piece.mid");
    EXPECT_EQ(c.exitCode, run.exitCode) << run.out;
    // A missing chunk is reported as such first.
    const std::string error = c.exitCode == 6 ? "Error: Can't read MIDI file!\n" : "";
    EXPECT_EQ(error, run.err.substr(run.err.size() - std::min(run.err.size(), error.size())));
    if (c.exitCode == 0) {
      EXPECT_EQ("", run.err);
    }
    const std::string score = ReadText(dir / "piece.tmn");
    if (c.score) {
      EXPECT_EQ(c.score, score);
    } else {
      EXPECT_EQ(0u, score.find("{(* voice 0 *)[")) << score;
      EXPECT_EQ('}', score.back());
    }
    EXPECT_NE(std::string::npos, run.out.find("... done.\n\n"));
  }
}

// A score that cannot be written completely fails the run with exit code 7,
// error 14 and error 4, and leaves the previous score: the file-size limit of
// the process stops the writing, or the score leads to a full device.
TEST(Conversion, AScoreThatCannotBeWrittenFailsTheRun) {
  struct Case { const char* name; const char* shell; bool device; };
  const Case cases[] = {
      {"size_limit", "trap '' XFSZ; ulimit -f 4;", false},  // 2 KB
      {"full_device", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.device && !fs::exists("/dev/full")) continue;
    const fs::path dir = FolderWithAScore(std::string("conversion_") + c.name, Scale(400));
    if (c.device) {
      fs::remove(dir / "piece.tmn");
      fs::create_symlink("/dev/full", dir / "piece.tmn");
    }
    const RunResult run = RunProgram(dir, "-cq.ini piece.mid", c.shell);
    EXPECT_EQ(7, run.exitCode) << run.out;
    EXPECT_EQ("Error: Can't write tmn-file!\nError: Error at conversion\n", run.err);
    if (c.device) {
      EXPECT_TRUE(fs::is_symlink(dir / "piece.tmn"));
    } else {
      EXPECT_EQ("previous", ReadText(dir / "piece.tmn"));
    }
    EXPECT_EQ("default.msk piece.mid piece.tmn q.ini quaverix.log", Listing(dir));
  }
}

// A failed run never destroys the previous score: the folder cannot take the
// new one (run without privileges, so that the lock holds for root's tests
// too), the file is no MIDI file, or its tracks cannot be read.
TEST(Conversion, AFailedRunKeepsThePreviousScore) {
  struct Case { const char* name; std::string midi; const char* settings; int exitCode; };
  const Case cases[] = {
      {"locked", Scale(8), "", 7},
      {"not_midi", std::string("RIFF\x04\0\0\0WAVE", 12), "", 5},
      {"no_clicks", Scale(8), "DETECTTEMPO=CLICKTRACK\nCLICKTRACK=5\n", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool locked = std::string(c.name) == "locked";
    const fs::path dir = FolderWithAScore(std::string("conversion_keep_") + c.name, c.midi);
    WriteText(dir / "q.ini", c.settings + ReadText(dir / "q.ini"));
    RunResult run;
    if (locked) {
      // Only the folder is locked: the old score itself may be written.
      fs::permissions(dir / "piece.tmn", fs::perms(0666));
      if (!RunningAsRoot()) fs::permissions(dir, fs::perms(0555));
      run = RunProgramUnprivileged(dir, "-cq.ini piece.mid");
      fs::permissions(dir, fs::perms(0755));
      EXPECT_EQ("Error: Can't write tmn-file!\nError: Error at conversion\n", run.err);
    } else {
      run = RunProgram(dir, "-cq.ini piece.mid");
    }
    EXPECT_EQ(c.exitCode, run.exitCode) << run.out << run.err;
    EXPECT_EQ("previous", ReadText(dir / "piece.tmn"));
    const std::string files = "default.msk piece.mid piece.tmn q.ini";
    EXPECT_EQ(locked ? files : files + " quaverix.log", Listing(dir));
  }
}

// Starts the program in dir on piece.mid, output to /dev/null; the child's id.
pid_t StartProgram(const fs::path& dir) {
  const pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_RDWR);
    if (null < 0 || chdir(dir.c_str()) != 0) _exit(127);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execl(QX_EXE, QX_EXE, "-cq.ini", "piece.mid", static_cast<char*>(nullptr));
    _exit(127);
  }
  return child;
}

bool HasTemporary(const fs::path& dir) {
  std::error_code error;
  for (const fs::directory_entry& e : fs::directory_iterator(dir, error)) {
    if (e.path().filename().string().find(".tmp.") != std::string::npos) return true;
  }
  return false;
}

// A run killed at any moment leaves either the previous score or a whole new
// one, never a part of one, and an interrupted run (SIGTERM) no temporary:
// killed at points spread over a whole run, and as soon as the new score's
// temporary is there, while it is being written.
TEST(Conversion, AKilledRunNeverLeavesAPartOfAScore) {
  const fs::path dir = FolderWithAScore("conversion_killed", Scale(20000));
  using Clock = std::chrono::steady_clock;
  const Clock::time_point begin = Clock::now();
  int status = 0;
  waitpid(StartProgram(dir), &status, 0);
  const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - begin);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string score = ReadText(dir / "piece.tmn");
  ASSERT_EQ('}', score.back());
  for (int signal : {SIGTERM, SIGKILL}) {
    for (int step = 0; step <= 12; ++step) {
      const bool whileWriting = step == 12;
      SCOPED_TRACE(testing::Message() << "signal " << signal << " at " << step << "/10");
      WriteText(dir / "piece.tmn", "previous");
      const pid_t child = StartProgram(dir);
      if (whileWriting) {
        while (!HasTemporary(dir) && waitpid(child, &status, WNOHANG) == 0) {
        }
      } else {
        usleep(static_cast<useconds_t>(whole.count() * step / 10));
      }
      kill(child, signal);
      waitpid(child, &status, 0);
      const std::string now = ReadText(dir / "piece.tmn");
      EXPECT_TRUE(now == "previous" || now == score) << now.substr(0, 40);
      if (signal == SIGTERM) {
        EXPECT_FALSE(HasTemporary(dir));
      }
    }
  }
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

// Two tempo tags 3.44 whole notes apart in a file of 1024 ticks per quarter:
// comparing their positions, scaled to the common multiple of denominators near
// the cap, passed 32 bits, and the writer put a "(*qerror*)" there instead of
// the rest, so the voice came out short. The tags now sit on the grid, and the
// rests before the note add up to its onset, 244748 ticks on the grid.
TEST(Conversion, RestsBetweenTagsOfCoprimeDenominatorsAreExact) {
  const fs::path dir = ScratchDir("conversion_exact_rest");
  WriteText(dir / "q.ini", "MODE=SILENT\n");  // every other setting its default
  std::vector<uint8_t> control;
  for (uint32_t delta : {86272u, 100352u - 86272u}) {
    AppendDelta(control, delta);
    Append(control, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20});  // 120 quarters per minute
  }
  Append(control, {0x00, 0xFF, 0x2F, 0x00});
  std::vector<uint8_t> note;
  AppendDelta(note, 244748);
  Append(note, {0x99, 59, 63});
  AppendDelta(note, 1011);
  Append(note, {0x89, 59, 0, 0x00, 0xFF, 0x2F, 0x00});
  WriteText(dir / "rest.mid", SmfBytes().Header(1, 1024).Track(control).Track(note).Bytes());

  const RunResult run = RunProgram(dir, "-cq.ini rest.mid");
  EXPECT_EQ(0, run.exitCode) << run.out << run.err;
  EXPECT_EQ(
      "{(* voice 0 *)[\\key<5> _*21/1 \\tempo<\"1/4=120\"> _*7/2 \\tempo<\"1/4=120\"> _*141/4 b0/4  ]}",
      ReadText(dir / "rest.tmn"));
}
