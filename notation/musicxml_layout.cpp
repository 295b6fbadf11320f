// Measures, tuplets, ties and dotted values of the MusicXML export.
#include "notation/musicxml_layout.h"

#include <algorithm>
#include <numeric>

namespace {

constexpr int kShortestExponent = -10;  // a 1024th note
constexpr int kLongestExponent = 1;     // a breve
// With two dots at most, 15/16 becomes a double-dotted half (7/8) tied to a 16th.
constexpr int kMostDots = 2;

bool PowerOfTwo(int64_t n) { return n > 0 && (n & (n - 1)) == 0; }

int HighestBit(int64_t n) {
  int bit = 0;
  while (n > 1) {
    n >>= 1;
    ++bit;
  }
  return bit;
}

// The resolution is a power of 2 times this factor: 1920 gives 15. Zero and negative numbers come
// back unchanged.
int64_t OddPart(int64_t n) {
  while (n > 0 && n % 2 == 0) n /= 2;
  return n;
}

bool ValidMeter(const TMeterMark& m) {
  return m.numerator >= 1 && m.numerator <= 255 && PowerOfTwo(m.denominator) &&
         m.denominator <= 64;
}

// A stretch of the voice: part of a span, or a rest (event -1).
struct TItem {
  int64_t start = 0;
  int64_t end = 0;
  int event = -1;
  // False when the event began in an earlier measure; AppendPieces then ties its first piece back.
  // Rests leave both flags true, as they are never tied.
  bool first = true;
  bool last = true;
};

// Appends the pieces of an item's part [start, end), given as values with
// the ticks each value takes.
void AppendPieces(const TItem& item, int64_t start, const std::vector<TNoteValue>& values,
                  const std::vector<int64_t>& ticks, int actual, int normal,
                  std::vector<TPiece>* pieces) {
  int64_t at = start;
  for (size_t k = 0; k < values.size(); ++k) {
    TPiece piece;
    piece.start = at;
    piece.length = ticks[k];
    piece.event = item.event;
    piece.value = values[k];
    piece.actual = actual;
    piece.normal = normal;
    if (item.event >= 0) {
      // Both tests compare with the item's own bounds, not with the part being written, so an item
      // cut by a tuplet border is tied across it just as one split into several values is.
      const bool firstOfItem = at == item.start && k == 0;
      const bool lastOfItem = at + ticks[k] == item.end;
      piece.tieStop = !(firstOfItem && item.first);
      piece.tieStart = !(lastOfItem && item.last);
      piece.eventStart = firstOfItem && item.first;
      piece.eventEnd = lastOfItem && item.last;
    }
    pieces->push_back(piece);
    at += ticks[k];
  }
}

// Whole notes of a value, as numerator over a power of 2.
void ValueFraction(const TNoteValue& v, int64_t* numerator, int64_t* denominator) {
  // 2^e * (2 - 2^-dots) = (2^(dots+1) - 1) * 2^(e - dots)
  int64_t n = (int64_t{1} << (v.dots + 1)) - 1;
  // A dotted quarter (exponent -2, one dot) gives n = 3 and exponent -3, hence 3/8.
  const int exponent = v.exponent - v.dots;
  int64_t d = 1;
  if (exponent >= 0) {
    n <<= exponent;
  } else {
    d <<= -exponent;
  }
  *numerator = n;
  *denominator = d;
}

// A part of length ticks written plainly (its length on the binary grid).
bool PlainPart(const TItem& item, int64_t start, int64_t length, int64_t resolution,
               std::vector<TPiece>* pieces) {
  // Reducing by the gcd leaves a power of 2 below the line only if length is a multiple of the
  // resolution's odd part; for other lengths SplitIntoValues returns false. At 1920 ticks, 720
  // reduces to 3/8, one dotted quarter.
  const int64_t g = std::gcd(length, resolution);
  std::vector<TNoteValue> values;
  if (!SplitIntoValues(length / g, resolution / g, &values)) return false;
  std::vector<int64_t> ticks;
  for (const TNoteValue& v : values) {
    int64_t n = 0;
    int64_t d = 1;
    ValueFraction(v, &n, &d);
    if ((n * resolution) % d != 0) return false;
    ticks.push_back(n * resolution / d);
  }
  AppendPieces(item, start, values, ticks, 1, 1, pieces);
  return true;
}

// The parts of items[j..k] within [from, to): one plain piece when only one
// item reaches into it, else one tuplet.
bool Chunk(const std::vector<TItem>& items, size_t j, size_t k, int64_t from, int64_t to,
           int64_t resolution, int64_t odd, std::vector<TPiece>* pieces) {
  struct TPart {
    size_t item;
    int64_t start;
    int64_t end;
  };
  std::vector<TPart> parts;
  for (size_t i = j; i <= k; ++i) {
    // Items may reach beyond the chunk on either side; only the stretch inside it is written here.
    const int64_t start = std::max(items[i].start, from);
    const int64_t end = std::min(items[i].end, to);
    if (start < end) parts.push_back({i, start, end});
  }
  if (parts.size() == 1) {
    const TPart& p = parts[0];
    return PlainPart(items[p.item], p.start, p.end - p.start, resolution, pieces);
  }
  // The ratio takes every odd factor of the parts' lengths: r over the power
  // of 2 below it (3:2, 5:4, 7:4, 9:8 ...).
  int64_t r = 1;
  // A part contributes the odd factor its length lacks. At resolution 192 (odd part 3) a part of
  // 16 ticks adds 3, one of 48 adds nothing.
  for (const TPart& p : parts) r = std::lcm(r, odd / std::gcd(p.end - p.start, odd));
  const int64_t normal = int64_t{1} << HighestBit(r);
  const size_t first = pieces->size();
  for (const TPart& p : parts) {
    // The written length is the sounding one times r / normal. As r supplies the missing odd
    // factors, the reduced denominator is a power of 2: 16 ticks at 192 in a 3:2 tuplet give
    // 48/384, an eighth.
    int64_t n = (p.end - p.start) * r;
    int64_t d = normal * resolution;
    const int64_t g = std::gcd(n, d);
    n /= g;
    d /= g;
    std::vector<TNoteValue> values;
    if (!SplitIntoValues(n, d, &values)) return false;
    std::vector<int64_t> ticks;
    for (const TNoteValue& v : values) {
      int64_t vn = 0;
      int64_t vd = 1;
      ValueFraction(v, &vn, &vd);
      // Back from the written value to sounding ticks, times normal / r: the eighth above gives
      // 384 / (8 * 3) = 16. A remainder would shift the pieces after it, so it fails instead.
      const int64_t scaled = vn * normal * resolution;
      if (scaled % (vd * r) != 0) return false;
      ticks.push_back(scaled / (vd * r));
    }
    AppendPieces(items[p.item], p.start, values, ticks, static_cast<int>(r),
                 static_cast<int>(normal), pieces);
  }
  (*pieces)[first].tupletStart = true;
  pieces->back().tupletStop = true;
  return true;
}

}  // namespace

// Reads the numerator's binary digits from the top: a set bit becomes a value, and set bits
// directly below it become its dots. So 5/8 (101) is a half and an eighth, 7/8 (111) a
// double-dotted half. A length of zero or less succeeds with no values.
bool SplitIntoValues(int64_t numerator, int64_t denominator, std::vector<TNoteValue>* values) {
  values->clear();
  if (numerator <= 0) return true;
  if (!PowerOfTwo(denominator)) return false;
  const int k = HighestBit(denominator);
  // Breves first, as many as the length holds.
  const int64_t breve = denominator * 2;
  for (int64_t count = numerator / breve; count > 0; --count) values->push_back({kLongestExponent, 0});
  // Less than a breve remains, so breves never get dots: three whole notes are a breve and a
  // whole.
  numerator %= breve;
  while (numerator > 0) {
    const int top = HighestBit(numerator);
    TNoteValue v;
    v.exponent = top - k;
    if (v.exponent < kShortestExponent) return false;
    numerator -= int64_t{1} << top;
    // A dot takes the next lower bit, which must exist and be no shorter than a 1024th itself.
    while (v.dots < kMostDots && top - v.dots - 1 >= 0 && v.exponent - v.dots - 1 >= kShortestExponent &&
           (numerator >> (top - v.dots - 1)) & 1) {
      ++v.dots;
      numerator -= int64_t{1} << (top - v.dots);
    }
    values->push_back(v);
  }
  return true;
}

const char* TypeName(int exponent) {
  static const char* const kNames[] = {"1024th", "512th", "256th", "128th", "64th",  "32nd",
                                       "16th",   "eighth", "quarter", "half", "whole", "breve"};
  // The table runs from kShortestExponent to kLongestExponent without gaps; its order and both
  // constants must change together. Exponents outside it yield "quarter".
  const int index = exponent - kShortestExponent;
  if (index < 0 || index >= static_cast<int>(sizeof kNames / sizeof kNames[0])) return "quarter";
  return kNames[index];
}

std::vector<TMeasureSpan> BuildMeasures(std::vector<TMeterMark> meters, int64_t end,
                                        int64_t resolution, size_t limit, bool* cut) {
  meters.erase(std::remove_if(meters.begin(), meters.end(),
                              [](const TMeterMark& m) { return !ValidMeter(m); }),
               meters.end());
  for (TMeterMark& m : meters) m.tick = std::max<int64_t>(m.tick, 0);
  // Stable, so that of several meters at one tick the last one given ends up in force.
  std::stable_sort(meters.begin(), meters.end(),
                   [](const TMeterMark& a, const TMeterMark& b) { return a.tick < b.tick; });

  // At least 1, since the resolution is a multiple of 64; the lambda nearest divides by it. Halves
  // round up: with a grid of 30, 44 goes to 30 and 45 to 60.
  const int64_t grid = resolution / 64;
  auto bar = [resolution](const TMeterMark& m) { return resolution * m.numerator / m.denominator; };
  auto nearest = [grid](int64_t ticks) { return (ticks + grid / 2) / grid * grid; };

  std::vector<TMeasureSpan> measures;
  TMeterMark current;  // 4/4
  bool show = true;
  size_t i = 0;
  auto apply = [&](const TMeterMark& m) {
    // Only set here, and cleared once a measure has been written, so a change is still shown if
    // further marks are applied before that measure.
    if (m.numerator != current.numerator || m.denominator != current.denominator) show = true;
    current.numerator = m.numerator;
    current.denominator = m.denominator;
  };
  int64_t pos = 0;
  int number = 1;

  if (!meters.empty() && meters[0].tick > 0 && limit > 0) {
    // At 1920 ticks a first 4/4 mark at 480 makes a measure 0 of 480 ticks. A mark a full bar or
    // more from the start makes no pickup: the measures before it are in 4/4.
    const int64_t pickup = nearest(meters[0].tick);
    if (pickup == 0) {
      apply(meters[0]);
      i = 1;
    } else if (pickup < bar(meters[0])) {
      apply(meters[0]);
      i = 1;
      TMeasureSpan m;
      m.start = 0;
      m.length = pickup;
      m.numerator = current.numerator;
      m.denominator = current.denominator;
      m.showTime = true;
      m.number = 0;
      measures.push_back(m);
      show = false;
      pos = pickup;
    }
  }

  size_t pending = meters.size();  // a meter that starts the next measure
  // An end of 0 still yields one measure, unless limit is 0.
  while ((pos < end || measures.empty()) && measures.size() < limit) {
    if (pending < meters.size()) {
      apply(meters[pending]);
      i = pending + 1;
      pending = meters.size();
    }
    while (i < meters.size() && meters[i].tick <= pos) apply(meters[i++]);
    int64_t length = bar(current);
    if (i < meters.size() && meters[i].tick < pos + length) {
      const int64_t at = nearest(meters[i].tick - pos);
      const bool differs = meters[i].numerator != current.numerator ||
                           meters[i].denominator != current.denominator;
      // The mark rounds to this bar line, so it governs this measure. The bar length has to be
      // computed anew, hence the continue; i has advanced, so the loop cannot hang.
      if (at <= 0) {
        apply(meters[i++]);
        continue;
      }
      // A mark rounded to the coming bar line (at equal to length) leaves this measure whole and
      // is applied at the start of the next.
      if (at < length) {
        if (differs) {
          // The shortened measure keeps its old signature: a change to 3/4 halfway through a 4/4
          // bar leaves 960 of its 1920 ticks.
          length = at;
          pending = i;
        } else {
          ++i;  // the same meter again: no new measure
        }
      }
    }
    TMeasureSpan m;
    m.start = pos;
    m.length = length;
    m.numerator = current.numerator;
    m.denominator = current.denominator;
    m.showTime = show;
    m.number = number++;
    measures.push_back(m);
    show = false;
    pos += length;
  }
  *cut = pos < end;
  return measures;
}

// First tiles [0, length) with items, rests filling the gaps, then writes them segment by segment
// through PlainPart or Chunk. On false, pieces may hold part of the voice and must not be used.
bool LayoutVoice(const std::vector<TSpan>& spans, int64_t length, int64_t resolution,
                 std::vector<TPiece>* pieces) {
  pieces->clear();
  std::vector<TItem> items;
  int64_t at = 0;
  for (const TSpan& s : spans) {
    // What overlaps the span before is clipped, and a span with nothing left is dropped, so items
    // stay contiguous.
    const int64_t start = std::max(s.start, at);
    const int64_t end = std::min(s.end, length);
    if (end <= start) continue;
    if (start > at) items.push_back({at, start, -1, true, true});
    items.push_back({start, end, s.event, s.first, s.last});
    at = end;
  }
  if (at < length) items.push_back({at, length, -1, true, true});

  // Positions on the binary grid are the multiples of the resolution's odd part.
  const int64_t odd = OddPart(resolution);
  size_t j = 0;
  while (j < items.size()) {
    // A segment runs from a binary position to the next item end on the grid.
    size_t k = j;
    while (k + 1 < items.size() && items[k].end % odd != 0) ++k;
    const int64_t from = items[j].start;
    const int64_t to = items[k].end;
    if (j == k) {
      if (!PlainPart(items[j], from, to - from, resolution, pieces)) return false;
    } else {
      if ((to - from) % odd != 0) return false;  // the measure itself ends off the grid
      // One tuplet for each binary part of the segment, aligned where one can be.
      int64_t units = (to - from) / odd;
      int64_t pos = from;
      while (units > 0) {
        int64_t chosen = 0;
        // Takes the largest set bit whose size divides pos, else the largest of all. At 1920 a
        // segment from 240 to 960 holds 480 and 240; 480 does not divide 240, so the 240 goes
        // first and the 480 then starts at 480.
        for (int bit = HighestBit(units); bit >= 0; --bit) {
          const int64_t size = (int64_t{1} << bit) * odd;
          if (!((units >> bit) & 1)) continue;
          if (chosen == 0) chosen = size;
          if (pos % size == 0) {
            chosen = size;
            break;
          }
        }
        if (!Chunk(items, j, k, pos, pos + chosen, resolution, odd, pieces)) return false;
        // Clears exactly the chosen bit, so the loop ends after one tuplet or plain piece group
        // per set bit.
        units -= chosen / odd;
        pos += chosen;
      }
    }
    j = k + 1;
  }
  return true;
}
