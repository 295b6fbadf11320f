#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

// The one place where the 32-bit tick arithmetic and the time conversions are
// made defined: sums and products wrap modulo 2^32 like the hardware does,
// divisions never trap, and doubles saturate. Fractions need none of it: their
// intermediates are exact.

// The low 32 bits of v, as a two's complement value.
inline int32_t Wrap32(int64_t v) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}
inline int32_t WrapAdd32(int32_t a, int32_t b) { return Wrap32(int64_t{a} + b); }
inline int32_t WrapNeg32(int32_t a) { return Wrap32(-int64_t{a}); }

// a / b truncated toward zero; 0 for b == 0, and INT32_MIN / -1 wraps to INT32_MIN.
inline int32_t SafeDiv32(int32_t a, int32_t b) {
  if (b == 0) return 0;
  return Wrap32(int64_t{a} / b);
}

// 64-bit forms for the millisecond conversions: wrap modulo 2^64, never trap.
inline int64_t WrapMul64(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}
inline int64_t SafeDiv64(int64_t a, int64_t b) {
  if (b == 0) return 0;
  if (b == -1) return static_cast<int64_t>(0 - static_cast<uint64_t>(a));
  return a / b;
}

// A double truncated toward zero and clamped to the 32-bit range; NaN gives 0.
inline int32_t ClampToInt32(double x) {
  if (std::isnan(x)) return 0;
  if (x >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (x <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(x);
}
