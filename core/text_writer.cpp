#include "core/text_writer.h"

#include <cstdarg>
#include <cstdint>
#include <cstring>

namespace {

// "00" to "99": two digits for each division.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324"
    "25262728293031323334353637383940414243444546474849"
    "50515253545556575859606162636465666768697071727374"
    "75767778798081828384858687888990919293949596979899";

// The digits are written from the last one back, straight into place.
char* AppendUnsigned(char* at, uint64_t value) {
  int count = 1;
  for (uint64_t power = 10; count < 20 && value >= power; power *= 10) ++count;
  char* const end = at + count;
  char* first = end;
  while (value >= 100) {
    first -= 2;
    std::memcpy(first, kDigitPairs + 2 * (value % 100), 2);
    value /= 100;
  }
  if (value >= 10) {
    std::memcpy(first - 2, kDigitPairs + 2 * value, 2);
  } else {
    first[-1] = static_cast<char>('0' + value);
  }
  return end;
}

char* AppendByPrintf(char* at, double value, int decimals) {
  const int written = std::snprintf(at, kFixedRoom, "%.*f", decimals, value);
  return written > 0 ? at + written : at;
}

}  // namespace

char* AppendInteger(char* at, long long value) {
  uint64_t magnitude = static_cast<uint64_t>(value);
  if (value < 0) {
    *at++ = '-';
    magnitude = 0 - magnitude;
  }
  return AppendUnsigned(at, magnitude);
}

// A finite double is m * 2^e exactly. With e from -60 to 10 its whole part
// fits 64 bits and its fractional part is f / 2^-e with f below 2^60, so each
// decimal comes out exactly as the carry of f * 10, and what is left decides
// the rounding: to nearest, a tie to the even digit, as printf rounds the
// exact value. Anything else (infinities, NaN, |value| below 2^-8 or from
// 2^63 on) goes to snprintf.
char* AppendFixed(char* at, double value, int decimals) {
  if (decimals < 0) decimals = 0;
  if (decimals > kMostDecimals) decimals = kMostDecimals;
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  const bool negative = (bits >> 63) != 0;
  const int field = static_cast<int>((bits >> 52) & 0x7FF);
  uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
  uint64_t whole = 0;
  uint64_t fraction = 0;
  int shift = 0;  // fraction is over 2^shift
  if (field != 0 || mantissa != 0) {
    if (field == 0 || field == 0x7FF) return AppendByPrintf(at, value, decimals);
    mantissa |= uint64_t{1} << 52;
    const int exponent = field - 1075;
    if (exponent > 10 || exponent < -60) return AppendByPrintf(at, value, decimals);
    if (exponent >= 0) {
      whole = mantissa << exponent;
    } else {
      shift = -exponent;
      whole = mantissa >> shift;
      fraction = mantissa & ((uint64_t{1} << shift) - 1);
    }
  }

  char digits[kMostDecimals];
  const uint64_t mask = (uint64_t{1} << shift) - 1;
  for (int i = 0; i < decimals; ++i) {
    fraction *= 10;
    digits[i] = static_cast<char>('0' + (fraction >> shift));
    fraction &= mask;
  }
  if (shift > 0) {
    const uint64_t half = uint64_t{1} << (shift - 1);
    const int last = decimals > 0 ? digits[decimals - 1] - '0' : static_cast<int>(whole % 10);
    if (fraction > half || (fraction == half && last % 2 == 1)) {
      int i = decimals - 1;
      while (i >= 0 && digits[i] == '9') digits[i--] = '0';
      if (i >= 0) {
        ++digits[i];
      } else {
        ++whole;  // below 2^63 + 1: no overflow
      }
    }
  }

  if (negative) *at++ = '-';
  at = AppendUnsigned(at, whole);
  if (decimals > 0) {
    *at++ = '.';
    for (int i = 0; i < decimals; ++i) *at++ = digits[i];
  }
  return at;
}

TTextWriter::TTextWriter(std::FILE* out) : out(out) {}

TTextWriter::~TTextWriter() { Flush(); }

void TTextWriter::Flush() {
  if (out && used > 0) std::fwrite(buffer, 1, used, out);
  used = 0;
}

void TTextWriter::LongBytes(const char* text, std::size_t length) {
  Flush();
  if (length <= sizeof buffer) {
    std::memcpy(buffer, text, length);
    used = length;
  } else if (out) {
    std::fwrite(text, 1, length, out);
  }
}

void TTextWriter::Printf(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::va_list again;
  va_copy(again, args);
  const std::size_t room = sizeof buffer - used;
  const int length = std::vsnprintf(buffer + used, room, format, args);
  if (length >= 0 && static_cast<std::size_t>(length) < room) {
    used += static_cast<std::size_t>(length);
  } else if (length >= 0) {
    Flush();
    if (static_cast<std::size_t>(length) < sizeof buffer) {
      used = static_cast<std::size_t>(std::vsnprintf(buffer, sizeof buffer, format, again));
    } else if (out) {
      std::vfprintf(out, format, again);
    }
  }
  va_end(again);
  va_end(args);
}
