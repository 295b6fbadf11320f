/*
 * Checks the command-line layer of the program, from reading a single option value up to whole
 * conversion runs. Most tests walk a table of cases, and the trace names the case so that a
 * failure can be found. Where a call may print, its output is captured around that call, because
 * the messages are checked as strictly as the returned values. The last test works on real files
 * in a scratch folder and changes program-wide state, which it sets back at its end.
 */
#include "app/driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/console.h"
#include "tests/support/test_support.h"

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {
const char* const kIllegalD = "Error: Illegal range for d!\n";
}

// Small numbers count as factors and larger ones as percentages: "2" gives 200, but "2.5" is
// already a percentage and is cut to 2. Fractions are dropped, not rounded: 0.29 * 100 is
// 28.999... in double, hence 28. Illegal text yields 100 together with the message, while a huge
// number is held at 32767 without one.
TEST(Driver, PlayDurationOfTheDOption) {
  struct Case { const char* text; int percent; bool illegal; };
  const Case cases[] = {
      {"0.8", 80, false},  {"80", 80, false},   {"1.5", 150, false}, {"2", 200, false},
      {"2.5", 2, false},   {"0.5", 50, false},  {"150", 150, false}, {"-3", 100, true},
      {"", 100, true},     {"abc", 100, true},  {"0", 100, true},    {"nan", 100, true},
      {"0.29", 28, false},  // in double precision
      {"0.001", 0, false},  // 0: not given
      {"1e30", 32767, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CaptureStderr();
    EXPECT_EQ(c.percent, PlayDurationFromOption(c.text));
    // Legal input has to leave stderr empty, so a right percentage with a stray message still
    // fails.
    EXPECT_EQ(c.illegal ? kIllegalD : "", GetCapturedStderr());
  }
}

// The setting follows other rules than the option: a minus sign is dropped (-0.5 gives 50), and
// 0.001 is illegal instead of giving 0. In float the product 0.29 * 100 rounds to exactly 29, so
// nothing is lost when the fraction is cut. A null text is treated like one without a number.
TEST(Driver, PlayDurationOfTheSetting) {
  struct Case { const char* text; int percent; bool illegal; };
  const Case cases[] = {
      {"1", 100, false},  {"0.9", 90, false}, {"0.29", 29, false},  // in single precision
      {"80", 80, false},  {"-0.5", 50, false}, {"2.5", 2, false},
      {"0", 100, true},   {"x", 100, true},    {"0.001", 100, true}, {nullptr, 100, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "null");
    CaptureStderr();
    EXPECT_EQ(c.percent, PlayDurationFromSetting(c.text));
    EXPECT_EQ(c.illegal ? kIllegalD : "", GetCapturedStderr());
  }
}

// Only lower-case endings are recognised, so SONG.MID gets a second one. The score's name drops
// both endings of a.mid.mid, although the input name keeps them.
TEST(Driver, FileNames) {
  struct Case { const char* name; const char* input; const char* output; };
  const Case cases[] = {
      {"song", "song.mid", "song.tmn"},
      {"song.mid", "song.mid", "song.tmn"},
      {"song.midi", "song.midi", "song.tmn"},
      {"SONG.MID", "SONG.MID.mid", "SONG.MID.tmn"},
      {"a.mid.mid", "a.mid.mid", "a.tmn"},
      {"", ".mid", ".tmn"},
      // Folders are not searched: the score goes beside the input.
      {"dir.mid/song.mid", "dir.mid/song.mid", "dir.mid/song.tmn"},
      {"../my.midis/song.mid", "../my.midis/song.mid", "../my.midis/song.tmn"},
      {"dir.mid/song", "dir.mid/song.mid", "dir.mid/song.tmn"},
      {"/abs/take.midi", "/abs/take.midi", "/abs/take.tmn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both strings start filled, so a call that appends to them or leaves one untouched is
    // noticed.
    std::string input = "stale";
    std::string output = "stale";
    DeriveFileNames(c.name, input, output);
    EXPECT_EQ(c.input, input);
    EXPECT_EQ(c.output, output);
  }
}

TEST(Driver, FileListSplitsAtEveryComma) {
  using Names = std::vector<std::string>;
  // The outer parentheses keep the commas within the braces from splitting the macro's arguments.
  EXPECT_EQ((Names{"a.mid", "b.mid"}), SplitFileList("a.mid,b.mid"));
  EXPECT_EQ((Names{"song"}), SplitFileList("song"));
  // Empty names are kept: three commas make four names, the last one empty.
  EXPECT_EQ((Names{"a", "", "b", ""}), SplitFileList("a,,b,"));
  EXPECT_EQ((Names{""}), SplitFileList(""));
}

// The version is answered alone when it comes before whatever else would
// stop the parsing.
TEST(Driver, VersionRequested) {
  struct Case { std::vector<const char*> args; bool version; };
  const Case cases[] = {
      {{"--version"}, true},
      {{"-cmy.ini", "-d80", "song", "--version", "-x"}, true},
      {{"-x", "--version"}, false},
      {{"--help", "--version"}, false},
      {{"-version"}, false},
      {{"song"}, false},
  };
  for (const Case& c : cases) {
    // The program name takes index 0, as in main. No null follows the last argument, so the parser
    // has to stop at argc, and it must not write to the strings, which are literals.
    std::vector<char*> argv{const_cast<char*>("quaverix")};
    for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
    // Needs at least one argument in every case.
    SCOPED_TRACE(c.args[0]);
    EXPECT_EQ(c.version, VersionRequested(static_cast<int>(argv.size()), argv.data()));
  }
}

TEST(Driver, CommandLine) {
  struct Case {
    std::vector<const char*> args;
    bool convert;
    int result;
    // 0 means that no duration was given; an illegal one gives 100.
    int playDuration;
    const char* iniName;  // null: not given
    const char* fileList; // null: not given
    const char* out;
    // Only the complaint about the duration goes to stderr; unknown options are reported on
    // stdout.
    const char* err;
  };
  // Taken from PrintHelp itself, so rewording the help does not break the table. It runs before
  // the loop because GoogleTest allows only one capture of stdout at a time.
  const std::string help = [] {
    CaptureStdout();
    PrintHelp();
    return GetCapturedStdout();
  }();
  // In the second case "-d" stands alone, so its value is empty and illegal; "80" then counts as a
  // file list, which "song.mid" replaces.
  const Case cases[] = {
      {{"song.mid"}, true, 0, 0, nullptr, "song.mid", "", ""},
      {{"-d", "80", "song.mid"}, true, 0, 100, nullptr, "song.mid", "", kIllegalD},
      {{"-D0.8", "-cmy.ini", "a,b"}, true, 0, 80, "my.ini", "a,b", "", ""},
      {{"-d150", "-d0.001"}, true, 0, 0, nullptr, nullptr, "", ""},  // the last one counts
      {{"-C", "/other"}, true, 0, 0, "", "/other", "", ""},
      {{"-x", "-help", "song"}, false, 3, 0, nullptr, nullptr, "Error: Unknown option -x!\n", ""},
      {{"song", "/?", "-x"}, false, 0, 0, nullptr, "song", "help", ""},
      {{"-help"}, false, 0, 0, nullptr, nullptr, "help", ""},
      {{"-H"}, false, 3, 0, nullptr, nullptr, "Error: Unknown option -H!\n", ""},
      {{"a.mid", "--help", "-x"}, false, 0, 0, nullptr, "a.mid", "help", ""},
      {{"-d50", "--version", "-help"}, false, 0, 50, nullptr, nullptr, "version", ""},
      {{"--Version"}, false, 3, 0, nullptr, nullptr, "Error: Unknown option --Version!\n", ""},
  };
  for (const Case& c : cases) {
    std::vector<char*> argv{const_cast<char*>("quaverix")};
    for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
    SCOPED_TRACE(c.args[0]);
    CaptureStdout();
    CaptureStderr();
    const TCommandLine line = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
    // A std::string, so that == below compares characters and not pointers.
    const std::string out = c.out;
    EXPECT_EQ(out == "help" ? help : out == "version" ? "QUAVERIX v1.0 (TARVOLO)\n" : out,
              GetCapturedStdout());
    EXPECT_EQ(c.err, GetCapturedStderr());
    EXPECT_EQ(c.convert, line.convert);
    EXPECT_EQ(c.result, line.result);
    EXPECT_EQ(c.playDuration, line.playDuration);
    EXPECT_EQ(c.iniName != nullptr, line.hasIniName);
    EXPECT_EQ(c.iniName ? c.iniName : "", line.iniName);
    EXPECT_EQ(c.fileList != nullptr, line.hasFileList);
    EXPECT_EQ(c.fileList ? c.fileList : "", line.fileList);
  }
}

// "--musicxml" is the one option of two dashes; the others still stop the parsing.
TEST(Driver, MusicXmlOption) {
  struct Case { std::vector<const char*> args; bool musicXml; int result; const char* out; };
  const Case cases[] = {
      {{"--musicxml", "song"}, true, 0, ""},
      {{"song", "--musicxml"}, true, 0, ""},
      {{"song"}, false, 0, ""},
      {{"--musicxmlx", "song"}, false, 3, "Error: Unknown option --musicxmlx!\n"},
      {{"-musicxml", "song"}, false, 3, "Error: Unknown option -musicxml!\n"},
  };
  for (const Case& c : cases) {
    std::vector<char*> argv{const_cast<char*>("quaverix")};
    for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
    SCOPED_TRACE(c.args[0]);
    CaptureStdout();
    const TCommandLine line = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(c.out, GetCapturedStdout());
    EXPECT_EQ(c.musicXml, line.musicXml);
    EXPECT_EQ(c.result, line.result);
    // Holds for this table only: help and version also return 0, yet convert nothing.
    EXPECT_EQ(c.result == 0, line.convert);
  }
  EXPECT_EQ("song.musicxml", MusicXmlName("song.tmn"));
  EXPECT_EQ("dir/a.b.musicxml", MusicXmlName("dir/a.b.tmn"));
}

// The triplet answer holds for one run of the program: a second run in the
// same process asks again.
TEST(Driver, EveryRunAsksTheTripletQuestionAfresh) {
  // At 480 ticks a quarter, a whole note has 1920. The length bytes 0x85 0x00 mean 5 * 128 = 640
  // ticks, a third of that, so the notes start at 0, 640 and 1280.
  const std::filesystem::path dir = ScratchDir("driver_triplets");
  // The run names its files without a folder, so they must lie in the current directory.
  ScopedCwd cwd(dir);
  // Half-note triplets: onsets at 1/3 and 2/3 of a whole note.
  WriteText(dir / "triplets.mid",
            SmfBytes().Header(1, 480)
                .Track({0x00, 0xFF, 0x2F, 0x00})
                .Track({0x00, 0x90, 60, 100, 0x85, 0x00, 0x80, 60, 0,
                        0x00, 0x90, 62, 100, 0x85, 0x00, 0x80, 62, 0,
                        0x00, 0x90, 64, 100, 0x85, 0x00, 0x80, 64, 0, 0x00, 0xFF, 0x2F, 0x00})
                .Bytes());
  WriteText(dir / "default.msk", "DURATIONS=1/1,1/2,1/3,1/4\nATTACKPOINTS=1/1,1/2,1/3,1/4\n");
  WriteText(dir / "settings.ini", "MODE=SILENT\nPATTERN=OFF\n");
  char program[] = "quaverix";
  char settings[] = "-csettings.ini";
  char input[] = "triplets.mid";
  char* argv[] = {program, settings, input, nullptr};
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    CaptureStdout();
    EXPECT_EQ(0, RunQuaverix(3, argv));
    // The test supplies no input; the "n" after the question is printed by the program.
    EXPECT_NE(std::string::npos,
              GetCapturedStdout().find("Does this piece contain triplets?[y/n]n\n"));
    // The first run leaves 0 behind, so the second would skip the question if it did not reset the
    // answer.
    EXPECT_EQ(0, gTripletAnswer);
  }
  // These globals outlive the test. The checks above do not abort on failure, so the reset is
  // reached even then.
  gInteractive = true;
  gTripletAnswer = -1;
}
