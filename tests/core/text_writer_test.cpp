#include "core/text_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "base/console.h"
#include "tests/support/test_support.h"

namespace {

std::string Fixed(double value, int decimals) {
  std::vector<char> text(kFixedRoom);
  return std::string(text.data(), AppendFixed(text.data(), value, decimals));
}

std::string Integer(long long value) {
  char text[kIntegerRoom];
  return std::string(text, AppendInteger(text, value));
}

double FromBits(uint64_t bits) {
  double value = 0.0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Every count of decimals, against printf.
void ExpectAsPrintf(double value) {
  for (int decimals = 0; decimals <= kMostDecimals; ++decimals) {
    const std::string expected = Format("%.*f", decimals, value);
    ASSERT_EQ(expected, Fixed(value, decimals)) << "%." << decimals << "f of " << expected;
  }
}

TEST(AppendFixed, EdgeValuesAsPrintf) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double values[] = {
      0.0, -0.0, 1.0, -1.0, 0.5, 1.5, 2.5, -0.5, -2.5, 0.125, 0.375, 0.625, 0.875, 0.0625,
      0.005, 0.015, 0.025, 0.045, 2.675, 1.005, 0.001, -0.001, -0.004, 0.3, 0.1, 0.7,
      1.0 / 3, 2.0 / 3, -1.0 / 3, 0.9999995, 9.9999995, 0.99999999995, 999999.9999995,
      // The edges of the exact form: 2^-8 and just below it, 2^63 and just below it.
      std::ldexp(1.0, -8), std::nextafter(std::ldexp(1.0, -8), 0.0), std::ldexp(1.0, -9),
      std::ldexp(1.0, -60), std::ldexp(3.0, -61), std::ldexp(1.0, 63),
      std::nextafter(std::ldexp(1.0, 63), 0.0), std::ldexp(1.0, 53), std::ldexp(1.0, 53) + 2,
      std::ldexp(1.0, 52) + 0.5, std::ldexp(1.0, 62) + std::ldexp(1.0, 10), 123456789.125,
      1e15 + 0.5, 1e18, -9.2e18, 2147483647.0, -2147483648.0, 4294967296.5, 1e19, 1e300,
      std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
      std::numeric_limits<double>::min(), std::numeric_limits<double>::denorm_min(),
      std::numeric_limits<double>::epsilon(), inf, -inf, nan, -nan};
  for (const double value : values) ExpectAsPrintf(value);
}

TEST(AppendFixed, RandomValuesAsPrintf) {
  std::mt19937_64 random(21);
  for (int i = 0; i < 20000; ++i) {
    // Any bit pattern; ticks and positions as the traces have them: whole
    // numbers, fractions of small and of large terms, and multiples of a
    // power of two, where the ties lie.
    ExpectAsPrintf(FromBits(random()));
    const long long whole = static_cast<long long>(random() % 2000000) - 1000000;
    ExpectAsPrintf(static_cast<double>(whole));
    const int32_t num = static_cast<int32_t>(random());
    const int32_t den = static_cast<int32_t>(random() % 100000) + 1;
    ExpectAsPrintf(static_cast<double>(num) / den);
    ExpectAsPrintf(static_cast<double>(static_cast<int>(random() % 20000) - 10000) /
                   static_cast<double>(random() % 48 + 1));
    const int exponent = -static_cast<int>(random() % 40);
    ExpectAsPrintf(std::ldexp(static_cast<double>(random() % 100000), exponent));
    // Near a tie of d decimals.
    const int d = static_cast<int>(random() % (kMostDecimals + 1));
    const double tie = (static_cast<double>(random() % 100000) + 0.5) / std::pow(10.0, d);
    ExpectAsPrintf(tie);
    ExpectAsPrintf(std::nextafter(tie, 0.0));
    ExpectAsPrintf(std::nextafter(tie, 1e9));
  }
}

TEST(AppendFixed, DecimalsOutsideTheRangeTakeTheNearest) {
  EXPECT_EQ("3", Fixed(2.5 + 0.25, -1));
  EXPECT_EQ(Format("%.9f", 1.0 / 3), Fixed(1.0 / 3, 12));
}

TEST(AppendInteger, AsPrintf) {
  std::vector<long long> values = {0, 1, -1, 9, 10, -10, 99, 100, 2147483647, -2147483648LL,
                                   std::numeric_limits<long long>::max(),
                                   std::numeric_limits<long long>::min()};
  // The digit count changes at every power of ten.
  for (long long power = 10;; power *= 10) {
    for (const long long value : {power - 1, power, power + 1, -power + 1, -power, -power - 1}) {
      values.push_back(value);
    }
    if (power > std::numeric_limits<long long>::max() / 10) break;
  }
  std::mt19937_64 random(22);
  for (int i = 0; i < 2000; ++i) {
    values.push_back(static_cast<long long>(random()));
    values.push_back(static_cast<long long>(random() % 100000) - 50000);
  }
  for (const long long value : values) EXPECT_EQ(Format("%lld", value), Integer(value));
}

TEST(TTextWriter, WritesInOrderAcrossBlocks) {
  // Enough numbers and a text longer than a block, so that the buffer is
  // handed over several times and once bypassed.
  std::string expected;
  const std::string longText(10000, 'x');
  const std::string text = Written([&](std::FILE* f) {
    TTextWriter writer(f);
    for (int i = 0; i < 3000; ++i) {
      writer.Text("n: ");
      writer.Integer(i * 7919 - 100000);
      writer.Text(" w: ");
      writer.Fixed(i / 7.0, 2);
      writer.Text("\n");
      // The same line put together in reserved room.
      char* at = writer.Reserve(16 + kIntegerRoom + kFixedRoom);
      at = AppendText(at, "n: ");
      at = AppendInteger(at, i * 7919 - 100000);
      at = AppendText(at, " w: ");
      at = AppendFixed(at, i / 7.0, 2);
      *at++ = '\n';
      writer.Commit(at);
      const std::string line = Format("n: %d w: %.2f\n", i * 7919 - 100000, i / 7.0);
      expected += line + line;
      if (i == 1000) {
        writer.Text(longText.c_str());
        expected += longText;
      }
    }
    writer.Flush();
    std::fputs("after\n", f);
    expected += "after\n";
  });
  EXPECT_EQ(expected, text);
}

TEST(TTextWriter, PrintfAsFprintfAtEveryFill) {
  // A short and a long text at every fill of the buffer: one that fits, one
  // that takes the next block, one longer than any block.
  const std::string longText(9000, 'y');
  std::string expected;
  const std::string text = Written([&](std::FILE* f) {
    TTextWriter writer(f);
    for (int i = 0; i < 2100; ++i) {
      writer.Printf("\\staff<%d,%d> ", i, i % 17);
      writer.Text("ab");
      expected += Format("\\staff<%d,%d> ", i, i % 17) + "ab";
      if (i % 700 == 3) {
        writer.Printf("<%s>%x", longText.c_str(), i);
        expected += Format("<%s>%x", longText.c_str(), i);
      }
    }
  });
  EXPECT_EQ(expected, text);
}

TEST(TTextWriter, WithoutAStreamWritesNothing) {
  TTextWriter writer(nullptr);
  writer.Text("text");
  writer.Integer(1);
  writer.Fixed(1.5, 6);
  writer.Printf("%d", 2);
}

}  // namespace
