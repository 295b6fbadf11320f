// Writes the score file: the outer braces around the merged track's voices.
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "analysis/h_midi.h"
#include "analysis/key_detect.h"
#include "base/console.h"
#include "base/inifile.h"
#include "base/safe_file.h"
#include "base/task_pool.h"
#include "core/meta_object.h"
#include "core/musical_object.h"
#include "core/voice_index.h"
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

namespace {

// The semitone steps of the voices of track as CountVoice of each counts
// them, in one walk of the list and without an index; false, with nothing
// counted, where a voice's walk may meet more than that voice's notes in list
// order (an object that is no quantized note, a note of no voice).
bool CountStepsInOneWalk(const TTRACK* track, TKeyDetermin2& counts) {
  std::vector<const TNOTE*> last(track->voiceCount, nullptr);
  int32_t steps[12] = {};
  for (TMusicalObject* o = track->firstObject; o; o = o->next) {
    const TQNOTE* note = o->AsQNote();
    if (!note || note->voice < 0) return false;
    if (note->voice >= track->voiceCount) continue;  // no voice that is counted
    const TNOTE*& previous = last[static_cast<size_t>(note->voice)];
    if (previous && previous->pitch > 0) {
      const int step = note->pitch - previous->pitch;
      if (step == 1) {
        ++steps[previous->pitch % 12];
      } else if (step == -1) {
        ++steps[note->pitch % 12];
      }
    }
    previous = note;
  }
  for (int c = 0; c < 12; ++c) counts.stepCounts[c] += steps[c];
  return true;
}

}  // namespace

// The steps are counted by pitch class: the sums of the tracks do not depend
// on the order they are added in.
int16_t DetectKeyOfTracks(TMIDIFILE* file) {
  Message("start<keydetection>\n");
  std::vector<TTRACK*> tracks;
  for (TTRACK* track = file->firstTrack; track; track = track->nextTrack) tracks.push_back(track);
  std::vector<TKeyDetermin2> counts(tracks.size());
  RunTasksInOrder(tracks.size(), [&](size_t i) {
    TTRACK* track = tracks[i];
    if (CountStepsInOneWalk(track, counts[i])) return;
    const TVoiceIndex index(track, track->firstObject, &track->modificationCount);
    for (int v = 0; v < track->voiceCount; ++v) counts[i].CountVoice(track->FirstNote(v), v);
  });
  TKeyDetermin2 detection;
  for (const TKeyDetermin2& count : counts) {
    for (int c = 0; c < 12; ++c) detection.stepCounts[c] += count.stepCounts[c];
  }
  return KeyNumberOfTonic(detection.Tonic());
}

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
