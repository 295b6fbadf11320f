#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/fraction.h"

class TTRACK;
class TCLICKTRACK;

// Beat tracking: finds the beats of a performance from its own onsets, so
// that a click track can be made of them. All times are ticks of the file.

// One onset as the tracker sees it: the notes that start within a few
// milliseconds of each other, at the time of the most salient of them.
struct TBeatOnset {
  int64_t tick = 0;
  double weight = 0.0;   // velocity, duration and number of notes
  uint8_t velocity = 0;  // the loudest note's
};

// What the tracker knows of the file.
struct TBeatInput {
  int ppq = 0;
  int tempo = 0;       // the file's tempo, quarter notes a minute
  TFraction tactus;    // note value of one click
  TFraction beatUnit;  // the beat of the file's time signature; 0/1: none
};

// One click found: when it is to be played and which position it stands for.
struct TBeat {
  int64_t tick = 0;      // the click's time
  int64_t tracked = 0;   // where the search put the beat, before snapping
  int64_t units = 0;     // position in units of level / 4
  bool onOnset = false;  // snapped onto an onset
  uint8_t velocity = 0;  // of that onset
};

struct TBeatResult {
  TFraction level;           // note value between two beats
  double nominal = 0.0;      // ticks of one beat at the file's tempo
  double period = 0.0;       // ticks of one beat as the onsets say
  double onGrid = 0.0;       // share of the onset weight on the file's own grid
  bool steady = false;       // the file's ticks are the beats already
  int64_t count = 0;         // beats found, or counted on the file's grid when steady
  std::vector<TBeat> beats;  // the clicks to make; none when steady
};

// The onsets of the notes of all tracks, in time order.
std::vector<TBeatOnset> CollectOnsets(TTRACK* firstTrack, const TBeatInput& input);

// The note value the beats are looked for at: the tactus, or the common
// divisor of the tactus and the time signature's beat (eighths in 6/8).
TFraction TrackingLevel(TFraction tactus, TFraction beatUnit);

// Finds the beats. False, with no beats, when there is nothing to track
// (fewer than two onsets, no ticks per quarter, no tempo, or a beat of less
// than a few ticks).
bool TrackBeats(const std::vector<TBeatOnset>& onsets, const TBeatInput& input,
                TBeatResult* result);
// The same, in the plain form: the search works out its scores one cell at
// a time and each window from nothing, and every grid distance and interval
// vote on its own. TrackBeats
// finds the same, faster; tests compare the two.
bool TrackBeatsPlainly(const std::vector<TBeatOnset>& onsets, const TBeatInput& input,
                       TBeatResult* result);

// Position of a beat in whole notes.
TFraction BeatPosition(const TBeatResult& result, const TBeat& beat);

// A click track with one click per beat, or null when there are fewer than
// two beats; the caller owns it.
TCLICKTRACK* MakeBeatClickTrack(const TBeatResult& result, int16_t ppq, int16_t tempo);

// The beat trace: the settings found and every beat.
void PrintBeats(const TBeatResult& result, std::FILE* out);
