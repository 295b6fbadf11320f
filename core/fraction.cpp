#include "core/fraction.h"

#include <cstdlib>
#include <cstring>

#include "core/int_wrap.h"

const int32_t TPrimeTable[10] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29};

namespace {

constexpr int32_t kMaxDenominator = 50000;

int64_t Magnitude(int32_t v) { return v < 0 ? -int64_t{v} : int64_t{v}; }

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

// The exponents of 2, 3 and 5 in a denominator that has no other prime: the
// tick grid 4 * ppq (1920 at 480 ppq), its divisors and the note values make up
// nearly every denominator of a score, so a few are asked for all the time.
struct TDenominatorFactors {
  int32_t denominator = 0;  // 0: an empty slot
  bool smooth = false;      // 2, 3 and 5 make up the whole denominator
  int twos = 0;
  int threes = 0;
  int fives = 0;
};

TDenominatorFactors gFactorCache[256];

void FillFactors(TDenominatorFactors& slot, int32_t d) {
  uint32_t rest = static_cast<uint32_t>(d);
  slot.denominator = d;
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
  TDenominatorFactors& slot = gFactorCache[(static_cast<uint32_t>(d) * 2654435761u) >> 24];
  if (slot.denominator != d) FillFactors(slot, d);
  return slot;
}

// Common multiples of recent denominator pairs, with the factors that bring
// each denominator to it: the computation of LeastCommonMultiple and of
// SetDenominator, kept for sums, comparisons and the remainders by the grids,
// which ask for the same few pairs at every note. Both denominators are not 0.
struct TCommonMultiple {
  int32_t a = 0;  // 0: an empty slot
  int32_t b = 0;
  int32_t multiple = 0;
  int32_t scaleA = 0;
  int32_t scaleB = 0;
};

TCommonMultiple gMultipleCache[1024];

void FillCommonMultiple(TCommonMultiple& slot, int32_t a, int32_t b) {
  slot.a = a;
  slot.b = b;
  slot.multiple = LeastCommonMultiple(a, b);
  slot.scaleA = SafeDiv32(slot.multiple, a);
  slot.scaleB = SafeDiv32(slot.multiple, b);
}

// A slot for a pair of denominators. Both must reach the top bits: 1920 with
// the grids 1/1 to 1/16 would share one slot if only the first did.
inline uint32_t PairHash(int32_t a, int32_t b) {
  uint32_t h = static_cast<uint32_t>(a) * 2654435761u + static_cast<uint32_t>(b);
  h ^= h >> 16;
  h *= 0x85ebca6bu;
  h ^= h >> 13;
  return h * 2654435761u;
}

inline const TCommonMultiple& CommonMultipleOf(int32_t a, int32_t b) {
  TCommonMultiple& slot = gMultipleCache[PairHash(a, b) >> 22];
  if (slot.a != a || slot.b != b) FillCommonMultiple(slot, a, b);
  return slot;
}

}  // namespace

// The same result as ReducePairByPrimes, which tests compare it with: for a
// positive denominator the common primes taken one by one make up the table
// prime part of the greatest common divisor, taken here at once; for one made
// of 2, 3 and 5 alone that part is the whole greatest common divisor, found
// from the denominator's known exponents.
void ReduceTestedPair(int32_t& numerator, int32_t& denominator) {
  if (denominator < 0 || numerator == INT32_MIN) {
    ReducePairByPrimes(numerator, denominator);
    return;
  }
  if ((denominator & (denominator - 1)) == 0) {  // a power of two: the twos are all
    const uint32_t n = static_cast<uint32_t>(Magnitude(numerator));
    const int dTwos = CountTrailingZeros(static_cast<uint32_t>(denominator));
    const int twos = CountTrailingZeros(n) < dTwos ? CountTrailingZeros(n) : dTwos;
    numerator = numerator < 0 ? -static_cast<int32_t>(n >> twos) : static_cast<int32_t>(n >> twos);
    denominator >>= twos;
    while (denominator > kMaxDenominator) {
      denominator /= 2;
      numerator /= 2;
    }
    return;
  }
  const TDenominatorFactors& factors = FactorsOf(denominator);
  if (factors.smooth) {
    uint32_t n = static_cast<uint32_t>(Magnitude(numerator));
    uint32_t d = static_cast<uint32_t>(denominator);
    const int twos = CountTrailingZeros(n) < factors.twos ? CountTrailingZeros(n) : factors.twos;
    n >>= twos;
    d >>= twos;
    for (int i = 0; i < factors.threes && n % 3 == 0; ++i) {
      n /= 3;
      d /= 3;
    }
    for (int i = 0; i < factors.fives && n % 5 == 0; ++i) {
      n /= 5;
      d /= 5;
    }
    numerator = numerator < 0 ? -static_cast<int32_t>(n) : static_cast<int32_t>(n);
    denominator = static_cast<int32_t>(d);
    while (denominator > kMaxDenominator) {
      denominator /= 2;
      numerator /= 2;
    }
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
  while (denominator > kMaxDenominator) {
    denominator /= 2;
    numerator /= 2;
  }
}

void ReducePair(int32_t& numerator, int32_t& denominator) {
  if (numerator == 0 || denominator == 0 || denominator == 1) return;
  ReduceTestedPair(numerator, denominator);
}

void ReducePairByPrimes(int32_t& numerator, int32_t& denominator) {
  if (numerator == 0 || denominator == 0) return;
  if (denominator < 0) {
    numerator = WrapNeg32(numerator);
    denominator = WrapNeg32(denominator);
  }
  if (Divides32(denominator, numerator)) {
    numerator = SafeDiv32(numerator, denominator);
    denominator = 1;
    return;
  }
  if (Divides32(numerator, denominator)) {
    denominator = SafeDiv32(denominator, numerator);
    numerator = 1;
  }
  if (denominator < 0) {
    numerator = WrapNeg32(numerator);
    denominator = WrapNeg32(denominator);
  }
  for (;;) {
    int32_t p = CommonPrimeFactor(numerator, denominator);
    if (p <= 0) break;
    numerator /= p;
    denominator /= p;
  }
  while (denominator > kMaxDenominator) {
    denominator /= 2;
    numerator /= 2;
  }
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
int32_t LeastCommonMultiple(int32_t a, int32_t b) {
  if (a == 0 || b == 0) return 0;
  const int32_t big = a > b ? a : b;
  const int32_t small = a > b ? b : a;
  if (Divides32(small, big)) return big;
  const int64_t k = Magnitude(small) /
                    static_cast<int64_t>(GreatestCommonDivisor(static_cast<uint64_t>(Magnitude(big)),
                                                               static_cast<uint64_t>(Magnitude(small))));
  return Wrap32(k * big);
}

TFraction AbsFraction(long a, long b) {
  // Negation through unsigned arithmetic: |LONG_MIN| must not trap.
  const unsigned long ua = a < 0 ? 0UL - static_cast<unsigned long>(a) : static_cast<unsigned long>(a);
  const unsigned long ub = b < 0 ? 0UL - static_cast<unsigned long>(b) : static_cast<unsigned long>(b);
  return TFraction(Wrap32(static_cast<int64_t>(ua)), Wrap32(static_cast<int64_t>(ub)));
}

TFraction Abs(TFraction f) {
  if (f.numerator < 0) f.numerator = WrapNeg32(f.numerator);
  if (f.denominator < 0) f.denominator = WrapNeg32(f.denominator);
  return f;
}

void TFraction::Set(long n, long d) {
  numerator = Wrap32(n);
  denominator = Wrap32(d);
  if (denominator == 0) {
    numerator = 0;
    valid = 0;
  } else {
    valid = 1;
  }
  Normalize();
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

TFraction& TFraction::AddScaled(TFraction other) {
  {
    if (denominator != 0 && other.denominator != 0) {
      const TCommonMultiple& l = CommonMultipleOf(denominator, other.denominator);
      if (l.multiple != 0) {
        numerator = WrapMul32(numerator, l.scaleA);
        denominator = l.multiple;
        other.numerator = WrapMul32(other.numerator, l.scaleB);
      }
    } else {
      const int32_t l = LeastCommonMultiple(denominator, other.denominator);
      SetDenominator(l);
      other.SetDenominator(l);
    }
  }
  numerator = WrapAdd32(numerator, other.numerator);
  Normalize();
  return *this;
}

TFraction& TFraction::operator-=(TFraction other) {
  other.numerator = WrapNeg32(other.numerator);
  return *this += other;
}

TFraction& TFraction::operator*=(TFraction other) {
  ReducePair(numerator, other.denominator);
  ReducePair(other.numerator, denominator);
  numerator = WrapMul32(numerator, other.numerator);
  denominator = WrapMul32(denominator, other.denominator);
  Normalize();
  return *this;
}

TFraction& TFraction::operator/=(TFraction other) {
  ReducePair(numerator, other.numerator);
  ReducePair(other.denominator, denominator);
  numerator = WrapMul32(numerator, other.denominator);
  denominator = WrapMul32(denominator, other.numerator);
  Normalize();
  return *this;
}

TFraction& TFraction::operator*=(double x) {
  numerator = ClampToInt32(static_cast<double>(numerator) * x);
  Normalize();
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
// *units gets the remainder in units of l for GridParts. false: the steps
// themselves must run.
bool GridRemainder(TFraction p, TFraction b, TFraction* result, const TCommonMultiple** pair,
                   int64_t* units) {
  if (b.numerator != 1 || p.numerator <= 0) return false;
  const int32_t d = p.denominator;
  const int32_t m = b.denominator;
  if (d <= 0 || m <= 0 || d > kMaxDenominator || m > kMaxDenominator) return false;
  const TDenominatorFactors none;
  const TDenominatorFactors& fd = d > 1 ? FactorsOf(d) : none;
  if (d > 1 && (!fd.smooth || !ReducedOver(static_cast<uint32_t>(p.numerator), d, fd))) return false;
  if (m > 1 && !FactorsOf(m).smooth) return false;
  const int64_t n = p.numerator;
  // With both at most 50000 the true multiple is below 2^32: one past 32 bits
  // wraps to a negative value.
  const TCommonMultiple& g = CommonMultipleOf(d, m);
  const int64_t l = g.multiple;
  if (l <= 0 || l > kMaxDenominator || n * m > INT32_MAX || n * g.scaleA > INT32_MAX) return false;
  *pair = &g;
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
    result->denominator = CommonMultipleOf(d, km).multiple;
    result->valid = p.valid;
    return true;
  }
  int32_t numerator = static_cast<int32_t>(r);
  int32_t denominator = static_cast<int32_t>(l);
  ReducePair(numerator, denominator);
  result->numerator = numerator;
  result->denominator = denominator;
  result->valid = p.valid;
  return true;
}

}  // namespace

TFraction TFraction::operator%(TFraction b) const {
  TFraction fast;
  const TCommonMultiple* pair = nullptr;
  int64_t units = 0;
  if (GridRemainder(*this, b, &fast, &pair, &units)) return fast;
  return RemainderStepwise(*this, b);
}

// With GridRemainder's conditions a = 1/m and 0 <= below < a, both of
// denominators dividing their common multiple l (at most 50000): the
// difference is exact, l/m - below in units of l, and its normalisation a
// full reduction.
void GridParts(TFraction p, TFraction a, TFraction* below, TFraction* above) {
  const TCommonMultiple* pair = nullptr;
  int64_t units = 0;
  if (!GridRemainder(p, a, below, &pair, &units)) {
    *below = p % a;
    *above = a - *below;
    return;
  }
  if (below->numerator == 0) {  // a - 0 is a as it stands
    *above = a;
    return;
  }
  int32_t numerator = static_cast<int32_t>(pair->scaleB - units);
  int32_t denominator = static_cast<int32_t>(pair->multiple);
  ReducePair(numerator, denominator);
  above->numerator = numerator;
  above->denominator = denominator;
  above->valid = a.valid;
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

// -n/d of a positive d up to 50000 and no common factor is what Normalize
// leaves as it stands: no prime to divide out, no halving. INT32_MIN has no
// 32-bit negation (the operator clamps it).
TFraction Negated(TFraction f) {
  if (f.numerator != INT32_MIN && f.denominator <= kMaxDenominator && InLowestTerms(f)) {
    f.numerator = -f.numerator;
    return f;
  }
  return f * -1.0;
}

TFraction RemainderStepwise(TFraction a, TFraction b) {
  if (b == TFraction(0, 1)) return TFraction(0, 1);
  if (a < b) return a;
  if (a == b) return TFraction(0, 1);
  const long k = (a / b).IntegerPart();
  return a - b * static_cast<double>(k);
}

// a < b as both scaled to LeastCommonMultiple of the denominators; a > b is
// b < a, which scales both alike.
bool TFraction::LessScaled(TFraction other) const {
  // Positive denominators whose product and cross products fit in 32 bits:
  // no scaled numerator wraps, and scaling both to the common multiple orders
  // them as the cross products do, without looking the multiple up.
  if (denominator > 0 && other.denominator > 0) {
    const int64_t a = int64_t{numerator} * other.denominator;
    const int64_t b = int64_t{other.numerator} * denominator;
    if (int64_t{denominator} * other.denominator <= INT32_MAX && a <= INT32_MAX &&
        a >= -int64_t{INT32_MAX} && b <= INT32_MAX && b >= -int64_t{INT32_MAX}) {
      return a < b;
    }
  }
  if (denominator != 0 && other.denominator != 0) {
    const TCommonMultiple& l = CommonMultipleOf(denominator, other.denominator);
    if (l.multiple == 0) return numerator < other.numerator;
    return WrapMul32(numerator, l.scaleA) < WrapMul32(other.numerator, l.scaleB);
  }
  TFraction a = *this;
  const int32_t l = LeastCommonMultiple(a.denominator, other.denominator);
  a.SetDenominator(l);
  other.SetDenominator(l);
  return a.numerator < other.numerator;
}

TFraction TFraction::PlusNumerator(int16_t i) {
  Normalize();
  return TFraction(long{numerator} + i, denominator);
}

TFraction& TFraction::DivNumerator(long i) {
  if (i != 0) {
    // In 64 bits, INT32_MIN / -1 is representable; no 32-bit value is LONG_MIN.
    numerator = Wrap32(static_cast<int64_t>(numerator) / static_cast<int64_t>(i));
  }
  return *this;
}

void TFraction::SetDenominator(long d) {
  const int32_t target = Wrap32(d);
  if (target == 0) return;
  if (denominator == 0) {
    denominator = target;
    return;
  }
  numerator = WrapMul32(numerator, SafeDiv32(target, denominator));
  denominator = target;
}

double TFraction::AsDouble() const {
  if (denominator == 0) return 0.0;
  return static_cast<double>(numerator) / static_cast<double>(denominator);
}

long TFraction::IntegerPart() const {
  if (denominator == 0) return 0;
  const long q = SafeDiv32(numerator, denominator);
  if (q == 0 && numerator > 0) return 1;
  return q;
}

void TFraction::Print(std::FILE* out) const {
  std::fprintf(out, "%ld/%ld(%.2f) ", static_cast<long>(numerator), static_cast<long>(denominator),
               AsDouble());
}
