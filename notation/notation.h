#pragma once

#include <cstdint>
#include <cstdio>

#include "core/fraction.h"

// Pitch-class names by key number modulo 12.
extern const char* const PitchNames[12];
// Named major keys for key numbers -7..7 (index key + 7).
extern const char* const KeyNamesMajor[15];

// "*n/m " or "/m ".
void WriteDuration(std::FILE* out, TFraction duration);
// Closes what old has and new lacks, then opens what is new.
void WriteTagTransition(std::FILE* out, int16_t oldState, int16_t newState);
