#include "core/fraction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "base/console.h"
#include "tests/support/test_support.h"

namespace {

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

// The arithmetic as its rules describe it, on integers that cannot overflow:
// the reference of the differential tests.
__extension__ typedef __int128 Int128;

Int128 Mag(Int128 v) { return v < 0 ? -v : v; }
bool Fits(Int128 v) { return v >= kMin && v <= kMax; }

// Normalize, literally: signs, the two divisibility steps, the table primes one
// at a time, the halving under the cap.
void ModelNormalize(Int128& n, Int128& d) {
  if (n == 0 || d == 0) return;
  if (d < 0) { n = -n; d = -d; }
  if (n % d == 0) { n /= d; d = 1; return; }
  if (d % n == 0) { d /= n; n = 1; }
  if (d < 0) { n = -n; d = -d; }
  for (bool divided = true; divided;) {
    divided = false;
    for (int32_t p : {2, 3, 5, 7, 11, 13, 17, 19, 23, 29}) {
      if (Mag(n) < p || d < p) break;
      if (n % p == 0 && d % p == 0) { n /= p; d /= p; divided = true; break; }
    }
  }
  while (d > 50000) { d /= 2; n /= 2; }
}

// The stored form of an exact n/d: normalised, a numerator past 32 bits halved
// with the denominator down to 1 and then held; x/0 held; a zero's denominator
// past 32 bits halved under the cap.
TFraction ModelStore(Int128 n, Int128 d, uint8_t valid = 1) {
  ModelNormalize(n, d);
  if (n == 0 && !Fits(d)) {
    while (Mag(d) > 50000) d /= 2;
  }
  while (!Fits(n) && d > 1) { n /= 2; d /= 2; }
  if (!Fits(n)) n = n < 0 ? kMin : kMax;
  TFraction f = Raw(static_cast<int32_t>(n), static_cast<int32_t>(d));
  f.valid = valid;
  return f;
}

Int128 ModelMultiple(Int128 a, Int128 b) {
  if (a == 0 || b == 0) return 0;
  const Int128 big = a > b ? a : b, small = a > b ? b : a;
  Int128 x = Mag(big), y = Mag(small);
  while (y != 0) { const Int128 t = x % y; x = y; y = t; }
  return big % small == 0 ? big : Mag(small) / x * big;
}

TFraction ModelSum(TFraction a, Int128 bn, Int128 bd) {
  if (a.numerator == 0) return ModelStore(bn, bd, a.valid);
  if (bn == 0) return a;
  Int128 an = a.numerator, ad = a.denominator;
  const Int128 l = ModelMultiple(ad, bd);
  if (ad != bd && l != 0) {
    an *= l / ad;
    bn *= l / bd;
    ad = l;
  }
  return ModelStore(an + bn, ad, a.valid);
}

// Products and quotients cross-cancel first, by the same normalisation.
TFraction ModelProduct(TFraction a, Int128 bn, Int128 bd) {
  Int128 an = a.numerator, ad = a.denominator;
  ModelNormalize(an, bd);
  ModelNormalize(bn, ad);
  return ModelStore(an * bn, ad * bd, a.valid);
}

bool ModelLess(TFraction a, TFraction b) {
  const Int128 l = ModelMultiple(a.denominator, b.denominator);
  if (l == 0) return a.numerator < b.numerator;
  return a.numerator * (l / a.denominator) < b.numerator * (l / b.denominator);
}

TFraction ModelRemainder(TFraction a, TFraction b) {
  if (b.numerator == 0) return TFraction(0, 1);
  if (ModelLess(a, b)) return a;
  if (SameFields(a, b)) return TFraction(0, 1);
  const TFraction q = ModelProduct(a, b.denominator, b.numerator);
  Int128 k = q.denominator == 0 ? 0 : Int128{q.numerator} / q.denominator;
  if (k == 0 && q.numerator > 0) k = 1;
  const TFraction bk = ModelStore(Int128{b.numerator} * k, b.denominator, b.valid);
  return ModelSum(a, -Int128{bk.numerator}, bk.denominator);
}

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
      {{3, 1}, 0.3, "0/1"},   {{1, 4}, std::nan(""), "0/4"},
      // Past 64 bits the product is held there, and its quarter past 32 bits.
      {{1, 4}, 1e20, "2147483647/1"},  {{1, 4}, -1e20, "-2147483648/1"},
      {{3, 4}, 4e9, "2147483647/1"},   {{3, 40000}, 1e6, "75/1"},  // 3e9 / 40000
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
  // Equal means the same fields or two zeros, whatever the denominators.
  const int32_t fields[] = {0, 1, -1, 2, 4, -4, kMin};
  for (int32_t an : fields) {
    for (int32_t ad : fields) {
      for (int32_t bn : fields) {
        for (int32_t bd : fields) {
          const bool same = (an == bn && ad == bd) || (an == 0 && bn == 0);
          ASSERT_EQ(same, Raw(an, ad) == Raw(bn, bd)) << an << "/" << ad << " " << bn << "/" << bd;
          ASSERT_EQ(!same, Raw(an, ad) != Raw(bn, bd));
        }
      }
    }
  }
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
      {"99999999999/1", "2147483647/1", 1},  // an overlong number is held, it is not undefined
      {"99999999999/50000", "1562499999/781", 1},  // exact in 64 bits, then halved six times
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
  TestRandom random(12345);
  auto next = [&random](int32_t range) { return random.Below(range) - range / 4; };
  for (int i = 0; i < 3000; ++i) {
    const int32_t a = next(4000), b = next(4000);
    SCOPED_TRACE(Format("%d, %d", a, b));
    ASSERT_EQ(stepwise(a, b), LeastCommonMultiple(a, b));
  }
}

// Intermediates are exact: what does not fit 32 bits is a normalised result
// past them, halved or held, and nothing traps.
TEST(TFraction, ExtremeValuesAreExactUntilTheResultIsHeld) {
  const long kLongMin = std::numeric_limits<long>::min();
  struct Case { TFraction f; const char* text; };
  const Case cases[] = {
      {TFraction(kMin, -1), "2147483647/1"},          {TFraction(kMin, 1) / TFraction(-1, 1), "2147483647/1"},
      {TFraction(kMin, 1).DivNumerator(-1), "2147483647/1"},
      {TFraction(kMax, 1) + TFraction(1, 1), "2147483647/1"},
      {TFraction(kMax, 1) * TFraction(2, 1), "2147483647/1"},
      {TFraction(kMin, 1) - TFraction(1, 1), "-2147483648/1"},
      {TFraction(kMax, 2) + TFraction(kMax, 3), "2147483647/1"},  // 5 * (2^31 - 1) / 6, halved to /1
      {TFraction(kMin, 3) - TFraction(kMax, 3), "-1431655765/1"},  // (1 - 2^32) / 3, exact
      {TFraction(kMin, 1) / TFraction(-2, 1), "1073741824/1"},    // cross-cancelled 2^31 / 2
      {AbsFraction(kLongMin, 1), "2147483647/1"},      {AbsFraction(kLongMin, 1L << 40), "8388608/1"},
      {TFraction(3, 1L << 40), "0/32768"},             {TFraction(1L << 40, 1L << 41), "1/2"},
      {Abs(TFraction(kMin, 1)), "2147483647/1"},       {Abs(Raw(kMin, 8)), "268435456/1"},
      // Zero numerators keep unbounded denominators (0/x * 1/y is 0/xy) where
      // they fit; past 32 bits the denominator is halved under the cap.
      {TFraction(0, 30000) * TFraction(1, 49999), "0/1499970000"},
      {Raw(0, 50000) * TFraction(1, 49999), "0/38146"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, Text(c.f));
  TFraction big = Raw(1, kMin);
  big.Normalize();
  EXPECT_EQ("0/32768", Text(big));  // -1/2^31: the sign moves, the cap halves
  EXPECT_EQ(2147483648L, Raw(kMin, -1).IntegerPart());
  TFraction m = Raw(3, -1);
  m.SetDenominator(kMin);
  EXPECT_EQ("-3/1", Text(m));  // 3 * 2^31 / -2^31
  TFraction wide(3, 4);
  wide.SetDenominator(1L << 40);
  EXPECT_EQ("3/4", Text(wide));  // 3 * 2^38 / 2^40, reduced as it must be stored
  wide.SetDenominator(-(1L << 62));
  EXPECT_EQ("3/4", Text(wide));  // -3 * 2^60 / -2^62
  EXPECT_EQ(int64_t{2147480009} * 2147480011, LeastCommonMultiple(2147480009, 2147480011));
  EXPECT_TRUE(Raw(0, 2147480009) < Raw(1, 2147480011));
  // 430336/20997 is about 20.50, 596232/34964 (149058/8741) about 17.05: scaled
  // to their common multiple, 430336 * 8741 passes 2^31.
  EXPECT_TRUE(TFraction(596232, 34964) < TFraction(430336, 20997));
  EXPECT_TRUE(TFraction(430336, 20997) > TFraction(596232, 34964));
  // Their difference, the rest between two tempo tags, over the common multiple
  // 734139108 and then halved down to the cap.
  EXPECT_EQ("154247/44808", Text(TFraction(430336, 20997) - TFraction(596232, 34964)));
}

// ReducePair takes the table primes of the greatest common divisor at once; it
// must leave every pair as dividing them out one at a time leaves it, also
// with signs, wrapped extremes and denominators past the cap.
TEST(TFraction, ReducePairMatchesTheStepwiseReduction) {
  std::vector<std::pair<int32_t, int32_t>> pairs;
  const int32_t edges[] = {0, 1, -1, 2, -2, 3, 29, 31, 1920, -1920, 32768, 50000, 50001, 60000,
                           65536, 100003, kMin, kMin + 1, kMax, -kMax};
  for (int32_t a : edges) {
    for (int32_t b : edges) pairs.emplace_back(a, b);
  }
  TestRandom random(777, 4);
  const int32_t smooth[] = {1,  2,  3,  4,    5,      6,   8,   12, 15,
                            16, 29, 58, 87, 1920, 31 * 7, 243, 625, 6075};
  for (int i = 0; i < 25000; ++i) {
    const uint32_t r = random.Next();
    int64_t a = 0;
    int64_t b = 0;
    switch (i % 5) {
      case 0:  // small values of both signs
        a = static_cast<int32_t>(r % 8001) - 4000;
        b = static_cast<int32_t>(random.Next() % 8001) - 4000;
        break;
      case 1:  // a shared smooth factor, as positions in whole notes have
        a = int64_t{smooth[r % 18]} * (static_cast<int32_t>(random.Next() % 200001) - 100000);
        b = int64_t{smooth[random.Next() % 18]} * smooth[random.Next() % 18] * (random.Next() % 40 + 1);
        break;
      case 2:  // anything
        a = static_cast<int32_t>(r * 2654435761u);
        b = static_cast<int32_t>(random.Next() * 2246822519u);
        break;
      case 3:  // denominators around the cap
        a = static_cast<int32_t>(r % 300000);
        b = 40000 + static_cast<int32_t>(random.Next() % 80000);
        break;
      default: {  // powers of two of both signs, below and above the cap, alone and times
                  // a few odd factors, over any numerator
        const int64_t odd[] = {1, 1, 3, 5, 15, 9, 25, 45, 7};
        a = r % 3 == 0 ? static_cast<int32_t>(random.Next()) : static_cast<int32_t>(r % 200001) - 100000;
        b = (r % 7 == 0 ? -1 : 1) * (int64_t{1} << (random.Next() % 32)) * odd[random.Next() % 9];
        break;
      }
    }
    pairs.emplace_back(Wrapped(a), Wrapped(b));
  }
  // Twice, and the second time from the end: the kept reductions must be
  // those of their own pairs, also after other pairs took their slots.
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < pairs.size(); ++i) {
      const auto& pair = pass == 0 ? pairs[i] : pairs[pairs.size() - 1 - i];
      int32_t fastN = pair.first, fastD = pair.second;
      int32_t slowN = pair.first, slowD = pair.second;
      ReducePair(fastN, fastD);
      ReducePairByPrimes(slowN, slowD);
      ASSERT_EQ(Format("%d/%d", slowN, slowD), Format("%d/%d", fastN, fastD))
          << pair.first << "/" << pair.second;
    }
  }
}

// A pair the table of reductions has not kept is reduced by tables of every
// denominator up to the cap and of the numerator modulo 15: every denominator,
// over numerators of every remainder modulo 15, of both signs, with common
// twos, and the extremes.
TEST(TFraction, ReducePairMatchesTheStepwiseReductionOverEveryDenominator) {
  for (int32_t d = 2; d <= 50001; ++d) {
    std::vector<int32_t> numerators = {kMin, kMax, -3 * d, d * (d % 7 + 1)};
    const int32_t q = d % 997 + 1;
    for (int32_t r = 0; r < 15; ++r) {
      const int32_t n = (15 * q + r) << (d % 5);
      numerators.push_back(r % 2 == 0 ? n : -n);
    }
    for (int32_t n : numerators) {
      int32_t fastN = n, fastD = d;
      int32_t slowN = n, slowD = d;
      ReducePair(fastN, fastD);
      ReducePairByPrimes(slowN, slowD);
      ASSERT_TRUE(fastN == slowN && fastD == slowD)
          << n << "/" << d << ": " << fastN << "/" << fastD << " against " << slowN << "/" << slowD;
    }
  }
}

// Sums scale both to the common multiple and comparisons take cross products
// where they can; both must give what the rules give on unbounded integers,
// with raw fields of any kind (products and quotients too, which take another
// path where a field is -2^31).
TEST(TFraction, SumsAndComparisonsMatchTheScaledForms) {
  TestRandom random(4242, 3);
  const int32_t denominators[] = {1, 2, 3, 16, 64, 160, 1920, 960, 640, 50000, 49999, 31, 0, -4};
  for (int i = 0; i < 60000; ++i) {
    const bool wild = i % 5 == 0;
    TFraction a = Raw(wild ? static_cast<int32_t>(random.Next() * 2654435761u)
                           : static_cast<int32_t>(random.Next() % 400001) - 200000,
                      wild ? static_cast<int32_t>(random.Next() % 100000) - 5000
                           : denominators[random.Next() % 14]);
    TFraction b = Raw(static_cast<int32_t>(random.Next() % 400001) - 200000,
                      i % 7 == 0 ? static_cast<int32_t>(random.Next() % 3000) + 1
                                 : denominators[random.Next() % 14]);
    if (i % 11 == 0) (i % 2 ? a.numerator : b.denominator) = kMin;
    if (i % 13 == 0) (i % 2 ? b.numerator : a.denominator) = i % 3 ? kMin : -1;
    SCOPED_TRACE(Text(a) + " " + Text(b));
    ASSERT_EQ(ModelLess(a, b), a < b);
    ASSERT_EQ(ModelLess(b, a), a > b);
    ASSERT_EQ(Text(ModelSum(a, b.numerator, b.denominator)), Text(a + b));
    ASSERT_EQ(Text(ModelSum(a, -Int128{b.numerator}, b.denominator)), Text(a - b));
    ASSERT_EQ(Text(ModelProduct(a, b.numerator, b.denominator)), Text(a * b));
    ASSERT_EQ(Text(ModelProduct(a, b.denominator, b.numerator)), Text(a / b));
  }
}

// Sums over denominators of 2, 3 and 5 of which one divides the other, as
// positions and note values have them: where every prime of the larger is in
// the factor and none in its addend's numerator the sum needs no reduction,
// and a numerator that shares one of them (unreduced addends) must still be
// reduced.
TEST(TFraction, SumsOverDividingDenominatorsMatchTheRules) {
  const int32_t denominators[] = {1, 2, 3, 4, 5, 6, 12, 15, 16, 20, 30, 60, 64, 384, 640, 960, 1920, 3840, 30000, 48000};
  for (int32_t small : denominators) {
    for (int32_t big : denominators) {
      if (big == small || big % small != 0) continue;
      for (int32_t n = -31; n <= 31; n += 2) {
        for (int32_t m : {1, -1, 2, 3, 5, 7, 15, 30, -45, 61, kMax, kMin}) {
          const TFraction a = Raw(n, small);
          const TFraction b = Raw(m, big);
          SCOPED_TRACE(Text(a) + " " + Text(b));
          ASSERT_EQ(Text(ModelSum(a, b.numerator, b.denominator)), Text(a + b));
          ASSERT_EQ(Text(ModelSum(b, a.numerator, a.denominator)), Text(b + a));
          ASSERT_EQ(Text(ModelSum(b, -Int128{a.numerator}, a.denominator)), Text(b - a));
          ASSERT_EQ(Text(ModelSum(a, -Int128{b.numerator}, b.denominator)), Text(a - b));
        }
      }
    }
  }
}

// Fractions in whole numbers of their common unit: where the unit exists, each
// sum the fractions form whose whole number Fits is that whole number over the
// unit exactly, also beside sums that are halved or held; there is no unit for
// a denominator that is not positive, past 50000 or not dividing the largest.
TEST(TExactSumUnit, SumsThatFitAreTheFractionsSums) {
  struct Case { TFraction a, b; bool unit; };
  const Case cases[] = {
      {Raw(1, 4), Raw(3, 16), true},      {Raw(0, 7), Raw(1, 14), true},
      {Raw(1, 3), Raw(1, 5), false},      {Raw(1, 50000), Raw(1, 2), true},
      {Raw(1, 65536), Raw(1, 2), false},  {Raw(1, 0), Raw(1, 2), false},
      {Raw(1, -4), Raw(1, 2), false},     {Raw(1, 37), Raw(1, 74), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Text(c.a) + " " + Text(c.b));
    TExactSumUnit u;
    int64_t n = 0;
    const bool unit = u.Take(c.a) && u.Take(c.b) && u.Usable() && u.InUnits(c.a, &n) &&
                      u.InUnits(c.b, &n);
    EXPECT_EQ(c.unit, unit);
  }
  EXPECT_TRUE(TExactSumUnit::Fits(kMax));
  EXPECT_TRUE(TExactSumUnit::Fits(-kMax));
  EXPECT_FALSE(TExactSumUnit::Fits(kMin));  // its magnitude has no field
  EXPECT_FALSE(TExactSumUnit::Fits(int64_t{kMax} + 1));

  TestRandom random(77, 1);
  const int32_t denominators[] = {1, 2, 3, 4, 16, 48, 480, 1920, 3840, 49152, 50000, 37, 74};
  for (int i = 0; i < 50000; ++i) {
    TFraction f[3];
    for (TFraction& x : f) {
      const int32_t d = denominators[random.Below(13)];
      const int64_t range = i % 3 == 0 ? int64_t{kMax} : 8 * int64_t{d};
      const int64_t draw = int64_t{random.Next()} << 31 | random.Next();
      x = Raw(static_cast<int32_t>(draw % (2 * range + 1) - range), d);
    }
    TExactSumUnit u;
    int64_t n[3];
    if (!u.Take(f[0]) || !u.Take(f[1]) || !u.Take(f[2]) || !u.Usable() ||
        !u.InUnits(f[0], &n[0]) || !u.InUnits(f[1], &n[1]) || !u.InUnits(f[2], &n[2])) {
      continue;
    }
    SCOPED_TRACE(Text(f[0]) + " " + Text(f[1]) + " " + Text(f[2]));
    const TFraction sum = f[0] + f[1];
    const TFraction total = sum + f[2];
    const int64_t units = n[0] + n[1];
    if (!TExactSumUnit::Fits(units)) continue;
    ASSERT_GT(sum.denominator, 0);
    ASSERT_EQ(units * sum.denominator, int64_t{sum.numerator} * u.unit);
    if (!TExactSumUnit::Fits(units + n[2])) continue;
    ASSERT_GT(total.denominator, 0);
    ASSERT_EQ((units + n[2]) * total.denominator, int64_t{total.numerator} * u.unit);
  }
}

// Every operation against the rules on unbounded integers, on the values that
// used to wrap: denominators near the cap and coprime, positions up to 10^5
// whole notes (or as far as 32 bits reach), both signs.
TEST(TFraction, OperationsMatchExactArithmetic) {
  TestRandom random(2025, 1);
  auto next = [&random](int64_t range) { return int64_t{random.Below(static_cast<int>(range))}; };
  auto value = [&next](int64_t d) {
    const int64_t reach = std::min<int64_t>(int64_t{100000} * d, kMax);
    const int64_t n = next(2) == 0 ? next(static_cast<uint32_t>(reach)) : next(40) * d / 7;
    return TFraction(next(3) == 0 ? -n : n, d);
  };
  const int32_t grids[] = {1, 4, 16, 1920, 3840, 7680, 12, 48};
  for (int i = 0; i < 100000; ++i) {
    int64_t d1 = 30000 + next(20001);
    int64_t d2 = 30000 + next(20001);
    while (std::gcd(d1, d2) != 1) ++d2;
    if (i % 4 == 0) d2 = grids[next(8)];
    const TFraction a = value(d1);
    const TFraction b = value(d2);
    SCOPED_TRACE(Text(a) + " " + Text(b));
    ASSERT_EQ(Text(ModelSum(a, b.numerator, b.denominator)), Text(a + b));
    ASSERT_EQ(Text(ModelSum(a, -Int128{b.numerator}, b.denominator)), Text(a - b));
    ASSERT_EQ(Text(ModelProduct(a, b.numerator, b.denominator)), Text(a * b));
    ASSERT_EQ(Text(ModelProduct(a, b.denominator, b.numerator)), Text(a / b));
    const Int128 left = Int128{a.numerator} * b.denominator;
    const Int128 right = Int128{b.numerator} * a.denominator;
    ASSERT_EQ(left < right, a < b);
    ASSERT_EQ(left > right, a > b);
    ASSERT_EQ(left <= right, a <= b);  // normalised: equal values are equal fields
    ASSERT_EQ(left >= right, a >= b);
    const TFraction positive = Abs(a);
    const TFraction grid = Raw(1, grids[next(8)]);
    ASSERT_EQ(Text(ModelRemainder(a, b)), Text(a % b));
    ASSERT_EQ(Text(ModelRemainder(positive, grid)), Text(positive % grid));
    TFraction below;
    TFraction above;
    GridParts(positive, grid, &below, &above);
    const TFraction rest = ModelRemainder(positive, grid);
    ASSERT_EQ(Text(rest), Text(below));
    ASSERT_EQ(Text(ModelSum(grid, -Int128{rest.numerator}, rest.denominator)), Text(above));
    ASSERT_EQ(Text(ModelStore(-Int128{a.numerator}, a.denominator)), Text(a * -1.0));
    ASSERT_EQ(ModelMultiple(a.denominator, b.denominator),
              LeastCommonMultiple(a.denominator, b.denominator));
    const Int128 l = ModelMultiple(a.denominator, b.denominator);
    TFraction scaled = a;
    scaled.SetDenominator(static_cast<long>(l));
    const Int128 n = Int128{a.numerator} * (l / a.denominator);
    ASSERT_EQ(Fits(n) && Fits(l) ? Text(Raw(static_cast<int32_t>(n), static_cast<int32_t>(l)))
                                 : Text(ModelStore(n, l)),
              Text(scaled));
  }
}

namespace {

// GridShift of p by grid against the nearer of the steps' two parts, as the
// attack points take it: the shift (the part below negated) and its distance.
void ExpectNearerPartOfSteps(const TFraction& p, const TFraction& grid, const TFraction& steps,
                             const TFraction& difference) {
  const bool back = steps < difference;
  const TFraction shift = back ? steps * -1.0 : difference;
  TFraction distance;
  const TFraction taken = GridShift(TGridPosition(p), grid, &distance);
  ASSERT_EQ(Text(shift), Text(taken));
  ASSERT_EQ(shift.valid, taken.valid);
  ASSERT_EQ(Text(back ? steps : difference), Text(distance));
  ASSERT_EQ((back ? steps : difference).valid, distance.valid);
}

}  // namespace

// The remainder takes a shortcut for positions by grids; every field of its
// result must be that of the steps, also where the shortcut declines.
TEST(TFraction, RemainderMatchesTheSteps) {
  TestRandom random(99, 3);
  const int32_t grids[] = {1, 2, 3, 4, 5, 6, 8, 12, 16, 32, 64, 1920, 50000, 31, 0, -4};
  const int32_t denominators[] = {1, 2, 3, 4, 16, 48, 160, 480, 640, 960, 1920, 3840, 25000,
                                  50000, 62, 93, 7, 0, -8};
  for (int i = 0; i < 80000; ++i) {
    TFraction a;
    if (i % 3 == 0) {  // a value as the arithmetic leaves it
      a = TFraction(static_cast<int32_t>(random.Next() % 2000001) - 1000000, denominators[random.Next() % 19]);
    } else if (i % 3 == 1) {  // fields as they stand, reduced or not
      a = Raw(static_cast<int32_t>(random.Next() % 4000001) - 100000, denominators[random.Next() % 19]);
    } else {
      a = Raw(static_cast<int32_t>(random.Next() * 2654435761u), static_cast<int32_t>(random.Next() % 60000) - 5);
    }
    TFraction b = i % 11 == 0 ? Raw(static_cast<int32_t>(random.Next() % 5) - 1, grids[random.Next() % 16])
                              : Raw(1, grids[random.Next() % 16]);
    if (i % 13 == 0) b = TFraction(2, 1);
    a.valid = static_cast<uint8_t>(i % 2);
    SCOPED_TRACE(Text(a) + " % " + Text(b));
    const TFraction fast = a % b;
    const TFraction steps = RemainderStepwise(a, b);
    ASSERT_EQ(Text(steps), Text(fast));
    ASSERT_EQ(steps.valid, fast.valid);
    TFraction below;
    TFraction above;
    const bool reduced = GridParts(a, b, &below, &above);
    const TFraction difference = b - steps;
    ASSERT_EQ(Text(steps), Text(below));
    ASSERT_EQ(steps.valid, below.valid);
    ASSERT_EQ(Text(difference), Text(above));
    ASSERT_EQ(difference.valid, above.valid);
    // The same with the position tested once for all grids.
    TFraction belowAt;
    TFraction aboveAt;
    ASSERT_EQ(reduced, GridParts(TGridPosition(a), b, &belowAt, &aboveAt));
    ASSERT_EQ(Text(below), Text(belowAt));
    ASSERT_EQ(below.valid, belowAt.valid);
    ASSERT_EQ(Text(above), Text(aboveAt));
    ASSERT_EQ(above.valid, aboveAt.valid);
    ASSERT_NO_FATAL_FAILURE(ExpectNearerPartOfSteps(a, b, steps, difference));
    if (reduced) {  // the negation the attack points take instead of * -1.0
      ASSERT_TRUE(below.numerator == 0 || (InLowestTerms(below) && below.denominator <= 50000));
      const TFraction product = below * -1.0;
      ASSERT_EQ(Text(product), Text(NegatedReduced(below)));
      ASSERT_EQ(product.valid, NegatedReduced(below).valid);
    }
  }
}

// Performed positions over tick denominators against the grids of a mask: the
// remainders found in units of the common multiple (kept per pair of
// denominators) must be the steps' fields and validity, also where a product
// leaves 32 bits or the multiple passes 50000 and the steps run instead.
TEST(TFraction, GridPartsOfPerformedPositionsMatchTheSteps) {
  TestRandom random(24, 2);
  const int32_t ticks[] = {1920, 3840, 1536, 960, 7680, 1000, 48000, 50000, 2880};
  const int32_t grids[] = {1, 2, 4, 8, 16, 32, 3, 6, 12, 24, 48, 5, 1920, 3125, 50000, 7, 0};
  for (int i = 0; i < 200000; ++i) {
    const int32_t d = ticks[random.Next() % 9];
    const int32_t n = i % 101 == 0 ? kMax / (1 + static_cast<int32_t>(random.Next() % 40))
                      : i % 7 == 0 ? static_cast<int32_t>(random.Next() % 64) * (d / 16)  // on a grid
                                   : static_cast<int32_t>(random.Next() % (d * 64));
    TFraction p(n, d);
    p.valid = static_cast<uint8_t>(i % 3 != 0);
    TFraction grid = Raw(1, grids[random.Next() % 17]);
    grid.valid = static_cast<uint8_t>(i % 5 != 0);
    SCOPED_TRACE(Text(p) + " by " + Text(grid));
    const TFraction steps = RemainderStepwise(p, grid);
    const TFraction difference = grid - steps;
    TFraction below;
    TFraction above;
    const bool reduced = GridParts(TGridPosition(p), grid, &below, &above);
    ASSERT_EQ(Text(steps), Text(below));
    ASSERT_EQ(steps.valid, below.valid);
    ASSERT_EQ(Text(difference), Text(above));
    ASSERT_EQ(difference.valid, above.valid);
    if (reduced) {
      ASSERT_EQ(Text(below * -1.0), Text(NegatedReduced(below)));
    }
    ASSERT_NO_FATAL_FAILURE(ExpectNearerPartOfSteps(p, grid, steps, difference));
  }
}

// The sign of a product read from the numerators where nothing is halved; the
// small denominators that a halved product makes zero, or whose product past
// 32 bits keeps its sign, take the product itself.
TEST(TFraction, ProductIsPositiveMatchesTheProduct) {
  TestRandom random(17, 2);
  const int32_t denominators[] = {1, 2, 16, 32, 48, 1920, 223, 224, 50000, 3, 0, -4};
  for (int i = 0; i < 60000; ++i) {
    const int32_t da = denominators[random.Next() % 12];
    const int32_t db = denominators[random.Next() % 12];
    const int32_t na = i % 9 == 0 ? 0 : i % 97 == 0 ? kMin : static_cast<int32_t>(random.Next() % 4001) - 2000;
    const int32_t nb = i % 11 == 0 ? 0 : i % 89 == 0 ? kMax : static_cast<int32_t>(random.Next() % 4001) - 2000;
    const TFraction a = i % 2 == 0 ? TFraction(na, da) : Raw(na, da);
    const TFraction b = i % 3 == 0 ? TFraction(nb, db) : Raw(nb, db);
    ASSERT_EQ(a * b > TFraction(), ProductIsPositive(a, b)) << Text(a) << " * " << Text(b);
  }
}

// A tick count times 1/k (the tick scale) takes a short way; it must give the
// general product, which is the stepwise reduction of n/k where k is at most
// 50000 (there is nothing to halve).
TEST(TFraction, TicksTimesTheTickScaleAreTheReducedQuotient) {
  TestRandom random(31, 2);
  const int32_t scales[] = {2, 3, 480, 1536, 1920, 3840, 50000, 62, 93, 7 * 31, 29 * 29, 50001, 1, 0, -1920};
  for (int i = 0; i < 40000; ++i) {
    const int32_t n = i % 97 == 0 ? kMax : i % 89 == 0 ? kMin + 1 : i % 7 == 0 ? 0
                      : static_cast<int32_t>(random.Next() % 4000001) - 2000000;
    const int32_t k = i % 2 == 0 ? scales[random.Next() % 15] : static_cast<int32_t>(random.Next() % 50000) + 1;
    TFraction ticks = Raw(n, 1);
    ticks.valid = static_cast<uint8_t>(i % 3 == 0);
    const TFraction product = ticks * Raw(1, k);
    if (k < 1 || k > 50000) continue;  // the general way alone, checked elsewhere
    int32_t en = n;
    int32_t ed = k;
    ReducePairByPrimes(en, ed);
    ASSERT_EQ(Format("%d/%d", en, ed), Text(product)) << n << " * 1/" << k;
    ASSERT_EQ(ticks.valid, product.valid);
  }
}

TEST(TFraction, InLowestTermsMeansNoCommonFactor) {
  TestRandom random(3, 2);
  const int32_t denominators[] = {1, 2, 16, 1920, 960, 375, 31 * 4, 93, 50000, 0, -6, kMax};
  for (int i = 0; i < 30000; ++i) {
    const int32_t n = i % 50 == 0 ? kMin : static_cast<int32_t>(random.Next() % 20001) - 10000;
    const int32_t d = i % 3 == 0 ? static_cast<int32_t>(random.Next() % 5000) : denominators[random.Next() % 12];
    const int64_t magnitude = n < 0 ? -int64_t{n} : int64_t{n};
    const bool expected = d > 0 && (n == 0 || std::gcd(magnitude, int64_t{d}) == 1);
    ASSERT_EQ(expected, InLowestTerms(Raw(n, d))) << n << "/" << d;
  }
}
