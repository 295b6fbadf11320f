#pragma once

#include <cstdint>

#include "core/fraction.h"

// Integer keys over one common denominator for a set of fractions, so that an
// index can sort and search them in plain integers. A key stands in for its
// fraction where the value is reduced (so == means equal value) with a
// positive denominator dividing the common one: then <, >, <=, >= and == of
// two such fractions give what the same operators give on their keys, as the
// operators compare exact values. Anything else is refused, and so is a common
// denominator past 2^32, beyond which keys would not fit 64 bits; the caller
// keeps its plain walk.
class TExactOrder {
 public:
  // Widens the common denominator to take f; false (nothing changed) when f
  // cannot be taken. Take every value before asking for keys.
  bool Take(TFraction f);
  // The key of f; false when f is not covered by the common denominator.
  bool Key(TFraction f, int64_t* key) const;

  int64_t denominator = 1;

 private:
  mutable int32_t lastDenominator = 0;  // the last denominator keyed and its factor (0: none)
  mutable int64_t lastScale = 0;
};
