// The whole program, run as a separate process in a scratch directory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "core/version.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

std::string Banner() {
  return std::string("\nQUAVERIX ") + kVersion + "\n\n" + kCreditText +
         "as part of the TESSARO toolbox\n"
         "for more information on TESSARO Music Notation please visit\n" +
         kWebAddress + "\n\n";
}

const char* const kHelp =
    "description:\n"
    "  converts MIDI files to TMN (tessaro music notation)\n\n"
    "call syntax:\n"
    "  quaverix <filename>\n"
    "  quaverix <filename>.mid\n"
    "  -> creates file <filename>.tmn from <filename>.mid\n"
    "  quaverix -help\n"
    "  -> displays this information\n"
    "\n";

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

// The file object asks for its own settings when it is made; the runs below
// check the driver's texts around them.

TEST(Program, HelpPrintsBannerAndHelpAndConvertsNothing) {
  for (const char* help : {"-help", "--help"}) {
    SCOPED_TRACE(help);
    const fs::path dir = ScratchDir("program_help");
    const RunResult run = RunProgram(dir, std::string(help) + " song.mid");
    EXPECT_EQ(0, run.exitCode);
    EXPECT_EQ(Banner() + kHelp + "Warning: Could not open tarvolo.ini!\n", run.out);
    EXPECT_EQ("", run.err);
    EXPECT_TRUE(fs::is_empty(dir));
  }
}

// One line, as scripts expect of a version query; nothing is read or written.
TEST(Program, VersionPrintsOneLine) {
  const fs::path dir = ScratchDir("program_version");
  const RunResult run = RunProgram(dir, "-cmy.ini --version song.mid");
  EXPECT_EQ(0, run.exitCode);
  EXPECT_EQ("QUAVERIX v1.0 (TARVOLO)\n", run.out);
  EXPECT_EQ("", run.err);
  EXPECT_TRUE(fs::is_empty(dir));
}

TEST(Program, UnknownOptionStopsTheParsing) {
  const fs::path dir = ScratchDir("program_option");
  WriteText(dir / "my.ini", "MODE=SILENT\n");
  const RunResult run = RunProgram(dir, "-cmy.ini -x -help song.mid");
  EXPECT_EQ(3, run.exitCode);
  EXPECT_EQ(Banner() + "Error: Unknown option -x!\n", run.out);
  EXPECT_EQ("MODE=SILENT\n", ReadText(dir / "my.ini"));
}

TEST(Program, MissingInputFileExitsWith5) {
  const fs::path dir = ScratchDir("program_missing");
  WriteText(dir / "q.ini", "MODE=SILENT\nPLAYDUDRATION=1\n");
  const RunResult run = RunProgram(dir, "-cq.ini missing");
  EXPECT_EQ(5, run.exitCode);
  EXPECT_EQ(0u, run.out.find(Banner()));
  EXPECT_TRUE(EndsWith(run.out, "\nError: Can't open missing.mid")) << run.out;
  EXPECT_EQ(std::string::npos, run.out.find("converting"));
  EXPECT_EQ("", run.err);
  EXPECT_TRUE(fs::exists(dir / "quaverix.log"));
}

// Only plain files are read, and a file only once its first bytes look like a
// MIDI file: an endless device, a pipe without a writer and a folder end
// at once with the message for a file that cannot be opened.
TEST(Program, InputThatIsNoFileCannotBeOpened) {
  const fs::path dir = ScratchDir("program_no_file");
  WriteText(dir / "q.ini", "MODE=SILENT\nPLAYDUDRATION=1\n");
  fs::create_symlink("/dev/zero", dir / "zero.mid");
  ASSERT_EQ(0, ::mkfifo((dir / "fifo.mid").c_str(), 0644));
  fs::create_directory(dir / "folder.mid");
  for (const char* name : {"zero.mid", "fifo.mid", "folder.mid"}) {
    SCOPED_TRACE(name);
    const RunResult run = RunProgram(dir, std::string("-cq.ini ") + name, "timeout 60");
    EXPECT_EQ(5, run.exitCode);
    EXPECT_TRUE(EndsWith(run.out, std::string("\nError: Can't open ") + name)) << run.out;
  }
}

TEST(Program, SilentModeWithoutAFileNameTriesTestMid) {
  const fs::path dir = ScratchDir("program_silent");
  WriteText(dir / "tarvolo.ini", "MODE=SILENT\n");
  const RunResult run = RunProgram(dir, "");
  EXPECT_EQ(5, run.exitCode);
  EXPECT_EQ(0u, run.out.find(Banner() +
                             "PLAYDUDRATION is missing/empty in tarvolo.ini, add default?[y/n]y\n"
                             "Input filename is missing, please enter filename: test.mid\n"))
      << run.out;
  EXPECT_TRUE(EndsWith(run.out, "\nError: Can't open test.mid")) << run.out;
  // Accepted defaults are saved at the end, each in front of the ones before.
  EXPECT_TRUE(EndsWith(ReadText(dir / "tarvolo.ini"), "\nPLAYDUDRATION=1\nMODE=SILENT\n"));
}

// Defaults accepted in a run are not written into a settings file that the
// user made read-only (whoever runs the program), but they are written into
// a writable one in a folder that lets no temporary be made: in place then.
TEST(Program, AcceptedDefaultsRespectTheSettingsFile) {
  const std::string text = "MODE=SILENT\n";
  {
    const fs::path dir = ScratchDir("program_ini_read_only");
    WriteText(dir / "tarvolo.ini", text);
    fs::permissions(dir / "tarvolo.ini", fs::perms(0444));
    const RunResult run = RunProgram(dir, "");
    EXPECT_EQ(5, run.exitCode);
    EXPECT_NE(std::string::npos, run.out.find("PLAYDUDRATION is missing/empty")) << run.out;
    EXPECT_EQ(text, ReadText(dir / "tarvolo.ini"));
    EXPECT_EQ(fs::perms(0444), fs::status(dir / "tarvolo.ini").permissions() & fs::perms::mask);
    EXPECT_EQ("quaverix.log tarvolo.ini", Listing(dir));
  }
  {
    const fs::path dir = ScratchDir("program_ini_locked_folder");
    WriteText(dir / "tarvolo.ini", text);
    fs::permissions(dir / "tarvolo.ini", fs::perms(0666));
    if (!RunningAsRoot()) fs::permissions(dir, fs::perms(0555));
    const RunResult run = RunProgramUnprivileged(dir, "");
    fs::permissions(dir, fs::perms(0755));
    EXPECT_EQ(5, run.exitCode);
    EXPECT_NE(std::string::npos, run.out.find("Warning: Could not open quaverix.log!\n"));
    EXPECT_TRUE(EndsWith(run.out, "\nError: Can't open test.mid")) << run.out;
    // The file object's own settings come in front of these.
    EXPECT_TRUE(
        EndsWith(ReadText(dir / "tarvolo.ini"), "\nEQUAL_TIME=60\nPLAYDUDRATION=1\n" + text));
    EXPECT_EQ("tarvolo.ini", Listing(dir));
  }
}

TEST(Program, InteractiveRunWithClosedInputTakesTheDefaults) {
  const fs::path dir = ScratchDir("program_eof");
  const RunResult run = RunProgram(dir, "a.mid,b");
  EXPECT_EQ(5, run.exitCode);
  EXPECT_EQ(0u, run.out.find(Banner() +
                             "Warning: Could not open tarvolo.ini!\n"
                             "PLAYDUDRATION is missing/empty in tarvolo.ini, add default?[y/n]y\n"))
      << run.out;
  const size_t a = run.out.find("Error: Can't open a.mid");
  ASSERT_NE(std::string::npos, a) << run.out;
  EXPECT_TRUE(EndsWith(run.out.substr(a), "Error: Can't open b.mid")) << run.out;
  EXPECT_TRUE(EndsWith(ReadText(dir / "tarvolo.ini"), "\nPLAYDUDRATION=1\n"));
}

// A folder whose name holds ".mid" does not move the score out of it.
TEST(Program, TheScoreGoesBesideTheInput) {
  const fs::path dir = ScratchDir("program_folder");
  const fs::path examples = fs::path(QX_SOURCE_DIR) / "examples";
  for (const char* name : {"example.ini", "default.msk", "default.pat"}) {
    fs::copy_file(examples / name, dir / name);
  }
  fs::create_directory(dir / "dir.mid");
  fs::copy_file(examples / "example.mid", dir / "dir.mid" / "song.mid");
  const RunResult run = RunProgram(dir, "-cexample.ini dir.mid/song.mid");
  EXPECT_EQ(0, run.exitCode) << run.out << run.err;
  EXPECT_NE(std::string::npos,
            run.out.find("converting 'dir.mid/song.mid' to 'dir.mid/song.tmn' ... \n"));
  EXPECT_EQ("song.mid song.tmn", Listing(dir / "dir.mid"));
  EXPECT_EQ("default.msk default.pat dir.mid example.ini quaverix.log", Listing(dir));
}

TEST(Program, TheLastFailureWinsOverALaterSuccess) {
  const fs::path dir = ScratchDir("program_list");
  const fs::path examples = fs::path(QX_SOURCE_DIR) / "examples";
  for (const char* name : {"example.mid", "example.ini", "default.msk", "default.pat"}) {
    fs::copy_file(examples / name, dir / name);
  }
  const RunResult run = RunProgram(dir, "-cexample.ini missing.mid,example.mid");
  EXPECT_EQ(5, run.exitCode) << run.out << run.err;
  const size_t failed = run.out.find("Error: Can't open missing.mid");
  const size_t converting =
      run.out.find("converting 'example.mid' to 'example.tmn' ... \nplayDuration: 100%\n");
  ASSERT_NE(std::string::npos, failed) << run.out;
  ASSERT_NE(std::string::npos, converting) << run.out;
  EXPECT_LT(failed, converting);
  EXPECT_TRUE(EndsWith(run.out, "... done.\n\n")) << run.out;
  EXPECT_TRUE(fs::exists(dir / "example.tmn"));
  EXPECT_NE(std::string::npos, ReadText(dir / "quaverix.log").find("example.mid"));
}
