/*
 * Checks the conversions from ticks and beats to milliseconds: how they round, and that a zero ppq
 * or tempo gives zero and an exact message on stdout.
 */
#include "core/time_convert.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

TEST(TimeConvert, DTIMEToMSTruncatesEachDivision) {
  struct Case { long ppq, tempo, ticks; int32_t ms; };
  // 100000 ticks at 480 and 120 come to 12500000 / 120 = 104166.67, cut to 104166. The last row
  // expects 6e10 - 14 * 2^32.
  const Case cases[] = {
      {480, 120, 240, 250}, {96, 100, 1, 6}, {480, 120, 100000, 104166},
      {480, 120, 0, 0},     {480, 60, -480, -1000}, {1, 1, 1000000, -129542144}  // 6e10 wraps like a 32-bit cast,
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.ticks));
    EXPECT_EQ(c.ms, DTIMEToMS(c.ppq, c.tempo, c.ticks));
  }
}

TEST(TimeConvert, ZeroPpqOrTempoGivesZeroWithAMessage) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(0, DTIMEToMS(0, 120, 480));
  EXPECT_EQ("Error: DTIMEToMS:: ppq == 0\n", testing::internal::GetCapturedStdout());
  testing::internal::CaptureStdout();
  EXPECT_EQ(0, DTIMEToMS(480, 0, 480));
  EXPECT_EQ("\nError: Division by tempo == 0!\n", testing::internal::GetCapturedStdout());
  testing::internal::CaptureStdout();
  TFraction ms = BeatsToMs(0, TFraction(3, 2));
  EXPECT_EQ("\nError: Division by tempo == 0!\n", testing::internal::GetCapturedStdout());
  // The zero result is still a valid fraction, 0/1.
  EXPECT_EQ(0, ms.numerator);
  EXPECT_EQ(1, ms.denominator);
  // Extremes that would trap in plain integer arithmetic.
  EXPECT_EQ(0, DTIMEToMS(-1, -1, 0));
  // The smallest long has no positive counterpart, so dividing it by -1 overflows.
  EXPECT_EQ(0, DTIMEToMS(-1, -1, std::numeric_limits<long>::min()));
}

TEST(TimeConvert, MillisecondsPerQuarterAndBeats) {
  EXPECT_EQ(500, MsPerQuarter(120));
  EXPECT_EQ(600, MsPerQuarter(100));
  EXPECT_EQ(0, MsPerQuarter(0));
  TFraction ms = BeatsToMs(120, TFraction(3, 2));
  EXPECT_EQ(750, ms.numerator);
  EXPECT_EQ(1, ms.denominator);
  ms = BeatsToMs(90, TFraction(1, 4));  // 60000 / 90 = 666, truncated first
  // 666 * 1/4 is expected in lowest terms, 333/2; without the early truncation it would be 500/3.
  EXPECT_EQ(333, ms.numerator);
  EXPECT_EQ(2, ms.denominator);
}
