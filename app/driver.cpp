#include "app/driver.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "analysis/h_midi.h"
#include "base/console.h"
#include "base/file_ptr.h"
#include "base/heap_tuning.h"
#include "base/inifile.h"
#include "base/task_pool.h"
#include "core/version.h"
#include "patterns/pattern_match.h"
#include "quantize/mask_file.h"

namespace {

// The log has lines for every note: written in large blocks rather than the
// few kilobytes the C library picks, a long performance costs a few hundred
// writes instead of tens of thousands (larger blocks save no more time and
// only add to the memory). One log is open at a time.
char gLogBuffer[64 * 1024];

constexpr const char* kDefaultIniName = "tarvolo.ini";
constexpr const char* kLogName = "quaverix.log";

// What an argument asks for; the first argument that stops the parsing (a
// help word, the version, an unknown option) decides what the run does.
enum class Argument {
  kHelp,
  kVersion,
  kMusicXml,
  kThreads,
  kPlayDuration,
  kIniName,
  kUnknownOption,
  kFileName
};

Argument Classify(const char* arg) {
  static const char* const kHelpWords[] = {"-h", "/h", "-help", "/help", "-?", "/?", "--help"};
  for (const char* word : kHelpWords) {
    if (std::strcmp(arg, word) == 0) return Argument::kHelp;
  }
  if (std::strcmp(arg, "--version") == 0) return Argument::kVersion;
  if (std::strcmp(arg, "--musicxml") == 0) return Argument::kMusicXml;
  if (std::strncmp(arg, "--threads=", 10) == 0) return Argument::kThreads;
  if (arg[0] != '-') return Argument::kFileName;
  if (arg[1] == 'd' || arg[1] == 'D') return Argument::kPlayDuration;
  if (arg[1] == 'c' || arg[1] == 'C') return Argument::kIniName;
  return Argument::kUnknownOption;
}

// The N of "--threads=N": a whole number from 1 on; 0 when it is none.
unsigned ThreadsFromOption(const char* text) {
  if (*text < '0' || *text > '9') return 0;
  char* end = nullptr;
  const unsigned long n = std::strtoul(text, &end, 10);
  if (*end != '\0' || n > 4096) return 0;
  return static_cast<unsigned>(n);
}

// |value| truncated toward zero; kept within 16 bits, since a huge value
// cannot be converted to the integer at all.
int16_t TruncatedPercent(double value) {
  const double magnitude = std::fabs(value);
  if (magnitude >= 32767.0) return 32767;
  return static_cast<int16_t>(magnitude);
}

}  // namespace

void PrintBanner() {
  Message("\nQUAVERIX %s\n\n", kVersion);
  std::fputs(kCreditText, stdout);
  std::fputs("as part of the TESSARO toolbox\n", stdout);
  std::fputs("for more information on TESSARO Music Notation please visit\n", stdout);
  Message("%s\n\n", kWebAddress);
}

void PrintHelp() {
  std::fputs("description:\n", stdout);
  std::fputs("  converts MIDI files to TMN (tessaro music notation)\n\n", stdout);
  std::fputs("call syntax:\n", stdout);
  std::fputs("  quaverix <filename>\n", stdout);
  std::fputs("  quaverix <filename>.mid\n", stdout);
  std::fputs("  -> creates file <filename>.tmn from <filename>.mid\n", stdout);
  std::fputs("  quaverix -help\n", stdout);
  std::fputs("  -> displays this information\n", stdout);
  std::fputs("\n", stdout);
}

void PrintVersion() { Message("QUAVERIX %s\n", kVersion); }

TCommandLine ParseCommandLine(int argc, char** argv) {
  TCommandLine line;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (!arg) continue;
    const Argument kind = Classify(arg);
    if (kind == Argument::kHelp || kind == Argument::kVersion) {
      if (kind == Argument::kHelp) {
        PrintHelp();
      } else {
        PrintVersion();
      }
      line.result = 0;
      line.convert = false;
      break;
    }
    if (kind == Argument::kMusicXml) {
      line.musicXml = true;
    } else if (kind == Argument::kThreads) {
      line.threads = ThreadsFromOption(arg + 10);
      if (line.threads == 0) {
        Message("Error: Illegal number of threads in %s (a number from 1 on)!\n", arg);
        line.result = 3;
        line.convert = false;
        break;
      }
    } else if (kind == Argument::kPlayDuration) {
      line.playDuration = PlayDurationFromOption(arg + 2);
    } else if (kind == Argument::kIniName) {
      line.hasIniName = true;
      line.iniName = arg + 2;
    } else if (kind == Argument::kUnknownOption) {
      Message("Error: Unknown option %s!\n", arg);
      line.result = 3;
      line.convert = false;
      break;
    } else {
      line.hasFileList = true;
      line.fileList = arg;
    }
  }
  return line;
}

bool VersionRequested(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (!argv[i]) continue;
    const Argument kind = Classify(argv[i]);
    if (kind == Argument::kVersion) return true;
    if (kind == Argument::kHelp || kind == Argument::kUnknownOption) return false;
  }
  return false;
}

int16_t PlayDurationFromOption(const char* text) {
  double d = std::strtod(text, nullptr);
  // NaN fails every comparison, so it is caught here as "not a number".
  if (!(d > 0.0)) {
    PrintError(30);
    d = 100.0;
  }
  if (d <= 2.0) d = d * 100.0;
  return TruncatedPercent(d);
}

int16_t PlayDurationFromSetting(const char* text) {
  float v = static_cast<float>(std::strtod(text ? text : "", nullptr));
  if (v <= 2.0f) v = v * 100.0f;
  const int16_t percent = std::isnan(v) ? 0 : TruncatedPercent(v);
  if (percent == 0) {
    PrintError(30);
    return 100;
  }
  return percent;
}

void DeriveFileNames(const std::string& name, std::string& inputName, std::string& outputName) {
  // Only the file's own name counts: a folder such as "my.midis/" must not
  // move the score out of it.
  const size_t slash = name.rfind('/');
  const size_t mid = name.find(".mid", slash == std::string::npos ? 0 : slash + 1);
  if (mid != std::string::npos) {
    inputName = name;
    outputName = name.substr(0, mid) + ".tmn";
  } else {
    inputName = name + ".mid";
    outputName = name + ".tmn";
  }
}

std::vector<std::string> SplitFileList(const std::string& list) {
  std::vector<std::string> names;
  size_t begin = 0;
  for (;;) {
    const size_t comma = list.find(',', begin);
    if (comma == std::string::npos) {
      names.push_back(list.substr(begin));
      return names;
    }
    names.push_back(list.substr(begin, comma - begin));
    begin = comma + 1;
  }
}

std::string MusicXmlName(const std::string& outputName) {
  const std::string tmn = ".tmn";
  const bool ends = outputName.size() >= tmn.size() &&
                    outputName.compare(outputName.size() - tmn.size(), tmn.size(), tmn) == 0;
  return (ends ? outputName.substr(0, outputName.size() - tmn.size()) : outputName) + ".musicxml";
}

int ConvertFile(const std::string& name, int16_t playDuration, bool musicXml) {
  std::string inputName;
  std::string outputName;
  DeriveFileNames(name, inputName, outputName);

  FilePtr log(std::fopen(kLogName, "w"));
  if (!log) {
    // The readers write to the log throughout; a scratch stream keeps them
    // working when the directory is not writable.
    Message("Warning: Could not open %s!\n", kLogName);
    log.reset(std::tmpfile());
    if (!log) {
      PrintError(4);
      return 7;
    }
  }
  std::setvbuf(log.get(), gLogBuffer, _IOFBF, sizeof gLogBuffer);
  gTraceStream = stderr;

  int result = 0;
  // Destroyed in reverse order: the pattern file before the file object.
  std::unique_ptr<THMIDIFILE> file(new (std::nothrow) THMIDIFILE(inputName.c_str()));
  std::unique_ptr<TPFILE> patterns;
  if (!file) {
    PrintError(2);
    result = 1;
  } else if (!file->ReadHeader(log.get())) {
    Message("Error: Can't open %s", inputName.c_str());
    result = 5;
  } else {
    Message("converting '%s' to '%s' ... \n", inputName.c_str(), outputName.c_str());
    if (playDuration != file->playDuration) {
      file->playDurationChanged = true;
      file->playDuration = playDuration;
    }
    Message("playDuration: %d%%\n", file->playDuration);
    if (!file->ReadTracks(log.get())) {
      PrintError(1);
      result = 6;
    } else {
      // A file that ends early still gets the score of what it holds, but
      // the run is no success.
      if (file->truncated) {
        PrintError(1);
        result = 6;
      }
      log.reset();
      ReadMaskFile("default.msk");
      TInifile* inifile = GetInifile();
      const char* pattern = inifile ? inifile->GetValue("PATTERN", "ON") : "ON";
      if (pattern && std::strcmp(pattern, "ON") == 0) {
        patterns.reset(new (std::nothrow) TPFILE("default.pat"));
        if (patterns) patterns->Load();
      } else {
        Message("Pattern matching = off!\n");
      }
      file->BeforeQuantize();
      file->Quantize(patterns.get(), 0xFFFF, 0xFFFF);
      // The bytes of the file were last read for tempo detection; writing
      // needs only the objects, and the memory is at its peak there.
      file->stream.Close();
      if (musicXml) file->musicXmlName = MusicXmlName(outputName);
      if (!file->Convert(outputName.c_str())) {
        PrintError(4);
        result = 7;
      } else if (file->musicXmlFailed) {
        result = 7;  // the score is kept; Convert has said what failed
      }
      Message("... done.\n\n");
    }
  }

  log.reset();
  patterns.reset();
  file.reset();
  ReleaseMaskTables();
  return result;
}

int RunQuaverix(int argc, char** argv) {
  InstallNewHandler();
  // The triplet question is asked once a run, and a run starts unasked.
  gTripletAnswer = -1;
  // A version query gets the one line a script expects: no banner, and no
  // configuration is opened.
  if (VersionRequested(argc, argv)) {
    PrintVersion();
    return 0;
  }
  PrintBanner();
  TCommandLine line = ParseCommandLine(argc, argv);
  int result = line.result;
  SetThreadCount(line.threads);
  TuneHeapForThreads(ThreadCount());

  // The configuration lives for the whole run, so defaults accepted during
  // any file are saved once, when it is destroyed at the end.
  std::unique_ptr<TInifile> inifile;
  if (!GetInifile()) {
    inifile.reset(new TInifile(line.hasIniName ? line.iniName.c_str() : kDefaultIniName));
    gInifile = inifile.get();
  }

  gInteractive = true;
  const char* mode = GetInifile()->GetValue("MODE", nullptr);
  if (mode && std::strcmp(mode, "SILENT") == 0) gInteractive = false;

  if (line.convert) {
    int16_t playDuration = line.playDuration;
    if (playDuration == 0) {
      playDuration = PlayDurationFromSetting(GetInifile()->GetValue("PLAYDUDRATION", "1"));
    }

    std::string fileList;
    if (line.hasFileList) {
      fileList = line.fileList;
    } else {
      const char* configured = GetInifile()->GetValue("FILENAME", nullptr);
      if (configured && configured[0] != '\0') {
        fileList = configured;
      } else {
        fileList = AskString("Input filename is missing, please enter filename: ", "test.mid");
      }
    }

    for (const std::string& name : SplitFileList(fileList)) {
      const int code = ConvertFile(name, playDuration, line.musicXml);
      if (code != 0) result = code;
    }
  }

  if (inifile) {
    gInifile = nullptr;
    inifile.reset();
  }
  return result;
}
