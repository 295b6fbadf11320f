#include "core/fraction.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/caches.h"

const int32_t TPrimeTable[10] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29};

namespace {

constexpr int32_t kMaxDenominator = 50000;
// 3 * kInverseOf3 and 5 * kInverseOf5 are 1 modulo 2^32.
constexpr uint32_t kInverseOf3 = 0xAAAAAAABu;
constexpr uint32_t kInverseOf5 = 0xCCCCCCCDu;
static_assert(uint32_t{3} * kInverseOf3 == 1 && uint32_t{5} * kInverseOf5 == 1);

int64_t Magnitude(int32_t v) { return v < 0 ? -int64_t{v} : int64_t{v}; }
// |v| of any 64-bit value, INT64_MIN included.
uint64_t Magnitude64(int64_t v) {
  return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
}

bool Fits32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

// The numerator of x/0 held at the nearest 32-bit value.
int32_t Held32(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

// Products of a 32-bit numerator and a 64-bit factor (SetDenominator to a
// denominator past 32 bits) need more than 64 bits.
__extension__ typedef unsigned __int128 TWide;

// Step 7 of the normalisation: both halved, truncating, while the denominator
// is above the cap.
template <typename T>
void HalveToCap(T& n, T& d) {
  while (d > static_cast<T>(kMaxDenominator)) {
    d /= 2;
    n /= 2;
  }
}

// Steps 3 to 7 of the normalisation, one prime at a time, on the magnitudes
// of a pair (both not 0) whose signs the caller keeps: truncating halves and
// exact divisions of a magnitude are those of the signed value.
template <typename T>
void ReduceMagnitudes(T& n, T& d) {
  if (n % d == 0) {
    n /= d;
    d = 1;
    return;
  }
  if (d % n == 0) {
    d /= n;
    n = 1;
  }
  for (;;) {
    int32_t p = 0;
    for (int32_t prime : TPrimeTable) {
      if (n < static_cast<T>(prime) || d < static_cast<T>(prime)) break;
      if (n % static_cast<T>(prime) == 0 && d % static_cast<T>(prime) == 0) {
        p = prime;
        break;
      }
    }
    if (p == 0) break;
    n /= static_cast<T>(p);
    d /= static_cast<T>(p);
  }
  HalveToCap(n, d);
}

// The value -n/d (negative) or n/d, of magnitudes n and d (d not 0), in the
// stored form: normalised, then a numerator past 32 bits halved with the
// denominator while that is above 1 and held at the 32-bit limit after.
void StoreMagnitudes(TFraction& f, bool negative, TWide n, TWide d) {
  if (n <= UINT64_MAX && d <= UINT64_MAX) {
    uint64_t narrowN = static_cast<uint64_t>(n);
    uint64_t narrowD = static_cast<uint64_t>(d);
    ReduceMagnitudes(narrowN, narrowD);
    n = narrowN;
    d = narrowD;
  } else {
    ReduceMagnitudes(n, d);
  }
  const TWide limit = negative ? TWide{1} << 31 : (TWide{1} << 31) - 1;
  while (n > limit && d > 1) {
    n /= 2;
    d /= 2;
  }
  if (n > limit) n = limit;
  const int64_t magnitude = static_cast<int64_t>(n);
  f.numerator = static_cast<int32_t>(negative ? -magnitude : magnitude);
  f.denominator = static_cast<int32_t>(d);
}

// Zero keeps its denominator; one past 32 bits is halved as a value's would be.
void StoreZero(TFraction& f, bool negative, TWide d) {
  const TWide limit = negative ? TWide{1} << 31 : (TWide{1} << 31) - 1;
  if (d > limit) {
    while (d > static_cast<TWide>(kMaxDenominator)) d /= 2;
  }
  const int64_t magnitude = static_cast<int64_t>(d);
  f.numerator = 0;
  f.denominator = static_cast<int32_t>(negative ? -magnitude : magnitude);
}

// n/d of signed magnitudes in the stored form, as NormalizeExact describes.
void StoreSigned(TFraction& f, bool negativeN, TWide n, bool negativeD, TWide d) {
  if (d == 0) {
    const int64_t held = n > INT32_MAX ? INT64_MAX : static_cast<int64_t>(n);
    f.numerator = Held32(negativeN ? -held : held);
    f.denominator = 0;
  } else if (n == 0) {
    StoreZero(f, negativeD, d);
  } else {
    StoreMagnitudes(f, negativeN != negativeD, n, d);
  }
}

// The paths for values past 32 bits are rare: kept out of line, they cost the
// common paths nothing (inlined, their registers would be saved on every call).
#define QX_RARE [[gnu::noinline, gnu::cold]]

// ReducePair on exact values of at most 2^31 in magnitude, without bringing
// the result into 32 bits (-2^31/-1 gives 2^31/1): the cross-cancelling before
// a product where a value is -2^31.
void ReduceWidePair(int64_t& numerator, int64_t& denominator) {
  if (numerator == 0 || denominator == 0 || denominator == 1) return;
  const bool negative = (numerator < 0) != (denominator < 0);
  uint64_t n = Magnitude64(numerator);
  uint64_t d = Magnitude64(denominator);
  ReduceMagnitudes(n, d);
  numerator = negative ? -static_cast<int64_t>(n) : static_cast<int64_t>(n);
  denominator = static_cast<int64_t>(d);
}

// A double truncated toward zero and held in the 64-bit range; NaN gives 0.
int64_t Truncated64(double x) {
  if (std::isnan(x)) return 0;
  if (x >= 9223372036854775807.0) return INT64_MAX;
  if (x <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(x);
}

int CountTrailingZeros(uint64_t v) {
#if defined(__GNUC__)
  return __builtin_ctzll(v);
#else
  int n = 0;
  while ((v & 1) == 0) {
    v >>= 1;
    ++n;
  }
  return n;
#endif
}

// Binary gcd: shifts and subtractions instead of a division per step.
uint64_t GreatestCommonDivisor(uint64_t a, uint64_t b) {
  if (a == 0) return b;
  if (b == 0) return a;
  const int shift = CountTrailingZeros(a | b);
  a >>= CountTrailingZeros(a);
  do {
    b >>= CountTrailingZeros(b);
    if (a > b) {
      const uint64_t t = a;
      a = b;
      b = t;
    }
    b -= a;
  } while (b != 0);
  return a << shift;
}

// The part of g made of the primes of the table: what dividing out common
// primes one at a time takes from a pair whose greatest common divisor is g.
uint32_t TablePrimePart(uint32_t g) {
  const int twos = CountTrailingZeros(g);
  uint32_t part = uint32_t{1} << twos;
  g >>= twos;
  for (int i = 1; i < 10 && g > 1; ++i) {
    const uint32_t p = static_cast<uint32_t>(TPrimeTable[i]);
    while (g % p == 0) {
      g /= p;
      part *= p;
    }
  }
  return part;
}

void FillFactors(TDenominatorFactors& slot, int32_t d) {
  uint32_t rest = static_cast<uint32_t>(d);
  slot.twos = CountTrailingZeros(rest);
  rest >>= slot.twos;
  slot.threes = 0;
  while (rest % 3 == 0) {
    rest /= 3;
    ++slot.threes;
  }
  slot.fives = 0;
  while (rest % 5 == 0) {
    rest /= 5;
    ++slot.fives;
  }
  slot.smooth = rest == 1;
}

inline const TDenominatorFactors& FactorsOf(int32_t d) {  // d > 1
  return *gDenominatorFactors.Get(d, static_cast<uint32_t>(d) * 2654435761u,
                                  [](int32_t key, TDenominatorFactors& factors) {
                                    FillFactors(factors, key);
                                    return true;
                                  });
}

// The common multiple of two denominators (both not 0) and the factors that
// bring each to it, as LeastCommonMultiple and SetDenominator give them.
struct TCommonMultiple {
  int64_t multiple = 0;
  int64_t scaleA = 0;
  int64_t scaleB = 0;
};

TCommonMultiple CommonMultipleOf(int32_t a, int32_t b) {
  TCommonMultiple pair;
  // Of a grid and a position, one denominator nearly always divides the
  // other: then the larger is the multiple, found in 32 bits.
  if (a > 0 && b > 0) {
    if (a >= b && a % b == 0) {
      pair.multiple = a;
      pair.scaleA = 1;
      pair.scaleB = a / b;
      return pair;
    }
    if (b > a && b % a == 0) {
      pair.multiple = b;
      pair.scaleA = b / a;
      pair.scaleB = 1;
      return pair;
    }
  }
  pair.multiple = LeastCommonMultiple(a, b);
  pair.scaleA = pair.multiple / a;  // a multiple of both: exact
  pair.scaleB = pair.multiple / b;
  return pair;
}

// Of every denominator up to 50000 whose odd part is 1, 3, 5 or 15, as the
// tick grid (1920 at 480 ppq) and nearly every note value and grid have (97 %
// of the pairs reduced that are not over a power of two), the row of
// kOddPartInverses for its odd part: 1 to 4. 0 for any other denominator.
// Made when the program is compiled.
struct TOddPartRows {
  uint8_t of[kMaxDenominator + 1] = {};
};

constexpr TOddPartRows MakeOddPartRows() {
  TOddPartRows table;
  for (int32_t d = 1; d <= kMaxDenominator; ++d) {
    uint32_t odd = static_cast<uint32_t>(d);
    while (odd % 2 == 0) odd /= 2;
    table.of[d] = odd == 1 ? 1 : odd == 3 ? 2 : odd == 5 ? 3 : odd == 15 ? 4 : 0;
  }
  return table;
}

constexpr uint32_t InverseOf(uint32_t odd) {
  return odd == 1 ? 1 : odd == 3 ? kInverseOf3 : odd == 5 ? kInverseOf5 : kInverseOf3 * kInverseOf5;
}
constexpr uint32_t CommonOddPart(uint32_t r, uint32_t odd) {
  return (odd % 3 == 0 && r % 3 == 0 ? 3 : 1) * (odd % 5 == 0 && r % 5 == 0 ? 5 : 1);
}

// Row k for the odd part 1, 3, 5 or 15 of a denominator, column c + 16 s for
// an n whose 32 bits, read unsigned, are c modulo 15, and s 1 where n is
// negative: the inverse modulo 2^32 of the odd part's greatest common divisor
// with n, which is the same for every n of the column as the odd part divides
// 15 (and 2^32 is 1 modulo 15). By it, a multiplication divides n and the
// denominator exactly, of either sign.
struct TOddPartInverses {
  uint32_t of[5][32] = {};
};

constexpr TOddPartInverses MakeOddPartInverses() {
  TOddPartInverses table;
  const uint32_t odd[5] = {1, 1, 3, 5, 15};
  for (int k = 1; k < 5; ++k) {
    for (uint32_t c = 0; c < 15; ++c) {
      table.of[k][c] = InverseOf(CommonOddPart(c, odd[k]));
      // 2^32 - |n| is c modulo 15: |n| is 1 - c.
      table.of[k][16 + c] = InverseOf(CommonOddPart((16 - c) % 15, odd[k]));
    }
  }
  return table;
}

constexpr TOddPartRows kOddPartRows = MakeOddPartRows();
static_assert(kOddPartRows.of[1920] == 4 && kOddPartRows.of[640] == 3 && kOddPartRows.of[384] == 2 &&
              kOddPartRows.of[256] == 1 && kOddPartRows.of[5760] == 0 && kOddPartRows.of[14] == 0);

constexpr TOddPartInverses kOddPartInverses = MakeOddPartInverses();
static_assert(kOddPartInverses.of[4][0] * 15u == 1 && kOddPartInverses.of[2][6] * 3u == 1 &&
              kOddPartInverses.of[3][6] == 1 && kOddPartInverses.of[4][16 + 1] * 15u == 1);

// n/d in lowest terms for a d from 2 to 50000 whose odd part is 1, 3, 5 or 15
// (the row of kOddPartInverses) and an n that is not 0: the common twos are
// the trailing zeros of n | d, shifted out exactly, the common odd part has
// its inverse in the table, and nothing is halved. A score of operations and
// no branch or loop: most pairs that gReducedPairs misses are such.
void ReduceOverOddPart(int32_t& numerator, int32_t& denominator, uint32_t row) {
  uint32_t d = static_cast<uint32_t>(denominator);
  const int twos = CountTrailingZeros(static_cast<uint32_t>(numerator) | d);
  const uint32_t n = static_cast<uint32_t>(numerator >> twos);  // arithmetic: exact
  d >>= twos;
  // The top four bits of n times 2^64 / 15 rounded up are n modulo 15, for
  // any n below 2^32.
  const uint32_t column = static_cast<uint32_t>((uint64_t{n} * 0x1111111111111112ull) >> 60) |
                          (n >> 31) << 4;
  const uint32_t inverse = kOddPartInverses.of[row][column];
  numerator = static_cast<int32_t>(n * inverse);
  denominator = static_cast<int32_t>(d * inverse);
}

// For a positive denominator the common primes taken one by one make up the
// table prime part of the greatest common divisor, taken here at once; for one
// made of 2, 3 and 5 alone that part is the whole greatest common divisor,
// found from the denominator's known exponents.
[[gnu::noinline]] void ReduceByFactors(int32_t& numerator, int32_t& denominator) {
  if (denominator < 0 || numerator == INT32_MIN) {  // rare, and their negation needs 33 bits
    ReducePairByPrimes(numerator, denominator);
    return;
  }
  if ((denominator & (denominator - 1)) == 0) {  // a power of two: the twos are all
    const uint32_t n = static_cast<uint32_t>(Magnitude(numerator));
    const int dTwos = CountTrailingZeros(static_cast<uint32_t>(denominator));
    const int twos = CountTrailingZeros(n) < dTwos ? CountTrailingZeros(n) : dTwos;
    numerator = numerator < 0 ? -static_cast<int32_t>(n >> twos) : static_cast<int32_t>(n >> twos);
    denominator >>= twos;
    HalveToCap(numerator, denominator);
    return;
  }
  const TDenominatorFactors& factors = FactorsOf(denominator);
  if (factors.smooth) {
    uint32_t n = static_cast<uint32_t>(Magnitude(numerator));
    uint32_t d = static_cast<uint32_t>(denominator);
    const int twos = CountTrailingZeros(n) < factors.twos ? CountTrailingZeros(n) : factors.twos;
    n >>= twos;
    d >>= twos;
    // An odd p has an inverse modulo 2^32: n * inverse is n / p when p divides
    // n, and above (2^32 - 1) / p when it does not. d holds every power counted.
    for (int i = 0; i < factors.threes; ++i) {
      const uint32_t q = n * kInverseOf3;
      if (q > UINT32_MAX / 3) break;
      n = q;
      d *= kInverseOf3;
    }
    for (int i = 0; i < factors.fives; ++i) {
      const uint32_t q = n * kInverseOf5;
      if (q > UINT32_MAX / 5) break;
      n = q;
      d *= kInverseOf5;
    }
    numerator = numerator < 0 ? -static_cast<int32_t>(n) : static_cast<int32_t>(n);
    denominator = static_cast<int32_t>(d);
    HalveToCap(numerator, denominator);
    return;
  }
  if (numerator % denominator == 0) {
    numerator /= denominator;
    denominator = 1;
    return;
  }
  if (denominator % numerator == 0) {
    denominator /= numerator;
    numerator = 1;
    if (denominator < 0) {
      numerator = -1;
      denominator = -denominator;
    }
  } else {
    const uint32_t g = static_cast<uint32_t>(
        GreatestCommonDivisor(static_cast<uint64_t>(Magnitude(numerator)),
                              static_cast<uint64_t>(denominator)));
    if (g > 1) {
      const int32_t part = static_cast<int32_t>(TablePrimePart(g));
      numerator /= part;
      denominator /= part;
    }
  }
  HalveToCap(numerator, denominator);
}

using TReducedSlot = TRecentValues<uint64_t, TReducedFields, 12>::TSlot;

// n/d reduced and kept in its slot (key), and given back.
TFractionFields Keep(int32_t n, int32_t d, TReducedSlot& slot, uint64_t key) {
  slot.key = key;
  slot.value.numerator = n;
  slot.value.denominator = d;
  return {n, d};
}

// ReduceIntoSlot of a pair that ReduceOverOddPart does not take.
[[gnu::noinline]] TFractionFields ReduceRarerIntoSlot(int32_t n, int32_t d, TReducedSlot& slot,
                                                      uint64_t key) {
  ReduceByFactors(n, d);
  return Keep(n, d, slot, key);
}

// The miss of ReducedTestedPair, with the same result as ReducePairByPrimes
// (which tests compare it with) of a pair of which neither is 0 nor the
// denominator 1: the pair reduced and kept in its slot. The rarer ways out of
// line, so that the common one saves no registers.
[[gnu::noinline]] TFractionFields ReduceIntoSlot(int32_t numerator, int32_t denominator,
                                                 TReducedSlot& slot, uint64_t key) {
  const uint32_t d = static_cast<uint32_t>(denominator);
  const uint32_t row = d <= static_cast<uint32_t>(kMaxDenominator) ? kOddPartRows.of[d] : 0;
  if (row == 0) return ReduceRarerIntoSlot(numerator, denominator, slot, key);
  ReduceOverOddPart(numerator, denominator, row);
  return Keep(numerator, denominator, slot, key);
}

}  // namespace

// The pairs recur: the quantization forms the same sums and remainders of a
// note for every grid and pattern it tries.
TFractionFields ReducedTestedPair(int32_t numerator, int32_t denominator) {
  const uint64_t key = static_cast<uint64_t>(static_cast<uint32_t>(numerator)) << 32 |
                       static_cast<uint32_t>(denominator);
  TReducedSlot& slot = gReducedPairs.SlotOf(static_cast<uint32_t>((key * 0x9E3779B97F4A7C15ull) >> 32));
  if (slot.key == key) return {slot.value.numerator, slot.value.denominator};
  return ReduceIntoSlot(numerator, denominator, slot, key);
}

void ReducePair(int32_t& numerator, int32_t& denominator) {
  if (numerator == 0 || denominator == 0 || denominator == 1) return;
  ReduceNonTrivialPair(numerator, denominator);
}

QX_RARE void ReducePairByPrimes(int32_t& numerator, int32_t& denominator) {
  if (numerator == 0 || denominator == 0) return;
  TFraction f;
  StoreMagnitudes(f, (numerator < 0) != (denominator < 0), static_cast<uint64_t>(Magnitude(numerator)),
                  static_cast<uint64_t>(Magnitude(denominator)));
  numerator = f.numerator;
  denominator = f.denominator;
}

QX_RARE TFractionFields WideNormalized(int64_t numerator, int64_t denominator) {
  TFraction f;
  StoreSigned(f, numerator < 0, Magnitude64(numerator), denominator < 0, Magnitude64(denominator));
  return {f.numerator, f.denominator};
}

int32_t CommonPrimeFactor(int32_t a, int32_t b) {
  const int64_t absA = Magnitude(a);
  const int64_t absB = Magnitude(b);
  if (absB == 1 || a == 0 || b == 0) return 0;
  for (int32_t p : TPrimeTable) {
    if (absA < p || absB < p) return 0;
    if (a % p == 0 && b % p == 0) return p;
  }
  return 0;
}

// The first multiple k*big (k = 1, 2, ...) that small divides is the one with
// k = |small| / gcd(big, small); computed directly instead of by trying each k,
// which could take billions of steps for large unreduced denominators.
int64_t LeastCommonMultiple(int32_t a, int32_t b) {
  if (a == 0 || b == 0) return 0;
  const int64_t big = a > b ? a : b;
  const int64_t small = a > b ? b : a;
  if (big % small == 0) return big;
  const int64_t k = Magnitude(static_cast<int32_t>(small)) /
                    static_cast<int64_t>(GreatestCommonDivisor(Magnitude64(big), Magnitude64(small)));
  return k * big;
}

TFraction AbsFraction(long a, long b) {
  TFraction f;
  if (b == 0) {
    f.Set(0, 0);
    return f;
  }
  StoreSigned(f, false, Magnitude64(a), false, Magnitude64(b));  // |LONG_MIN| is 2^63
  return f;
}

QX_RARE TFraction AbsOfMinimum(TFraction f) {
  f.NormalizeExact(Magnitude(f.numerator), Magnitude(f.denominator));
  return f;
}

void TFraction::Parse(char* text) {
  if (!text) {
    Set(0, 1);
    return;
  }
  const char* denominatorText = "1";
  if (char* slash = std::strchr(text, '/')) {
    *slash = '\0';
    denominatorText = slash + 1;
  }
  // strtol instead of atol: the same digits, but an overlong number is defined.
  const long n = std::strtol(text, nullptr, 10);
  const long d = std::strtol(denominatorText, nullptr, 10);
  Set(n, d);
}

namespace {

// NormalizeExact's fields of n/d.
TFractionFields NormalizedExact(int64_t n, int64_t d) {
  TFraction f;
  f.NormalizeExact(n, d);
  return {f.numerator, f.denominator};
}

// ScaledSum of denominators of which neither divides the other, or one not
// positive. Out of line: the search for the common multiple needs registers
// that the common ways then do not save.
[[gnu::noinline]] TFractionFields SumByCommonMultiple(int32_t numerator, int32_t denominator,
                                                      int64_t otherNumerator,
                                                      int32_t otherDenominator) {
  if (denominator != 0 && otherDenominator != 0) {
    // Each scaled numerator is below 2^62 in magnitude, their sum below 2^63.
    const TCommonMultiple l = CommonMultipleOf(denominator, otherDenominator);
    return NormalizedExact(numerator * l.scaleA + otherNumerator * l.scaleB, l.multiple);
  }
  return NormalizedExact(numerator + otherNumerator, denominator);  // neither is scaled
}

}  // namespace

TFractionFields TFraction::ScaledSum(int32_t numerator, int32_t denominator, int64_t otherNumerator,
                                     int32_t otherDenominator) {
  // Most sums add a note value to a position whose denominator it divides:
  // then the larger denominator is the common multiple, in 32 bits, and the
  // other one's factor to it the quotient of the two.
  const int32_t d = denominator;
  if (d > 0 && otherDenominator > 0) {
    // The addend's denominator is the larger in three sums of four.
    if (otherDenominator > d) {
      if (otherDenominator % d == 0) {
        return NormalizedExact(int64_t{numerator} * (otherDenominator / d) + otherNumerator,
                               otherDenominator);
      }
    } else if (d % otherDenominator == 0) {
      return NormalizedExact(numerator + otherNumerator * (d / otherDenominator), d);
    }
  }
  return SumByCommonMultiple(numerator, denominator, otherNumerator, otherDenominator);
}

namespace {

// Only negating -2^31 takes a cross-cancelled pair past 32 bits.
bool NoMinimum(int32_t a, int32_t b, int32_t c, int32_t d) {
  return a != INT32_MIN && b != INT32_MIN && c != INT32_MIN && d != INT32_MIN;
}

// a * b / (c * d) after cross-cancelling a with d and b with c, exactly.
QX_RARE void CrossProduct(TFraction& f, int64_t a, int64_t b, int64_t c, int64_t d) {
  ReduceWidePair(a, d);
  ReduceWidePair(b, c);
  f.NormalizeExact(a * b, c * d);
}

}  // namespace

TFraction& TFraction::operator*=(TFraction other) {
  if (denominator == 1 && other.numerator == 1 && other.denominator > 1 &&
      other.denominator <= kMaxDenominator && numerator != INT32_MIN) {
    // Ticks by the tick scale: the product's normalisation after the
    // cross-cancelling finds no common prime and nothing to halve.
    denominator = other.denominator;
    ReducePair(numerator, denominator);
    return *this;
  }
  if (!NoMinimum(numerator, denominator, other.numerator, other.denominator)) {
    CrossProduct(*this, numerator, other.numerator, denominator, other.denominator);
    return *this;
  }
  int32_t n = numerator;
  int32_t d = denominator;
  ReducePair(n, other.denominator);
  ReducePair(other.numerator, d);
  NormalizeExact(int64_t{n} * other.numerator, int64_t{d} * other.denominator);
  return *this;
}

TFraction& TFraction::operator/=(TFraction other) {
  if (!NoMinimum(numerator, denominator, other.numerator, other.denominator)) {
    CrossProduct(*this, numerator, other.denominator, denominator, other.numerator);
    return *this;
  }
  int32_t n = numerator;
  int32_t d = denominator;
  ReducePair(n, other.numerator);
  ReducePair(other.denominator, d);
  NormalizeExact(int64_t{n} * other.denominator, int64_t{d} * other.numerator);
  return *this;
}

TFraction& TFraction::operator*=(double x) {
  NormalizeExact(Truncated64(static_cast<double>(numerator) * x), denominator);
  return *this;
}

namespace {

// n/d is reduced, for a denominator of 2, 3 and 5 alone.
bool ReducedOver(uint32_t n, int32_t d, const TDenominatorFactors& f) {
  if (d == 1) return true;
  if (f.twos > 0 && (n & 1) == 0) return false;
  if (f.threes > 0 && n % 3 == 0) return false;
  return f.fives == 0 || n % 5 != 0;
}

// Where the grids of the mask divide a position: a positive reduced n/d by
// 1/m, both denominators of 2, 3 and 5 alone and no larger than 50000 with
// their common multiple. Then every step of the remainder below is exact in 32
// bits and every normalisation a full reduction, so the result is the exact
// remainder in lowest terms, found here in units of the common multiple l:
// (n * l/d) mod (l/m), reduced. A zero keeps the denominator the subtraction
// gives it: the common multiple of d and of 1/m times the quotient, reduced.
// This tests the position: positive, and reduced over such a denominator.
bool GridPosition(TFraction p) {
  if (p.numerator <= 0) return false;
  const int32_t d = p.denominator;
  if (d <= 0 || d > kMaxDenominator) return false;
  if (d == 1) return true;
  const TDenominatorFactors& fd = FactorsOf(d);
  return fd.smooth && ReducedOver(static_cast<uint32_t>(p.numerator), d, fd);
}

// The remainder of a position that GridPosition takes, by b, in *result;
// *units gets it in units of l for GridParts. false: the steps themselves
// must run.
bool GridRemainderOf(TFraction p, TFraction b, TFraction* result, TCommonMultiple* pair,
                     int64_t* units) {
  if (b.numerator != 1) return false;
  const int32_t d = p.denominator;
  const int32_t m = b.denominator;
  if (m <= 0 || m > kMaxDenominator) return false;
  if (m > 1 && !FactorsOf(m).smooth) return false;
  const int64_t n = p.numerator;
  // p / b is n * m / d: the quotient is exact where n * m fits 32 bits (and so
  // does n times l / d, which divides m).
  const TCommonMultiple g = CommonMultipleOf(d, m);
  const int64_t l = g.multiple;
  if (l > kMaxDenominator || n * m > INT32_MAX) return false;
  *pair = g;
  if (n * m < d) {  // p < b
    *result = p;
    *units = n * g.scaleA;
    return true;
  }
  if (n == 1 && d == m) {  // p == b
    *result = TFraction(0, 1);
    *units = 0;
    return true;
  }
  const int64_t r = n * g.scaleA % g.scaleB;
  *units = r;
  if (r == 0) {
    int32_t k = static_cast<int32_t>(n * m / d);  // (p / b).IntegerPart(), at least 1
    int32_t km = m;
    ReducePair(k, km);  // b * k
    result->numerator = 0;
    result->denominator = static_cast<int32_t>(LeastCommonMultiple(d, km));
    result->valid = p.valid;
    return true;
  }
  int32_t numerator = static_cast<int32_t>(r);
  int32_t denominator = static_cast<int32_t>(l);  // above 1: r is not 0
  ReduceNonTrivialPair(numerator, denominator);
  result->numerator = numerator;
  result->denominator = denominator;
  result->valid = p.valid;
  return true;
}

bool GridRemainder(TFraction p, TFraction b, TFraction* result, TCommonMultiple* pair,
                   int64_t* units) {
  return GridPosition(p) && GridRemainderOf(p, b, result, pair, units);
}

// The exponents of 2, 3 and 5 in a position's denominator and a grid's, and
// their common multiple, for GridRemainderOf's way, as GridParts asks them.
bool FillGridPair(uint64_t key, TGridPair& pair) {
  const int32_t d = static_cast<int32_t>(static_cast<uint32_t>(key >> 32));
  const int32_t m = static_cast<int32_t>(static_cast<uint32_t>(key));
  pair = TGridPair{};
  if (m <= 0 || m > kMaxDenominator || (m > 1 && !FactorsOf(m).smooth)) return true;
  const TCommonMultiple l = CommonMultipleOf(d, m);
  if (l.multiple > kMaxDenominator) return true;
  pair.multiple = static_cast<int32_t>(l.multiple);
  pair.scaleD = static_cast<int32_t>(l.scaleA);
  pair.scaleM = static_cast<int32_t>(l.scaleB);
  // The exponents that ReduceInUnits divides out.
  TDenominatorFactors factors;
  FillFactors(factors, pair.multiple);
  pair.twos = static_cast<uint8_t>(factors.twos);
  pair.threes = static_cast<uint8_t>(factors.threes);
  pair.fives = static_cast<uint8_t>(factors.fives);
  pair.usable = true;
  return true;
}

// x/l in lowest terms, for 0 < x < l, l the pair's multiple: the common factors
// are 2, 3 and 5 to at most l's exponents, and nothing is halved. That is what
// ReduceNonTrivialPair makes of the pair, without its table.
void ReduceInUnits(uint32_t x, const TGridPair& pair, TFraction* f) {
  const int xTwos = CountTrailingZeros(x);
  const int twos = xTwos < pair.twos ? xTwos : pair.twos;
  x >>= twos;
  uint32_t d = static_cast<uint32_t>(pair.multiple) >> twos;
  // As in ReduceByFactors: n * inverse is n / p exactly when p divides n.
  for (int i = 0; i < pair.threes; ++i) {
    const uint32_t q = x * kInverseOf3;
    if (q > UINT32_MAX / 3) break;
    x = q;
    d *= kInverseOf3;
  }
  for (int i = 0; i < pair.fives; ++i) {
    const uint32_t q = x * kInverseOf5;
    if (q > UINT32_MAX / 5) break;
    x = q;
    d *= kInverseOf5;
  }
  f->numerator = static_cast<int32_t>(x);
  f->denominator = static_cast<int32_t>(d);
}

// GridParts of p by a, where usable says whether GridPosition takes p.
bool GridPartsFrom(TFraction p, bool usable, TFraction a, TFraction* below, TFraction* above) {
  // GridRemainderOf's way with the common multiple, its factors and exponents
  // kept for the pair of denominators: a position's few denominators meet the
  // same few grids at every note. Positions on the grid take the way below.
  if (usable && a.numerator == 1) {
    const uint64_t key = static_cast<uint64_t>(static_cast<uint32_t>(p.denominator)) << 32 |
                         static_cast<uint32_t>(a.denominator);
    const TGridPair& pair =
        *gGridPairs.Get(key, static_cast<uint32_t>((key * 0x9E3779B97F4A7C15ull) >> 32), FillGridPair);
    const int64_t n = p.numerator;
    if (pair.usable && n * a.denominator <= INT32_MAX) {
      // n times l / d, which divides m, fits 32 bits as n * m does.
      const uint32_t units = static_cast<uint32_t>(n * pair.scaleD);
      const uint32_t grid = static_cast<uint32_t>(pair.scaleM);
      if (units < grid) {  // p < a
        *below = p;
        ReduceInUnits(grid - units, pair, above);
        above->valid = a.valid;
        return true;
      }
      const uint32_t rest = units % grid;
      if (rest != 0) {
        ReduceInUnits(rest, pair, below);
        below->valid = p.valid;
        ReduceInUnits(grid - rest, pair, above);
        above->valid = a.valid;
        return true;
      }
    }
  }
  TCommonMultiple pair;
  int64_t units = 0;
  if (!usable || !GridRemainderOf(p, a, below, &pair, &units)) {
    *below = p % a;
    *above = a - *below;
    return false;
  }
  if (below->numerator == 0) {  // a - 0 is a as it stands
    *above = a;
    return true;
  }
  // Neither is 0 nor the denominator 1: below is not 0 and below a.
  int32_t numerator = static_cast<int32_t>(pair.scaleB - units);
  int32_t denominator = static_cast<int32_t>(pair.multiple);
  ReduceNonTrivialPair(numerator, denominator);
  above->numerator = numerator;
  above->denominator = denominator;
  above->valid = a.valid;
  return true;
}

}  // namespace

TFraction TFraction::operator%(TFraction b) const {
  TFraction fast;
  TCommonMultiple pair;
  int64_t units = 0;
  if (GridRemainder(*this, b, &fast, &pair, &units)) return fast;
  return RemainderStepwise(*this, b);
}

// With GridRemainder's conditions a = 1/m and 0 <= below < a, both of
// denominators dividing their common multiple l (at most 50000): the
// difference is exact, l/m - below in units of l, and its normalisation a
// full reduction.
// *below is then p itself (in lowest terms by GridRemainder's test), a zero, or
// a pair that ReducePair took every common prime from without halving it.
bool GridParts(TFraction p, TFraction a, TFraction* below, TFraction* above) {
  return GridPartsFrom(p, GridPosition(p), a, below, above);
}

TGridPosition::TGridPosition(TFraction p) : p(p), usable(GridPosition(p)) {}

bool GridParts(const TGridPosition& p, TFraction a, TFraction* below, TFraction* above) {
  return GridPartsFrom(p.p, p.usable, a, below, above);
}

TFraction GridShift(const TGridPosition& p, TFraction a, TFraction* distance) {
  // GridPartsFrom's short way, with only the nearer part reduced: below <
  // above is units < grid - units in units of the common multiple.
  if (p.usable && a.numerator == 1) {
    const uint64_t key = static_cast<uint64_t>(static_cast<uint32_t>(p.p.denominator)) << 32 |
                         static_cast<uint32_t>(a.denominator);
    const TGridPair& pair =
        *gGridPairs.Get(key, static_cast<uint32_t>((key * 0x9E3779B97F4A7C15ull) >> 32), FillGridPair);
    const int64_t n = p.p.numerator;
    if (pair.usable && n * a.denominator <= INT32_MAX) {
      const uint32_t units = static_cast<uint32_t>(n * pair.scaleD);
      const uint32_t grid = static_cast<uint32_t>(pair.scaleM);
      const uint32_t rest = units < grid ? units : units % grid;
      if (rest != 0) {
        if (rest < grid - rest) {
          if (units < grid) {  // p < a: below is p as it stands
            *distance = p.p;
          } else {
            ReduceInUnits(rest, pair, distance);
            distance->valid = p.p.valid;
          }
          return NegatedReduced(*distance);
        }
        ReduceInUnits(grid - rest, pair, distance);
        distance->valid = a.valid;
        return *distance;
      }
      // On the grid: below is a zero (GridRemainderOf's) and nearer than a.
      if (units == grid) {  // p == a
        *distance = TFraction(0, 1);
        return *distance;
      }
      int32_t k = static_cast<int32_t>(n * a.denominator / p.p.denominator);
      int32_t km = a.denominator;
      ReducePair(k, km);
      distance->numerator = 0;
      distance->denominator = static_cast<int32_t>(LeastCommonMultiple(p.p.denominator, km));
      distance->valid = p.p.valid;
      return *distance;
    }
  }
  TFraction below;
  TFraction above;
  const bool reduced = GridPartsFrom(p.p, p.usable, a, &below, &above);
  if (below < above) {
    *distance = below;
    return reduced ? NegatedReduced(below) : below * -1.0;
  }
  *distance = above;
  return above;
}

bool InLowestTerms(TFraction f) {
  if (f.denominator <= 0) return false;
  if (f.numerator == 0 || f.denominator == 1) return true;
  const uint32_t n = static_cast<uint32_t>(Magnitude(f.numerator));
  if ((f.denominator & (f.denominator - 1)) == 0) return (n & 1) != 0;
  const TDenominatorFactors& factors = FactorsOf(f.denominator);
  if (factors.smooth) return ReducedOver(n, f.denominator, factors);
  return GreatestCommonDivisor(n, static_cast<uint64_t>(f.denominator)) == 1;
}

TFraction RemainderStepwise(TFraction a, TFraction b) {
  if (b == TFraction(0, 1)) return TFraction(0, 1);
  if (a < b) return a;
  if (a == b) return TFraction(0, 1);
  const long k = (a / b).IntegerPart();  // at most 2^31 in magnitude
  TFraction bk = b;
  bk.NormalizeExact(int64_t{b.numerator} * k, b.denominator);
  return a - bk;
}

// a < b as both scaled to LeastCommonMultiple of the denominators; a > b is
// b < a, which scales both alike. A scale is at most 2^31 in magnitude, a
// scaled numerator below 2^63.
bool TFraction::LessScaled(TFraction other) const {
  const int64_t l = LeastCommonMultiple(denominator, other.denominator);
  if (l == 0) return numerator < other.numerator;  // SetDenominator(0) changes nothing
  return numerator * (l / denominator) < other.numerator * (l / other.denominator);
}

TFraction TFraction::PlusNumerator(int16_t i) {
  Normalize();
  return TFraction(long{numerator} + i, denominator);
}

TFraction& TFraction::DivNumerator(long i) {
  if (i != 0) {
    // In 64 bits: INT32_MIN / -1 is 2^31, and no 32-bit value is LONG_MIN.
    const int64_t q = static_cast<int64_t>(numerator) / static_cast<int64_t>(i);
    if (Fits32(q)) {
      numerator = static_cast<int32_t>(q);
    } else {
      NormalizeExact(q, denominator);
    }
  }
  return *this;
}

void TFraction::SetDenominator(long d) {
  if (d == 0) return;
  const int64_t target = d;
  if (denominator == 0) {
    if (Fits32(target)) {
      denominator = static_cast<int32_t>(target);
    } else {
      NormalizeExact(numerator, target);
    }
    return;
  }
  if (Fits32(target)) {  // the factor is at most 2^31 in magnitude
    const int64_t scaled = numerator * (target / denominator);
    if (Fits32(scaled)) {
      numerator = static_cast<int32_t>(scaled);
      denominator = static_cast<int32_t>(target);
    } else {
      NormalizeExact(scaled, target);
    }
    return;
  }
  // The truncated factor |d| / |denominator| of sign d * denominator, and the
  // scaled numerator, wider than 64 bits.
  const uint64_t factor = Magnitude64(target) / static_cast<uint64_t>(Magnitude(denominator));
  const bool negativeN = (numerator < 0) != ((target < 0) != (denominator < 0));
  StoreSigned(*this, negativeN && factor != 0,
              static_cast<TWide>(static_cast<uint64_t>(Magnitude(numerator))) * factor, target < 0,
              Magnitude64(target));
}

void TFraction::Print(std::FILE* out) const {
  std::fprintf(out, "%ld/%ld(%.2f) ", static_cast<long>(numerator), static_cast<long>(denominator),
               AsDouble());
}
