#include "core/fraction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "app/console.h"
#include "tests/support/test_support.h"

namespace {

std::string Text(TFraction f) {
  return Format("%ld/%ld", static_cast<long>(f.numerator), static_cast<long>(f.denominator));
}

// A fraction with exactly these fields, bypassing normalisation.
TFraction Raw(int32_t n, int32_t d) {
  TFraction f;
  f.numerator = n;
  f.denominator = d;
  return f;
}

std::string Printed(TFraction f) {
  return Written([&](std::FILE* out) { f.Print(out); });
}

int32_t Wrapped(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

}  // namespace

TEST(TFraction, ReducesOnlyByTheSmallPrimesAndCapsTheDenominator) {
  struct Case { long num, den; const char* text; int valid; };
  const Case cases[] = {
      {6, 4, "3/2", 1},       {-2, 4, "-1/2", 1},     {62, 93, "62/93", 1},
      {1, 60000, "0/30000", 1}, {3, -6, "-1/2", 1},   {-4, -8, "1/2", 1},
      {0, 4, "0/4", 1},       {5, 0, "0/0", 0},       {12, 3, "4/1", 1},
      {58, 87, "2/3", 1},     {7, 100003, "1/25000", 1},  // 100003 is prime: halved twice
      {31 * 29, 31 * 58, "1/2", 1}, {50000, 50001, "25000/25000", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Format("%ld/%ld", c.num, c.den));
    TFraction f(c.num, c.den);
    EXPECT_EQ(c.text, Text(f));
    EXPECT_EQ(c.valid, f.valid);
  }
}

TEST(TFraction, ArithmeticKeepsTheWorkedValues) {
  struct Case { char op; TFraction a, b; const char* text; };
  const Case cases[] = {
      {'+', {1, 3}, {1, 6}, "1/2"},  {'-', {1, 4}, {1, 4}, "0/4"},  {'+', {0, 1}, {3, 8}, "3/8"},
      {'+', {3, 8}, {0, 1}, "3/8"},  {'+', {1, 4}, {1, 4}, "1/2"},  {'-', {1, 8}, {1, 2}, "-3/8"},
      {'+', {1, 3}, {1, 5}, "8/15"}, {'+', {0, 1}, Raw(0, 0), "0/0"},
      {'*', {2, 3}, {3, 4}, "1/2"},  {'*', {-2, 3}, {3, 4}, "-1/2"}, {'*', {0, 1}, {3, 4}, "0/4"},
      {'/', {1, 4}, {1, 8}, "2/1"},  {'/', {1, 4}, {0, 1}, "1/0"},   {'/', {1, 4}, {-1, 2}, "-1/2"},
      {'/', {3, 4}, {3, 8}, "2/1"},
      {'%', {7, 4}, {1, 2}, "1/4"},  {'%', {1, 4}, {1, 2}, "1/4"},   {'%', {1, 2}, {1, 2}, "0/1"},
      {'%', {7, 4}, {0, 1}, "0/1"},  {'%', {7, 4}, {0, 8}, "0/1"},   {'%', {5, 2}, {1, 1}, "1/2"},
      {'%', {1, 2}, {1, 3}, "1/6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Format("%s %c %s", Text(c.a).c_str(), c.op, Text(c.b).c_str()));
    const TFraction a = c.a, b = c.b;
    TFraction r;
    switch (c.op) {
      case '+': r = a + b; break;
      case '-': r = a - b; break;
      case '*': r = a * b; break;
      case '/': r = a / b; break;
      default: r = a % b; break;
    }
    EXPECT_EQ(c.text, Text(r));
    // Operands are unchanged by the binary forms.
    EXPECT_EQ(Text(c.a), Text(a));
    EXPECT_EQ(Text(c.b), Text(b));
  }
}

TEST(TFraction, CompoundFormsMatchBinaryFormsAndKeepValid) {
  TFraction f(1, 4);
  f += TFraction(1, 8);
  EXPECT_EQ("3/8", Text(f));
  f -= TFraction(1, 8);
  EXPECT_EQ("1/4", Text(f));
  f *= TFraction(2, 3);
  EXPECT_EQ("1/6", Text(f));
  f /= TFraction(1, 3);
  EXPECT_EQ("1/2", Text(f));
  // Arithmetic never touches valid, even with an invalid operand.
  TFraction invalid(1, 0);
  f += invalid;
  EXPECT_EQ(1, f.valid);
  invalid += TFraction(1, 2);
  EXPECT_EQ(0, invalid.valid);
  EXPECT_EQ("1/2", Text(invalid));
}

TEST(TFraction, MultiplicationByDoubleTruncatesTheNumerator) {
  struct Case { TFraction f; double x; const char* text; };
  const Case cases[] = {
      {{3, 8}, 2.0, "3/4"},   {{3, 8}, 0.5, "1/8"},      {{3, 8}, -1.5, "-1/2"},  // -4.5 -> -4
      {{3, 1}, 0.3, "0/1"},   {{1, 4}, 1e20, "2147483647/4"},
      {{1, 4}, -1e20, "-536870912/1"},  {{1, 4}, std::nan(""), "0/4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Format("%s * %g", Text(c.f).c_str(), c.x));
    EXPECT_EQ(c.text, Text(c.f * c.x));
  }
}

TEST(TFraction, ComparisonsIgnoreValid) {
  EXPECT_TRUE(TFraction(0, 1) == TFraction(0, 4));
  EXPECT_TRUE(TFraction(1, 2) == TFraction(2, 4));
  EXPECT_TRUE(Raw(1, 2) != Raw(2, 4));  // only normalisation makes them equal
  EXPECT_TRUE(TFraction(1, 0) == TFraction(0, 1));
  EXPECT_TRUE(TFraction(1, 0) == TFraction(0, 7));
  struct Case { TFraction a, b; bool less, greater; };
  const Case cases[] = {
      {{1, 3}, {1, 2}, true, false},  {{2, 3}, {1, 2}, false, true}, {{1, 2}, {1, 2}, false, false},
      {{-1, 4}, {0, 1}, true, false}, {{5, 4}, {6, 5}, false, true}, {{0, 4}, {0, 1}, false, false},
      {{7, 12}, {5, 8}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Text(c.a) + " vs " + Text(c.b));
    EXPECT_EQ(c.less, c.a < c.b);
    EXPECT_EQ(c.greater, c.a > c.b);
    EXPECT_EQ(c.less || c.a == c.b, c.a <= c.b);
    EXPECT_EQ(c.greater || c.a == c.b, c.a >= c.b);
  }
}

TEST(TFraction, IntegerPartCountsEveryPositiveValueAsOne) {
  struct Case { TFraction f; long part; };
  const Case cases[] = {{{1, 8}, 1}, {{0, 1}, 0}, {{-1, 8}, 0}, {{9, 4}, 2},
                        {{-9, 4}, -2}, {{8, 4}, 2}, {Raw(3, 0), 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(Text(c.f));
    EXPECT_EQ(c.part, c.f.IntegerPart());
  }
  EXPECT_DOUBLE_EQ(0.375, TFraction(3, 8).AsDouble());
  EXPECT_DOUBLE_EQ(0.0, TFraction(3, 0).AsDouble());
}

TEST(TFraction, NumeratorAndDenominatorHelpers) {
  TFraction f(3, 8);
  EXPECT_EQ("1/2", Text(f.PlusNumerator(1)));  // 4/8, not 11/8
  EXPECT_EQ("3/8", Text(f));
  TFraction unreduced = Raw(6, 16);
  EXPECT_EQ("1/2", Text(unreduced.PlusNumerator(1)));
  EXPECT_EQ("3/8", Text(unreduced));  // normalised as a side effect

  TFraction g(7, 8);
  EXPECT_EQ("3/8", Text(g.DivNumerator(2)));
  EXPECT_EQ("3/8", Text(g.DivNumerator(0)));
  EXPECT_EQ("-3/8", Text(g.DivNumerator(-1)));

  struct Case { TFraction f; long d; const char* text; };
  const Case cases[] = {
      {{1, 4}, 12, "3/12"}, {{1, 4}, 0, "1/4"}, {Raw(5, 0), 8, "5/8"},
      {{1, 3}, 8, "2/8"},  // integer factor 8/3 = 2
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Text(c.f) + Format(" to %ld", c.d));
    TFraction x = c.f;
    x.SetDenominator(c.d);
    EXPECT_EQ(c.text, Text(x));
  }
}

TEST(TFraction, ParseWritesOverTheSlash) {
  struct Case { const char* text; const char* fraction; int valid; };
  const Case cases[] = {
      {"3/8", "3/8", 1}, {"2", "2/1", 1},   {"6/8", "3/4", 1}, {"1/0", "0/0", 0},
      {"abc", "0/1", 1}, {" 5/ 10", "1/2", 1}, {"-3/4x", "-3/4", 1}, {"", "0/1", 1},
      {"99999999999/1", "1215752191/1", 1},  // an overlong number wraps, it is not undefined
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%s", c.text);
    TFraction f(buffer);
    EXPECT_EQ(c.fraction, Text(f));
    EXPECT_EQ(c.valid, f.valid);
    const char* slash = std::strchr(c.text, '/');
    if (slash) {
      EXPECT_EQ('\0', buffer[slash - c.text]);
    }
  }
  TFraction f(1, 2);
  f.Parse(nullptr);
  EXPECT_EQ("0/1", Text(f));
}

TEST(TFraction, PrintWritesNumeratorDenominatorAndValue) {
  EXPECT_EQ("3/8(0.38) ", Printed(TFraction(3, 8)));
  EXPECT_EQ("-1/4(-0.25) ", Printed(TFraction(-1, 4)));
  EXPECT_EQ("0/0(0.00) ", Printed(TFraction(1, 0)));
}

TEST(TFraction, FreeHelpers) {
  struct Factor { int32_t a, b, p; };
  const Factor factors[] = {{6, 4, 2}, {9, 6, 3}, {5, 1, 0},  {0, 6, 0},  {62, 93, 0},
                            {3, 2, 0}, {-6, 9, 3}, {29 * 2 + 29, 29, 29}, {kMin, 2, 2}};
  for (const Factor& c : factors) {
    SCOPED_TRACE(Format("%d, %d", c.a, c.b));
    EXPECT_EQ(c.p, CommonPrimeFactor(c.a, c.b));
  }
  struct Multiple { int32_t a, b, l; };
  const Multiple multiples[] = {{4, 6, 12}, {8, 4, 8}, {0, 4, 0}, {3, 5, 15}, {1, 1, 1}, {12, 18, 36}};
  for (const Multiple& c : multiples) {
    SCOPED_TRACE(Format("%d, %d", c.a, c.b));
    EXPECT_EQ(c.l, LeastCommonMultiple(c.a, c.b));
  }
  EXPECT_EQ("1/2", Text(AbsFraction(-3, -6)));
  EXPECT_EQ("1/2", Text(Abs(TFraction(-1, 2))));
  EXPECT_EQ("1/2", Text(Abs(TFraction(1, 2))));
  const int32_t expected[10] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(expected[i], TPrimeTable[i]);
}

// The least common multiple is computed in closed form; it must give what
// trying 2*big, 3*big, ... gives.
TEST(TFraction, LeastCommonMultipleMatchesTheStepwiseSearch) {
  auto stepwise = [](int32_t a, int32_t b) -> int32_t {
    if (a == 0 || b == 0) return 0;
    const int64_t big = a > b ? a : b, small = a > b ? b : a;
    for (int64_t k = 1;; ++k) {
      if ((k * big) % small == 0) return static_cast<int32_t>(k * big);
    }
  };
  uint32_t seed = 12345;
  auto next = [&seed](int32_t range) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int32_t>((seed >> 8) % static_cast<uint32_t>(range)) - range / 4;
  };
  for (int i = 0; i < 3000; ++i) {
    const int32_t a = next(4000), b = next(4000);
    SCOPED_TRACE(Format("%d, %d", a, b));
    ASSERT_EQ(stepwise(a, b), LeastCommonMultiple(a, b));
  }
}

// Wraparound is defined and nothing traps, so sanitizer runs and fuzzing go on.
TEST(TFraction, ExtremeValuesWrapWithoutTrapping) {
  EXPECT_EQ(Format("%d/1", kMin), Text(TFraction(kMin, -1)));
  EXPECT_EQ(Format("%d/1", kMin), Text(TFraction(kMin, 1) / TFraction(-1, 1)));
  EXPECT_EQ(Format("%d/1", kMin), Text(TFraction(kMin, 1).DivNumerator(-1)));
  EXPECT_EQ(Format("%d/1", kMin), Text(TFraction(kMax, 1) + TFraction(1, 1)));
  EXPECT_EQ("-2/1", Text(TFraction(kMax, 1) * TFraction(2, 1)));
  EXPECT_EQ("0/1", Text(AbsFraction(std::numeric_limits<long>::min(), 1)));  // 2^63 wraps to 0
  TFraction big = Raw(1, kMin);
  big.Normalize();
  EXPECT_EQ(kMin, big.denominator);  // -INT32_MIN is itself: the sign cannot be moved
  EXPECT_EQ(kMin, Raw(kMin, -1).IntegerPart());
  TFraction m = Raw(3, -1);
  m.SetDenominator(kMin);
  EXPECT_EQ(kMin, m.denominator);
  // Zero numerators keep unbounded denominators (0/x * 1/y is 0/xy); comparing
  // two such values must not search billions of multiples. The answer itself
  // has wrapped and means nothing.
  EXPECT_EQ("0/1499970000", Text(TFraction(0, 30000) * TFraction(1, 49999)));
  EXPECT_EQ(Wrapped(int64_t{2147480009} * 2147480011),
            LeastCommonMultiple(2147480009, 2147480011));
  (void)(Raw(0, 2147480009) < Raw(1, 2147480011));
}

// ReducePair takes the table primes of the greatest common divisor at once; it
// must leave every pair as dividing them out one at a time leaves it, also
// with signs, wrapped extremes and denominators past the cap.
TEST(TFraction, ReducePairMatchesTheStepwiseReduction) {
  std::vector<std::pair<int32_t, int32_t>> pairs;
  const int32_t edges[] = {0, 1, -1, 2, -2, 3, 29, 31, 1920, -1920, 50000, 50001, 60000,
                           65536, 100003, kMin, kMin + 1, kMax, -kMax};
  for (int32_t a : edges) {
    for (int32_t b : edges) pairs.emplace_back(a, b);
  }
  uint32_t seed = 777;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return seed >> 4;
  };
  const int32_t smooth[] = {1, 2, 3, 4, 5, 6, 8, 12, 15, 16, 29, 58, 87, 1920, 31 * 7};
  for (int i = 0; i < 20000; ++i) {
    const uint32_t r = next();
    int64_t a = 0;
    int64_t b = 0;
    switch (i % 4) {
      case 0:  // small values of both signs
        a = static_cast<int32_t>(r % 8001) - 4000;
        b = static_cast<int32_t>(next() % 8001) - 4000;
        break;
      case 1:  // a shared smooth factor, as positions in whole notes have
        a = int64_t{smooth[r % 15]} * (static_cast<int32_t>(next() % 200001) - 100000);
        b = int64_t{smooth[next() % 15]} * smooth[next() % 15] * (next() % 40 + 1);
        break;
      case 2:  // anything
        a = static_cast<int32_t>(r * 2654435761u);
        b = static_cast<int32_t>(next() * 2246822519u);
        break;
      default:  // denominators around the cap
        a = static_cast<int32_t>(r % 300000);
        b = 40000 + static_cast<int32_t>(next() % 80000);
        break;
    }
    pairs.emplace_back(Wrapped(a), Wrapped(b));
  }
  for (const auto& pair : pairs) {
    int32_t fastN = pair.first, fastD = pair.second;
    int32_t slowN = pair.first, slowD = pair.second;
    ReducePair(fastN, fastD);
    ReducePairByPrimes(slowN, slowD);
    ASSERT_EQ(Format("%d/%d", slowN, slowD), Format("%d/%d", fastN, fastD))
        << pair.first << "/" << pair.second;
  }
}

// Sums and comparisons keep the common multiples of recent denominator pairs;
// they must give what scaling both to LeastCommonMultiple gives, for pairs
// that come back and pairs that push others out alike.
TEST(TFraction, SumsAndComparisonsMatchTheScaledForms) {
  auto scaled = [](TFraction a, TFraction b, TFraction* x, TFraction* y) {
    *x = a;
    *y = b;
    const int32_t l = LeastCommonMultiple(a.denominator, b.denominator);
    x->SetDenominator(l);
    y->SetDenominator(l);
  };
  auto sum = [&scaled](TFraction a, TFraction b) {
    if (a.numerator == 0) {
      ReducePairByPrimes(b.numerator, b.denominator);
      return b;
    }
    if (b.numerator == 0) return a;
    TFraction x = a;
    TFraction y = b;
    if (a.denominator != b.denominator) scaled(a, b, &x, &y);
    x.numerator = Wrapped(int64_t{x.numerator} + y.numerator);
    ReducePairByPrimes(x.numerator, x.denominator);
    return x;
  };
  uint32_t seed = 4242;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return seed >> 3;
  };
  const int32_t denominators[] = {1, 2, 3, 16, 64, 160, 1920, 960, 640, 50000, 49999, 31, 0, -4};
  for (int i = 0; i < 60000; ++i) {
    const bool wild = i % 5 == 0;
    const TFraction a = Raw(wild ? static_cast<int32_t>(next() * 2654435761u)
                                 : static_cast<int32_t>(next() % 400001) - 200000,
                            wild ? static_cast<int32_t>(next() % 100000) - 5000
                                 : denominators[next() % 14]);
    const TFraction b = Raw(static_cast<int32_t>(next() % 400001) - 200000,
                            i % 7 == 0 ? static_cast<int32_t>(next() % 3000) + 1
                                       : denominators[next() % 14]);
    TFraction x;
    TFraction y;
    scaled(a, b, &x, &y);
    SCOPED_TRACE(Text(a) + " " + Text(b));
    ASSERT_EQ(a.denominator == b.denominator ? a.numerator < b.numerator : x.numerator < y.numerator,
              a < b);
    ASSERT_EQ(a.denominator == b.denominator ? a.numerator > b.numerator : x.numerator > y.numerator,
              a > b);
    TFraction s = a;
    s += b;
    ASSERT_EQ(Text(sum(a, b)), Text(s));
  }
}

// The remainder takes a shortcut for positions by grids; every field of its
// result must be that of the steps, also where the shortcut declines.
TEST(TFraction, RemainderMatchesTheSteps) {
  uint32_t seed = 99;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return seed >> 3;
  };
  const int32_t grids[] = {1, 2, 3, 4, 5, 6, 8, 12, 16, 32, 64, 1920, 50000, 31, 0, -4};
  const int32_t denominators[] = {1, 2, 3, 4, 16, 48, 160, 480, 640, 960, 1920, 3840, 25000,
                                  50000, 62, 93, 7, 0, -8};
  for (int i = 0; i < 80000; ++i) {
    TFraction a;
    if (i % 3 == 0) {  // a value as the arithmetic leaves it
      a = TFraction(static_cast<int32_t>(next() % 2000001) - 1000000, denominators[next() % 19]);
    } else if (i % 3 == 1) {  // fields as they stand, reduced or not
      a = Raw(static_cast<int32_t>(next() % 4000001) - 100000, denominators[next() % 19]);
    } else {
      a = Raw(static_cast<int32_t>(next() * 2654435761u), static_cast<int32_t>(next() % 60000) - 5);
    }
    TFraction b = i % 11 == 0 ? Raw(static_cast<int32_t>(next() % 5) - 1, grids[next() % 16])
                              : Raw(1, grids[next() % 16]);
    if (i % 13 == 0) b = TFraction(2, 1);
    a.valid = static_cast<uint8_t>(i % 2);
    SCOPED_TRACE(Text(a) + " % " + Text(b));
    const TFraction fast = a % b;
    const TFraction steps = RemainderStepwise(a, b);
    ASSERT_EQ(Text(steps), Text(fast));
    ASSERT_EQ(steps.valid, fast.valid);
    TFraction below;
    TFraction above;
    GridParts(a, b, &below, &above);
    const TFraction difference = b - steps;
    ASSERT_EQ(Text(steps), Text(below));
    ASSERT_EQ(steps.valid, below.valid);
    ASSERT_EQ(Text(difference), Text(above));
    ASSERT_EQ(difference.valid, above.valid);
  }
}

// The negation of the grid parts leaves out a normalisation; every field must
// be that of the operator, for fractions as the arithmetic leaves them and for
// raw fields of any kind.
TEST(TFraction, NegatedMatchesTimesMinusOne) {
  uint32_t seed = 17;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return seed >> 2;
  };
  const int32_t denominators[] = {1, 2, 3, 16, 1920, 960, 62, 93, 49999, 50000, 50001, 65536,
                                  0, -4, kMax};
  for (int i = 0; i < 40000; ++i) {
    const int32_t n = i % 97 == 0 ? kMin
                      : i % 4 == 0 ? static_cast<int32_t>(next() * 2654435761u)
                                   : static_cast<int32_t>(next() % 400001) - 200000;
    const int32_t d = denominators[next() % 15];
    TFraction f = i % 2 == 0 ? TFraction(n, d) : Raw(n, d);
    f.valid = static_cast<uint8_t>(i % 3 == 0);
    SCOPED_TRACE(Text(f));
    const TFraction expected = f * -1.0;
    const TFraction negated = Negated(f);
    ASSERT_EQ(Text(expected), Text(negated));
    ASSERT_EQ(expected.valid, negated.valid);
  }
}

TEST(TFraction, InLowestTermsMeansNoCommonFactor) {
  uint32_t seed = 3;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return seed >> 2;
  };
  const int32_t denominators[] = {1, 2, 16, 1920, 960, 375, 31 * 4, 93, 50000, 0, -6, kMax};
  for (int i = 0; i < 30000; ++i) {
    const int32_t n = i % 50 == 0 ? kMin : static_cast<int32_t>(next() % 20001) - 10000;
    const int32_t d = i % 3 == 0 ? static_cast<int32_t>(next() % 5000) : denominators[next() % 12];
    const int64_t magnitude = n < 0 ? -int64_t{n} : int64_t{n};
    const bool expected = d > 0 && (n == 0 || std::gcd(magnitude, int64_t{d}) == 1);
    ASSERT_EQ(expected, InLowestTerms(Raw(n, d))) << n << "/" << d;
  }
}
