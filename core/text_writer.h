#pragma once

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "base/console.h"

// Text with the bytes that the printf conversions give, made without stdio's
// cost per call: long traces and listings write hundreds of thousands of
// numbers. The Append functions write into a buffer that has the room named
// below and return the end of what they wrote (no NUL); TTextWriter gathers
// such text for a stream and hands it over in blocks.

// Room for the text of any integer: "-9223372036854775808".
constexpr std::size_t kIntegerRoom = 20;
// The most decimals AppendFixed gives.
constexpr int kMostDecimals = 9;
// Room for the text of any double with up to kMostDecimals decimals, and the
// NUL that snprintf writes behind it: a sign, 309 digits, the point.
constexpr std::size_t kFixedRoom = 1 + 309 + 1 + kMostDecimals + 1;

// "%lld" of value (and "%d" or "%ld" of the same value).
char* AppendInteger(char* at, long long value);
// "%.*f" of value with 0 to kMostDecimals decimals ("%f" is 6, "%.2f" is 2);
// other counts are taken as the nearest of these.
char* AppendFixed(char* at, double value, int decimals);
// text without its NUL. Inline, so that a literal's length is known where it
// is written.
inline char* AppendText(char* at, const char* text) {
  const std::size_t length = std::strlen(text);
  std::memcpy(at, text, length);
  return at + length;
}

// As snprintf hands a text back: text up to end copied into out with a NUL
// when it fits in size, and its length; -1 (and nothing copied) when not.
inline int CopyOutText(const char* text, const char* end, char* out, std::size_t size) {
  const std::size_t n = static_cast<std::size_t>(end - text);
  if (n >= size) return -1;
  std::memcpy(out, text, n);
  out[n] = '\0';
  return static_cast<int>(n);
}

class TTextWriter {
 public:
  explicit TTextWriter(std::FILE* out);  // borrowed; null writes nothing
  TTextWriter(const TTextWriter&) = delete;
  TTextWriter& operator=(const TTextWriter&) = delete;
  ~TTextWriter();  // flushes

  // As fputs. Inline, so that a literal's length is known where it is written.
  void Text(const char* text) { Bytes(text, std::strlen(text)); }
  // The length bytes of text, as fwrite.
  void Text(const char* text, std::size_t length) { Bytes(text, length); }
  void Integer(long long value) {
    char* const at = Room(kIntegerRoom);
    used = static_cast<std::size_t>(AppendInteger(at, value) - buffer);
  }
  void Fixed(double value, int decimals) {
    char* const at = Room(kFixedRoom);
    used = static_cast<std::size_t>(AppendFixed(at, value, decimals) - buffer);
  }
  // As fprintf, for the rarer texts; one longer than the buffer goes to the
  // stream directly, after what is gathered.
  void Printf(const char* format, ...) QX_PRINTF(2, 3);
  // Room for at most bytes bytes (up to the size of the buffer), to be
  // filled with the Append functions; Commit takes the end of what was put
  // there. For a line with many parts, one test of the room instead of one
  // for every part.
  char* Reserve(std::size_t bytes) { return Room(bytes); }
  void Commit(const char* end) { used = static_cast<std::size_t>(end - buffer); }
  // Hands the gathered bytes to the stream. Until then the stream must take
  // no other writes, or the order of the text would change.
  void Flush();

 private:
  void Bytes(const char* text, std::size_t length) {
    if (length <= sizeof buffer - used) {
      std::memcpy(buffer + used, text, length);
      used += length;
    } else {
      LongBytes(text, length);
    }
  }
  void LongBytes(const char* text, std::size_t length);
  char* Room(std::size_t bytes) {
    if (bytes > sizeof buffer - used) Flush();
    return buffer + used;
  }

  std::FILE* out;
  std::size_t used = 0;
  char buffer[8192];
};
