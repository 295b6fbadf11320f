#pragma once

#include <cstddef>
#include <cstdio>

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

class TTextWriter {
 public:
  explicit TTextWriter(std::FILE* out);  // borrowed; null writes nothing
  TTextWriter(const TTextWriter&) = delete;
  TTextWriter& operator=(const TTextWriter&) = delete;
  ~TTextWriter();  // flushes

  void Text(const char* text);  // as fputs
  void Integer(long long value);
  void Fixed(double value, int decimals);
  // Hands the gathered bytes to the stream. Until then the stream must take
  // no other writes, or the order of the text would change.
  void Flush();

 private:
  char* Room(std::size_t bytes);

  std::FILE* out;
  std::size_t used = 0;
  char buffer[8192];
};
