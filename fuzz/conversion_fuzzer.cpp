// The whole conversion of one MIDI file as the program runs it in silent mode:
// reader, voices and chords, ornaments and slurs, tempo detection, mask and
// pattern quantization, the writer. Every setting is given, so no question
// changes the configuration between inputs.
//
// Two things ride on an input without disturbing the MIDI file in it:
// - The low byte of the header length (bytes 4..7 of "MThd", which the reader
//   ignores) chooses the tempo detection: even (6 in every real file) gives the
//   inter-onset statistics, odd the click track in track 1.
// - Text after a line "--qx--" (bytes behind the last chunk, which the reader
//   ignores too) becomes both default.msk and default.pat: the mask reader
//   skips lines without "=", the pattern reader those with it. Without it the
//   fixed mask and patterns below are used.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "app/console.h"
#include "app/driver.h"
#include "app/inifile.h"
#include "fuzz/fuzz_support.h"
#include "quantize/mask_file.h"

namespace {

constexpr const char* kCommonSettings =
    "MODE=SILENT\n"
    "PLAYDUDRATION=0.9\n"
    "FILENAME=in.mid\n"
    "PATTERN=ON\n"
    "EQUAL_TIME=60\n"
    "LEGATO_TIME=152\n"
    "STACCATO_TIME=150\n"
    "ORNAMENT_TIME=120\n"
    "DETECTKEY=ON\n"
    "DETECTMETER=ON\n"
    "SLUR=ON\n"
    "METER=0/0\n"
    "STACC=ON\n"
    "KEY=ON\n"
    "ORNAMENT1=(C_SINGLE,0,0,DECRESC,0,META_GRACE_AT_ONSET}\n"
    "ORNAMENT2={C_SINGLE,0,0,CRESC,0,META_GRACE_PRE_ONSET}\n"
    "ORNAMENT3={C_TWO,DIR_UP,DIR_STAY,0,A_SMALL_UP,META_MORDENT_UP}\n"
    "ORNAMENT4={C_TWO,DIR_DOWN,DIR_STAY,0,A_SMALL_DOWN,META_MORDENT_DOWN}\n"
    "ORNAMENT5=(C_MANY,0,0,0,A_SMALL_UP,META_TRILL}\n"
    "ORNAMENT6={C_FOUR,0,0,0,A_SMALL_ALTER,META_TURN}\n"
    "ORNAMENT7={C_MANY,DIR_UP,DIR_UP,0,A_BIG_UP,META_GLISSANDO}\n"
    "ORNAMENT8={C_MANY,DIR_DOWN,DIR_DOWN,0,A_BIG_DOWN,META_GLISSANDO}\n";

constexpr const char* kStatistics =
    "DETECTTEMPO=STATISTICS\n"
    "CLICKTRACK=0\n"
    "CLICKCHANNEL=0\n"
    "TACTUSLEVEL=1/4\n";

constexpr const char* kClickTrack =
    "DETECTTEMPO=CLICKTRACK\n"
    "CLICKTRACK=1\n"
    "CLICKCHANNEL=0\n"
    "TACTUSLEVEL=1/4\n";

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

void WriteGrids(const std::string& mask, const std::string& patterns) {
  if (!qxfuzz::WriteFile("default.msk", mask) || !qxfuzz::WriteFile("default.pat", patterns)) {
    qxfuzz::Fail("cannot write the mask and pattern files");
  }
}

bool Prepare() {
  qxfuzz::EnterScratchDir();
  const std::string common = kCommonSettings;
  if (!qxfuzz::WriteFile("statistics.ini", common + kStatistics) ||
      !qxfuzz::WriteFile("click.ini", common + kClickTrack)) {
    qxfuzz::Fail("cannot write the settings");
  }
  WriteGrids(kMask, kPatterns);
  for (const char* trace : {"quaverix.log", "fitclick.txt", "cclick.txt", "ctrack2.txt"}) {
    qxfuzz::LinkToNull(trace);
  }
  return true;
}

// Uses the text behind the mark as mask and pattern file, or the fixed ones.
void ChooseGrids(const uint8_t* data, size_t size) {
  static bool fixed = true;  // what the files hold now
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t mark = input.find(kTextMark);
  if (mark != std::string::npos) {
    const std::string text = input.substr(mark + sizeof kTextMark - 1);
    WriteGrids(text, text);
    fixed = false;
  } else if (!fixed) {
    WriteGrids(kMask, kPatterns);
    fixed = true;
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
  if (!qxfuzz::WriteFile("in.mid", data, size)) qxfuzz::Fail("cannot write the input");
  ChooseGrids(data, size);
  std::remove("in.tmn");

  // The state a run of the program starts with.
  gInifile = nullptr;
  gTripletAnswer = -1;

  const bool clickTrack = size >= 8 && (data[7] & 1) != 0;
  char program[] = "quaverix";
  char statistics[] = "-cstatistics.ini";
  char click[] = "-cclick.ini";
  char input[] = "in.mid";
  char* argv[] = {program, clickTrack ? click : statistics, input, nullptr};
  const int code = RunQuaverix(3, argv);

  if (gInifile) qxfuzz::Fail("the configuration outlived the run");
  if (!gDurations.empty() || !gAttackpoints.empty()) qxfuzz::Fail("mask tables outlived the file");
  if (code == 0) {
    // A success has written a whole score.
    const std::string score = qxfuzz::ReadFile("in.tmn");
    if (score.size() < 2 || score.front() != '{' || score.back() != '}') {
      qxfuzz::Fail("a conversion reported success without a complete score");
    }
  }
  return 0;
}
