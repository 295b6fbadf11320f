#include "core/fraction.h"

#include <cstdlib>
#include <cstring>

#include "core/int_wrap.h"

const int32_t TPrimeTable[10] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29};

namespace {

constexpr int32_t kMaxDenominator = 50000;

int64_t Magnitude(int32_t v) { return v < 0 ? -int64_t{v} : int64_t{v}; }

int64_t GreatestCommonDivisor(int64_t a, int64_t b) {
  while (b != 0) {
    int64_t r = a % b;
    a = b;
    b = r;
  }
  return a;
}

}  // namespace

void ReducePair(int32_t& numerator, int32_t& denominator) {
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
  const int64_t k = Magnitude(small) / GreatestCommonDivisor(Magnitude(big), Magnitude(small));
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

void TFraction::Normalize() { ReducePair(numerator, denominator); }

TFraction& TFraction::operator+=(TFraction other) {
  if (numerator == 0) {
    numerator = other.numerator;
    denominator = other.denominator;
    Normalize();
    return *this;
  }
  if (other.numerator == 0) return *this;
  if (denominator != other.denominator) {
    const int32_t l = LeastCommonMultiple(denominator, other.denominator);
    SetDenominator(l);
    other.SetDenominator(l);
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

TFraction TFraction::operator%(TFraction b) const {
  if (b == TFraction(0, 1)) return TFraction(0, 1);
  if (*this < b) return *this;
  if (*this == b) return TFraction(0, 1);
  const long k = (*this / b).IntegerPart();
  return *this - b * static_cast<double>(k);
}

bool TFraction::operator==(TFraction other) const {
  return (numerator == other.numerator && denominator == other.denominator) ||
         (numerator == 0 && other.numerator == 0);
}

bool TFraction::operator<(TFraction other) const {
  TFraction a = *this;
  const int32_t l = LeastCommonMultiple(a.denominator, other.denominator);
  a.SetDenominator(l);
  other.SetDenominator(l);
  return a.numerator < other.numerator;
}

bool TFraction::operator>(TFraction other) const {
  TFraction a = *this;
  const int32_t l = LeastCommonMultiple(a.denominator, other.denominator);
  a.SetDenominator(l);
  other.SetDenominator(l);
  return a.numerator > other.numerator;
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
