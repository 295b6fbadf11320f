#pragma once

#include <cstdint>
#include <cstdio>
#include <type_traits>

class TFraction;

// A numerator and a denominator returned in one register: the callers' own
// fields then stay in registers instead of being stored for a reference.
struct TFractionFields {
  int32_t numerator;
  int32_t denominator;
};

// ReducePair (below) of a pair it would not leave as it stands at once: the
// numerator and the denominator are not 0, nor the denominator 1 (Normalize has
// tested it).
TFractionFields ReducedTestedPair(int32_t numerator, int32_t denominator);

// ReducedTestedPair with the short way for a power of two from 2 to 50000 taken
// where it is called: the common twos of the pair are all there is to divide
// out (a count of trailing zeros, exact shifts, -2^31 included), and nothing
// is left to halve. A sixth of all reductions have such a denominator, and the
// shifts cost less than the call and the table lookup of the general way.
inline TFractionFields NonTrivialReduced(int32_t numerator, int32_t denominator) {
#if defined(__GNUC__)
  const uint32_t d = static_cast<uint32_t>(denominator);
  if ((d & (d - 1)) == 0 && d - 1 < 50000u) {
    const int twos = __builtin_ctz(static_cast<uint32_t>(numerator) | d);
    // arithmetic: the twos divide the numerator exactly
    return {numerator >> twos, static_cast<int32_t>(d >> twos)};
  }
#endif
  return ReducedTestedPair(numerator, denominator);
}
inline void ReduceNonTrivialPair(int32_t& numerator, int32_t& denominator) {
  const TFractionFields r = NonTrivialReduced(numerator, denominator);
  numerator = r.numerator;
  denominator = r.denominator;
}
// NormalizeExact's fields of a pair that does not fit 32 bits.
TFractionFields WideNormalized(int64_t numerator, int64_t denominator);

// An exact fraction of two 32-bit integers, kept reduced by the small primes
// up to 29 and with the denominator capped at 50000. Every musical position and
// duration is one: ticks (denominator 1) while reading, whole notes after
// ConvertTicks. Arithmetic forms its intermediates exactly, in 64 bits, and
// only the normalised result is brought into the two 32-bit fields.
class TFraction {
 public:
  TFraction() = default;  // 0/1, valid
  TFraction(long numerator, long denominator) { Set(numerator, denominator); }
  // Parses "n/d" or "n"; writes a NUL over the "/" of the caller's text.
  explicit TFraction(char* text) { Parse(text); }

  // Inline: most values are made of constants or of tick counts over 1, which
  // then need no call at all.
  void Set(long n, long d) {
    if (d == 0) {
      numerator = 0;
      denominator = 0;
      valid = 0;
      return;
    }
    valid = 1;
    NormalizeExact(n, d);
  }
  void Parse(char* text);
  void Normalize() {
    // Zeros, integers and the invalid zero are left as they are (ReducePair too).
    if (numerator != 0 && denominator != 0 && denominator != 1) {
      const TFractionFields r = NonTrivialReduced(numerator, denominator);
      numerator = r.numerator;
      denominator = r.denominator;
    }
  }
  // Stores n/d, an exact intermediate of the caller, normalised by the rules of
  // Normalize; valid is left as it is. A numerator that still does not fit 32
  // bits halves both further while the denominator is above 1, and then is
  // held at the nearest 32-bit value; so is the numerator of x/0. A zero whose
  // denominator does not fit has it halved until it is at most 50000.
  void NormalizeExact(int64_t n, int64_t d) {
    if (n >= INT32_MIN && n <= INT32_MAX && d >= INT32_MIN && d <= INT32_MAX) {
      numerator = static_cast<int32_t>(n);
      denominator = static_cast<int32_t>(d);
      Normalize();
      return;
    }
    const TFractionFields r = WideNormalized(n, d);
    numerator = r.numerator;
    denominator = r.denominator;
  }

  TFraction& operator+=(TFraction other) { return Add(other.numerator, other.denominator); }
  TFraction& operator-=(TFraction other) { return Add(-int64_t{other.numerator}, other.denominator); }
  TFraction& operator*=(TFraction other);
  TFraction& operator/=(TFraction other);
  // numerator := numerator * x truncated toward zero; denominator unchanged.
  TFraction& operator*=(double x);

  TFraction operator+(TFraction other) const { TFraction r = *this; r += other; return r; }
  TFraction operator-(TFraction other) const { TFraction r = *this; r -= other; return r; }
  TFraction operator*(TFraction other) const { TFraction r = *this; r *= other; return r; }
  TFraction operator/(TFraction other) const { TFraction r = *this; r /= other; return r; }
  TFraction operator*(double x) const { TFraction r = *this; r *= x; return r; }
  TFraction operator%(TFraction b) const;

  // Equal numerators and denominators, or two zeros: of different numerators
  // the first test decides.
  bool operator==(TFraction other) const {
    return numerator == other.numerator && (denominator == other.denominator || numerator == 0);
  }
  bool operator!=(TFraction other) const { return !(*this == other); }
  // Scaling both to the common multiple of their denominators orders them as
  // the cross products do when both denominators are positive; of equal
  // denominators the numerators decide.
  bool operator<(TFraction other) const {
    if (denominator == other.denominator) return numerator < other.numerator;
    if (denominator > 0 && other.denominator > 0) {
      return int64_t{numerator} * other.denominator < int64_t{other.numerator} * denominator;
    }
    return LessScaled(other);
  }
  bool operator>(TFraction other) const { return other < *this; }
  bool operator<=(TFraction other) const { return *this == other || *this < other; }
  bool operator>=(TFraction other) const { return *this == other || *this > other; }

  // (numerator + i) / denominator; normalises this fraction as a side effect.
  TFraction PlusNumerator(int16_t i);
  // In place: numerator := numerator / i (truncating) when i != 0.
  TFraction& DivNumerator(long i);
  // In place: brings the fraction to denominator d (integer division of the factor).
  void SetDenominator(long d);

  // Both inline: the quantization asks for them at nearly every note.
  double AsDouble() const {
    if (denominator == 0) return 0.0;
    return static_cast<double>(numerator) / static_cast<double>(denominator);
  }
  // Truncated quotient, but 1 for a positive value below 1.
  long IntegerPart() const {
    if (denominator == 0) return 0;
    const long q = static_cast<long>(int64_t{numerator} / denominator);
    if (q == 0 && numerator > 0) return 1;
    return q;
  }
  // "%ld/%ld(%.2f) "
  void Print(std::FILE* out) const;

  int32_t numerator = 0;
  int32_t denominator = 1;
  uint8_t valid = 1;

 private:
  // += of the other's numerator (negated for -=, so 64 bits) and denominator.
  TFraction& Add(int64_t otherNumerator, int32_t otherDenominator) {
    if (numerator == 0) {
      NormalizeExact(otherNumerator, otherDenominator);
      return *this;
    }
    if (otherNumerator == 0) return *this;
    if (denominator != otherDenominator) {
      const TFractionFields r = ScaledSum(numerator, denominator, otherNumerator, otherDenominator);
      numerator = r.numerator;
      denominator = r.denominator;
      return *this;
    }
    NormalizeExact(int64_t{numerator} + otherNumerator, denominator);
    return *this;
  }
  // The fields of Add of different denominators, both brought to their
  // common multiple. Of values, not of this: its last step, the reduction, is
  // a jump, and the caller's fields need not be stored for it.
  static TFractionFields ScaledSum(int32_t numerator, int32_t denominator, int64_t otherNumerator,
                                   int32_t otherDenominator);
  // < where a denominator is not positive.
  bool LessScaled(TFraction other) const;
};

static_assert(std::is_trivially_copyable_v<TFraction>);

// The ten primes that Normalize divides out.
extern const int32_t TPrimeTable[10];

// Divides out the common primes of the table, one at a time, then halves
// both while the denominator is above 50000. A result past 32 bits (-2^31
// over a negative denominator) is held as NormalizeExact holds it.
void ReducePair(int32_t& numerator, int32_t& denominator);
// The same, step by step as described above; ReducePair is its fast form.
void ReducePairByPrimes(int32_t& numerator, int32_t& denominator);
int32_t CommonPrimeFactor(int32_t a, int32_t b);
// In 64 bits: the multiple of two 32-bit denominators may not fit 32.
int64_t LeastCommonMultiple(int32_t a, int32_t b);
// a % b step by step: a - b * IntegerPart(a / b), a itself when a < b, 0/1
// when a == b or b is 0; b * k is formed exactly (a double could not hold
// every 64-bit product). The operator gives the same with a shortcut for the
// remainders of a position by a grid.
TFraction RemainderStepwise(TFraction a, TFraction b);
// below = p % a and above = a - below, as the operators give them, at once:
// the quantization asks for both of every grid at every note. True when
// *below is a zero or in lowest terms over a denominator from 1 to 50000, so
// that Normalize leaves it as it stands.
bool GridParts(TFraction p, TFraction a, TFraction* below, TFraction* above);
// A position tested once for GridParts by several grids: the test of the
// position that GridParts makes for every grid.
struct TGridPosition {
  explicit TGridPosition(TFraction p);
  TFraction p;
  bool usable = false;
};
// GridParts(p.p, a, below, above).
bool GridParts(const TGridPosition& p, TFraction a, TFraction* below, TFraction* above);
// The shift of p onto the nearer multiple of a, as the attack points take it
// from GridParts: below * -1.0 when below < above, else above (an exact tie
// moves forward); *distance gets the part taken, below or above.
TFraction GridShift(const TGridPosition& p, TFraction a, TFraction* distance);
// f * -1.0 of an f that Normalize leaves as it stands and whose denominator is
// positive: the product normalises the negated numerator, which changes
// nothing then.
inline TFraction NegatedReduced(TFraction f) {
  f.numerator = -f.numerator;
  return f;
}
// a * b > 0/1. Where both denominators are positive and their product is at
// most 50000, the product is not halved, so its sign is that of the
// numerators; the product itself decides the rest.
inline bool ProductIsPositive(TFraction a, TFraction b) {
  if (a.denominator > 0 && b.denominator > 0 &&
      int64_t{a.denominator} * b.denominator <= 50000) {
    return a.numerator != 0 && b.numerator != 0 && (a.numerator > 0) == (b.numerator > 0);
  }
  return a * b > TFraction();
}
// The unit in which sums of fractions are exact: the largest of their
// denominators, where every one is positive and divides it and it is at most
// 50000. Each fraction is then a whole number of that unit, and so is each sum
// of them; a sum whose whole number Fits is the fractions' own sum exactly
// (its denominator divides the unit, so it is neither halved nor held), and
// comparisons may take the whole numbers. Every fraction is taken before any
// is asked for in units.
struct TExactSumUnit {
  // False where f's denominator is not positive: there is no unit then.
  bool Take(TFraction f) {
    if (f.denominator <= 0) return false;
    if (f.denominator > unit) unit = f.denominator;
    return true;
  }
  bool Usable() const { return unit <= 50000; }
  // f, one of the fractions taken, in whole numbers of the unit; false where
  // its denominator does not divide the unit.
  bool InUnits(TFraction f, int64_t* n) const {
    const int32_t d = f.denominator;
    if (d == unit) {  // most denominators are the unit itself or 1
      *n = f.numerator;
    } else if (d == 1) {
      *n = int64_t{f.numerator} * unit;
    } else {
      if (unit % d != 0) return false;
      *n = int64_t{f.numerator} * (unit / d);
    }
    return true;
  }
  // A sum of whole numbers of the unit that is still exact.
  static bool Fits(int64_t sum) { return sum >= -INT32_MAX && sum <= INT32_MAX; }

  int32_t unit = 1;
};
// True when f has a positive denominator and no common factor with its
// numerator (a zero in any form counts as reduced).
bool InLowestTerms(TFraction f);
TFraction AbsFraction(long a, long b);
// The same numerator and denominator (== also takes zeros of any denominator
// as equal). Operations on the same fields give the same result, whatever the
// validity of an addend.
inline bool SameFields(TFraction a, TFraction b) {
  return a.numerator == b.numerator && a.denominator == b.denominator;
}
// Abs of a field that is -2^31, whose magnitude has no field.
TFraction AbsOfMinimum(TFraction f);
// |f| as a fraction, for comparisons of magnitudes. Inline: the selections
// of shifts compare magnitudes at every note.
inline TFraction Abs(TFraction f) {
  if (f.numerator == INT32_MIN || f.denominator == INT32_MIN) return AbsOfMinimum(f);
  if (f.numerator < 0) f.numerator = -f.numerator;
  if (f.denominator < 0) f.denominator = -f.denominator;
  return f;
}
