#pragma once

#include <cstdint>

class TMIDIFILE;
class TNOTE;

// The state of one key detection: semitone steps counted by the pitch class
// of their lower note, and the scores of the twelve major tonics. The counts
// are 32-bit so that a long piece cannot wrap them.
class TKeyDetermin2 {
 public:
  // Counts the semitone steps between successive notes of voice v from first.
  void CountVoice(TNOTE* first, int v);
  // Counts the step from pitch to next when it is a semitone, by the pitch
  // class of its lower note.
  void CountStep(int pitch, int next) {
    if (next - pitch == 1) {
      ++stepCounts[pitch % 12];
    } else if (next - pitch == -1) {
      ++stepCounts[next % 12];
    }
  }
  // The tonic (0 = c .. 11 = b) with the best score; ties go to the higher one.
  int Tonic();

  int32_t stepCounts[12] = {};
  int32_t scores[12] = {};
};

// Key number (sharps, negative: flats) of a tonic's major scale.
int16_t KeyNumberOfTonic(int tonic);

// Key number (sharps, negative: flats) from the semitone steps of every voice.
int16_t DetectKey(TMIDIFILE* file);
// The key DetectKey gives file, with its tracks counted side by side.
int16_t DetectKeyOfTracks(TMIDIFILE* file);
