#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/fraction.h"

class TMusicalObject;
class TTRACK;

// Pitch-class names by key number modulo 12.
extern const char* const PitchNames[12];
// Named major keys for key numbers -7..7 (index key + 7).
extern const char* const KeyNamesMajor[15];

// "*n/m " or "/m ".
void WriteDuration(std::FILE* out, TFraction duration);
// Closes what old has and new lacks, then opens what is new.
void WriteTagTransition(std::FILE* out, int16_t oldState, int16_t newState);

// Voice mode asks the control track for the tags of every gap and every note.
// While a scope lives, tag mode on its track hands each voice the tags in the
// list's order, each once: those whose quantized onsets the voice has reached
// (the end of the range), up to the first it has not. A tag the voice has
// passed, inside a note it held, comes at its next gap or note. Without a
// scope, tag mode writes the tags whose positions lie in the range. The scope
// holds the tags of the list as it was made: the list must not change while
// the scope lives. A scope asked after a change of the list is not used
// (debug builds stop at an assertion, others write as without a scope).
class TTagIndexScope {
 public:
  explicit TTagIndexScope(TTRACK* control);
  ~TTagIndexScope();
  TTagIndexScope(const TTagIndexScope&) = delete;
  TTagIndexScope& operator=(const TTagIndexScope&) = delete;

  // A voice starts with none of the tags written.
  void StartVoice() { next = 0; }
  // True while the track's list is as it was when the scope was made.
  bool Current() const;

  const TTRACK* track = nullptr;        // null: no control track
  uint64_t madeAt = 0;                  // the track's modification count then
  std::vector<TMusicalObject*> tags;    // the list's quantized head run, borrowed
  size_t next = 0;                      // the current voice's first unwritten tag
  TTagIndexScope* outer = nullptr;      // the scope this one hides
};
