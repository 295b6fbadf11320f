// Writes the score file: the outer braces around the merged track's voices.
#include <cstdio>
#include <cstring>
#include <memory>

#include "analysis/h_midi.h"
#include "analysis/key_detect.h"
#include "base/console.h"
#include "base/inifile.h"
#include "base/safe_file.h"
#include "core/meta_object.h"
#include "midi/track.h"
#include "notation/musicxml_writer.h"
#include "quantize/q_midi_file.h"

namespace {

constexpr int kCannotWriteScore = 14;

// Written in large blocks, as the log is; one score is open at a time.
char gScoreBuffer[64 * 1024];

// The score is written beside the old one, which it replaces only when
// complete: a failed run leaves the previous score as it was. False after
// printing the error.
bool OpenScore(const char* outputName, TSafeFile& score) {
  if (!outputName || !score.Open(outputName, /*inPlaceWhenFolderLocked=*/false)) {
    PrintError(kCannotWriteScore);
    return false;
  }
  std::setvbuf(score.Stream(), gScoreBuffer, _IOFBF, sizeof gScoreBuffer);
  return true;
}

// A write that failed anywhere (a full disk, a file-size limit) shows here:
// the score is then not put in place. False after printing the error.
bool CloseScore(TSafeFile& score) {
  if (score.Commit()) return true;
  PrintError(kCannotWriteScore);
  return false;
}

// The voices need a control track to be written as voices; a file without one
// gets an empty one, so its voices come out without tags.
void EnsureControlTrack(TMIDIFILE* file) {
  if (!file->controlTrack) file->controlTrack = file->NewTrack(0);
}

// Writes the tracks between the braces; the result is WriteTracks'.
bool WriteBody(TQMIDIFILE* file, std::FILE* out) {
  EnsureControlTrack(file);
  const bool ok = file->WriteTracks(out);
  // Nothing to merge into: the score still shows one (empty) voice.
  if (!file->firstTrack) std::fputs("[(* empty voice *)]", out);
  return ok;
}

// Writes the MusicXML file when one was asked for, from the objects as the
// score has left them; a failure is reported and keeps the score.
void ExportMusicXml(TQMIDIFILE* file) {
  if (file->musicXmlName.empty()) return;
  file->musicXmlFailed = !WriteMusicXml(file, file->musicXmlName.c_str());
}

}  // namespace

bool TQMIDIFILE::Convert(const char* outputName) {
  Message("Start<TQMIDI::Convert>\n");
  TSafeFile score;
  if (!OpenScore(outputName, score)) return false;
  std::FILE* out = score.Stream();
  std::fputs("{", out);
  const bool ok = WriteBody(this, out);
  std::fputs("}", out);
  if (!CloseScore(score)) return false;
  ExportMusicXml(this);
  Message("End<TQMIDI::Convert>\n");
  return ok;
}

bool THMIDIFILE::Convert(const char* outputName) {
  Message("Start<THMIDI::Convert>\n");
  TSafeFile score;
  if (!OpenScore(outputName, score)) return false;
  std::FILE* out = score.Stream();
  std::fputs("{", out);

  std::unique_ptr<TMetaKey> key;
  if (TInifile* inifile = GetInifile()) {
    const char* value = inifile->GetValue("KEY", "ON");
    if (!value || std::strcmp(value, "OFF") != 0) {
      detectedKey = DetectKeyOfTracks(this);
      // major 0: the detected key is written as a number.
      key = std::make_unique<TMetaKey>(TFraction(0, 1), detectedKey, 0);
    }
  }
  if (!controlTrack) {
    Message("h_midi Control Track is missing!\n");
  } else if (key) {
    controlTrack->Insert(key.release());
  }

  const bool ok = WriteBody(this, out);
  std::fputs("}", out);
  if (!CloseScore(score)) return false;
  ExportMusicXml(this);
  Message("End<THMIDI::Convert>\n");
  return ok;
}
