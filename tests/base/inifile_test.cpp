#include "base/inifile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>

#include "base/console.h"
#include "tests/base/stdin_redirect.h"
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
  // The list as "key=value" words; comments as ";text", lines kept as they
  // stand as <line>.
  static std::string Entries(const TInifile& ini) {
    std::string s;
    for (const TInientry* e = ini.first; e; e = e->next) {
      if (!s.empty()) s += '|';
      if (e->verbatim) {
        s += "<" + e->value + ">";
      } else {
        s += e->key == "REMARK" ? ";" + e->value : e->key + "=" + e->value;
      }
    }
    return s;
  }
  // Adds a default to the file and saves it; the console output is dropped.
  void AddAndSave(std::unique_ptr<TInifile> ini, const char* key = "NEW",
                  const char* value = "1") {
    CaptureStdout();
    ini->GetValue(key, value);
    GetCapturedStdout();
    ini.reset();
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
      {"; a comment\n;\n\nno equals sign\n", "; a comment|<;>|<>|<no equals sign>"},
      {"KEY=\n", "KEY="},
      {"A=1;x=2\nB = = 3\n", ";x=2|A=1|B=="},
      {"[Timing]\n  ; indented ;\nwords ;then a note\n",
       "<[Timing]>|<  ; indented ;>|<words ;then a note>"},
      {"DOS=yes\r\n;note\r\n", "DOS=yes|;note"},
      {"A=1\rB=2\r\rC=3", "A=1|B=2|<>|C=3"},  // line ends of old Macs
      {"\xEF\xBB\xBFMODE=SILENT\n", "MODE=SILENT"},  // a byte-order mark
      {"X=\xEF\xBB\xBF\n", "X=\xEF\xBB\xBF"},     // only at the start
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.entries, Entries(*Open(c.text)));
  }
}

// The entries hold C strings, so a NUL byte ends what a line says; a save
// then reads back as the same entries.
TEST_F(InifileTest, ANulByteEndsALine) {
  const std::string text(";\0note\nA\0=B\nK=V\0W\n", 18);
  auto ini = Open(text);
  EXPECT_EQ("<;>|<A>|K=V", Entries(*ini));
  AddAndSave(std::move(ini));
  EXPECT_EQ("NEW=1\n;\nA\nK=V\n", Saved());
}

// Lines are read whole: the end of a long comment is still comment. Cut at
// 255 characters, as the reader once did, it became a setting.
TEST_F(InifileTest, ALongCommentNeverBecomesASetting) {
  const std::string comment = ";" + std::string(280, '-') + " DETECTTEMPO=STATISTICS";
  auto ini = Open(comment + "\nX=" + std::string(300, 'v') + "\n");
  EXPECT_EQ(comment + "|X=" + std::string(300, 'v'), Entries(*ini));
  CaptureStdout();
  EXPECT_STREQ("OFF", ini->GetValue("DETECTTEMPO", "OFF"));
  GetCapturedStdout();
  ini.reset();
  EXPECT_EQ("DETECTTEMPO=OFF\n" + comment + "\nX=" + std::string(300, 'v') + "\n", Saved());
}

// What the user wrote comes back as it was, the accepted default in front of
// it: blank lines, sections, a lone ";", the byte-order mark and the line end.
TEST_F(InifileTest, ASaveWritesBackEveryLineAsTheUserWroteIt) {
  struct Case { const char* text; const char* saved; };
  const Case cases[] = {
      {"[Timing]\nEQUAL_TIME=60\n\n; note\n;\n  ; indented\n",
       "NEW=1\n[Timing]\nEQUAL_TIME=60\n\n; note\n;\n  ; indented\n"},
      {"A=1\rB = 2\r\r;c\r", "NEW=1\rA=1\rB=2\r\r;c\r"},
      {"A=1\r\n\r\n", "NEW=1\r\nA=1\r\n\r\n"},
      {"\xEF\xBB\xBF; settings\nA=1", "\xEF\xBB\xBFNEW=1\n; settings\nA=1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    AddAndSave(Open(c.text));
    EXPECT_EQ(c.saved, Saved());
    EXPECT_EQ("test.ini", Listing(dir));
  }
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
  EXPECT_EQ("ALSO=ON\nNEW=1\n; a comment\nkey=value\n;\nKEY=two\nEMPTY=x\n", Saved());
  EXPECT_EQ("test.ini", Listing(dir));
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
  EXPECT_EQ("conf", Listing(dir));
}

// A save that fails while writing (here the file-size limit of the process)
// keeps the old file byte for byte and leaves no temporary.
TEST_F(InifileTest, AFailedSaveKeepsTheOldFileByteForByte) {
  const std::string text =
      "; kept as it is\r\nKEY = value   ;note\n\n" + std::string(300, 'x') + "\nTAIL=1";
  auto ini = Open(text);
  CaptureStdout();
  ini->GetValue("NEW", "1");
  GetCapturedStdout();
  ASSERT_TRUE(ini->modified);
  {
    ScopedFileSizeLimit limit(100);
    ini.reset();  // saves
  }
  EXPECT_EQ(text, Saved());
  EXPECT_EQ("test.ini", Listing(dir));
}

// A file the user made read-only stays as it is, also for root, who may write
// it: a file without any write permission bit is not written.
TEST_F(InifileTest, AReadOnlyFileIsNotWritten) {
  const std::string text = "KEY=1\n";
  auto ini = Open(text);
  fs::permissions(dir / "test.ini", fs::perms(0444));
  AddAndSave(std::move(ini));
  EXPECT_EQ(text, Saved());
  EXPECT_EQ(fs::perms(0444), fs::status(dir / "test.ini").permissions() & fs::perms::mask);
  EXPECT_EQ("test.ini", Listing(dir));
}

// The permission bits of the file stay; a new file gets those of the umask.
TEST_F(InifileTest, ASaveKeepsThePermissionBits) {
  for (const unsigned mode : {0600u, 0640u, 0664u}) {
    SCOPED_TRACE(mode);
    auto ini = Open("KEY=1\n");
    fs::permissions(dir / "test.ini", fs::perms(mode));
    AddAndSave(std::move(ini));
    EXPECT_EQ("NEW=1\nKEY=1\n", Saved());
    EXPECT_EQ(fs::perms(mode), fs::status(dir / "test.ini").permissions() & fs::perms::mask);
  }
  const mode_t mask = ::umask(022);
  AddAndSave(std::make_unique<TInifile>("fresh.ini"));
  ::umask(mask);
  EXPECT_EQ(fs::perms(0644), fs::status(dir / "fresh.ini").permissions() & fs::perms::mask);
  // Root saving a user's file leaves it the user's.
  if (RunningAsRoot()) {
    auto ini = Open("KEY=1\n");
    ASSERT_EQ(0, ::chown("test.ini", 65534, 65534));
    AddAndSave(std::move(ini));
    struct stat st {};
    ASSERT_EQ(0, ::stat("test.ini", &st));
    EXPECT_EQ(65534u, st.st_uid);
    EXPECT_EQ(65534u, st.st_gid);
  }
}

// A configuration kept elsewhere and linked in: the file it leads to is
// replaced, with the temporary beside it, and the link stays a link.
TEST_F(InifileTest, ALinkedFileIsSavedThroughTheLink) {
  fs::create_directories(dir / "keep" / "settings");
  WriteText(dir / "keep" / "settings" / "real.ini", "KEY=1\n");
  fs::create_symlink("settings/real.ini", dir / "keep" / "link.ini");  // relative to its folder
  fs::create_symlink("keep/link.ini", dir / "test.ini");               // a chain of two
  AddAndSave(std::make_unique<TInifile>("test.ini"));
  EXPECT_TRUE(fs::is_symlink(dir / "test.ini"));
  EXPECT_TRUE(fs::is_symlink(dir / "keep" / "link.ini"));
  EXPECT_EQ("NEW=1\nKEY=1\n", ReadText(dir / "keep" / "settings" / "real.ini"));
  EXPECT_EQ("link.ini settings", Listing(dir / "keep"));
  EXPECT_EQ("real.ini", Listing(dir / "keep" / "settings"));
  // A link to a file that does not exist yet creates it.
  fs::create_symlink("keep/settings/new.ini", dir / "dangling.ini");
  AddAndSave(std::make_unique<TInifile>("dangling.ini"));
  EXPECT_TRUE(fs::is_symlink(dir / "dangling.ini"));
  EXPECT_EQ("NEW=1\n", ReadText(dir / "keep" / "settings" / "new.ini"));
}

// The temporary has a fresh name made exclusively: a link planted under the
// name a save once used ("<name>.tmp") is neither followed nor removed.
TEST_F(InifileTest, APlantedTemporaryIsLeftAlone) {
  WriteText(dir / "victim", "precious\n");
  fs::create_symlink("victim", dir / "test.ini.tmp");
  auto ini = Open("KEY=1\n");
  AddAndSave(std::move(ini));
  EXPECT_EQ("NEW=1\nKEY=1\n", Saved());
  EXPECT_EQ("precious\n", ReadText(dir / "victim"));
  EXPECT_TRUE(fs::is_symlink(dir / "test.ini.tmp"));
  EXPECT_EQ("test.ini test.ini.tmp victim", Listing(dir));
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
