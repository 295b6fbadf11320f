#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The whole program: banner, options, configuration, the per-file conversion.
// Returns the exit code.
int RunQuaverix(int argc, char** argv);

// What the command line asked for.
struct TCommandLine {
  bool convert = true;       // false after a help request or an unknown option
  int result = 0;            // 3 after an unknown option
  int16_t playDuration = 0;  // percent; 0 when not given
  bool hasIniName = false;
  std::string iniName;       // the rest of "-c", may be empty
  bool hasFileList = false;
  std::string fileList;      // the last non-option argument
  bool musicXml = false;     // "--musicxml": the score also as MusicXML
  unsigned threads = 0;      // "--threads=N"; 0: as many as the hardware has
};

void PrintBanner();
void PrintHelp();
void PrintVersion();  // "QUAVERIX v1.0 (TARVOLO)\n"
// Examines the arguments from the first on; prints the help text, the
// version line, the unknown-option message and error 30 where they arise.
// "--help" is one more help word; "--version" stops the parsing like them.
TCommandLine ParseCommandLine(int argc, char** argv);
// True when "--version" comes before any help word or unknown option.
bool VersionRequested(int argc, char** argv);

// The percentage of "-d<text>": error 30 and 100 for a value that is not
// above 0; values up to 2 are factors. 0 means "not given".
int16_t PlayDurationFromOption(const char* text);
// The percentage of the PLAYDUDRATION value (single precision); error 30 and
// 100 where it would be 0, since the track reader divides by it.
int16_t PlayDurationFromSetting(const char* text);

// "song" reads "song.mid"; a name holding ".mid" after its last "/" is read
// as given and written with ".tmn" in place of the first such ".mid", cut
// there.
void DeriveFileNames(const std::string& name, std::string& inputName, std::string& outputName);
// The names of a ","-separated list, each part once (empty parts included).
std::vector<std::string> SplitFileList(const std::string& list);

// "song.tmn" gives "song.musicxml".
std::string MusicXmlName(const std::string& outputName);

// Converts one name of the list with its own log, file object, pattern file
// and mask tables (and with musicXml, writes the MusicXML file beside the
// score); 0 on success, else the exit code of the failure.
int ConvertFile(const std::string& name, int16_t playDuration, bool musicXml = false);
