#include <numeric>
#include <vector>

#include "base/console.h"
#include "core/musical_object.h"
#include "quantize/mask_file.h"
#include "quantize/quantize.h"

namespace {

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

constexpr int64_t kMaxDenominator = 50000;

int TrailingZeros(uint64_t v) {
#if defined(__GNUC__)
  return __builtin_ctzll(v);
#else
  int n = 0;
  for (; (v & 1) == 0; v >>= 1) ++n;
  return n;
#endif
}

int BitLength(uint64_t v) {
#if defined(__GNUC__)
  return v == 0 ? 0 : 64 - __builtin_clzll(v);
#else
  int n = 0;
  for (; v != 0; v >>= 1) ++n;
  return n;
#endif
}

// The exponents of 2, 3 and 5 in d > 0; false when d has another prime.
bool SmoothExponents(uint32_t d, int* twos, int* threes, int* fives) {
  *twos = TrailingZeros(d);
  d >>= *twos;
  *threes = 0;
  for (; d % 3 == 0; d /= 3) ++*threes;
  *fives = 0;
  for (; d % 5 == 0; d /= 5) ++*fives;
  return d == 1;
}

// The grids of a walk where every entry is 1/m, m made of 2, 3 and 5 alone, as
// the masks nearly always are. Of such a grid and a position in lowest terms
// over such a denominator, the remainders are exact: each grid's shift is a
// whole number of units of one common multiple l of the position's
// denominator and every m, and so the vote compares integers. Only the
// shifts that are applied are made into fractions.
struct TUnitGrids {
  bool usable = false;
  int count = 0;
  int twos = 0;  // exponents of the common multiple of every m
  int threes = 0;
  int fives = 0;
  int64_t largest = 0;  // the largest m
  int32_t m[16] = {};
  uint8_t valid[16] = {};
};

TUnitGrids UnitGrids() {
  TUnitGrids grids;
  grids.count = AttackpointEntries();
  if (grids.count <= 0 || grids.count > 16) return grids;
  for (int j = 0; j < grids.count; ++j) {
    const TFraction a = gAttackpoints[static_cast<size_t>(j)];
    int twos = 0;
    int threes = 0;
    int fives = 0;
    if (a.numerator != 1 || a.denominator <= 0 || a.denominator > kMaxDenominator ||
        !SmoothExponents(static_cast<uint32_t>(a.denominator), &twos, &threes, &fives)) {
      return grids;
    }
    grids.twos = twos > grids.twos ? twos : grids.twos;
    grids.threes = threes > grids.threes ? threes : grids.threes;
    grids.fives = fives > grids.fives ? fives : grids.fives;
    grids.largest = a.denominator > grids.largest ? a.denominator : grids.largest;
    grids.m[j] = a.denominator;
    grids.valid[j] = a.valid;
  }
  grids.usable = true;
  return grids;
}

constexpr int64_t kPowersOf3[] = {1, 3, 9, 27, 81, 243, 729, 2187, 6561, 19683, 59049};
constexpr int64_t kPowersOf5[] = {1, 5, 25, 125, 625, 3125, 15625, 78125};

// What the unit form needs of a position's denominator d: a voice's onsets
// have a few dozen at most (the divisors of the tick grid), kept in the
// walk's slots. Left unset until filled, so that a walk's table costs
// nothing to set up.
struct TUnitDenominator {
  bool usable;  // d is of 2, 3 and 5 alone and the multiple at most 50000
  bool even;  // 2, 3 and 5 divide d: a numerator they divide is not in lowest terms
  bool byThree;
  bool byFive;
  int twos;  // exponents of the multiple
  int threes;
  int fives;
  int64_t multiple;
  int64_t scale;  // multiple / d
  uint32_t within;  // a part within the tolerance of 1/16: part * 16 < multiple
  uint32_t grid[16];  // multiple / m of every grid
};

void FillUnitDenominator(const TUnitGrids& grids, int32_t d, TUnitDenominator* slot) {
  *slot = TUnitDenominator{};
  int twos = 0;
  int threes = 0;
  int fives = 0;
  if (!SmoothExponents(static_cast<uint32_t>(d), &twos, &threes, &fives)) return;
  slot->even = twos > 0;
  slot->byThree = threes > 0;
  slot->byFive = fives > 0;
  twos = twos > grids.twos ? twos : grids.twos;
  threes = threes > grids.threes ? threes : grids.threes;
  fives = fives > grids.fives ? fives : grids.fives;
  if (twos > 15 || threes > 9 || fives > 6) return;
  const int64_t l = (int64_t{1} << twos) * kPowersOf3[threes] * kPowersOf5[fives];
  if (l > kMaxDenominator) return;
  slot->twos = twos;
  slot->threes = threes;
  slot->fives = fives;
  slot->multiple = l;
  slot->scale = l / d;
  slot->within = static_cast<uint32_t>((l - 1) / 16);
  for (int j = 0; j < grids.count; ++j) slot->grid[j] = static_cast<uint32_t>(l / grids.m[j]);
  slot->usable = true;
}

// The denominators of a walk. The divisors of a tick grid such as 960, 480,
// 384, 240 and 192 fall on few home slots of any cheap hash, so a
// denominator may take one of the next few slots too: a walk's few dozen
// then stay in the table instead of pushing each other out at every onset.
struct TUnitSlots {
  static constexpr uint32_t kSize = 64;
  static constexpr uint32_t kProbes = 4;
  int32_t keys[kSize] = {};  // 0: the slot is empty
  TUnitDenominator slot[kSize];

  // The slot of d > 0, filled on its first use.
  const TUnitDenominator& Of(const TUnitGrids& grids, int32_t d) {
    const uint32_t home = (static_cast<uint32_t>(d) * 2654435761u) >> 26;
    uint32_t i = home;
    for (uint32_t k = 0;; ++k, i = (i + 1) & (kSize - 1)) {
      if (keys[i] == d) return slot[i];
      if (keys[i] == 0) break;
      // All probes taken: the home slot makes way (a slot past them would
      // never be probed).
      if (k + 1 == kProbes) {
        i = home;
        break;
      }
    }
    keys[i] = d;
    FillUnitDenominator(grids, d, &slot[i]);
    return slot[i];
  }
};

// The shifts of one position by the unit grids: shift j is units[j] / multiple.
struct TUnitShifts {
  TFraction p;
  const TUnitDenominator* unit = nullptr;  // of p's denominator
  uint32_t position = 0;  // p in units
  int32_t units[16] = {};
  uint16_t candidates = 0;
};

// CheckAttackpoint's shifts and candidates of p in units, within a tolerance
// of 1/16; false where GridShift would not take p and every grid this way.
bool MeasureUnits(const TUnitGrids& grids, TUnitSlots& slots, TFraction p, TUnitShifts* s) {
  const int64_t n = p.numerator;
  const int32_t d = p.denominator;
  if (n <= 0 || d <= 0 || d > kMaxDenominator || n * grids.largest > INT32_MAX) return false;
  const TUnitDenominator* unit = &slots.Of(grids, d);
  if (!unit->usable) return false;
  if ((unit->even && n % 2 == 0) || (unit->byThree && n % 3 == 0) ||
      (unit->byFive && n % 5 == 0)) {
    return false;  // not in lowest terms
  }
  const int64_t u = n * unit->scale;
  if (u > INT32_MAX) return false;
  s->p = p;
  s->unit = unit;
  const uint32_t at = static_cast<uint32_t>(u);
  s->position = at;
  // Read once: the stores into s->units could otherwise alias them.
  const uint32_t within = unit->within;
  const uint32_t* gridUnits = unit->grid;
  uint32_t candidates = 0;
  const int count = grids.count;
  for (int j = 0; j < count; ++j) {
    const uint32_t grid = gridUnits[j];
    const uint32_t rest = at % grid;
    // Below when nearer, so that an exact tie moves forward; no rest is a shift of 0.
    const bool isBelow = rest * 2 < grid;
    const uint32_t part = isBelow ? rest : grid - rest;
    s->units[j] = isBelow ? -static_cast<int32_t>(part) : static_cast<int32_t>(part);
    candidates |= static_cast<uint32_t>(part <= within) << j;
  }
  s->candidates = static_cast<uint16_t>(candidates);
  return true;
}

// Shift j as GridShift gives it: in lowest terms, or the zero of its remainder.
inline TFraction UnitShift(const TUnitGrids& grids, const TUnitShifts& s, int j) {
  TFraction f;
  const int32_t units = s.units[j];
  const TUnitDenominator& unit = *s.unit;
  if (units == 0) {
    if (s.position == unit.grid[j]) return TFraction(0, 1);  // p is the grid itself
    // The zero of the remainder keeps the denominator of the subtraction, the
    // common multiple of p's and of the grid times the quotient k: p is k/m,
    // so that is p's own.
    f.numerator = 0;
    f.denominator = s.p.denominator;
    f.valid = s.p.valid;
    return f;
  }
  uint64_t x = static_cast<uint64_t>(units < 0 ? -int64_t{units} : int64_t{units});
  uint64_t d = static_cast<uint64_t>(unit.multiple);
  const int xTwos = TrailingZeros(x);
  const int twos = xTwos < unit.twos ? xTwos : unit.twos;
  x >>= twos;
  d >>= twos;
  for (int i = 0; i < unit.threes && x % 3 == 0; ++i) {
    x /= 3;
    d /= 3;
  }
  for (int i = 0; i < unit.fives && x % 5 == 0; ++i) {
    x /= 5;
    d /= 5;
  }
  f.numerator = units < 0 ? -static_cast<int32_t>(x) : static_cast<int32_t>(x);
  f.denominator = static_cast<int32_t>(d);
  f.valid = units < 0 ? s.p.valid : grids.valid[j];  // the part below is p's
  return f;
}

// The weights of the candidates among the first count shifts: the share of
// the candidates whose shift equals each one's (units or fractions alike).
template <typename Shift>
void WeighEqualShifts(int count, uint16_t candidates, const Shift* shifts, int16_t* weights) {
  // Only the candidates' bits are visited.
  const uint16_t set =
      static_cast<uint16_t>(candidates & (count >= 16 ? 0xFFFFu : (1u << count) - 1));
  int m = 0;
  for (uint16_t rest = set; rest != 0; rest = static_cast<uint16_t>(rest & (rest - 1))) ++m;
  for (int j = 0; j < count; ++j) weights[j] = 0;
  for (uint16_t rest = set; rest != 0; rest = static_cast<uint16_t>(rest & (rest - 1))) {
    const int j = LowestBit(rest);
    int agree = 0;
    for (uint16_t other = set; other != 0; other = static_cast<uint16_t>(other & (other - 1))) {
      if (shifts[LowestBit(other)] == shifts[j]) ++agree;
    }
    weights[j] = static_cast<int16_t>(static_cast<int16_t>(agree * 100) / m);
  }
}

int32_t Magnitude(int32_t units) { return units < 0 ? -units : units; }

// WeighShifts and SelectBestShifts of the unit shifts at once. A weight is the
// number of candidates that agree with the grid times 100, divided by the
// number of candidates, at most 16: one more agreeing raises the weight, so
// the sizes of the groups of equal shifts choose as the weights do. The best
// is the first grid of the first largest group; the runner-up that of the
// first of the other groups that is largest and then nearest.
void ChooseUnits(int count, uint16_t candidates, const TUnitShifts& s, int& best, int& second) {
  const uint16_t set =
      static_cast<uint16_t>(candidates & (count >= 16 ? 0xFFFFu : (1u << count) - 1));
  best = -1;
  second = -1;
  if (set == 0) return;
  // Most onsets lie nearest to one point of every candidate grid: one group,
  // whose first grid is the best and its own runner-up.
  const int lowest = LowestBit(set);
  const int32_t shared = s.units[lowest];
  uint16_t rest = static_cast<uint16_t>(set & (set - 1));
  while (rest != 0 && s.units[LowestBit(rest)] == shared) {
    rest = static_cast<uint16_t>(rest & (rest - 1));
  }
  if (rest == 0) {
    best = lowest;
    second = lowest;
    return;
  }
  int32_t value[16];
  int size[16];
  int first[16];
  int groups = 0;
  for (uint16_t rest = set; rest != 0; rest = static_cast<uint16_t>(rest & (rest - 1))) {
    const int j = LowestBit(rest);
    const int32_t units = s.units[j];
    int g = 0;
    while (g < groups && value[g] != units) ++g;
    if (g == groups) {
      value[g] = units;
      size[g] = 0;
      first[g] = j;
      ++groups;
    }
    ++size[g];
  }
  int top = 0;
  for (int g = 1; g < groups; ++g) {
    if (size[g] > size[top]) top = g;
  }
  best = first[top];
  int runnerUp = -1;
  for (int g = 0; g < groups; ++g) {
    if (g == top) continue;
    if (runnerUp < 0 || size[g] > size[runnerUp] ||
        (size[g] == size[runnerUp] && Magnitude(value[g]) < Magnitude(value[runnerUp]))) {
      runnerUp = g;
    }
  }
  second = first[runnerUp];  // the one-group case has returned
}

// target += 0/denominator.
void AddZero(TFraction& target, int32_t denominator) {
  if (target.numerator == 0) target.denominator = denominator;
}

// ShiftProductIsPositive of two shifts of the unit grids.
bool PositiveProductOfUnitShifts(TFraction a, TFraction b) {
  if (a.numerator == 0 || b.numerator == 0 || (a.numerator > 0) != (b.numerator > 0)) {
    return false;  // halving a product never turns its sign
  }
  const uint64_t da = static_cast<uint64_t>(a.denominator);
  const uint64_t db = static_cast<uint64_t>(b.denominator);
  if (da * db <= static_cast<uint64_t>(kMaxDenominator)) return true;
  // The product cross-cancelled is in lowest terms (a square of one in lowest
  // terms needs no cancelling); it keeps a numerator while halving both k
  // times brings the denominator to the cap.
  const uint64_t na = static_cast<uint64_t>(a.numerator < 0 ? -int64_t{a.numerator} : a.numerator);
  const uint64_t nb = static_cast<uint64_t>(b.numerator < 0 ? -int64_t{b.numerator} : b.numerator);
  uint64_t numerator = na * nb;
  uint64_t denominator = da * db;
  if (!SameFields(a, b)) {
    const uint64_t ga = std::gcd(na, db);
    const uint64_t gb = std::gcd(nb, da);
    numerator = (na / ga) * (nb / gb);
    denominator = (da / gb) * (db / ga);
  }
  if (denominator <= static_cast<uint64_t>(kMaxDenominator)) return true;
  // Shifted right by bits - 16 the denominator lies in [2^15, 2^16), and by
  // one more below the cap.
  int k = BitLength(denominator) - 16;
  if ((denominator >> k) > static_cast<uint64_t>(kMaxDenominator)) ++k;
  return (numerator >> k) != 0;
}

// ApplyChosenShifts of the unit shifts.
TFraction ApplyUnitShifts(TQNOTE* note, const TUnitGrids& grids, const TUnitShifts& s, int best,
                          int second) {
  int primary = second;  // equal magnitudes give the runner-up the first place
  int other = best;
  if (Magnitude(s.units[best]) < Magnitude(s.units[second])) {
    primary = best;
    other = second;
  }
  const TFraction first = UnitShift(grids, s, primary);
  const TFraction alternative = other == primary ? first : UnitShift(grids, s, other);
  // A unit shift is in lowest terms or a zero.
  AddShifts<true>(note->attackShift, note->altAttackShift, first, alternative);

  TFraction carry = first;
  const bool positive = PositiveProductOfUnitShifts(first, alternative);
  if (positive) {
    carry = primary == best ? first + alternative : alternative + first;
    carry.DivNumerator(2);
  }
  return carry;
}

}  // namespace

void QuantizeAttackpoints(TTRACK*, TQNOTE* from, TQNOTE* to, TFraction carry,
                          uint16_t allowed) {
  const int n = AttackpointEntries();
  std::vector<TFraction> shifts(static_cast<size_t>(n), TFraction(0, 1));
  std::vector<int16_t> weights(static_cast<size_t>(n), 0);
  const uint16_t triplets = TripletBits();

  const TUnitGrids grids = UnitGrids();
  TUnitSlots slots;
  TUnitShifts units;
  const TFraction tolerance(1, 16);
  for (TQNOTE* note = from; note && note != to; note = note->NextNote(note->voice)) {
    TFraction p = note->position;
    carry.numerator /= 2;  // DivNumerator(2): the quotient always fits
    if (carry.numerator == 0) {
      // Adding a zero gives a zero its denominator and leaves the rest.
      AddZero(p, carry.denominator);
      AddZero(note->attackShift, carry.denominator);
      AddZero(note->altAttackShift, carry.denominator);
    } else {
      p += carry;
      AddShifts(note->attackShift, note->altAttackShift, carry, carry);
    }

    uint16_t candidates = 0;
    if (grids.usable && MeasureUnits(grids, slots, p, &units)) {
      for (;;) {
        candidates = static_cast<uint16_t>(units.candidates & allowed);
        if (candidates == 0) candidates = allowed;
        // An answered "yes" keeps every grid: the check would return at once.
        if ((candidates & triplets) == 0 || gTripletAnswer == 1) break;
        // Equal fractions are equal units.
        WeighEqualShifts(n, candidates, units.units, weights.data());
        for (int j = 0; j < n; ++j) shifts[static_cast<size_t>(j)] = UnitShift(grids, units, j);
        if (!TripletCheck(allowed, candidates, shifts.data(), weights.data(), p)) break;
        allowed = WithoutTripletGrids(allowed);
      }
      int best = -1;
      int second = -1;
      ChooseUnits(n, candidates, units, best, second);
      if (best >= 0) carry = ApplyUnitShifts(note, grids, units, best, second);
      continue;
    }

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
  WeighEqualShifts(AttackpointEntries(), candidates, shifts, weights);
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

bool ShiftProductIsPositive(TFraction a, TFraction b) {
  if (a.denominator <= 0 || b.denominator <= 0 || a.denominator > kMaxDenominator ||
      b.denominator > kMaxDenominator) {
    return a * b > TFraction();  // not a shift of the grids
  }
  return PositiveProductOfUnitShifts(a, b);
}
