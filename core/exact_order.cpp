#include "core/exact_order.h"

#include <numeric>

namespace {

constexpr int64_t kMax32 = 2147483647;

int64_t Magnitude(int32_t v) { return v < 0 ? -int64_t{v} : int64_t{v}; }

// Reduced with a positive denominator: the one spelling of its value.
bool Canonical(TFraction f) {
  if (f.denominator <= 0) return false;
  return f.numerator == 0 || std::gcd(Magnitude(f.numerator), int64_t{f.denominator}) == 1;
}

}  // namespace

bool TExactOrder::Take(TFraction f) {
  if (!Canonical(f)) return false;
  const int64_t d = f.denominator;
  const int64_t widened = denominator / std::gcd(denominator, d) * d;
  if (widened > kMax32) return false;
  denominator = widened;
  return true;
}

bool TExactOrder::Key(TFraction f, int64_t* key) const {
  if (!Canonical(f) || denominator % f.denominator != 0) return false;
  const int64_t scaled = int64_t{f.numerator} * (denominator / f.denominator);
  if (scaled > kMax32 || scaled < -kMax32) return false;
  *key = scaled;
  return true;
}
