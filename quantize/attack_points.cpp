#include <vector>

#include "base/console.h"
#include "core/musical_object.h"
#include "quantize/mask_file.h"
#include "quantize/quantize.h"

namespace {

// Entry j of a table is bit j of a mask; entries from the 17th on have none.
uint16_t Bit(int j) { return j < 16 ? static_cast<uint16_t>(1u << j) : 0; }

// The index of the lowest bit of a mask that is not 0.
int LowestBit(uint16_t mask) {
#if defined(__GNUC__)
  return __builtin_ctz(mask);
#else
  int j = 0;
  while (!(mask & (1u << j))) ++j;
  return j;
#endif
}

// The bits of the triplet grids among the first 16 entries.
uint16_t TripletBits();

// The triplet strip keeps a few indices; a triplet grid there would stay a
// candidate and the selection would repeat forever. Such a grid could never
// win without making the loop repeat, so dropping it changes no result.
uint16_t WithoutTripletGrids(uint16_t mask) {
  const int n = AttackpointEntries();
  for (int j = 0; j < n; ++j) {
    if (IsTripletValue(gAttackpoints[static_cast<size_t>(j)])) {
      mask = static_cast<uint16_t>(mask & ~Bit(j));
    }
  }
  return mask;
}

// Attack point j is a triplet grid; only the first 16 entries have a mask bit.
bool IsTripletPoint(int j) {
  return j >= 0 && j < 16 && j < gAttackpointCount &&
         static_cast<size_t>(j) < gAttackpoints.size() && IsTripletValue(gAttackpoints[j]);
}

uint16_t TripletBits() {
  uint16_t bits = 0;
  for (int j = 0; j < 16; ++j) {
    if (IsTripletPoint(j)) bits = static_cast<uint16_t>(bits | (1u << j));
  }
  return bits;
}

// Keeps the straight grids of 0x0AAB. Triplet entries at the indices that pattern
// keeps are cleared too, or the caller's repeat loop would never end.
void StripTriplets(uint16_t& allowed, uint16_t& candidates) {
  uint16_t keep = 0x0AAB;
  for (int j = 0; j < 16; ++j) {
    if (IsTripletPoint(j)) keep = static_cast<uint16_t>(keep & ~(1u << j));
  }
  allowed = static_cast<uint16_t>(allowed & keep);
  candidates = static_cast<uint16_t>(candidates & keep);
}

// The shifts of the chosen best and second entries (best >= 0) applied to the
// note; returns the drift carried on to the next note.
TFraction ApplyChosenShifts(TQNOTE* note, const TFraction* shifts, int best, int second);

}  // namespace

void QuantizeAttackpoints(TTRACK*, TQNOTE* from, TQNOTE* to, TFraction carry,
                          uint16_t allowed) {
  const int n = AttackpointEntries();
  std::vector<TFraction> shifts(static_cast<size_t>(n), TFraction(0, 1));
  std::vector<int16_t> weights(static_cast<size_t>(n), 0);
  const uint16_t triplets = TripletBits();

  const TFraction tolerance(1, 16);
  for (TQNOTE* note = from; note && note != to; note = note->NextNote(note->voice)) {
    TFraction p = note->position;
    carry.DivNumerator(2);
    p += carry;
    AddShifts(note->attackShift, note->altAttackShift, carry, carry);

    uint16_t candidates = 0;
    for (;;) {
      candidates = static_cast<uint16_t>(CheckAttackpoint(p, tolerance, shifts.data()) & allowed);
      if (candidates == 0) candidates = allowed;
      WeighShifts(candidates, shifts.data(), weights.data());
      // Without a triplet grid among the candidates the check has nothing to do.
      if ((candidates & triplets) == 0) break;
      if (!TripletCheck(allowed, candidates, shifts.data(), weights.data(), p)) break;
      allowed = WithoutTripletGrids(allowed);
    }

    int best = -1;
    int second = -1;
    SelectBestShifts(shifts.data(), weights.data(), n, best, second);
    // Without a usable grid the note keeps its corrections and the drift goes on.
    if (best >= 0) carry = ApplyChosenShifts(note, shifts.data(), best, second);
  }
}

bool TripletCheck(uint16_t& allowed, uint16_t& candidates, const TFraction* shifts,
                  const int16_t* weights, TFraction position) {
  (void)position;  // the grids' shifts already describe the position
  if (gTripletAnswer == 1) return false;
  int triplets = 0;
  for (int j = 0; j < 16; ++j) {
    if ((candidates & (1u << j)) && IsTripletPoint(j)) ++triplets;
  }
  if (triplets == 0) return false;
  if (gTripletAnswer == 0) {
    StripTriplets(allowed, candidates);
    return true;
  }
  int best = -1;
  int second = -1;
  SelectBestShifts(shifts, weights, gAttackpointCount, best, second);
  if (!IsTripletPoint(best) && !IsTripletPoint(second)) return false;
  if (AskTriplets() == 0) {
    StripTriplets(allowed, candidates);
    return true;
  }
  return false;
}

bool TripletQuestionPending() {
  if (gTripletAnswer != -1) return false;
  for (int j = 0; j < 16; ++j) {
    if (IsTripletPoint(j)) return true;
  }
  return false;
}

uint16_t CheckAttackpoint(TFraction position, TFraction tolerance, TFraction* shifts) {
  uint16_t result = 0;
  const int n = AttackpointEntries();
  const TGridPosition at(position);
  for (int j = 0; j < n; ++j) {
    const TFraction a = gAttackpoints[static_cast<size_t>(j)];
    if (a == TFraction()) {
      Message("Error at CheckAttackpoint\n");
      return result;
    }
    TFraction distance;
    shifts[j] = GridShift(at, a, &distance);
    if (distance < tolerance) result = static_cast<uint16_t>(result | Bit(j));
  }
  return result;
}

void WeighShifts(uint16_t candidates, const TFraction* shifts, int16_t* weights) {
  const int n = AttackpointEntries();
  // The candidates among the entries; only their bits are visited.
  const uint16_t set = static_cast<uint16_t>(candidates & (n >= 16 ? 0xFFFFu : (1u << n) - 1));
  int m = 0;
  for (uint16_t rest = set; rest != 0; rest = static_cast<uint16_t>(rest & (rest - 1))) ++m;
  for (int j = 0; j < n; ++j) weights[j] = 0;
  for (uint16_t rest = set; rest != 0; rest = static_cast<uint16_t>(rest & (rest - 1))) {
    const int j = LowestBit(rest);
    int count = 0;
    for (uint16_t other = set; other != 0; other = static_cast<uint16_t>(other & (other - 1))) {
      if (shifts[LowestBit(other)] == shifts[j]) ++count;
    }
    weights[j] = static_cast<int16_t>(static_cast<int16_t>(count * 100) / m);
  }
}

void SelectBestShifts(const TFraction* shifts, const int16_t* weights, int n, int& best,
                      int& second) {
  best = -1;
  second = -1;
  int16_t w = 0;
  for (int j = 0; j < n; ++j) {
    if (weights[j] == 0) continue;
    if (weights[j] > w) {
      w = weights[j];
      best = j;
    }
  }
  if (best < 0) return;

  int16_t w2 = 0;
  for (int j = 0; j < n; ++j) {
    if (weights[j] == 0 || shifts[j] == shifts[best]) continue;
    if (weights[j] > w2) {
      w2 = weights[j];
      second = j;
    } else if (second >= 0 && weights[j] == w2 && Abs(shifts[j]) < Abs(shifts[second])) {
      second = j;
    }
  }
  if (second < 0) second = best;
}

TFraction ApplyAttackShift(TQNOTE* note, const TFraction* shifts, const int16_t* weights) {
  int best = -1;
  int second = -1;
  SelectBestShifts(shifts, weights, AttackpointEntries(), best, second);
  if (best < 0 || !note) return TFraction();
  return ApplyChosenShifts(note, shifts, best, second);
}

namespace {

TFraction ApplyChosenShifts(TQNOTE* note, const TFraction* shifts, int best, int second) {
  int primary = second;  // equal magnitudes give the runner-up the first place
  int other = best;
  if (Abs(shifts[best]) < Abs(shifts[second])) {
    primary = best;
    other = second;
  }
  AddShifts(note->attackShift, note->altAttackShift, shifts[primary], shifts[other]);

  TFraction carry = shifts[primary];
  if (ProductIsPositive(shifts[best], shifts[second])) {
    carry = shifts[best] + shifts[second];
    carry.DivNumerator(2);
  }
  return carry;
}

}  // namespace
