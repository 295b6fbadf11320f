/*
 * Checks the text format of rhythm patterns at two levels: one line parsed into a linked list of
 * notes, and a whole file turned into numbered patterns that can be counted by length. The parser
 * cases compare the returned length, the note count, the note list and the console text together,
 * so a change in one of them shows up. File cases write a scratch file, construct the reader from
 * its path and call Read before asking for patterns. Console output is part of the expected
 * behaviour: some messages go to stdout and others to stderr, and each capture has to start before
 * the call that prints.
 */
#include "patterns/spattern.h"

#include <gtest/gtest.h>

#include <string>

#include "base/console.h"
#include "patterns/pattern_match.h"
#include "tests/support/test_support.h"

namespace {

// "position:duration" of every note, blank-separated.
std::string Notes(const TSPATTERN& p) {
  std::string s;
  for (const TPNOTE* n = p.firstNote; n; n = n->NextNote()) {
    // The blank goes before every note but the first, so a pattern without notes gives an empty
    // string.
    if (!s.empty()) s += ' ';
    s += Text(n->GetPosition()) + ":" + Text(const_cast<TPNOTE*>(n)->GetDuration());
  }
  return s;
}

}  // namespace

TEST(TSPATTERN, ParsesTheLineSyntax) {
  struct Case { const char* line; const char* result; int count; const char* notes; const char* err; };
  // A missing numerator counts as 1, and "_" makes a rest that adds length but no note: "1/4 _1/4
  // 1/2" puts notes at 0 and 1/2 and totals 1/1. A line that holds neither notes nor rests yields
  // -1/1, with no message.
  const Case cases[] = {
      {"/4 /8 /8 /4 /4\n", "1/1", 5, "0/1:1/4 1/4:1/8 3/8:1/8 1/2:1/4 3/4:1/4", ""},
      {"1/4 _1/4 1/2", "1/1", 2, "0/1:1/4 1/2:1/2", ""},
      {"3/8 ;a comment\n", "3/8", 1, "0/1:3/8", ""},
      {"1/4 _1/8", "3/8", 1, "0/1:1/4", ""},
      {"1/4_1/8", "3/8", 2, "0/1:1/4 1/4:1/8", ""},  // the "_" only ends the first duration
      {"*3/8 *1/8\t/2\r\n", "1/1", 3, "0/1:3/8 3/8:1/8 1/2:1/2", ""},
      {"_/1", "1/1", 0, "", ""},
      {"/4 /4 \n/2", "1/2", 2, "0/1:1/4 1/4:1/4", ""},  // parsing ends at the line feed
      {"1/8;x", "-1/1", 0, "", "Error: Syntax error in pattern file!\n"},
      {"/4 3\n", "-1/1", 1, "0/1:1/4", "Error: Syntax error in pattern file!\n"},
      {"/4 /\n", "-1/1", 1, "0/1:1/4", "Error: Syntax error in pattern file!\n"},
      {"1//4", "1/4", 1, "0/1:1/4", "Error: Syntax error in pattern file!\n"},
      {"", "-1/1", 0, "", ""},
      {"; only a comment\n", "-1/1", 0, "", ""},
      {"\n", "-1/1", 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TSPATTERN p;
    // Googletest allows one stderr capture at a time, so each round must fetch its text before the
    // next one starts.
    testing::internal::CaptureStderr();
    const TFraction result = p.Parse(c.line);
    EXPECT_EQ(c.err, testing::internal::GetCapturedStderr());
    EXPECT_EQ(c.result, Text(result));
    EXPECT_EQ(c.count, p.noteCount);
    EXPECT_EQ(c.notes, Notes(p));
  }
}

TEST(TSPATTERN, ReportsUnknownCharactersAndOverlongNumbers) {
  TSPATTERN p;
  testing::internal::CaptureStdout();
  // The unknown "x" is reported on stdout with the text after it, and parsing goes on: both
  // quarters count, giving 1/2. The line feed in the message comes from the pattern line itself.
  EXPECT_EQ("1/2", Text(p.Parse("/4 x/4\n")));
  EXPECT_EQ("Syntax error in patternfile: /4\n", testing::internal::GetCapturedStdout());
  EXPECT_EQ(2, p.noteCount);

  TSPATTERN q;
  testing::internal::CaptureStderr();
  q.Parse("12345678901/4");  // the tenth digit is refused, the value stays in range
  EXPECT_EQ("Error: Syntax error in pattern file!\nError: Syntax error in pattern file!\n",
            testing::internal::GetCapturedStderr());
  EXPECT_EQ(1, q.noteCount);
  EXPECT_EQ(nullptr, TSPATTERN().firstNote);
  EXPECT_EQ("-1/1", Text(TSPATTERN().Parse(nullptr)));
}

TEST(TSPFILE, ReadsPatternsAndTheirLengths) {
  const auto dir = ScratchDir("spfile");
  const auto path = dir / "test.pat";
  // Three lines become patterns, of lengths 1/1, 1/1 and 3/4; the comment, the blank line and the
  // broken line add none.
  WriteText(path, "; rhythm patterns\n/4 /4 /2\n\n/1\n1/8;broken\n/4 /4 /4\n");
  TSPFILE file(path.c_str());
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_TRUE(file.Read());
  EXPECT_EQ("Open " + path.string() + "\n", testing::internal::GetCapturedStdout());
  EXPECT_EQ("Error: Syntax error in pattern file!\n", testing::internal::GetCapturedStderr());
  EXPECT_EQ(3, file.CountPatterns());
  EXPECT_EQ(2, file.CountPatterns(TFraction(1, 1)));
  EXPECT_EQ(1, file.CountPatterns(TFraction(3, 4)));
  EXPECT_EQ(0, file.CountPatterns(TFraction(1, 2)));
  EXPECT_EQ("1/1", Text(file.patternLength));
  EXPECT_EQ(2, file.lengthCount);
  // Numbers run without gaps although lines were skipped, so index 1 is the single whole note.
  for (int i = 0; i < 3; ++i) {
    ASSERT_NE(nullptr, file.GetPattern(i));
    EXPECT_EQ(i, file.GetPattern(i)->patternNumber);
  }
  EXPECT_EQ(1, file.GetPattern(1)->noteCount);
  EXPECT_EQ(nullptr, file.GetPattern(-1));
  EXPECT_EQ(nullptr, file.GetPattern(3));
}

TEST(TSPFILE, MissingFileIsEmptyAndNoNameFails) {
  TSPFILE missing("/nonexistent/dir/default.pat");
  testing::internal::CaptureStdout();
  // A file that can't be opened still counts as a successful read of zero patterns, with the
  // warning on stdout. Only the null name below makes Read return false, and it does so before
  // "Open" is printed.
  EXPECT_TRUE(missing.Read());
  EXPECT_EQ("Open /nonexistent/dir/default.pat\nWarning: Can't open /nonexistent/dir/default.pat\n",
            testing::internal::GetCapturedStdout());
  EXPECT_EQ(0, missing.CountPatterns());
  EXPECT_EQ(0, missing.lengthCount);
  EXPECT_EQ("0/1", Text(missing.patternLength));

  TSPFILE unnamed(nullptr);
  EXPECT_FALSE(unnamed.hasFilename);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(unnamed.Read());
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
}

TEST(TSPFILE, LongLinesAreReadInPieces) {
  const auto dir = ScratchDir("spfile_long");
  std::string line;
  for (int i = 0; i < 333; ++i) line += "/4 ";  // 999 characters: one piece
  WriteText(dir / "long.pat", line + "/2\n");
  TSPFILE file((dir / "long.pat").c_str());
  testing::internal::CaptureStdout();
  EXPECT_TRUE(file.Read());
  testing::internal::GetCapturedStdout();
  // The "/2" left after the first 999 characters becomes a pattern of its own, starting again at
  // position 0.
  ASSERT_EQ(2, file.CountPatterns());
  EXPECT_EQ(333, file.GetPattern(0)->noteCount);
  EXPECT_EQ("333/4", Text(file.GetPattern(0)->length));
  EXPECT_EQ("1/2", Text(file.GetPattern(1)->length));
}

TEST(TSPFILE, AddPatternChecksTheWantedLength) {
  TPFILE file(nullptr);
  // The expected result follows the number of stored patterns, not the length: 1/1 after the
  // first, 2/1 after the second. A refused line gives -1/1, as "/4" does when 1/2 is wanted.
  EXPECT_EQ("1/1", Text(file.AddPattern("/4 /4", 1, 2)));
  EXPECT_EQ("-1/1", Text(file.AddPattern("/4", 1, 2)));
  testing::internal::CaptureStdout();
  EXPECT_EQ("-1/1", Text(file.AddPattern("x", -1, -1)));
  EXPECT_EQ("Syntax error in patternfile: ", testing::internal::GetCapturedStdout());
  EXPECT_EQ("2/1", Text(file.AddPattern("/1", 0, 0)));
  EXPECT_EQ(2, file.CountPatterns());
  // The two refused lines in between use up no number.
  EXPECT_EQ(1, file.GetPattern(1)->patternNumber);
  // A pattern file of the matching layer makes matching patterns.
  EXPECT_NE(nullptr, dynamic_cast<TPATTERN*>(file.GetPattern(0)));
  TSPFILE plain(nullptr);
  plain.AddPattern("/1", -1, -1);
  EXPECT_EQ(nullptr, dynamic_cast<TPATTERN*>(plain.GetPattern(0)));
}
