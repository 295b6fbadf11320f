#pragma once

#include <cstdint>
#include <vector>

#include "core/fraction.h"

// The duration and attack-point grids of "default.msk", in file order; entry j
// is bit j of the quantization masks. Filled per input file, released after it.
extern std::vector<TFraction> gDurations;
extern int16_t gDurationCount;
extern std::vector<TFraction> gAttackpoints;
extern int16_t gAttackpointCount;

// Reads "default.msk" (name is used in messages only); always true.
bool ReadMaskFile(const char* name);
// Number of fractions in a list, 0 for an empty or null text, -1 on a syntax error.
int16_t CountFractions(const char* text);
// Empties both tables.
void ReleaseMaskTables();
// A triplet value: its reduced denominator is odd and not 1.
bool IsTripletValue(TFraction value);
// The counts, bounded by the tables' sizes: the number of entries a loop may read.
int DurationEntries();
int AttackpointEntries();
