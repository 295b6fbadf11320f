// Key signature from the melodic semitone steps of every voice.
#include "analysis/key_detect.h"

#include <vector>

#include "base/console.h"
#include "base/task_pool.h"
#include "core/musical_object.h"
#include "core/voice_index.h"
#include "midi/midi_file.h"
#include "midi/track.h"

namespace {

const int16_t kKeyOfTonic[12] = {0, -5, 2, -3, 4, -1, 6, 1, -4, 3, -2, 5};

}  // namespace

void TKeyDetermin2::CountVoice(TNOTE* first, int v) {
  for (TNOTE* n = first; n; ) {
    TNOTE* m = n->NextNote(v);
    if (m && n->pitch > 0) CountStep(n->pitch, m->pitch);
    n = m;
  }
}

int TKeyDetermin2::Tonic() {
  int best = 0;
  for (int t = 0; t < 12; ++t) {
    // Leading tone to tonic, third to fourth degree.
    scores[t] = stepCounts[(t + 11) % 12] + stepCounts[(t + 4) % 12];
    if (scores[t] >= scores[best]) best = t;
  }
  return best;
}

int16_t KeyNumberOfTonic(int tonic) { return kKeyOfTonic[((tonic % 12) + 12) % 12]; }

int16_t DetectKey(TMIDIFILE* file) {
  Message("start<keydetection>\n");
  TKeyDetermin2 detection;
  if (file) {
    for (TTRACK* track = file->firstTrack; track; track = track->nextTrack) {
      const TVoiceIndex index(track, track->firstObject, &track->modificationCount);
      for (int v = 0; v < track->voiceCount; ++v) detection.CountVoice(track->FirstNote(v), v);
    }
  }
  return KeyNumberOfTonic(detection.Tonic());
}

namespace {

// The semitone steps of the voices of track as CountVoice of each counts
// them, in one walk of the list and without an index; false, with nothing
// counted, where a voice's walk may meet more than that voice's notes in list
// order (an object that is no quantized note, a note of no voice).
bool CountStepsInOneWalk(const TTRACK* track, TKeyDetermin2& counts) {
  std::vector<const TNOTE*> last(track->voiceCount, nullptr);
  TKeyDetermin2 walk;
  for (TMusicalObject* o = track->firstObject; o; o = o->next) {
    const TQNOTE* note = o->AsQNote();
    if (!note || note->voice < 0) return false;
    if (note->voice >= track->voiceCount) continue;  // no voice that is counted
    const TNOTE*& previous = last[static_cast<size_t>(note->voice)];
    if (previous && previous->pitch > 0) walk.CountStep(previous->pitch, note->pitch);
    previous = note;
  }
  for (int c = 0; c < 12; ++c) counts.stepCounts[c] += walk.stepCounts[c];
  return true;
}

}  // namespace

// The steps are counted by pitch class: the sums of the tracks do not depend
// on the order they are added in.
int16_t DetectKeyOfTracks(TMIDIFILE* file) {
  Message("start<keydetection>\n");
  std::vector<TTRACK*> tracks;
  if (file) {
    for (TTRACK* track = file->firstTrack; track; track = track->nextTrack) tracks.push_back(track);
  }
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
