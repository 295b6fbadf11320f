/*
 * Checks how the text of a mask file becomes the two global grids, gDurations and gAttackpoints,
 * with their counts. CountFractions and IsTripletValue are called directly, while the fixture's
 * tests run ReadMaskFile in a scratch directory and compare the globals, the printed messages and
 * the file left on disk. Tables and gInteractive are process-wide, so the fixture empties the
 * tables before and after a test and puts the flag back.
 */
#include "quantize/mask_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/console.h"
#include "tests/quantize/quantize_test_util.h"
#include "tests/support/test_support.h"

namespace {

// Prints the separate count beside the vector's real entries, so a disagreement between the two
// shows up in the comparison: "2: 1/4 1/8" needs a count of 2 and two fractions.
std::string Table(const std::vector<TFraction>& table, int16_t count) {
  std::string text = Format("%d:", count);
  for (TFraction f : table) text += " " + Text(f);
  return text;
}

const char kDefaults[] = "5: 1/1 1/2 1/4 1/8 1/16";

// Runs ReadMaskFile in a scratch directory holding the given default.msk
// (none when content is null) in silent mode; returns standard output.
class MaskFileTest : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = gInteractive;
    gInteractive = false;
    ReleaseMaskTables();
  }
  void TearDown() override {
    gInteractive = saved_;
    ReleaseMaskTables();
  }
  std::string Read(const char* content) {
    dir_ = ScratchDir("quantize_mask");
    if (content) WriteText(dir_ / "default.msk", content);
    // ReadMaskFile gets a bare relative name, so the working directory must be the scratch one
    // while it runs; dir_ stays set for tests that look at the file afterwards.
    ScopedCwd cwd(dir_);
    return StdoutOf([] { EXPECT_TRUE(ReadMaskFile("default.msk")); });
  }
  std::filesystem::path dir_;

 private:
  bool saved_ = true;
};

}  // namespace

TEST(CountFractions, AcceptsTheListSyntax) {
  struct Case {
    const char* text;
    int count;
  };
  // A syntax error gives -1, whereas a semicolon ends the list and keeps the count so far: ";1/4"
  // is 0 and "1/4;" is 1. A number without a slash is not counted, yet is no error, and "1/"
  // counts although its denominator is missing.
  const Case cases[] = {
      {nullptr, 0},       {"", 0},          {"1/4", 1},         {"1/4,1/8,", 2},
      {" 1/4, 1/ 8", 2},  {"1/4;1/8", 1},   {";1/4", 0},        {"1/4;", 1},
      {"1/,1/4", 2},      {"1/", 1},        {"4", 0},           {"1/4,2", 1},
      {",1/4", -1},       {"1/4,,1/8", -1}, {"1 /4", -1},       {"-1/4", -1},
      {"1.5/4", -1},      {"1/4x", -1},     {"1/4 ,1/8 ,1/16", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(null)");
    EXPECT_EQ(c.count, CountFractions(c.text));
  }
}

TEST(IsTripletValue, OddDenominatorsOtherThanOne) {
  struct Case {
    const char* value;
    bool triplet;
  };
  const Case cases[] = {{"1/3", true},  {"2/3", true},  {"1/9", true},  {"1/6", false},
                        {"1/12", false}, {"1/4", false}, {"1/1", false}, {"1/0", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(c.triplet, IsTripletValue(F(c.value)));
  }
}

TEST_F(MaskFileTest, ReadsBothListsInFileOrderAndLowestTerms) {
  // The trailing comma adds no third duration, and 3/12 and 2/4 are stored reduced, as 1/4 and
  // 1/2.
  std::string out = Read("DURATIONS=1/4,1/8,\nATTACKPOINTS=3/12,2/4 ; comment\n");
  EXPECT_EQ("", out);
  EXPECT_EQ("2: 1/4 1/8", Table(gDurations, gDurationCount));
  EXPECT_EQ("2: 1/4 1/2", Table(gAttackpoints, gAttackpointCount));
}

TEST_F(MaskFileTest, KeepsEveryEntryOfALongList) {
  std::string list;
  for (int i = 1; i <= 20; ++i) list += Format("%s1/%d", i > 1 ? "," : "", i);
  Read(("DURATIONS=" + list + "\nATTACKPOINTS=1/1,1/2,1/3,1/4\n").c_str());
  ASSERT_EQ(20, gDurationCount);
  ASSERT_EQ(20u, gDurations.size());
  EXPECT_EQ("1/20", Text(gDurations[19]));
  EXPECT_TRUE(IsTripletValue(gAttackpoints[2]));
}

TEST_F(MaskFileTest, ABadListFallsBackToTheDefaultWithItsOwnMessage) {
  // The two lists fail differently: ",1/4" counts as -1 and "4" as 0. Both end in the defaults,
  // but the message endings differ.
  std::string out = Read("DURATIONS=,1/4\nATTACKPOINTS=4\n");
  EXPECT_EQ(
      "Syntax error in default.msk: DURATIONS=,1/4. Using default value!\n"
      "Syntax error in default.msk: ATTACKPOINTS=4. Using defaults\n",
      out);
  EXPECT_EQ(kDefaults, Table(gDurations, gDurationCount));
  EXPECT_EQ(kDefaults, Table(gAttackpoints, gAttackpointCount));
}

TEST_F(MaskFileTest, AZeroDenominatorIsStoredAsTheInvalidZero) {
  // An invalid entry keeps its place in the table, so 1/4 is still found at index 1.
  Read("DURATIONS=1/,1/4\nATTACKPOINTS=1/0\n");
  ASSERT_EQ(2, gDurationCount);
  EXPECT_EQ(0, gDurations[0].valid);
  EXPECT_EQ("1/4", Text(gDurations[1]));
  ASSERT_EQ(1, gAttackpointCount);
  EXPECT_EQ(0, gAttackpoints[0].valid);
}

TEST_F(MaskFileTest, AMissingFileGivesTheDefaultsAndWritesThem) {
  std::string out = Read(nullptr);
  EXPECT_NE(std::string::npos, out.find("DURATIONS is missing/empty in default.msk"));
  EXPECT_EQ(kDefaults, Table(gDurations, gDurationCount));
  EXPECT_EQ(kDefaults, Table(gAttackpoints, gAttackpointCount));
  EXPECT_EQ("ATTACKPOINTS=1/1,1/2,1/4,1/8,1/16\nDURATIONS=1/1,1/2,1/4,1/8,1/16\n",
            ReadText(dir_ / "default.msk"));
}

// default.msk is saved as the configuration is: a save that fails (here at
// the file-size limit of the process) keeps the old file byte for byte and
// leaves no temporary, and the defaults are used all the same.
TEST_F(MaskFileTest, AFailedSaveKeepsTheOldMaskFileByteForByte) {
  // The missing ATTACKPOINTS is what triggers a save, and the 300 dashes push the file past the
  // 200-byte limit set below. It must therefore be written before that limit applies.
  const std::string text = "; durations only\r\nDURATIONS = 1/4,1/8   ;two\n\n;" +
                           std::string(300, '-') + "\n";
  dir_ = ScratchDir("quantize_mask");
  WriteText(dir_ / "default.msk", text);
  ScopedCwd cwd(dir_);
  std::string out;
  {
    ScopedFileSizeLimit limit(200);
    out = StdoutOf([] { EXPECT_TRUE(ReadMaskFile("default.msk")); });
  }
  EXPECT_NE(std::string::npos, out.find("ATTACKPOINTS is missing/empty in default.msk"));
  EXPECT_EQ("2: 1/4 1/8", Table(gDurations, gDurationCount));
  EXPECT_EQ(kDefaults, Table(gAttackpoints, gAttackpointCount));
  EXPECT_EQ(text, ReadText(dir_ / "default.msk"));
  EXPECT_EQ("default.msk", Listing(dir_));
}

TEST_F(MaskFileTest, ANullNameLeavesTheTablesAloneAndReleaseEmptiesThem) {
  // Grids unlike the defaults show that the null name neither reloads nor resets anything.
  SetGrids("1/4", "1/8,1/16");
  EXPECT_TRUE(ReadMaskFile(nullptr));
  EXPECT_EQ("1: 1/4", Table(gDurations, gDurationCount));
  ReleaseMaskTables();
  EXPECT_EQ("0:", Table(gDurations, gDurationCount));
  EXPECT_EQ("0:", Table(gAttackpoints, gAttackpointCount));
}
