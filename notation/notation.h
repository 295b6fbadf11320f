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
// While a scope lives, tag mode on its track finds the first tag of a range by
// binary search instead of walking from the head; the text is the same. The
// track's list must not change while the scope lives. A list whose positions
// decrease gets no index, and tag mode walks it from the head as before.
class TTagIndexScope {
 public:
  explicit TTagIndexScope(TTRACK* control);
  ~TTagIndexScope();
  TTagIndexScope(const TTagIndexScope&) = delete;
  TTagIndexScope& operator=(const TTagIndexScope&) = delete;

  const TTRACK* track = nullptr;        // null: no index was made
  std::vector<TMusicalObject*> tags;    // the list's quantized head run, borrowed
  TTagIndexScope* outer = nullptr;      // the scope this one hides
};
