// Key signature from the melodic semitone steps of every voice.
#include "analysis/key_detect.h"

#include "base/console.h"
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
    if (m && n->pitch > 0) {
      const int step = m->pitch - n->pitch;
      if (step == 1) {
        ++stepCounts[n->pitch % 12];
      } else if (step == -1) {
        ++stepCounts[m->pitch % 12];
      }
    }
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
