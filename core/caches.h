#pragma once

#include <cstddef>
#include <cstdint>

// The tables that keep what was computed for recent values. The figure of
// each here and below is how many more instructions a whole conversion of the
// generated performances (tools/gen_performance.py, 100,000 and 400,000 notes;
// callgrind) takes without it. What saved less than 3 % is gone.
//
// The other speed-ups, each with its test (a fast form against its plain one):
// - blocks of the object pool instead of a heap allocation for every note,
//   tag and click (core/object_pool.h): 4.5 %;
// - in core/fraction.h, the reduction of a pair by the greatest common
//   divisor instead of prime by prime (ReducedTestedPair, against
//   ReducePairByPrimes): 51 %, and in it the short way for denominators of 2,
//   3 and 5 alone: 4 %;
// - remainders of a position by a grid in units of their common multiple
//   (GridParts and the operator %, against RemainderStepwise): 9.7 %;
// - comparisons by cross products where both denominators are positive (the
//   scaled form takes the others): 5 %;
// - == of different numerators decided by their test alone (against the
//   same fields or two zeros, in the tests): 1.2 % (100,000 notes), 1.3 %
//   (keep_on_rolling.mid);
// - Set inline, and the reduction over a power of two from 2 to 50000 where
//   fractions are normalised (ReduceNonTrivialPair, against
//   ReducePairByPrimes): 0.8 % (100,000 notes, as the next two);
// - sums over denominators of which one divides the other, and the common
//   multiple of such a position and grid, in 32 bits without the search
//   (against the exact sums and RemainderStepwise): 1.5 %;
// - the reduction of a pair that gReducedPairs misses over twos times 3, 5 or
//   15 without the lookup of its factors, the rarer ways out of line (against
//   ReducePairByPrimes): 1.1 %, and by the tables of every denominator's odd
//   part and of the inverses by the numerator modulo 15 instead of the tests
//   and divisions of the odd part (ReduceOverOddPart, against
//   ReducePairByPrimes for every denominator): 1.5 % more (100,000 notes),
//   0.1 % (keep_on_rolling.mid); a hit of gReducedPairs read without the call
//   of its refill, and that way of a miss without the registers that the
//   rarer ways need (ReduceIntoSlot): 1.2 % more (100,000 notes), 0.3 %
//   (keep_on_rolling.mid);
// - sums of different denominators and the reductions giving their fields
//   back by value (TFraction::ScaledSum, ReducedTestedPair), so that a sum's
//   own fields stay in registers and its reduction is a jump (against the
//   rules on unbounded integers, in the tests): 0.9 % (100,000 notes), 0.5 %
//   (keep_on_rolling.mid);
// - products of ticks by the tick scale, and the negated remainders of the
//   attack point and duration grids, without the normalisation that would
//   change nothing (against the general product and * -1.0): 3.3 %;
// - in core/musical_object.cpp, ticks to whole notes by the scale of the ppq
//   kept with the powers of 2, 3 and 5 of its denominator, reduced by those
//   (ScaleTicksOfPpq, against the product): 0.9 % (100,000 notes), 0.1 %
//   (keep_on_rolling.mid);
// - the test of a position made once for all the grids it is divided by
//   (GridParts of a TGridPosition, against GridParts of the fraction): 0.9 %;
// - GridParts of a position not on the grid from the common multiple, its
//   factors and its exponents kept per pair of denominators (gGridPairs
//   below), the reductions by those exponents instead of the lookups of
//   gReducedPairs (against RemainderStepwise): 1.2 % (100,000 notes);
// - the attack shift of a grid with only the nearer of the two parts reduced
//   and the two compared in units of the common multiple, positions on the
//   grid included (GridShift, against the parts of RemainderStepwise): 1.1 %
//   (100,000 notes), 1.8 % (keep_on_rolling.mid);
// - Abs inline, the rare -2^31 out of line (the tests of the extreme values
//   hold it): 0.7 % (100,000 notes), 0.5 % (keep_on_rolling.mid);
// - the sign of the product of the attack shifts of best and runner-up read
//   from their numerators where nothing is halved (ProductIsPositive, against
//   the product): 0.05 % (100,000 notes), 0.5 % (keep_on_rolling.mid);
// - in analysis/ornaments.cpp, the eight ornament templates kept parsed with
//   the texts they came from (26 %), and the template texts that the walk over
//   a track's runs keeps from the configuration (TTemplateTexts, 4.3 %);
// - in patterns/pattern_match.cpp, the pattern pass reading every note of a
//   voice once for all the patterns and bars that reach it, and settling the
//   winner's bar from its dry run (PatternPass, against PatternPassByDryRuns):
//   8.2 %, and bar lines found by the cross products where the division is
//   exact (OnBarLine, against OnBarLineByDivision): 1.0 %;
// - in quantize/durations.cpp, the grid fits of the durations a voice's walk
//   met last, with the lengths and votes of the values (TDurationFits; the
//   walk against CheckDuration note by note): 14 % against fitting every
//   note anew (100,000 notes; 4.9 % for the fits alone, when they came);
//   with each slot's masks of the tests that need no onsets and the choice
//   last made for its candidates, the onsets read only where a value asks
//   for them: 4.4 % more (100,000 notes; 3.5 % keep_on_rolling.mid); the
//   table kept by the thread from walk to walk in 512 slots instead of 256
//   made anew: 0.5 % (100,000 notes; 0.9 % keep_on_rolling.mid); the last
//   four choices per slot instead of one: 1.2 % (100,000 notes; 1.0 %
//   keep_on_rolling.mid);
// - in quantize/attack_points.cpp, the vote of attack grids 1/m in whole units
//   of one common multiple, only the applied shifts made fractions, the
//   denominators of a voice's onsets kept in slots per walk (the walk against
//   the plain operations note by note): 10.6 % (100,000 notes; 9.1 %
//   keep_on_rolling.mid).

// Each table is made when the program is compiled; saying so spares every
// lookup from another file the test whether a thread's copy is made yet.
#if defined(__clang__)
#define QX_CONSTINIT __attribute__((require_constant_initialization))
#elif defined(__GNUC__)
#define QX_CONSTINIT __constinit
#else
#define QX_CONSTINIT
#endif

// A direct-mapped table of 2^Bits slots: a key goes to the slot that the top
// bits of its hash name, which holds the value last computed for the key that
// was put there; another key takes the slot over. So a lookup is a hash and a
// comparison, and the memory stays fixed however many values come. The empty
// key marks an empty slot and is never looked up. The tables are made when the
// program is compiled, so they are ready before any other object is built.
// Each thread has its own tables: a value is the same whichever computed it.
template <typename Key, typename Value, int Bits>
class TRecentValues {
 public:
  constexpr explicit TRecentValues(Key empty) : empty_(empty) {
    for (TSlot& slot : slots_) slot.key = empty;
  }

  // The value of key: the one kept, or what fill(key, value) writes into the
  // slot. A fill that returns false leaves the slot empty and gives null.
  template <typename Fill>
  const Value* Get(const Key& key, uint32_t hash, Fill fill) {
    TSlot& slot = slots_[hash >> (32 - Bits)];
    if (slot.key == key) return &slot.value;
    return Refill(slot, key, fill);
  }

  struct TSlot {
    Key key{};
    Value value{};
  };
  // The slot of a hash, for a caller that reads a hit itself and fills a miss
  // out of line, so that the hit saves no registers for the call.
  TSlot& SlotOf(uint32_t hash) { return slots_[hash >> (32 - Bits)]; }

 private:

  // Out of line, so that a lookup stays small enough to be inlined where the
  // values are used (the grid remainders, in the loops over every note).
  template <typename Fill>
  [[gnu::noinline]] const Value* Refill(TSlot& slot, const Key& key, Fill& fill) {
    if (!fill(key, slot.value)) {
      slot.key = empty_;
      return nullptr;
    }
    slot.key = key;
    return &slot.value;
  }

  Key empty_;
  TSlot slots_[std::size_t{1} << Bits] = {};
};

// A listed text of at most 27 characters and its length: it is copied whole,
// 27 bytes in two moves, without being measured, and the writer goes on
// behind its length.
struct TListedText {
  char text[27] = {};
  uint8_t length = 0;
};

// The exponents of 2, 3 and 5 in a denominator above 1, and whether they make
// it up: the tick grid 4 * ppq (1920 at 480 ppq), its divisors and the note
// values are nearly every denominator of a score, so a few are asked for all
// the time. Reductions, grid remainders and the lowest-terms test: 8.7 %.
struct TDenominatorFactors {
  bool smooth = false;  // 2, 3 and 5 make up the whole denominator
  int twos = 0;
  int threes = 0;
  int fives = 0;
};
extern QX_CONSTINIT thread_local TRecentValues<int32_t, TDenominatorFactors, 8> gDenominatorFactors;

// Texts of the log's note events, by kind, key and velocity (a listing has two
// note events for nearly every note): 11.5 %.
extern QX_CONSTINIT thread_local TRecentValues<uint32_t, TListedText, 12> gListedNoteTexts;
// Texts of the log's rests before note events, by milliseconds: 4.6 %.
extern QX_CONSTINIT thread_local TRecentValues<uint32_t, TListedText, 10> gListedRestTexts;

// A note of the score as the writer puts it: pitch and duration.
struct TScoreNoteKey {
  int key = 0;  // 0 to 127
  int32_t numerator = 0;
  int32_t denominator = 0;
  bool operator==(const TScoreNoteKey& other) const {
    return key == other.key && numerator == other.numerator && denominator == other.denominator;
  }
};
// A note's text and its length, so that it is copied without being measured.
struct TScoreNoteText {
  char text[47] = {};
  uint8_t length = 0;
};
// Texts of the score's notes, pitch, duration and blanks (a score is mostly
// notes of a few pitches and note values): 4.7 %.
extern QX_CONSTINIT thread_local TRecentValues<TScoreNoteKey, TScoreNoteText, 11> gScoreNoteTexts;

// The reductions of numerator and denominator pairs (the numerator in the high
// half of the key; 0/0 is never reduced): 15 %; against reducing every pair at
// once, with the short ways above, still 8.6 % (100,000 notes; a sixth
// of the lookups missed then). Against the tables of the odd parts alone for
// the pairs they take: 1.9 % (keep_on_rolling.mid, where 8 % of the lookups
// miss), though at 100,000 generated notes, where 37 % miss, they alone would
// take 0.8 % fewer.
struct TReducedFields {
  int32_t numerator = 0;
  int32_t denominator = 0;
};
extern QX_CONSTINIT thread_local TRecentValues<uint64_t, TReducedFields, 12> gReducedPairs;

// A position's denominator d and a grid 1/m whose remainders GridParts finds in
// units of their common multiple l: l, the factors that bring d and m to it,
// and the exponents of 2, 3 and 5 in l, or usable false where that way is not
// taken (m not made of 2, 3 and 5, or either or l above 50000). The key is d
// in the high half, m in the low; d is at least 1 for every position asked.
struct TGridPair {
  int32_t multiple = 0;
  int32_t scaleD = 0;
  int32_t scaleM = 0;
  uint8_t twos = 0;
  uint8_t threes = 0;
  uint8_t fives = 0;
  bool usable = false;
};
extern QX_CONSTINIT thread_local TRecentValues<uint64_t, TGridPair, 8> gGridPairs;
