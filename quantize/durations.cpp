#include <vector>

#include "core/musical_object.h"
#include "quantize/mask_file.h"
#include "quantize/quantize.h"

namespace {

uint16_t Bit(int j) { return j < 16 ? static_cast<uint16_t>(1u << j) : 0; }

// A triplet value fits only a note that starts on its grid; at the start of a
// two-bar span it must also end where the next note starts.
bool TripletAdmitted(TFraction d, TFraction A, TFraction B, TFraction D, TFraction shift,
                     TFraction N1, TFraction N2) {
  const TFraction zero(0, 1);
  TFraction fa = A % d;
  TFraction fb = B % d;
  if (fa > zero && fb > zero) return false;
  const TFraction span(2, 1);
  if (fa == zero) fa = A % span;
  if (fb == zero) fb = B % span;
  if (fa > zero || fb > zero) return true;
  const TFraction endA = A + D + shift;
  const TFraction end2 = A + (D + shift) * 2.0;
  return N1 == endA || N1 == end2 || N2 == endA || N2 == end2;
}

// WeighDurationShifts, keeping in lengths (when given) the sum duration +
// shift of every candidate it forms.
void WeighLengths(TQNOTE* note, uint16_t candidates, const TFraction* shifts, int16_t* weights,
                  TFraction* lengths);
// ApplyDurationShift, taking the sums of the best and second entries from
// lengths (when given) as WeighLengths kept them.
TFraction ApplyLengths(TQNOTE* note, const TFraction* shifts, const int16_t* weights,
                       const TFraction* lengths);

// CheckDuration of a note whose onsets and successor are known; *successor
// gets the successor's onsets when there is one.
uint16_t CheckDurationFrom(TQNOTE* note, TFraction D, TFraction tolerance, TFraction* shifts,
                           const TOnsetPair& own, TQNOTE* next, TOnsetPair* successor);

}  // namespace

void QuantizeDurations(TTRACK*, TQNOTE* from, TQNOTE* to, uint16_t allowed) {
  const int n = DurationEntries();
  std::vector<TFraction> shifts(static_cast<size_t>(n), TFraction(0, 1));
  std::vector<int16_t> weights(static_cast<size_t>(n), 0);

  // A note's onsets are its predecessor's successor onsets: only durations
  // change in this walk, so each onset is taken once.
  std::vector<TFraction> lengths(static_cast<size_t>(n));
  const TFraction tolerance(1, 8);
  TQNOTE* note = from;
  TOnsetPair own;
  if (note) own = OnsetsOf(note);
  while (note && note != to) {
    TQNOTE* next = note->NextNote(note->voice);
    TOnsetPair successor;
    uint16_t candidates = static_cast<uint16_t>(
        CheckDurationFrom(note, note->duration, tolerance, shifts.data(), own, next, &successor) &
        allowed);
    if (candidates == 0) candidates = allowed;
    WeighLengths(note, candidates, shifts.data(), weights.data(), lengths.data());
    ApplyLengths(note, shifts.data(), weights.data(), lengths.data());
    note = next;
    own = successor;
  }
}

uint16_t CheckDuration(TQNOTE* note, TFraction D, TFraction tolerance, TFraction* shifts) {
  if (!note) return 0;
  TOnsetPair successor;
  return CheckDurationFrom(note, D, tolerance, shifts, OnsetsOf(note),
                           note->NextNote(note->voice), &successor);
}

namespace {

uint16_t CheckDurationFrom(TQNOTE* note, TFraction D, TFraction tolerance, TFraction* shifts,
                           const TOnsetPair& own, TQNOTE* next, TOnsetPair* successor) {
  const TFraction A = own.onset;
  const TFraction B = own.alt;
  TFraction N1;
  TFraction N2;
  if (next) {
    N1 = next->QuantizedOnset(&N2);
    *successor = TOnsetPair{N1, N2};
  } else {  // the last note may reach half its length beyond its end
    N1 = note->position + D * TFraction(3, 2);
    N2 = N1;
  }
  const TFraction earliest = A < B ? A : B;
  const TFraction latest = N1 > N2 ? N1 : N2;

  // earliest + D, formed when a shortened value first asks for it.
  TFraction earliestEnd;
  bool haveEarliestEnd = false;
  const double performed = D.AsDouble();
  uint16_t result = 0;
  const int n = DurationEntries();
  const TGridPosition length(D);
  for (int j = 0; j < n; ++j) {
    const TFraction d = gDurations[static_cast<size_t>(j)];
    TFraction below;
    TFraction above;
    const bool reduced = GridParts(length, d, &below, &above);
    const bool shorten = below < above && below < D;
    shifts[j] = shorten ? (reduced ? NegatedReduced(below) : below * -1.0) : above;

    const bool admitted = !IsTripletValue(d) || TripletAdmitted(d, A, B, D, shifts[j], N1, N2);
    if (!admitted) continue;  // keeps its shift but gets no bit
    if (shorten) {
      const double ratio = performed != 0.0 ? above.AsDouble() / performed : 0.0;
      if (ratio > 0.3 && !haveEarliestEnd) {
        earliestEnd = earliest + D;
        haveEarliestEnd = true;
      }
      if (ratio > 0.3 && earliestEnd + above < latest) {
        shifts[j] = above;  // a detached note is lengthened instead
        result = static_cast<uint16_t>(result | Bit(j));
      } else if (below < tolerance) {
        result = static_cast<uint16_t>(result | Bit(j));
      }
    } else if (above < tolerance) {
      result = static_cast<uint16_t>(result | Bit(j));
    }
  }
  return result;
}

}  // namespace

void WeighDurationShifts(TQNOTE* note, uint16_t candidates, const TFraction* shifts,
                         int16_t* weights) {
  WeighLengths(note, candidates, shifts, weights, nullptr);
}

TFraction ApplyDurationShift(TQNOTE* note, const TFraction* shifts, const int16_t* weights) {
  return ApplyLengths(note, shifts, weights, nullptr);
}

namespace {

void WeighLengths(TQNOTE* note, uint16_t candidates, const TFraction* shifts, int16_t* weights,
                  TFraction* lengths) {
  const TFraction zero;
  const int n = DurationEntries();
  int m = 0;
  for (int j = 0; j < n; ++j) {
    if (candidates & Bit(j)) ++m;
  }
  for (int j = 0; j < n; ++j) {
    weights[j] = 0;
    if (!(candidates & Bit(j))) continue;
    int count = 0;  // every value votes, not only the candidates
    for (int k = 0; k < n; ++k) {
      if (shifts[k] == shifts[j]) ++count;
    }
    weights[j] = static_cast<int16_t>(static_cast<int16_t>(count * 100) / m);
    if (!note) continue;
    const TFraction length = note->duration + shifts[j];
    if (lengths) lengths[j] = length;
    if (length <= zero) weights[j] = 0;
  }
}

TFraction ApplyLengths(TQNOTE* note, const TFraction* shifts, const int16_t* weights,
                       const TFraction* lengths) {
  int best = -1;
  int second = -1;
  SelectBestShifts(shifts, weights, DurationEntries(), best, second);
  if (best < 0 || !note) return TFraction();  // nothing to choose: unchanged

  // Both are candidates (a weight above 0): their lengths are there.
  const TFraction D = note->duration;
  const TFraction qBest = lengths ? lengths[best] : D + shifts[best];
  const TFraction qSecond = lengths ? lengths[second] : D + shifts[second];
  int primary = second;  // of two well-supported values the longer result wins
  if (shifts[best] == TFraction()) {
    primary = best;
  } else if (qSecond.denominator < qBest.denominator) {
    primary = second;  // the simpler note value
  } else if (static_cast<double>(weights[second]) / static_cast<double>(weights[best]) < 0.34) {
    primary = best;
  } else if (shifts[best] > shifts[second]) {
    primary = best;
  }
  const int other = primary == best ? second : best;
  AddShifts(note->durationShift, note->altDurationShift, shifts[primary], shifts[other]);
  return shifts[primary];
}

}  // namespace
