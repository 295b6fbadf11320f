// The whole conversion of one MIDI file as the program runs it in silent mode:
// reader, voices and chords, ornaments and slurs, tempo detection, mask and
// pattern quantization, the writer. Every setting is given, and the files are
// written afresh for every input, so no run leaves anything to the next.
//
// Two things ride on an input without disturbing the MIDI file in it:
// - The low two bits of the header length (bytes 4..7 of "MThd", which the
//   reader ignores) choose a set of settings: 0 and 2 (6 in every real file)
//   tempo detection by inter-onset statistics, 1 by the click track in track 1,
//   3 by the channel-10 clicks of track 2 with other settings changed as well.
// - Text after a line "--qx--" (bytes behind the last chunk, which the reader
//   ignores too) is added to the settings, ahead of the fixed ones so that its
//   keys win (MODE excepted: the run stays silent), and becomes both
//   default.msk and default.pat: the mask reader skips lines without "=", the
//   pattern reader those with it. Without it the fixed mask and patterns below
//   are used.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "app/console.h"
#include "app/driver.h"
#include "app/inifile.h"
#include "fuzz/fuzz_support.h"
#include "quantize/mask_file.h"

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
    "KEY=ON\nMETER=0/0\nDETECTTEMPO=STATISTICS\nCLICKTRACK=0\nCLICKCHANNEL=0\n"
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

bool Prepare() {
  qxfuzz::EnterScratchDir();
  for (const char* trace : {"quaverix.log", "fitclick.txt", "cclick.txt", "ctrack2.txt"}) {
    qxfuzz::LinkToNull(trace);
  }
  return true;
}

// Writes the settings, mask and pattern files for this input. MODE comes
// first: of two equal keys the first wins, and the run must stay silent.
void WriteFiles(const uint8_t* data, size_t size) {
  const int set = size >= 8 ? (data[7] & 3) : 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t mark = input.find(kTextMark);
  const bool text = mark != std::string::npos;
  const std::string extra = text ? input.substr(mark + sizeof kTextMark - 1) : std::string();
  const std::string settings =
      "MODE=SILENT\n" + extra + "\n" + kCommonSettings + kSettingSets[set];
  if (!qxfuzz::WriteFile("in.mid", data, size) || !qxfuzz::WriteFile("settings.ini", settings) ||
      !qxfuzz::WriteFile("default.msk", text ? extra : std::string(kMask)) ||
      !qxfuzz::WriteFile("default.pat", text ? extra : std::string(kPatterns))) {
    qxfuzz::Fail("cannot write the input files");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qxfuzz::PrepareFlags(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = Prepare();
  (void)ready;
  WriteFiles(data, size);
  std::remove("in.tmn");

  // The state a run of the program starts with.
  gInifile = nullptr;
  gTripletAnswer = -1;

  char program[] = "quaverix";
  char settings[] = "-csettings.ini";
  char input[] = "in.mid";
  char* argv[] = {program, settings, input, nullptr};
  const int code = RunQuaverix(3, argv);

  if (gInifile) qxfuzz::Fail("the configuration outlived the run");
  if (!gDurations.empty() || !gAttackpoints.empty()) qxfuzz::Fail("mask tables outlived the file");
  if (code == 0) {
    // A success has written a whole score.
    if (!qxfuzz::FramedBy("in.tmn", '{', '}')) {
      qxfuzz::Fail("a conversion reported success without a complete score");
    }
  }
  return 0;
}
