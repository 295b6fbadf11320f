#include "fuzz/conversion_run.h"

#include <dirent.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/driver.h"
#include "base/console.h"
#include "base/inifile.h"
#include "fuzz/scratch_files.h"
#include "quantize/mask_file.h"

namespace qxfuzz {

namespace {

// The keys every set of settings gives.
constexpr const char* kCommonSettings =
    "FILENAME=in.mid\n"
    "EQUAL_TIME=60\n"
    "LEGATO_TIME=152\n"
    "STACCATO_TIME=150\n"
    "ORNAMENT_TIME=120\n"
    "ORNAMENT1=(C_SINGLE,0,0,DECRESC,0,META_GRACE_AT_ONSET}\n"
    "ORNAMENT2={C_SINGLE,0,0,CRESC,0,META_GRACE_PRE_ONSET}\n"
    "ORNAMENT3={C_TWO,DIR_UP,DIR_STAY,0,A_SMALL_UP,META_MORDENT_UP}\n"
    "ORNAMENT4={C_TWO,DIR_DOWN,DIR_STAY,0,A_SMALL_DOWN,META_MORDENT_DOWN}\n"
    "ORNAMENT5=(C_MANY,0,0,0,A_SMALL_UP,META_TRILL}\n"
    "ORNAMENT6={C_FOUR,0,0,0,A_SMALL_ALTER,META_TURN}\n"
    "ORNAMENT7={C_MANY,DIR_UP,DIR_UP,0,A_BIG_UP,META_GLISSANDO}\n"
    "ORNAMENT8={C_MANY,DIR_DOWN,DIR_DOWN,0,A_BIG_DOWN,META_GLISSANDO}\n";

constexpr const char* kSettingSets[4] = {
    "PLAYDUDRATION=0.9\nPATTERN=ON\nDETECTKEY=ON\nDETECTMETER=ON\nSLUR=ON\nSTACC=ON\n"
    "KEY=ON\nMETER=0/0\nDETECTTEMPO=BEATS\nCLICKTRACK=0\nCLICKCHANNEL=0\n"
    "TACTUSLEVEL=1/4\n",
    "PLAYDUDRATION=0.9\nPATTERN=ON\nDETECTKEY=ON\nDETECTMETER=ON\nSLUR=ON\nSTACC=ON\n"
    "KEY=ON\nMETER=0/0\nDETECTTEMPO=CLICKTRACK\nCLICKTRACK=1\nCLICKCHANNEL=0\n"
    "TACTUSLEVEL=1/4\n",
    "PLAYDUDRATION=0.9\nPATTERN=ON\nDETECTKEY=ON\nDETECTMETER=ON\nSLUR=ON\nSTACC=ON\n"
    "KEY=ON\nMETER=0/0\nDETECTTEMPO=STATISTICS\nCLICKTRACK=0\nCLICKCHANNEL=0\n"
    "TACTUSLEVEL=1/4\n",
    "PLAYDUDRATION=1\nPATTERN=ON\nDETECTKEY=MIDIFILE\nDETECTMETER=MIDIFILE\nSLUR=OFF\n"
    "STACC=OFF\nKEY=OFF\nMETER=3/4\nDETECTTEMPO=CLICKTRACK\nCLICKTRACK=2\n"
    "CLICKCHANNEL=10\nTACTUSLEVEL=1/8\n",
};

// A triplet grid at index 2, which the triplet question strips, and a few
// dotted and triplet durations.
constexpr const char* kMask =
    "DURATIONS=1/1,1/2,1/3,3/4,1/4,3/8,1/8,1/12,1/16\n"
    "ATTACKPOINTS=1/1,1/2,1/3,1/4,1/6,1/8,1/12,1/16\n";

// Patterns of one 4/4 bar, and one of rests only.
constexpr const char* kPatterns =
    "/4 /4 /4 /4\n"
    "/2 /2\n"
    "/4 /8 /8 /4 /4\n"
    "*3/4 /4\n"
    "_/4 /4 /2\n"
    "_/1\n"
    "/1\n";

constexpr char kTextMark[] = "\n--qx--\n";

// Removes what a save left behind under a temporary's name ("<name>.tmp.*");
// true when there was any.
bool RemoveTemporaries() {
  DIR* dir = opendir(".");
  if (!dir) return false;
  bool found = false;
  while (const dirent* entry = readdir(dir)) {
    if (std::strstr(entry->d_name, ".tmp.")) {
      found = true;
      std::remove(entry->d_name);
    }
  }
  closedir(dir);
  return found;
}

}  // namespace

const char* const kCannotWriteInput = "cannot write the input files";

bool LinkTraceFilesToNull() {
  for (const char* trace :
       {"quaverix.log", "fitclick.txt", "cclick.txt", "ctrack2.txt", "beats.txt"}) {
    if (!LinkToNull(trace)) return false;
  }
  return true;
}

// MODE comes first in the settings: of two equal keys the first wins, and the
// run must stay silent.
const char* ConvertAndCheck(const uint8_t* data, size_t size, int* exitCode) {
  const int set = size >= 8 ? (data[7] & 3) : 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t mark = input.find(kTextMark);
  const bool text = mark != std::string::npos;
  const std::string extra = text ? input.substr(mark + sizeof kTextMark - 1) : std::string();
  const std::string settings =
      "MODE=SILENT\n" + extra + "\n" + kCommonSettings + kSettingSets[set];
  if (!WriteFile("in.mid", data, size) || !WriteFile("settings.ini", settings) ||
      !WriteFile("default.msk", text ? extra : std::string(kMask)) ||
      !WriteFile("default.pat", text ? extra : std::string(kPatterns))) {
    return kCannotWriteInput;
  }
  std::remove("in.tmn");
  std::remove("in.musicxml");

  // No configuration outside the run: the driver makes and owns its own.
  gInifile = nullptr;

  char program[] = "quaverix";
  char settingsArg[] = "-csettings.ini";
  char musicXmlArg[] = "--musicxml";
  char inputArg[] = "in.mid";
  char* argv[] = {program, settingsArg, musicXmlArg, inputArg, nullptr};
  const int code = RunQuaverix(4, argv);
  if (exitCode) *exitCode = code;

  if (GetInifile()) return "the configuration outlived the run";
  if (!gDurations.empty() || !gAttackpoints.empty()) return "mask tables outlived the file";
  if (RemoveTemporaries()) return "a temporary file was left behind";
  // A score is only ever put in place whole, and a success has written one.
  std::FILE* score = std::fopen("in.tmn", "rb");
  const bool written = score != nullptr;
  if (score) std::fclose(score);
  if ((written || code == 0) && !FramedBy("in.tmn", '{', '}')) {
    return code == 0 ? "a conversion reported success without a complete score"
                     : "a score was left incomplete";
  }
  if (code == 0 && !EndsWith("in.musicxml", "</score-partwise>\n")) {
    return "a conversion reported success without a complete MusicXML score";
  }
  return nullptr;
}

}  // namespace qxfuzz
