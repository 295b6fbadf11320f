/*
 * Checks the console layer by capturing what it prints and comparing it byte for byte: error
 * texts, printf-style formatting, and the yes/no and one-word questions. Each question test first
 * picks the mode with a ScopedMode, false for silent and true for interactive. Silent questions
 * answer themselves from the default and echo it; interactive ones read standard input, which a
 * StdinFrom replaces with a fixed text. Successive questions in a test consume that text in turn,
 * so the order of the calls is part of what is checked.
 */
#include "base/console.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/base/stdin_redirect.h"

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

TEST(Console, ErrorTextsGoToStandardErrorBehindTheirPrefix) {
  struct Case { int n; const char* text; };
  const Case cases[] = {
      {0, "Error: Can't open MIDI file!\n"},
      {7, "Error: \n"},
      {28, "Error: \ncan't solve overlapping!\nplease prove settings!\n"},
      {30, "Error: Illegal range for d!\n"},
      {31, "Error: Undefined Error\n"},
      {-1, "Error: Undefined Error\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    // Googletest allows one capture per stream at a time, so both must be fetched before the next
    // round starts them again.
    CaptureStdout();
    CaptureStderr();
    PrintError(c.n);
    EXPECT_EQ(c.text, GetCapturedStderr());
    EXPECT_EQ("", GetCapturedStdout());
  }
  CaptureStderr();
  // A null text still prints the bare prefix, and a text that already begins with the prefix gets
  // another: one plus two makes three.
  ErrorMessage(nullptr);
  ErrorMessage("Error: twice\n");
  EXPECT_EQ("Error: Error: Error: twice\n", GetCapturedStderr());
}

TEST(Console, TableTextsAreNotFormats) {
  for (const char* text : ErrorText) {
    // Must stop the test here, since building a std::string from null is undefined.
    ASSERT_NE(nullptr, text);
    EXPECT_EQ(std::string::npos, std::string(text).find('%'));
  }
}

TEST(Console, FormatMeasuresBeforeWriting) {
  const std::string longWord(1000, 'x');
  EXPECT_EQ(longWord + "/7", Format("%s/%ld", longWord.c_str(), 7L));
  EXPECT_EQ("", Format("%s", ""));
  CaptureStdout();
  Message("%ld/%ld", 3L, 4L);
  EXPECT_EQ("3/4", GetCapturedStdout());
}

// Texts without conversions skip the formatting: they must come out as
// printf gives them, next to ones that are formatted.
TEST(Console, MessagesWithAndWithoutConversionsPrintAsPrintf) {
  const std::string longWord(1000, 'x');
  CaptureStdout();
  Message("TTRACK::READ: NoteOff is missing!\n");
  Message("100%% %s\n", "sure");
  Message("%s", longWord.c_str());
  Message("\n(* 50 %d *)\n", 7);
  EXPECT_EQ("TTRACK::READ: NoteOff is missing!\n100% sure\n" + longWord + "\n(* 50 7 *)\n",
            GetCapturedStdout());
}

TEST(Console, SilentYesNoEchoesTheDefault) {
  ScopedMode silent(false);
  struct Case { const char* defaultAnswer; const char* result; const char* echo; };
  const Case cases[] = {
      {"y", "yes", "y"}, {"Y", "yes", "Y"}, {"n", "no", "n"}, {"N", "no", "N"},
      {"yes", "no", "yes"},  // only the single letters count
      {"x", "no", "x"},      {"maybes", "no", "mayb"}, {nullptr, "no", ""},
  };
  // A default longer than four characters is echoed cut, so "maybes" shows as "mayb"; null echoes
  // nothing and counts as no.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.echo);
    CaptureStdout();
    EXPECT_STREQ(c.result, AskYesNo("Add?", c.defaultAnswer));
    EXPECT_EQ(std::string("Add?[y/n]") + c.echo + "\n", GetCapturedStdout());
  }
}

TEST(Console, InteractiveYesNoRepeatsUntilALetterAnswers) {
  ScopedMode interactive(true);
  StdinFrom input("yes please\n  maybe\nN\ny\n");
  ASSERT_TRUE(input.ok());
  CaptureStdout();
  // Two lines are refused and "N" answers, hence three prompts; "y" stays unread for the next
  // call.
  EXPECT_STREQ("no", AskYesNo("Q", "y"));
  EXPECT_EQ("Q[y/n]Q[y/n]Q[y/n]", GetCapturedStdout());
  CaptureStdout();
  EXPECT_STREQ("yes", AskYesNo("Q", "n"));
  EXPECT_EQ("Q[y/n]", GetCapturedStdout());
}

TEST(Console, QuestionsAtTheEndOfInputTakeTheSilentDefault) {
  ScopedMode interactive(true);
  StdinFrom input("x\n");
  CaptureStdout();
  EXPECT_STREQ("yes", AskYesNo("Q", "y"));  // "x" is refused, then the input ends
  EXPECT_STREQ("no", AskYesNo("Q", "?"));   // ends instead of asking for ever
  EXPECT_EQ("song.mid", AskString("Name: ", "song.mid"));
  EXPECT_EQ("Q[y/n]Q[y/n]y\nQ[y/n]?\nName: song.mid\n", GetCapturedStdout());
}

TEST(Console, AskStringTakesOneWordAndDropsTheRestOfTheLine) {
  ScopedMode interactive(true);
  const std::string longWord(300, 'w');
  StdinFrom input("my file.mid\n\n  next\n" + longWord + " tail\nlast\n");
  CaptureStdout();
  EXPECT_EQ("my", AskString("Name: ", "x"));
  EXPECT_EQ("next", AskString("Name: ", "x"));
  // The 45 characters beyond the limit go with the rest of their line, so the next question gets
  // "last". The percent sign in the prompt must print literally.
  EXPECT_EQ(longWord.substr(0, 255), AskString("100% sure? ", "x"));
  EXPECT_EQ("last", AskString("", "x"));
  EXPECT_EQ("Name: Name: 100% sure? ", GetCapturedStdout());
}

TEST(Console, SilentAskStringCutsTheDefaultTo255Characters) {
  ScopedMode silent(false);
  const std::string longDefault(400, 'd');
  CaptureStdout();
  EXPECT_EQ(longDefault.substr(0, 255), AskString("Name: ", longDefault.c_str()));
  EXPECT_EQ("Name: " + longDefault.substr(0, 255) + "\n", GetCapturedStdout());
}
