#pragma once

#include <cstdint>
#include <cstdio>
#include <type_traits>

#include "core/int_wrap.h"

// ReducePair (below) of a pair it would not leave as it stands at once: the
// numerator and the denominator are not 0, nor the denominator 1 (Normalize has
// tested it).
void ReduceTestedPair(int32_t& numerator, int32_t& denominator);

// An exact fraction of two 32-bit integers, kept reduced by the small primes
// up to 29 and with the denominator capped at 50000. Every musical position and
// duration is one: ticks (denominator 1) while reading, whole notes after
// ConvertTicks. Arithmetic wraps like 32-bit integers; it never traps.
class TFraction {
 public:
  TFraction() = default;  // 0/1, valid
  TFraction(long numerator, long denominator) { Set(numerator, denominator); }
  // Parses "n/d" or "n"; writes a NUL over the "/" of the caller's text.
  explicit TFraction(char* text) { Parse(text); }

  void Set(long numerator, long denominator);
  void Parse(char* text);
  void Normalize() {
    // Zeros, integers and the invalid zero are left as they are (ReducePair too).
    if (numerator != 0 && denominator != 0 && denominator != 1) {
      ReduceTestedPair(numerator, denominator);
    }
  }

  TFraction& operator+=(TFraction other) {
    if (numerator == 0) {
      numerator = other.numerator;
      denominator = other.denominator;
      Normalize();
      return *this;
    }
    if (other.numerator == 0) return *this;
    if (denominator != other.denominator) return AddScaled(other);
    numerator = WrapAdd32(numerator, other.numerator);
    Normalize();
    return *this;
  }
  TFraction& operator-=(TFraction other);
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

  bool operator==(TFraction other) const {
    return (numerator == other.numerator && denominator == other.denominator) ||
           (numerator == 0 && other.numerator == 0);
  }
  bool operator!=(TFraction other) const { return !(*this == other); }
  // Of equal denominators the common multiple is that denominator and the
  // scaling changes nothing: the numerators decide.
  bool operator<(TFraction other) const {
    return denominator == other.denominator ? numerator < other.numerator : LessScaled(other);
  }
  bool operator>(TFraction other) const {
    return denominator == other.denominator ? numerator > other.numerator : other.LessScaled(*this);
  }
  bool operator<=(TFraction other) const { return *this == other || *this < other; }
  bool operator>=(TFraction other) const { return *this == other || *this > other; }

  // (numerator + i) / denominator; normalises this fraction as a side effect.
  TFraction PlusNumerator(int16_t i);
  // In place: numerator := numerator / i (truncating) when i != 0.
  TFraction& DivNumerator(long i);
  // In place: brings the fraction to denominator d (integer division of the factor).
  void SetDenominator(long d);

  double AsDouble() const;
  // Truncated quotient, but 1 for a positive value below 1.
  long IntegerPart() const;
  // "%ld/%ld(%.2f) "
  void Print(std::FILE* out) const;

  int32_t numerator = 0;
  int32_t denominator = 1;
  uint8_t valid = 1;

 private:
  // += of different denominators, both brought to their common multiple.
  TFraction& AddScaled(TFraction other);
  // < of different denominators.
  bool LessScaled(TFraction other) const;
};

static_assert(std::is_trivially_copyable_v<TFraction>);

// The ten primes that Normalize divides out.
extern const int32_t TPrimeTable[10];

// Divides out the common primes of the table, one at a time, then halves
// both while the denominator is above 50000.
void ReducePair(int32_t& numerator, int32_t& denominator);
// The same, step by step as described above; ReducePair is its fast form.
void ReducePairByPrimes(int32_t& numerator, int32_t& denominator);
int32_t CommonPrimeFactor(int32_t a, int32_t b);
int32_t LeastCommonMultiple(int32_t a, int32_t b);
// a % b step by step: a - b * IntegerPart(a / b), a itself when a < b, 0/1
// when a == b or b is 0. The operator gives the same with a shortcut for the
// remainders of a position by a grid.
TFraction RemainderStepwise(TFraction a, TFraction b);
// below = p % a and above = a - below, as the operators give them, at once:
// the quantization asks for both of every grid at every note.
void GridParts(TFraction p, TFraction a, TFraction* below, TFraction* above);
// f * -1.0 as the operator gives it; for a fraction in lowest terms, as the
// grid parts are, the normalisation has nothing to do and is left out.
TFraction Negated(TFraction f);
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
// |f| as a fraction, for comparisons of magnitudes.
TFraction Abs(TFraction f);
