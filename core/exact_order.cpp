#include "core/exact_order.h"

#include <numeric>

namespace {

// A numerator of at most 2^31 in magnitude times a factor of at most 2^32 is
// at most 2^63 in magnitude: only -2^63 reaches it, and that fits.
constexpr int64_t kMaxCommon = int64_t{1} << 32;

// Reduced with a positive denominator: the one spelling of its value.
bool Canonical(TFraction f) { return InLowestTerms(f); }

}  // namespace

bool TExactOrder::Take(TFraction f) {
  if (!Canonical(f)) return false;
  const int64_t d = f.denominator;
  if (denominator % d == 0) return true;  // covered already, as nearly every value is
  const int64_t widened = denominator / std::gcd(denominator, d) * d;
  if (widened > kMaxCommon) return false;
  denominator = widened;
  lastDenominator = 0;  // the factors were for the old one
  return true;
}

bool TExactOrder::Key(TFraction f, int64_t* key) const {
  if (!Canonical(f)) return false;
  if (f.denominator != lastDenominator) {  // keys come mostly in runs of one denominator
    lastDenominator = f.denominator;
    lastScale = denominator % f.denominator == 0 ? denominator / f.denominator : 0;
  }
  if (lastScale == 0) return false;
  *key = int64_t{f.numerator} * lastScale;
  return true;
}
