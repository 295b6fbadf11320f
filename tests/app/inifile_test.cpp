#include "app/inifile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/console.h"
#include "tests/app/stdin_redirect.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// A configuration file in a scratch directory, opened from there.
class InifileTest : public testing::Test {
 protected:
  InifileTest() : dir(ScratchDir("inifile")), cwd(dir) {}

  std::unique_ptr<TInifile> Open(const std::string& text) {
    WriteText(dir / "test.ini", text);
    return std::make_unique<TInifile>("test.ini");
  }
  // The list as "key=value" words; comments as ";text".
  static std::string Entries(const TInifile& ini) {
    std::string s;
    for (const TInientry* e = ini.first; e; e = e->next) {
      if (!s.empty()) s += '|';
      s += e->key == "REMARK" ? ";" + e->value : e->key + "=" + e->value;
    }
    return s;
  }
  std::string Saved() const { return ReadText(dir / "test.ini"); }

  fs::path dir;
  ScopedCwd cwd;
  ScopedMode silent{false};
};

TEST_F(InifileTest, ReadsKeysValuesAndComments) {
  struct Case { const char* text; const char* entries; };
  const Case cases[] = {
      {"key = value\n", "key=value"},
      {"key=value", "key=value"},  // no line end at the end of the file
      {"KEY=two words\n", "KEY=two"},
      {"KEY=VALUE ;note\n", ";note|KEY=VALUE"},
      {"; a comment\n;\n\nno equals sign\n", "; a comment"},
      {"KEY=\n", "KEY="},
      {"A=1;x=2\nB = = 3\n", ";x=2|A=1|B=="},
      {"DOS=yes\r\n", "DOS=yes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.entries, Entries(*Open(c.text)));
  }
}

TEST_F(InifileTest, LongLinesAreCutAt255Characters) {
  // The 256th character is lost; the rest of the line counts as the next one.
  const std::string value(253, 'v');
  EXPECT_EQ("X=" + value + "|Y=2", Entries(*Open("X=" + value + "#Y=2\n")));
}

TEST_F(InifileTest, GetValueReturnsStoredValuesAndFirstOccurrence) {
  auto ini = Open("mode=SILENT\nKEY=one\nKEY=two\n");
  CaptureStdout();
  EXPECT_STREQ("one", ini->GetValue("KEY", "default"));
  EXPECT_EQ(nullptr, ini->GetValue("MODE", nullptr));  // keys differ by case
  EXPECT_EQ(nullptr, ini->GetValue("MISSING", nullptr));
  EXPECT_EQ("", GetCapturedStdout());
  EXPECT_FALSE(ini->modified);
}

TEST_F(InifileTest, AcceptedDefaultsAreSavedFirstAndNewestFirst) {
  auto ini = Open("; a comment\nkey = value\n;\nKEY=two words\nEMPTY=\n");
  CaptureStdout();
  const char* defaultValue = "1";
  EXPECT_EQ(defaultValue, ini->GetValue("NEW", defaultValue));
  EXPECT_STREQ("ON", ini->GetValue("ALSO", "ON"));
  EXPECT_STREQ("x", ini->GetValue("EMPTY", "x"));
  EXPECT_STREQ("1", ini->GetValue("NEW", "other"));  // now stored
  EXPECT_EQ(
      "NEW is missing/empty in test.ini, add default?[y/n]y\n"
      "ALSO is missing/empty in test.ini, add default?[y/n]y\n"
      "EMPTY is missing/empty in test.ini, add default?[y/n]y\n",
      GetCapturedStdout());
  EXPECT_TRUE(ini->modified);
  ini.reset();
  EXPECT_EQ("ALSO=ON\nNEW=1\n; a comment\nkey=value\nKEY=two\nEMPTY=x\n", Saved());
  EXPECT_FALSE(fs::exists(dir / "test.ini.tmp"));
}

TEST_F(InifileTest, AnswerNoReturnsTheDefaultAndLeavesTheFile) {
  gInteractive = true;
  StdinFrom input("n\n");
  const std::string text = "key = value\n";
  auto ini = Open(text);
  CaptureStdout();
  EXPECT_STREQ("60", ini->GetValue("EQUAL_TIME", "60"));
  GetCapturedStdout();
  EXPECT_FALSE(ini->modified);
  ini.reset();
  EXPECT_EQ(text, Saved());
}

TEST_F(InifileTest, MissingFileWarnsAndIsCreatedByAcceptedDefaults) {
  CaptureStdout();
  auto ini = std::make_unique<TInifile>("absent.ini");
  EXPECT_EQ("Warning: Could not open absent.ini!\n", GetCapturedStdout());
  EXPECT_EQ(nullptr, ini->first);
  CaptureStdout();
  ini->GetValue("PATTERN", "ON");
  GetCapturedStdout();
  ini.reset();
  EXPECT_EQ("PATTERN=ON\n", ReadText(dir / "absent.ini"));
}

TEST_F(InifileTest, WithoutANameNothingIsReadOrWritten) {
  CaptureStdout();
  {
    TInifile ini(nullptr);
    EXPECT_FALSE(ini.hasFilename);
    EXPECT_STREQ("ON", ini.GetValue("PATTERN", "ON"));
    EXPECT_STREQ("ON", ini.GetValue("PATTERN", "OFF"));
  }
  EXPECT_EQ("PATTERN is missing/empty in , add default?[y/n]y\n", GetCapturedStdout());
  EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(InifileTest, AFailedSaveLeavesNoTemporaryFile) {
  // The name is a directory: it reads as empty and cannot be replaced.
  fs::create_directory(dir / "conf");
  CaptureStdout();
  {
    TInifile ini("conf");
    ini.GetValue("KEY", "1");
    ini.Save();
    EXPECT_FALSE(ini.modified);
  }
  GetCapturedStdout();
  EXPECT_TRUE(fs::is_directory(dir / "conf"));
  EXPECT_FALSE(fs::exists(dir / "conf.tmp"));
}

// Whatever stops a save, the old file stays as it was, byte for byte, and no
// temporary is left: the temporary cannot be made (a folder has its name), or
// writing it fails (it leads to a full device, so the data fail at the flush).
TEST_F(InifileTest, AFailedSaveKeepsTheOldFileByteForByte) {
  const std::string text =
      "; kept as it is\r\nKEY = value   ;note\n\n" + std::string(300, 'x') + "\nTAIL=1";
  enum Block { kFolder, kFullDevice };
  for (Block block : {kFolder, kFullDevice}) {
    SCOPED_TRACE(block == kFolder ? "folder" : "full device");
    const fs::path temporary = dir / "test.ini.tmp";
    fs::remove_all(temporary);
    if (block == kFolder) {
      fs::create_directory(temporary);
    } else {
      if (!fs::exists("/dev/full")) continue;
      fs::create_symlink("/dev/full", temporary);
    }
    auto ini = Open(text);
    CaptureStdout();
    ini->GetValue("NEW", "1");
    GetCapturedStdout();
    ASSERT_TRUE(ini->modified);
    ini.reset();  // saves
    EXPECT_EQ(text, Saved());
    if (block == kFolder) {
      EXPECT_TRUE(fs::is_directory(temporary));
    } else {
      EXPECT_EQ(fs::file_type::not_found, fs::symlink_status(temporary).type());
    }
  }
}

// A temporary left behind by an interrupted save does not stop the next one.
TEST_F(InifileTest, ASaveReplacesAnOldTemporary) {
  WriteText(dir / "test.ini.tmp", "half a line");
  auto ini = Open("KEY=1\n");
  CaptureStdout();
  ini->GetValue("NEW", "2");
  GetCapturedStdout();
  ini.reset();
  EXPECT_EQ("NEW=2\nKEY=1\n", Saved());
  EXPECT_FALSE(fs::exists(dir / "test.ini.tmp"));
}

// Without the run's object the layers skip their settings, so GetInifile must
// not invent one.
TEST_F(InifileTest, GetInifileIsTheRunsObjectOrNull) {
  ASSERT_EQ(nullptr, gInifile);
  EXPECT_EQ(nullptr, GetInifile());
  CaptureStdout();
  TInifile own("none.ini");
  GetCapturedStdout();
  gInifile = &own;
  EXPECT_EQ(&own, GetInifile());
  gInifile = nullptr;
}
