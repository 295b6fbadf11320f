#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/musical_object.h"
#include "quantize/mask_file.h"
#include "quantize/quantize.h"

namespace {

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

// ApplyDurationShift, taking the sums of the best and second entries from
// lengths (when given).
TFraction ApplyLengths(TQNOTE* note, const TFraction* shifts, const int16_t* weights,
                       const TFraction* lengths);

// What a performed duration gives against one grid, whatever the note's
// onsets: the correction to the nearer grid point, and the tests of it that
// do not read the onsets.
struct TDurationFit {
  TFraction shift;  // before a detached note is lengthened
  TFraction above;  // the step up to the next grid point
  TFraction length;       // D + shift
  TFraction lengthAbove;  // D + above
  int votes = 0;          // the values whose shift equals this one's
  bool shorten = false;
  bool detachable = false;  // shortened by more than 0.3 of the duration
  bool within = false;      // the correction is below the tolerance
};

// WeighDurationShifts; lengths (when given) holds the sum duration + shift
// of every value, else the sums are formed; the votes are taken from fits
// (when given: the shifts are theirs), else counted.
void WeighLengths(TQNOTE* note, uint16_t candidates, const TFraction* shifts, int16_t* weights,
                  const TFraction* lengths, const TDurationFit* fits);
// The fits of D against every grid, into fits (DurationEntries() of them).
void FitDuration(TFraction D, TFraction tolerance, TDurationFit* fits);

// What the walk chose for a duration, with one set of candidates and of
// lengthened values: the choice reads nothing else of the note.
struct TLengthChoice {
  uint32_t key = 0;     // candidates | lengthened << 16
  bool known = false;
  int8_t primary = -1;  // -1: nothing to choose, the note is left as it is
  int8_t other = -1;
};

// A duration's fits with the tests of them that the walk reads at every note
// (the first 16 values), and its last choices: the notes of one duration
// often alternate between a few sets of candidates.
struct TDurationSlot {
  static constexpr int kChoices = 4;
  const TDurationFit* fits = nullptr;
  uint16_t within = 0;      // the values whose correction is below the tolerance
  uint16_t detachable = 0;  // the values that may lengthen a detached note
  uint8_t oldest = 0;       // the choice replaced next
  TLengthChoice choices[kChoices];

  // The choice made for key, or the one to make it in (known false).
  TLengthChoice& ChoiceFor(uint32_t key) {
    for (TLengthChoice& choice : choices) {
      if (choice.known && choice.key == key) return choice;
    }
    TLengthChoice& replaced = choices[oldest];
    oldest = static_cast<uint8_t>((oldest + 1) % kChoices);
    replaced.known = false;
    return replaced;
  }
};

// The fits of recent durations: many notes of a voice are played with the
// same duration, and the grids and the tolerance stay the same for a walk.
// Each thread keeps its table from walk to walk (a voice of a few notes would
// otherwise pay for making it); a walk's start forgets every slot.
class TDurationFits {
 public:
  void Start(int count, TFraction walkTolerance) {
    if (++generation == 0) {  // after 2^32 walks: no slot may seem current
      for (TKey& key : keys) key.generation = 0;
      generation = 1;
    }
    entries = count > 0 ? count : 0;
    tolerance = walkTolerance;
    const size_t size = static_cast<size_t>(kSlots) * static_cast<size_t>(entries);
    if (fits.size() < size) fits.resize(size);
  }
  const TDurationFit* Of(TFraction D) { return SlotOf(D).fits; }
  TDurationSlot& SlotOf(TFraction D) {
    const uint32_t hash = (static_cast<uint32_t>(D.numerator) * 2654435761u) ^
                          (static_cast<uint32_t>(D.denominator) * 40503u) ^ D.valid;
    const size_t k = (hash * 2654435761u) >> (32 - kBits);
    TKey& key = keys[k];
    if (key.generation != generation || !SameFields(key.D, D) || key.D.valid != D.valid) {
      TDurationFit* slot = fits.data() + k * static_cast<size_t>(entries);
      FitDuration(D, tolerance, slot);
      key.D = D;
      key.generation = generation;
      key.slot = TDurationSlot();
      key.slot.fits = slot;
      for (int j = 0; j < entries; ++j) {
        if (slot[j].within) key.slot.within = static_cast<uint16_t>(key.slot.within | Bit(j));
        if (slot[j].detachable) {
          key.slot.detachable = static_cast<uint16_t>(key.slot.detachable | Bit(j));
        }
      }
    }
    return key.slot;
  }

 private:
  static constexpr int kBits = 9;
  static constexpr int kSlots = 1 << kBits;
  struct TKey {
    TFraction D;
    uint32_t generation = 0;  // the walk that filled the slot; 0: never
    TDurationSlot slot;
  };
  uint32_t generation = 0;
  int entries = 0;
  TFraction tolerance;
  TKey keys[kSlots];
  std::vector<TDurationFit> fits;
};

// The table of this thread's walks.
TDurationFits& DurationFitsOfThread() {
  thread_local TDurationFits fits;
  return fits;
}

// CheckDuration of a note whose onsets, successor and duration fits are
// known; *successor gets the successor's onsets when there is one, lengths
// (when given) the sum D + shift of every value, and *lengthened whether a
// detached note's shift replaced one of the fits.
uint16_t CheckDurationFrom(TQNOTE* note, TFraction D, const TDurationFit* fits, TFraction* shifts,
                           const TOnsetPair& own, TQNOTE* next, TOnsetPair* successor,
                           TFraction* lengths, bool* lengthened);

// The choice of ApplyLengths: *primary and *other get the values whose shifts
// are added to the correction and its alternative; false (and -1) when no
// weight is above 0 or there is no note.
bool ChooseLengths(TQNOTE* note, const TFraction* shifts, const int16_t* weights,
                   const TFraction* lengths, int* primary, int* other);

// The tests of CheckDurationFrom that read the onsets, for the values of
// read: a triplet value of triplets loses its bit of result unless admitted,
// a detachable value that is lengthened gains it and its bit of *lengthened.
// successor: the onsets of the next note, null for the last note.
uint16_t OnsetTests(TQNOTE* note, TFraction D, const TDurationFit* fits, uint16_t read,
                    uint16_t triplets, const TOnsetPair& own, const TOnsetPair* successor,
                    uint16_t result, uint16_t* lengthened);

// The tests of a detached note's end (OnsetTests without triplet values, for
// a note with a successor) in whole numbers of the TExactSumUnit of the
// onsets' fields, the duration and the steps up read: where every onset, sum and end
// stays exact in it, the whole numbers decide as the fractions do, without the
// onsets being formed. False (and result and *lengthened left as they are)
// where they cannot.
bool EndTestsInUnits(const TQNOTE* note, TFraction D, const TQNOTE* next,
                     const TDurationFit* fits, uint16_t read, uint16_t* result,
                     uint16_t* lengthened);

// The walk as CheckDurationFrom, WeighLengths and ApplyLengths make it at
// every note.
void PlainDurationWalk(TQNOTE* from, TQNOTE* to, uint16_t allowed, TDurationFits& fits,
                       TFraction* shifts, int16_t* weights, TFraction* lengths);

}  // namespace

void QuantizeDurations(TTRACK*, TQNOTE* from, TQNOTE* to, uint16_t allowed) {
  const int n = DurationEntries();
  std::vector<TFraction> shifts(static_cast<size_t>(n), TFraction(0, 1));
  std::vector<int16_t> weights(static_cast<size_t>(n), 0);
  std::vector<TFraction> lengths(static_cast<size_t>(n));
  const TFraction tolerance(1, 8);
  TDurationFits& fits = DurationFitsOfThread();
  fits.Start(n, tolerance);
  if (n > 16) {
    // Values past the 16 of the masks still vote: every note is weighed.
    PlainDurationWalk(from, to, allowed, fits, shifts.data(), weights.data(), lengths.data());
    return;
  }
  uint16_t triplets = 0;
  for (int j = 0; j < n; ++j) {
    if (IsTripletValue(gDurations[static_cast<size_t>(j)])) {
      triplets = static_cast<uint16_t>(triplets | Bit(j));
    }
  }

  // A note's onsets are its predecessor's successor onsets: only durations
  // change in this walk, so each onset is taken once, and only for a note
  // that has a triplet value or a value that may lengthen it. Of the rest,
  // the candidates follow from the fits of the duration alone, and so does
  // the choice for the candidates, which is made once while the duration
  // keeps its slot.
  TQNOTE* note = from;
  TOnsetPair own;
  bool ownKnown = false;
  while (note && note != to) {
    TQNOTE* next = note->NextNote(note->voice);
    const TFraction D = note->duration;
    TDurationSlot& slot = fits.SlotOf(D);
    const TDurationFit* fitted = slot.fits;
    uint16_t result = slot.within;
    uint16_t lengthened = 0;
    TOnsetPair successor;
    bool successorKnown = false;
    const uint16_t read = static_cast<uint16_t>(slot.detachable | triplets);
    if (read && !(read & triplets) && next &&
        EndTestsInUnits(note, D, next, fitted, read, &result, &lengthened)) {
      // The onsets were not formed: the next note forms its own if it asks.
    } else if (read) {
      if (!ownKnown) own = OnsetsOf(note);
      if (next) {
        successor = OnsetsOf(next);
        successorKnown = true;
      }
      result = OnsetTests(note, D, fitted, read, triplets, own, next ? &successor : nullptr,
                          result, &lengthened);
    }
    uint16_t candidates = static_cast<uint16_t>(result & allowed);
    if (candidates == 0) candidates = allowed;

    const uint32_t key = candidates | static_cast<uint32_t>(lengthened) << 16;
    TLengthChoice& choice = slot.ChoiceFor(key);
    if (!choice.known) {
      for (int j = 0; j < n; ++j) {
        const bool longer = (lengthened & Bit(j)) != 0;
        shifts[static_cast<size_t>(j)] = longer ? fitted[j].above : fitted[j].shift;
        lengths[static_cast<size_t>(j)] = longer ? fitted[j].lengthAbove : fitted[j].length;
      }
      WeighLengths(note, candidates, shifts.data(), weights.data(), lengths.data(),
                   lengthened ? nullptr : fitted);
      int primary = -1;
      int other = -1;
      ChooseLengths(note, shifts.data(), weights.data(), lengths.data(), &primary, &other);
      choice.key = key;
      choice.known = true;
      choice.primary = static_cast<int8_t>(primary);
      choice.other = static_cast<int8_t>(other);
    }
    if (choice.primary >= 0) {
      const int p = choice.primary;
      const int o = choice.other;
      AddShifts(note->durationShift, note->altDurationShift,
                (lengthened & Bit(p)) ? fitted[p].above : fitted[p].shift,
                (lengthened & Bit(o)) ? fitted[o].above : fitted[o].shift);
    }
    note = next;
    if (successorKnown) own = successor;  // read only where known
    ownKnown = successorKnown;
  }
}

uint16_t CheckDuration(TQNOTE* note, TFraction D, TFraction tolerance, TFraction* shifts) {
  if (!note) return 0;
  std::vector<TDurationFit> fits(static_cast<size_t>(DurationEntries()));
  FitDuration(D, tolerance, fits.data());
  TOnsetPair successor;
  return CheckDurationFrom(note, D, fits.data(), shifts, OnsetsOf(note),
                           note->NextNote(note->voice), &successor, nullptr, nullptr);
}

namespace {

void FitDuration(TFraction D, TFraction tolerance, TDurationFit* fits) {
  const double performed = D.AsDouble();
  const int n = DurationEntries();
  const TGridPosition length(D);
  for (int j = 0; j < n; ++j) {
    const TFraction d = gDurations[static_cast<size_t>(j)];
    TDurationFit& fit = fits[j];
    TFraction below;
    const bool reduced = GridParts(length, d, &below, &fit.above);
    fit.shorten = below < fit.above && below < D;
    fit.shift = fit.shorten ? (reduced ? NegatedReduced(below) : below * -1.0) : fit.above;
    fit.length = D + fit.shift;
    fit.lengthAbove = fit.shorten ? D + fit.above : fit.length;
    fit.detachable = false;
    if (fit.shorten) {
      const double ratio = performed != 0.0 ? fit.above.AsDouble() / performed : 0.0;
      fit.detachable = ratio > 0.3;
      fit.within = below < tolerance;
    } else {
      fit.within = fit.above < tolerance;
    }
  }
  for (int j = 0; j < n; ++j) {
    int count = 0;
    for (int k = 0; k < n; ++k) {
      if (fits[k].shift == fits[j].shift) ++count;
    }
    fits[j].votes = count;
  }
}

uint16_t CheckDurationFrom(TQNOTE* note, TFraction D, const TDurationFit* fits, TFraction* shifts,
                           const TOnsetPair& own, TQNOTE* next, TOnsetPair* successor,
                           TFraction* lengths, bool* lengthened) {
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
  uint16_t result = 0;
  const int n = DurationEntries();
  for (int j = 0; j < n; ++j) {
    const TDurationFit& fit = fits[j];
    const TFraction d = gDurations[static_cast<size_t>(j)];
    shifts[j] = fit.shift;
    if (lengths) lengths[j] = fit.length;

    const bool admitted = !IsTripletValue(d) || TripletAdmitted(d, A, B, D, shifts[j], N1, N2);
    if (!admitted) continue;  // keeps its shift but gets no bit
    if (fit.detachable) {
      if (!haveEarliestEnd) {
        earliestEnd = earliest + D;
        haveEarliestEnd = true;
      }
      if (earliestEnd + fit.above < latest) {
        shifts[j] = fit.above;  // a detached note is lengthened instead
        if (lengths) lengths[j] = fit.lengthAbove;
        if (lengthened) *lengthened = true;
        result = static_cast<uint16_t>(result | Bit(j));
        continue;
      }
    }
    if (fit.within) result = static_cast<uint16_t>(result | Bit(j));
  }
  return result;
}

}  // namespace

bool SumIsBelow(TFraction a, TFraction b, TFraction c, TFraction limit) {
  TExactSumUnit u;
  int64_t na = 0;
  int64_t nb = 0;
  int64_t nc = 0;
  if (u.Take(a) && u.Take(b) && u.Take(c) && u.Usable() && limit.denominator > 0 &&
      u.InUnits(a, &na) && u.InUnits(b, &nb) && u.InUnits(c, &nc)) {
    const int64_t ab = na + nb;
    const int64_t abc = ab + nc;
    if (TExactSumUnit::Fits(ab) && TExactSumUnit::Fits(abc)) {
      return abc * limit.denominator < int64_t{limit.numerator} * u.unit;
    }
  }
  return a + b + c < limit;
}

void WeighDurationShifts(TQNOTE* note, uint16_t candidates, const TFraction* shifts,
                         int16_t* weights) {
  WeighLengths(note, candidates, shifts, weights, nullptr, nullptr);
}

TFraction ApplyDurationShift(TQNOTE* note, const TFraction* shifts, const int16_t* weights) {
  return ApplyLengths(note, shifts, weights, nullptr);
}

namespace {

void WeighLengths(TQNOTE* note, uint16_t candidates, const TFraction* shifts, int16_t* weights,
                  const TFraction* lengths, const TDurationFit* fits) {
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
    if (fits) {
      count = fits[j].votes;
    } else {
      for (int k = 0; k < n; ++k) {
        if (shifts[k] == shifts[j]) ++count;
      }
    }
    weights[j] = static_cast<int16_t>(static_cast<int16_t>(count * 100) / m);
    if (!note) continue;
    const TFraction length = lengths ? lengths[j] : note->duration + shifts[j];
    if (length <= zero) weights[j] = 0;
  }
}

bool ChooseLengths(TQNOTE* note, const TFraction* shifts, const int16_t* weights,
                   const TFraction* lengths, int* primary, int* other) {
  *primary = -1;
  *other = -1;
  int best = -1;
  int second = -1;
  SelectBestShifts(shifts, weights, DurationEntries(), best, second);
  if (best < 0 || !note) return false;  // nothing to choose: unchanged

  // Both are candidates (a weight above 0): their lengths are there.
  const TFraction D = note->duration;
  const TFraction qBest = lengths ? lengths[best] : D + shifts[best];
  const TFraction qSecond = lengths ? lengths[second] : D + shifts[second];
  int chosen = second;  // of two well-supported values the longer result wins
  if (shifts[best] == TFraction()) {
    chosen = best;
  } else if (qSecond.denominator < qBest.denominator) {
    chosen = second;  // the simpler note value
  } else if (static_cast<double>(weights[second]) / static_cast<double>(weights[best]) < 0.34) {
    chosen = best;
  } else if (shifts[best] > shifts[second]) {
    chosen = best;
  }
  *primary = chosen;
  *other = chosen == best ? second : best;
  return true;
}

TFraction ApplyLengths(TQNOTE* note, const TFraction* shifts, const int16_t* weights,
                       const TFraction* lengths) {
  int primary = -1;
  int other = -1;
  if (!ChooseLengths(note, shifts, weights, lengths, &primary, &other)) return TFraction();
  AddShifts(note->durationShift, note->altDurationShift, shifts[primary], shifts[other]);
  return shifts[primary];
}

uint16_t OnsetTests(TQNOTE* note, TFraction D, const TDurationFit* fits, uint16_t read,
                    uint16_t triplets, const TOnsetPair& own, const TOnsetPair* successor,
                    uint16_t result, uint16_t* lengthened) {
  const TFraction A = own.onset;
  const TFraction B = own.alt;
  TFraction N1;
  TFraction N2;
  if (successor) {
    N1 = successor->onset;
    N2 = successor->alt;
  } else {  // the last note may reach half its length beyond its end
    N1 = note->position + D * TFraction(3, 2);
    N2 = N1;
  }
  for (unsigned bits = read; bits; bits &= bits - 1) {
    const int j = LowestBit(bits);
    const uint16_t bit = Bit(j);
    const TDurationFit& fit = fits[j];
    if ((triplets & bit) &&
        !TripletAdmitted(gDurations[static_cast<size_t>(j)], A, B, D, fit.shift, N1, N2)) {
      result = static_cast<uint16_t>(result & ~bit);
      continue;
    }
    if (!fit.detachable) continue;
    if (SumIsBelow(A < B ? A : B, D, fit.above, N1 > N2 ? N1 : N2)) {
      result = static_cast<uint16_t>(result | bit);
      *lengthened = static_cast<uint16_t>(*lengthened | bit);
    }
  }
  return result;
}

bool EndTestsInUnits(const TQNOTE* note, TFraction D, const TQNOTE* next,
                     const TDurationFit* fits, uint16_t read, uint16_t* result,
                     uint16_t* lengthened) {
  const TFraction* const values[7] = {&note->position, &note->attackShift,
                                       &note->altAttackShift, &D,
                                       &next->position, &next->attackShift,
                                       &next->altAttackShift};
  TExactSumUnit u;
  for (const TFraction* f : values) {
    if (!u.Take(*f)) return false;
  }
  for (unsigned bits = read; bits; bits &= bits - 1) {
    if (!u.Take(fits[LowestBit(bits)].above)) return false;
  }
  if (!u.Usable()) return false;
  int64_t n[7];
  for (int i = 0; i < 7; ++i) {
    if (!u.InUnits(*values[i], &n[i])) return false;
  }
  const int64_t A = n[0] + n[1];
  const int64_t B = n[0] + n[2];
  const int64_t N1 = n[4] + n[5];
  const int64_t N2 = n[4] + n[6];
  const int64_t earliestEnd = (A < B ? A : B) + n[3];
  if (!TExactSumUnit::Fits(A) || !TExactSumUnit::Fits(B) || !TExactSumUnit::Fits(N1) ||
      !TExactSumUnit::Fits(N2) || !TExactSumUnit::Fits(earliestEnd)) {
    return false;
  }
  const int64_t latest = N1 > N2 ? N1 : N2;
  uint16_t tested = *result;
  uint16_t longer = 0;
  for (unsigned bits = read; bits; bits &= bits - 1) {
    const int j = LowestBit(bits);
    const uint16_t bit = Bit(j);
    int64_t above = 0;
    if (!u.InUnits(fits[j].above, &above)) return false;
    const int64_t end = earliestEnd + above;
    if (!TExactSumUnit::Fits(end)) return false;
    if (end < latest) {
      tested = static_cast<uint16_t>(tested | bit);
      longer = static_cast<uint16_t>(longer | bit);
    }
  }
  *result = tested;
  *lengthened = static_cast<uint16_t>(*lengthened | longer);
  return true;
}

void PlainDurationWalk(TQNOTE* from, TQNOTE* to, uint16_t allowed, TDurationFits& fits,
                       TFraction* shifts, int16_t* weights, TFraction* lengths) {
  TQNOTE* note = from;
  TOnsetPair own;
  if (note) own = OnsetsOf(note);
  while (note && note != to) {
    TQNOTE* next = note->NextNote(note->voice);
    TOnsetPair successor;
    const TDurationFit* fitted = fits.Of(note->duration);
    bool lengthened = false;
    uint16_t candidates = static_cast<uint16_t>(
        CheckDurationFrom(note, note->duration, fitted, shifts, own, next, &successor, lengths,
                          &lengthened) &
        allowed);
    if (candidates == 0) candidates = allowed;
    WeighLengths(note, candidates, shifts, weights, lengths, lengthened ? nullptr : fitted);
    ApplyLengths(note, shifts, weights, lengths);
    note = next;
    own = successor;
  }
}

}  // namespace
