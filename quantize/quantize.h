#pragma once

#include <cstdint>
#include <vector>

#include "core/fraction.h"

class TMusicalObject;
class TQTRACK;
class TTRACK;
class TQNOTE;
class TVoiceIndex;

// Entry j of a grid table is bit j of a mask; entries from the 17th on have none.
inline uint16_t Bit(int j) { return j < 16 ? static_cast<uint16_t>(1u << j) : 0; }

// The lowest entry whose bit is set in a mask that is not 0: the walks over a
// set of entries visit only its members, in rising order.
inline int LowestBit(unsigned mask) {
#if defined(__GNUC__)
  return __builtin_ctz(mask);
#else
  int j = 0;
  while (!(mask & 1u)) {
    mask >>= 1;
    ++j;
  }
  return j;
#endif
}

// target += r. Where reduced, r is as Normalize leaves it (a zero, or in
// lowest terms over a positive denominator of at most 50000): onto a zero the
// sum then takes r's fields as they stand, without a reduction.
template <bool reduced>
inline void AddOnto(TFraction& target, TFraction r) {
  if (reduced && target.numerator == 0) {
    target.numerator = r.numerator;
    target.denominator = r.denominator;
    return;
  }
  target += r;
}

// shift += primary and alt += other, as the two additions give them. A
// settled pair (the same fields and validity) that gets the same addend is
// added once: an addition reads only the fields of its addend. reduced: both
// addends are as AddOnto's short way takes them.
template <bool reduced = false>
inline void AddShifts(TFraction& shift, TFraction& alt, TFraction primary, TFraction other) {
  const bool once = SameFields(shift, alt) && shift.valid == alt.valid && SameFields(primary, other);
  AddOnto<reduced>(shift, primary);
  if (once) {
    alt = shift;
  } else {
    AddOnto<reduced>(alt, other);
  }
}

// Attack points: onsets onto the grids of gAttackpoints.
void QuantizeAttackpoints(TTRACK* track, TQNOTE* from, TQNOTE* to, TFraction carry,
                          uint16_t allowed);
uint16_t CheckAttackpoint(TFraction position, TFraction tolerance, TFraction* shifts);
void WeighShifts(uint16_t candidates, const TFraction* shifts, int16_t* weights);
// Best and second-best entry; -1 when no weight is above 0.
void SelectBestShifts(const TFraction* shifts, const int16_t* weights, int n, int& best,
                      int& second);
TFraction ApplyAttackShift(TQNOTE* note, const TFraction* shifts, const int16_t* weights);
// a * b > 0/1 for two shifts in lowest terms over denominators from 1 to 50000
// made of 2, 3 and 5 alone, as the grids of 1/m give them, without forming the
// product, whose denominator the halving would bring to the cap. A
// denominator out of that range takes the product; other primes in a
// denominator are the caller's to rule out.
bool ShiftProductIsPositive(TFraction a, TFraction b);
// Asks about triplets once a run (gTripletAnswer) when a triplet grid is among
// the best for the position; true when triplet grids were removed from both
// masks (the caller repeats its selection).
bool TripletCheck(uint16_t& allowed, uint16_t& candidates, const TFraction* shifts,
                  const int16_t* weights, TFraction position);
// True while quantizing attack points may still ask the triplet question: it
// has not been answered and the mask has a triplet grid.
bool TripletQuestionPending();

// Durations onto the grids of gDurations.
void QuantizeDurations(TTRACK* track, TQNOTE* from, TQNOTE* to, uint16_t allowed);
uint16_t CheckDuration(TQNOTE* note, TFraction performed, TFraction tolerance,
                       TFraction* shifts);
void WeighDurationShifts(TQNOTE* note, uint16_t candidates, const TFraction* shifts,
                         int16_t* weights);
TFraction ApplyDurationShift(TQNOTE* note, const TFraction* shifts, const int16_t* weights);
// a + b + c < limit, as the two sums and the comparison give it (the test of
// a detached note's end). Where both sums are exact in the TExactSumUnit of
// a, b and c, their whole numbers decide without the sums being formed.
bool SumIsBelow(TFraction a, TFraction b, TFraction c, TFraction limit);

// Voices and the final fit (times in ticks for the first group).
void AlignNoteTimes(TTRACK* track, int tempo, int ppq);
// The same on fractions of any kind; AlignNoteTimes takes a faster way where
// every time is a tick count.
void AlignNoteTimesInFractions(TTRACK* track, int tempo, int ppq);
// duration > Abs(e) * 2, the test of AlignNoteTimes for an end to follow.
bool LongerThanTwice(TFraction duration, TFraction e);
void SortByPosition(TTRACK* track);
void AssignVoices(TTRACK* track);
void RemoveZeroDurations(TTRACK* track);
void ResetCorrections(TTRACK* track);
// Each extra voice made adds, in the order of the extra voices, the voice its
// notes left to leftVoices (when given). An index over the track (when given)
// is told of every note moved into an extra voice, so that it can go on
// answering.
void CheckVoices(TTRACK* track, std::vector<int>* leftVoices = nullptr,
                 TVoiceIndex* index = nullptr);
void CheckVoice(TTRACK* track, int v, TVoiceIndex* index = nullptr);
// Moves the tempo, meter and key objects of control along with the quantized
// notes: onto the onset of a note that starts with one, elsewhere onto the
// finest attack grid between the onsets of the notes around it.
void PlaceMetaObjects(TTRACK* control, TTRACK* notes);
// The same, where order holds every object of notes' list in order, each a
// TQNOTE, no position before the one ahead of it and every denominator
// positive: the notes around each meta object are searched for in order
// instead of walked to.
void PlaceMetaObjects(TTRACK* control, TTRACK* notes, const std::vector<TMusicalObject*>& order);
// The grid meta objects land on: 1/d for the smallest attack point c/d the
// quantization can choose (the first 16 entries, up to a zero one); 0/1 when
// there is none, and then they are not rounded.
TFraction FinestAttackGrid();
