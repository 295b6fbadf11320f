#include "analysis/beat_tracker.h"

// The beat tracker. Tempo induction first: the intervals between all pairs
// of onsets up to a few beats apart vote for the beat periods they are one to
// four times of; the best period within a fifth of the file's own beat wins,
// since recorded files usually keep the sequencer's tempo, unless one outside
// (and not twice or half of it) is clearly stronger. Then a dynamic programme
// over beat times on a grid of a sixteenth of that period, whose states are a
// beat's time and its beat interval: a path of beats gains the onset strength
// (weighted by velocity, duration and the number of notes) at each of its
// beats and pays for every change of the interval from one beat to the next,
// so it follows a tempo that changes gradually; a step of half a beat, or of
// a beat and a half, at an unchanged tempo lets it change from off-beats to
// beats without losing count of the positions. The search runs window by
// window and keeps the beats that lie far enough behind the window's end (a
// fixed lag), so time and memory grow with the length of the piece, not its
// square. The beats are then snapped onto onsets close to them.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <typeinfo>

#include "analysis/click_track.h"
#include "analysis/h_midi.h"
#include "analysis/h_note.h"
#include "analysis/ornaments.h"
#include "base/console.h"
#include "base/file_ptr.h"
#include "core/int_wrap.h"
#include "core/meta_object.h"
#include "core/musical_object.h"
#include "core/text_writer.h"
#include "midi/track.h"

namespace {

constexpr int kCellsPerBeat = 16;  // grid of the search, per beat
// Beat intervals searched, in cells: 0.7 to 1.45 times the period.
constexpr int kShortest = 11;
constexpr int kLongest = 23;
constexpr size_t kIntervals = kLongest - kShortest + 1;
// Columns of scores: one per beat interval, and one of nothing on either side.
constexpr size_t kColumns = kIntervals + 2;
// Cells worked on at once: none of them reads a score another one writes,
// since a beat's predecessors lie at least six cells back.
constexpr size_t kGroup = 4;
constexpr double kChangeCost = 30.0;    // per squared log ratio of two beat intervals
constexpr double kTempoCost = 2.0;      // per squared log ratio of a beat interval to the period
constexpr int kWindowBeats = 96;        // beats of one window of the search
constexpr int kLagBeats = 16;           // beats at a window's end left to the next window
constexpr double kGapBeats = 16.0;      // a longer silence starts a new search
constexpr double kSlowBeatMs = 850.0;   // slower beats are tracked one level faster
constexpr double kMergeMs = 40.0;       // notes closer than this make one onset
constexpr double kSnapMs = 40.0;        // beats move onto onsets this close
constexpr double kGridMs = 35.0;        // onsets this close to the file's grid lie on it
constexpr double kSteadyShare = 0.97;   // share of the onset weight on the grid of a steady file
constexpr double kNominalRange = 1.25;  // periods within this factor of the file's beat
constexpr double kClearlyStronger = 2.0;
constexpr int kPairsPerOnset = 8;  // bounds the tempo induction on dense input
constexpr int kMaxHalvings = 4;
constexpr double kFewestTicks = 4.0;  // of a beat at the file's tempo
constexpr int8_t kHalfBeat = 1;       // a beat half a beat after the one before
constexpr int8_t kBeatAndAHalf = 3;   // and one a beat and a half after it
constexpr float kJumpOnset = 0.5f;    // onset strength a half-beat step must land on
constexpr float kJumpCost = 1.0f;     // of a half-beat step, in onsets of average weight

// Cells back to the beat that a jump comes from, at beat interval d.
constexpr int JumpCells(int d, int8_t jump) {
  return jump == kHalfBeat ? (d + 1) / 2 : d + (d + 1) / 2;
}
// Rows of nothing before a column's first cell: the jumps from the first
// cells of a window that reach back before it find nothing there.
constexpr size_t kRowsBefore = (kLongest + 1) / 2;

int64_t Gcd(int64_t a, int64_t b) {
  a = a < 0 ? -a : a;
  b = b < 0 ? -b : b;
  while (b != 0) {
    const int64_t r = a % b;
    a = b;
    b = r;
  }
  return a;
}

bool Positive(TFraction f) { return f.valid && f.denominator > 0 && f.numerator > 0; }

// Milliseconds of one tick at the file's tempo.
double MsPerTick(const TBeatInput& input) {
  return 60000.0 / (static_cast<double>(input.ppq) * input.tempo);
}

// Ticks of a time in milliseconds, at least one.
double MsToTicks(double ms, double msPerTick) { return std::max(1.0, ms / msPerTick); }

// A spacing in ticks, and the same as an integer when it is a whole number
// (0 otherwise, or when the plain form is asked for).
struct Spacing {
  Spacing(double ticks, bool plain) : ticks(ticks) {
    if (!plain && ticks >= 1.0 && ticks < 0x1p53 && std::floor(ticks) == ticks) {
      whole = static_cast<int64_t>(ticks);
    }
  }
  double ticks;
  int64_t whole = 0;
};

// Distance of a time to the nearest multiple of spacing. The remainder is
// exact either way: for whole ticks and a whole spacing the integer one,
// which costs a fraction of fmod.
double GridDistance(int64_t tick, const Spacing& spacing) {
  const bool whole = spacing.whole > 0 && tick > -(int64_t{1} << 53) && tick < (int64_t{1} << 53);
  const double r = whole ? static_cast<double>(tick % spacing.whole)
                         : std::fmod(static_cast<double>(tick), spacing.ticks);
  const double d = r < 0 ? r + spacing.ticks : r;
  return std::min(d, spacing.ticks - d);
}

// The share of the onset weight that lies on the sixteenths or triplet
// eighths of the tactus at the file's own tempo.
double ShareOnGrid(const std::vector<TBeatOnset>& onsets, double tactusTicks, double msPerTick,
                   bool plain) {
  const Spacing sixteenth(tactusTicks / 4.0, plain);
  const Spacing triplet(tactusTicks / 3.0, plain);
  const double tolerance = std::min(kGridMs / msPerTick, sixteenth.ticks / 4.0);
  double on = 0.0;
  double total = 0.0;
  for (const TBeatOnset& o : onsets) {
    total += o.weight;
    if (GridDistance(o.tick, sixteenth) <= tolerance ||
        GridDistance(o.tick, triplet) <= tolerance) {
      on += o.weight;
    }
  }
  return total > 0 ? on / total : 0.0;
}

bool NearMultiple(double ratio, double of) { return std::fabs(std::log(ratio / of)) < 0.06; }

// The beat period in ticks that the intervals between onsets vote for.
double InducePeriod(const std::vector<TBeatOnset>& onsets, double nominal, bool plain) {
  const double step = std::log(1.01);
  const double lowest = nominal / 2.0;
  const int bins = static_cast<int>(std::ceil(std::log(4.0) / step)) + 1;
  std::vector<double> votes(static_cast<size_t>(bins), 0.0);
  const double longest = 4.0 * 2.0 * nominal;
  // An interval votes for the periods it is one to four times of: m times a
  // period lies log(m) / step bins above it.
  double logMultiple[5] = {};
  for (int m = 1; m <= 4; ++m) logMultiple[m] = std::log(static_cast<double>(m)) / step;
  // The bins an interval votes for as one to four times a period; -1: none.
  struct VoteBins {
    int16_t bin[4];
  };
  const auto binsOf = [&](double ioi) {
    VoteBins v;
    const double at = std::log(ioi / lowest) / step;  // the bin of the interval itself
    for (int m = 1; m <= 4; ++m) {
      const double rounded = at - logMultiple[m] + 0.5;
      const int bin = rounded < 0.0 ? -1 : static_cast<int>(rounded);
      v.bin[m - 1] = static_cast<int16_t>(bin < bins ? bin : -1);
    }
    return v;
  };
  // The same intervals come again and again: the bins of each length in ticks
  // are worked out once (up to a bound; longer ones, and all in the plain
  // form, every time).
  constexpr int16_t kUnknown = -2;
  std::vector<VoteBins> known(plain ? 0 : static_cast<size_t>(std::min(longest, 65536.0)) + 1,
                              VoteBins{{kUnknown, kUnknown, kUnknown, kUnknown}});
  for (size_t i = 0; i < onsets.size(); ++i) {
    int pairs = 0;
    for (size_t j = i + 1; j < onsets.size() && pairs < kPairsPerOnset; ++j, ++pairs) {
      const int64_t ticks = onsets[j].tick - onsets[i].tick;
      const double ioi = static_cast<double>(ticks);
      if (ioi > longest) break;
      if (ioi <= 0) continue;
      const double vote = onsets[i].weight * onsets[j].weight;
      VoteBins v;
      if (static_cast<uint64_t>(ticks) < known.size()) {
        VoteBins& k = known[static_cast<size_t>(ticks)];
        if (k.bin[0] == kUnknown) k = binsOf(ioi);
        v = k;
      } else {
        v = binsOf(ioi);
      }
      for (int m = 1; m <= 4; ++m) {
        const int bin = v.bin[m - 1];
        if (bin >= 0) votes[static_cast<size_t>(bin)] += vote / m;
      }
    }
  }
  std::vector<double> smooth(votes.size(), 0.0);
  for (int b = 0; b < bins; ++b) {
    double sum = 0.0;
    for (int k = -2; k <= 2; ++k) {
      const int at = b + k;
      if (at >= 0 && at < bins) sum += votes[static_cast<size_t>(at)] * (3 - std::abs(k));
    }
    smooth[static_cast<size_t>(b)] = sum;
  }
  int inside = -1;
  int outside = -1;
  for (int b = 0; b < bins; ++b) {
    const double p = lowest * std::exp(b * step);
    const bool near = p >= nominal / kNominalRange && p <= nominal * kNominalRange;
    int& best = near ? inside : outside;
    if (best < 0 || smooth[static_cast<size_t>(b)] > smooth[static_cast<size_t>(best)]) best = b;
  }
  if (inside < 0 || smooth[static_cast<size_t>(inside)] <= 0.0) return nominal;
  const double pIn = lowest * std::exp(inside * step);
  if (outside >= 0 && smooth[static_cast<size_t>(outside)] >
                          kClearlyStronger * smooth[static_cast<size_t>(inside)]) {
    const double pOut = lowest * std::exp(outside * step);
    const double ratio = pOut / pIn;
    if (!NearMultiple(ratio, 2.0) && !NearMultiple(ratio, 0.5)) return pOut;
  }
  return pIn;
}

// The dynamic programme over one stretch of onsets without long silences.
// Returns the beat times in ticks. The plain form works out the scores one
// cell at a time, each window from nothing.
class SegmentSearch {
 public:
  SegmentSearch(const TBeatOnset* onsets, size_t count, double period, bool plain)
      : onsets_(onsets), count_(count), grid_(period / kCellsPerBeat), plain_(plain) {
    for (int d = kShortest; d <= kLongest; ++d) {
      const size_t i = static_cast<size_t>(d - kShortest);
      const double tempo = std::log(static_cast<double>(d) / kCellsPerBeat);
      prior_[i] = static_cast<float>(kTempoCost * tempo * tempo);
      // The cost of a change from interval d + k to d, for k = -1, 0, +1 in turn.
      for (int k = -1; k <= 1; ++k) {
        const double change = std::log(static_cast<double>(d) / (d + k));
        change_[static_cast<size_t>(k + 1) * kIntervals + i] =
            static_cast<float>(kChangeCost * change * change);
      }
      for (size_t j = 0; j < kGroup; ++j) {
        groupCosts_[i].slower[j] = change_[i];
        groupCosts_[i].same[j] = change_[kIntervals + i];
        groupCosts_[i].faster[j] = change_[2 * kIntervals + i];
        groupCosts_[i].prior[j] = prior_[i];
      }
      groupCosts_[i].halfAhead = static_cast<size_t>(d - JumpCells(d, kHalfBeat));
      groupCosts_[i].oneAndAHalfBack = static_cast<size_t>(JumpCells(d, kBeatAndAHalf) - d);
    }
    origin_ = static_cast<double>(onsets[0].tick) - 2.0 * grid_;
    const double span = static_cast<double>(onsets[count - 1].tick) - origin_;
    lastOnsetCell_ = static_cast<int64_t>(std::floor(span / grid_));
    endCell_ = lastOnsetCell_ + kLongest;
    // A window has at most this many cells, and every score of one lies in
    // the rows up to its last cell plus the longest interval.
    const int64_t cells =
        std::min<int64_t>(endCell_ + 1, int64_t{kWindowBeats} * kCellsPerBeat + 1);
    rows_ = kRowsBefore + static_cast<size_t>(cells) + static_cast<size_t>(kLongest) + 2;
  }

  // Beats found: their times in ticks and the position units (a quarter of
  // a beat) from each beat to the next.
  struct Found {
    double tick;
    int units;  // from the beat before; 0 for the first
  };

  std::vector<Found> Run() {
    std::vector<Step> steps;
    Step anchor{-1, 0, 0};
    int64_t from = 0;
    for (;;) {
      const int64_t to = std::min(endCell_, from + int64_t{kWindowBeats} * kCellsPerBeat);
      const bool last = to == endCell_;
      std::vector<Step> path;
      if (!Window(from, to, anchor, last, &path) || path.empty()) break;
      if (last) {
        steps.insert(steps.end(), path.begin(), path.end());
        break;
      }
      const int64_t keepUpTo = to - int64_t{kLagBeats} * kCellsPerBeat;
      size_t keep = 0;
      while (keep < path.size() && path[keep].cell <= keepUpTo) ++keep;
      if (keep == 0) keep = 1;
      steps.insert(steps.end(), path.begin(), path.begin() + static_cast<long>(keep));
      anchor = path[keep - 1];
      from = anchor.cell;
    }
    std::vector<Found> beats;
    beats.reserve(steps.size());
    for (const Step& step : steps) {
      beats.push_back({origin_ + static_cast<double>(step.cell) * grid_, step.units});
    }
    return beats;
  }

 private:
  float Prior(int d) const { return prior_[static_cast<size_t>(d - kShortest)]; }

  // The onset strength of the cells from..to: every onset spreads its weight
  // over a cell and a half on either side.
  void Strength(int64_t from, int64_t to, std::vector<float>* strength) {
    strength->assign(static_cast<size_t>(to - from + 1), 0.0f);
    const double low = origin_ + (static_cast<double>(from) - 2.0) * grid_;
    while (next_ > 0 && static_cast<double>(onsets_[next_ - 1].tick) >= low) --next_;
    while (next_ < count_ && static_cast<double>(onsets_[next_].tick) < low) ++next_;
    for (size_t i = next_; i < count_; ++i) {
      const double x = (static_cast<double>(onsets_[i].tick) - origin_) / grid_;
      if (x > static_cast<double>(to) + 2.0) break;
      const int64_t c0 = static_cast<int64_t>(std::floor(x)) - 1;
      for (int64_t c = c0; c <= c0 + 3; ++c) {
        if (c < from || c > to) continue;
        const double share = 1.0 - std::fabs(static_cast<double>(c) - x) / 1.5;
        if (share > 0)
          (*strength)[static_cast<size_t>(c - from)] +=
              static_cast<float>(onsets_[i].weight * share);
      }
    }
  }

  // One beat of a path: its cell, the beat interval it carries on with and
  // the position units from the beat before.
  struct Step {
    int64_t cell;
    int interval;
    int units;
  };

  // One window of the search, from the anchor (or, without one, from a first
  // beat near the first onset) to cell to. The beats of the best path, the
  // anchor left out.
  bool Window(int64_t from, int64_t to, const Step& anchor, bool last, std::vector<Step>* path) {
    cells_ = static_cast<size_t>(to - from + 1);
    const float none = -std::numeric_limits<float>::infinity();
    // The score of a beat at cell c with interval d is kept in column d, row
    // c + d: the cell where the next beat falls at an unchanged interval. The
    // predecessors of a beat then lie in rows c - 1, c and c + 1 of the
    // columns d - 1, d and d + 1, and those of the next cells in the rows
    // below: the scores of a few cells are worked out side by side, straight
    // through memory. The columns of nothing on either side need no tests.
    // No back pointers: the path is found again from the scores.
    //
    // Every score of a beat from the window's second cell on is written
    // before anything reads it, and the side columns are never written: only
    // the first rows, which hold the beats before the first cell, start
    // empty again (the plain form empties all); the other rows keep what the
    // last window left there. Before them a few rows of nothing take the
    // jumps that reach back before the window.
    if (score_.empty() || plain_) score_.assign(kColumns * rows_, none);
    for (size_t k = 0; k < kColumns; ++k) {
      float* const column = score_.data() + k * rows_;
      std::fill(column, column + kRowsBefore + kLongest + 2, none);
    }
    Strength(from, to, &strength_);
    const float* const strength = strength_.data();
    // A jump lands only on an onset: elsewhere -infinity is added to its
    // score, so that it never wins. Where it may land 0 is added, which
    // changes no score: x - kJumpCost is never -0.
    jumpable_.resize(cells_);
    for (size_t k = 0; k < cells_; ++k) jumpable_[k] = strength[k] < kJumpOnset ? none : 0.0f;
    firstBeats_ = 0;
    if (anchor.cell >= 0) {
      At(0, anchor.interval) = 0.0f;
    } else {
      firstBeats_ = static_cast<size_t>(std::min<int64_t>(to - from, 2 + kLongest)) + 1;
      for (size_t c = 0; c < firstBeats_; ++c) {
        for (int d = kShortest; d <= kLongest; ++d) At(c, d) = strength[c] - Prior(d);
      }
    }
    // The cells where a first beat has a score already one by one, then
    // groups of cells.
    size_t c = 1;
    for (; c < std::min(cells_, firstBeats_); ++c) OneCell(c);
    if (!plain_) {
      for (; c + kGroup <= cells_; c += kGroup) Group(c);
    }
    for (; c < cells_; ++c) OneCell(c);

    // The path ends at the best beat of the last beat's worth of cells, or,
    // at the end of the piece, at the best beat not before the last onset.
    size_t endFrom =
        cells_ > static_cast<size_t>(kLongest) ? cells_ - static_cast<size_t>(kLongest) : 0;
    if (last) {
      const int64_t lastBeat = lastOnsetCell_ - 2 - from;
      endFrom = lastBeat > 0 ? std::min(static_cast<size_t>(lastBeat), cells_ - 1) : 0;
    }
    float top = none;
    c = 0;
    int d = kShortest;
    for (size_t e = endFrom; e < cells_; ++e) {
      for (int f = kShortest; f <= kLongest; ++f) {
        if (At(e, f) > top) {
          top = At(e, f);
          c = e;
          d = f;
        }
      }
    }
    if (top == none) return false;
    std::vector<Step> reversed;
    for (;;) {
      Step step{from + static_cast<int64_t>(c), d, 4};
      const float score = At(c, d);
      const bool start =
          (c == 0 && anchor.cell >= 0) || (c < firstBeats_ && score == strength[c] - Prior(d));
      if (start) {
        step.units = anchor.cell >= 0 ? 4 : 0;
        reversed.push_back(step);
        break;
      }
      // The predecessor whose score, with this beat's, gives this score.
      const size_t i = static_cast<size_t>(d - kShortest);
      const float wanted = Predecessor(c, d);
      if (wanted == Column(d)[c] - change_[kIntervals + i]) {
        c -= static_cast<size_t>(d);
      } else if (wanted == Column(d - 1)[c - 1] - change_[i]) {
        c -= static_cast<size_t>(d);
        d -= 1;
      } else if (wanted == Column(d + 1)[c + 1] - change_[2 * kIntervals + i]) {
        c -= static_cast<size_t>(d);
        d += 1;
      } else {
        const size_t half = static_cast<size_t>(JumpCells(d, kHalfBeat));
        const bool isHalf = half <= c && wanted == At(c - half, d) - kJumpCost;
        const size_t cellsBack =
            static_cast<size_t>(JumpCells(d, isHalf ? kHalfBeat : kBeatAndAHalf));
        if (cellsBack > c) {
          // Cannot happen: every score but a first beat's has a predecessor.
          step.units = anchor.cell >= 0 ? 4 : 0;
          reversed.push_back(step);
          break;
        }
        step.units = isHalf ? 2 : 6;
        c -= cellsBack;
      }
      reversed.push_back(step);
    }
    if (anchor.cell >= 0) {
      // The anchor itself was kept by the window before.
      reversed.pop_back();
    }
    path->assign(reversed.rbegin(), reversed.rend());
    return true;
  }

  // The scores of interval d (kShortest - 1 and kLongest + 1: nothing), by row.
  float* Column(int d) {
    return score_.data() + static_cast<size_t>(d - kShortest + 1) * rows_ + kRowsBefore;
  }
  float& At(size_t c, int d) { return Column(d)[c + static_cast<size_t>(d)]; }

  // The best score of a predecessor of a beat at cell c with interval d,
  // less the cost of the step from it.
  float Predecessor(size_t c, int d) {
    const size_t i = static_cast<size_t>(d - kShortest);
    const float a = Column(d)[c] - change_[kIntervals + i];
    const float b = Column(d - 1)[c - 1] - change_[i];
    const float l = Column(d + 1)[c + 1] - change_[2 * kIntervals + i];
    float m = b > a ? b : a;
    m = l > m ? l : m;
    // The beat moves by half a beat at the same tempo: a syncopated passage
    // ends, or one begins. Only onto an onset.
    if (strength_[c] < kJumpOnset) return m;
    for (int8_t jump : {kHalfBeat, kBeatAndAHalf}) {
      const size_t cellsBack = static_cast<size_t>(JumpCells(d, jump));
      if (cellsBack > c) continue;
      const float v = At(c - cellsBack, d) - kJumpCost;
      m = v > m ? v : m;
    }
    return m;
  }

  // The scores of the beats at cell c.
  void OneCell(size_t c) {
    const float here = strength_[c];
    for (int d = kShortest; d <= kLongest; ++d) {
      const float v = Predecessor(c, d) + here - prior_[static_cast<size_t>(d - kShortest)];
      float& slot = At(c, d);
      // Only a first beat has a score before its cell is reached.
      if (c >= firstBeats_ || v > slot) slot = v;
    }
  }

  // The scores of the beats at cells c to c + kGroup - 1, all past the first
  // beats: the same steps as Predecessor and OneCell take (a jump from
  // before the window finds nothing), for the cells side by side. The loops
  // over the cells stay loops, so that they are worked on as vectors.
  void Group(size_t c) {
    // Copies, which the compiler knows no score to overlap.
    float here[kGroup];
    float jumpable[kGroup];
    bool anyJump = false;
    for (size_t j = 0; j < kGroup; ++j) {
      here[j] = strength_[c + j];
      jumpable[j] = jumpable_[c + j];
      anyJump = anyJump || jumpable[j] == 0.0f;
    }
    for (int d = kShortest; d <= kLongest; ++d) {
      const size_t i = static_cast<size_t>(d - kShortest);
      const float* const equal = Column(d) + c;
      const float* const shorter = Column(d - 1) + c - 1;
      const float* const longer = Column(d + 1) + c + 1;
      const GroupCosts& costs = groupCosts_[i];
      // The best step, as Predecessor takes it, for the cell of lane j.
      const auto step = [&](size_t j) {
        const float a = equal[j] - costs.same[j];
        const float b = shorter[j] - costs.slower[j];
        const float l = longer[j] - costs.faster[j];
        const float ab = b > a ? b : a;
        return l > ab ? l : ab;
      };
      // The scores are worked out into a copy, which the compiler knows no
      // score to overlap, and then stored.
      float value[kGroup];
      if (anyJump) {
        const float* const half = Column(d) + c + costs.halfAhead;
        const float* const oneAndAHalf = Column(d) + c - costs.oneAndAHalfBack;
#pragma GCC unroll 1
        for (size_t j = 0; j < kGroup; ++j) {
          const float m = step(j);
          const float h = (half[j] - kJumpCost) + jumpable[j];
          const float mh = h > m ? h : m;
          const float t = (oneAndAHalf[j] - kJumpCost) + jumpable[j];
          value[j] = (t > mh ? t : mh) + here[j] - costs.prior[j];
        }
      } else {
#pragma GCC unroll 1
        for (size_t j = 0; j < kGroup; ++j) value[j] = step(j) + here[j] - costs.prior[j];
      }
      float* const out = Column(d) + c + static_cast<size_t>(d);
#pragma GCC unroll 1
      for (size_t j = 0; j < kGroup; ++j) out[j] = value[j];
    }
  }

  const TBeatOnset* onsets_;
  size_t count_;
  size_t next_ = 0;
  double grid_;
  bool plain_;
  double origin_ = 0.0;
  int64_t lastOnsetCell_ = 0;
  int64_t endCell_ = 0;
  std::array<float, kIntervals> prior_{};
  std::array<float, 3 * kIntervals> change_{};
  // The same costs, one for every cell of a group.
  struct GroupCosts {
    float slower[kGroup];
    float same[kGroup];
    float faster[kGroup];
    float prior[kGroup];
    // Rows from cell c to the scores the jumps to cell c come from: At(c -
    // JumpCells(d, jump), d) lies in row c + d - JumpCells(d, jump).
    size_t halfAhead;
    size_t oneAndAHalfBack;
  };
  std::array<GroupCosts, kIntervals> groupCosts_{};
  size_t rows_ = 0;  // of a column of scores
  std::vector<float> score_;
  size_t cells_ = 0;
  size_t firstBeats_ = 0;  // cells that may hold the first beat
  std::vector<float> strength_;
  std::vector<float> jumpable_;  // 0 where a jump may land, -infinity elsewhere
};

// The onset nearest in weight and time to a beat, within snap ticks; -1 when
// none is that close. next walks along with the beats.
long SnapOnset(const std::vector<TBeatOnset>& onsets, double beat, double snap, size_t* next) {
  while (*next < onsets.size() && static_cast<double>(onsets[*next].tick) < beat - snap) ++*next;
  long best = -1;
  double bestScore = 0.0;
  for (size_t i = *next; i < onsets.size(); ++i) {
    const double distance = std::fabs(static_cast<double>(onsets[i].tick) - beat);
    if (static_cast<double>(onsets[i].tick) > beat + snap) break;
    const double score = onsets[i].weight * (1.0 - distance / (snap + 1.0));
    if (score > bestScore) {
      bestScore = score;
      best = static_cast<long>(i);
    }
  }
  return best;
}

// Rounded, and held within 32 bits so that positions made of it stay defined.
int64_t RoundUnits(double x) {
  const double limit = 2147483647.0;
  if (!(x > -limit)) return -static_cast<int64_t>(limit);
  if (!(x < limit)) return static_cast<int64_t>(limit);
  return static_cast<int64_t>(std::llround(x));
}

}  // namespace

TFraction TrackingLevel(TFraction tactus, TFraction beatUnit) {
  if (!Positive(tactus)) return TFraction(1, 4);
  if (!Positive(beatUnit)) return tactus;
  const int64_t a = int64_t{tactus.numerator} * beatUnit.denominator;
  const int64_t b = int64_t{beatUnit.numerator} * tactus.denominator;
  const int64_t den = int64_t{tactus.denominator} * beatUnit.denominator;
  const int64_t g = Gcd(a, b);
  const int64_t common = Gcd(g, den);
  if (g <= 0 || common <= 0) return tactus;
  const int64_t n = g / common;
  const int64_t d = den / common;
  if (n > INT32_MAX || d > 50000) return tactus;
  return TFraction(static_cast<long>(n), static_cast<long>(d));
}

std::vector<TBeatOnset> CollectOnsets(TTRACK* firstTrack, const TBeatInput& input) {
  struct Hit {
    int64_t tick;
    double salience;
    uint8_t velocity;
  };
  std::vector<TBeatOnset> onsets;
  if (input.ppq <= 0 || input.tempo <= 0) return onsets;
  const double beat =
      std::max(1.0, (Positive(input.tactus) ? input.tactus.AsDouble() : 0.25) * 4.0 * input.ppq);
  std::vector<Hit> hits;
  std::vector<size_t> runs;  // where each track's notes begin in hits
  for (TTRACK* track = firstTrack; track; track = track->nextTrack) {
    runs.push_back(hits.size());
    for (TNOTE* n = track->FirstNote(-1); n; n = n->NextNote(-1)) {
      int notes = 1;
      // A chord stands in the voice for all its notes. Most notes are plain
      // ones, told apart by their type alone.
      if (typeid(*n) != typeid(THNOTE)) {
        const TOrnament* ornament = dynamic_cast<const TOrnament*>(n);
        if (ornament && std::strcmp(ornament->name, "chord") == 0) {
          for (const TMusicalObject* m = ornament->members; m; m = m->next) ++notes;
        }
      }
      const double duration = std::max<double>(0.0, static_cast<double>(n->duration.IntegerPart()));
      const double loudness = std::max(1, static_cast<int>(n->velocity)) / 100.0;
      const double salience =
          loudness * loudness * (0.5 + 0.5 * std::min(1.0, duration / beat)) * std::sqrt(notes);
      hits.push_back({n->GetPosition().IntegerPart(), salience, n->velocity});
    }
  }
  // Each track lists its notes in time order: merging the tracks' runs, two
  // by two, puts them all in order in n log(tracks).
  const auto earlier = [](const Hit& a, const Hit& b) { return a.tick < b.tick; };
  runs.push_back(hits.size());
  for (size_t r = 0; r + 1 < runs.size(); ++r) {
    const auto from = hits.begin() + static_cast<long>(runs[r]);
    const auto to = hits.begin() + static_cast<long>(runs[r + 1]);
    if (!std::is_sorted(from, to, earlier)) std::stable_sort(from, to, earlier);
  }
  while (runs.size() > 2) {
    std::vector<size_t> merged;
    for (size_t r = 0; r + 2 < runs.size(); r += 2) {
      std::inplace_merge(hits.begin() + static_cast<long>(runs[r]),
                         hits.begin() + static_cast<long>(runs[r + 1]),
                         hits.begin() + static_cast<long>(runs[r + 2]), earlier);
      merged.push_back(runs[r]);
    }
    if (runs.size() % 2 == 0) merged.push_back(runs[runs.size() - 2]);
    merged.push_back(hits.size());
    runs = std::move(merged);
  }
  const double merge = std::min(MsToTicks(kMergeMs, MsPerTick(input)), beat / 8.0);
  onsets.reserve(hits.size());
  for (size_t i = 0; i < hits.size();) {
    size_t j = i;
    double sum = 0.0;
    size_t strongest = i;
    uint8_t loudest = 0;
    while (j < hits.size() && static_cast<double>(hits[j].tick - hits[i].tick) <= merge) {
      sum += hits[j].salience;
      if (hits[j].salience > hits[strongest].salience) strongest = j;
      loudest = std::max(loudest, hits[j].velocity);
      ++j;
    }
    TBeatOnset onset;
    onset.tick = hits[strongest].tick;
    onset.weight = std::sqrt(sum);
    onset.velocity = loudest;
    onsets.push_back(onset);
    i = j;
  }
  return onsets;
}

namespace {

bool Track(const std::vector<TBeatOnset>& given, const TBeatInput& input, TBeatResult* result,
           bool plain) {
  *result = TBeatResult();
  result->level = TrackingLevel(input.tactus, input.beatUnit);
  if (given.size() < 2 || input.ppq <= 0 || input.tempo <= 0) return false;
  const double msPerTick = MsPerTick(input);
  const TFraction tactus = Positive(input.tactus) ? input.tactus : TFraction(1, 4);
  const double tactusTicks = tactus.AsDouble() * 4.0 * input.ppq;
  double nominal = result->level.AsDouble() * 4.0 * input.ppq;
  // Below a few ticks a beat has no grid to be searched on.
  if (!(nominal >= kFewestTicks) || !std::isfinite(nominal) || !std::isfinite(msPerTick)) {
    return false;
  }

  std::vector<TBeatOnset> onsets = given;
  double total = 0.0;
  for (const TBeatOnset& o : onsets) total += o.weight;
  if (!(total > 0.0)) return false;
  for (TBeatOnset& o : onsets) o.weight *= static_cast<double>(onsets.size()) / total;

  result->onGrid = ShareOnGrid(onsets, tactusTicks, msPerTick, plain);
  result->steady = result->onGrid >= kSteadyShare;
  double period = result->steady ? nominal : InducePeriod(onsets, nominal, plain);
  for (int i = 0; i < kMaxHalvings && period * msPerTick > kSlowBeatMs && period >= 2.0; ++i) {
    result->level = TFraction(result->level.numerator, int64_t{result->level.denominator} * 2);
    nominal /= 2.0;
    period /= 2.0;
  }
  result->nominal = nominal;
  result->period = period;
  const double unit = nominal / 4.0;  // ticks of one position unit at the file's tempo

  if (result->steady) {
    // The file's own grid is the beat: counted, not listed, since a steady
    // file may hold a few notes far apart.
    result->count = RoundUnits(std::floor(static_cast<double>(onsets.back().tick) / nominal)) + 1;
    return true;
  }

  const double snap = std::min(MsToTicks(kSnapMs, msPerTick), period / 6.0);
  // Where the previous stretch ended: its last beat, its position and the
  // ticks of a position unit there. Before the first one: the file's start.
  double lastTick = 0.0;
  int64_t lastUnits = 0;
  double lastUnitTicks = unit;
  bool first = true;
  size_t nextOnset = 0;
  for (size_t start = 0; start < onsets.size();) {
    size_t end = start + 1;
    while (end < onsets.size() &&
           static_cast<double>(onsets[end].tick - onsets[end - 1].tick) <= kGapBeats * period) {
      ++end;
    }
    SegmentSearch search(&onsets[start], end - start, period, plain);
    std::vector<SegmentSearch::Found> found = search.Run();
    if (found.empty()) break;
    std::vector<TBeat> beats;
    std::vector<int> steps;
    beats.reserve(found.size());
    steps.reserve(found.size());
    result->beats.reserve(result->beats.size() + found.size() + 1);
    for (const SegmentSearch::Found& f : found) {
      const double b = f.tick;
      TBeat beat;
      beat.tracked = RoundUnits(b);
      const long at = SnapOnset(onsets, b, snap, &nextOnset);
      beat.onOnset = at >= 0;
      beat.tick = at >= 0 ? onsets[static_cast<size_t>(at)].tick : beat.tracked;
      beat.velocity = at >= 0 ? onsets[static_cast<size_t>(at)].velocity : 0;
      if (!beats.empty() && beat.tick <= beats.back().tick) {
        steps.back() += f.units;  // cannot happen while snaps are shorter than half a beat
        continue;
      }
      beats.push_back(beat);
      steps.push_back(f.units);
    }
    // Ticks of a position unit at the first beats.
    const double firstUnit = beats.size() >= 2 && steps[1] > 0
                                 ? static_cast<double>(beats[1].tick - beats[0].tick) / steps[1]
                                 : period / 4.0;
    const int64_t firstOnset = onsets[start].tick;
    // Before the first note there is nothing to follow: the time from the
    // file's start counts at the tempo the first beats are played at.
    if (first) lastUnitTicks = firstUnit;
    int64_t units;
    if (static_cast<double>(firstOnset) < static_cast<double>(beats[0].tick) - snap) {
      // A pickup before the first beat: a click of its own at its first onset.
      TBeat pickup;
      pickup.tick = firstOnset;
      pickup.tracked = firstOnset;
      pickup.onOnset = true;
      pickup.velocity = onsets[start].velocity;
      pickup.units =
          lastUnits + RoundUnits((static_cast<double>(firstOnset) - lastTick) / lastUnitTicks);
      if (!first) pickup.units = std::max(pickup.units, lastUnits + 1);
      pickup.units = std::max<int64_t>(pickup.units, 0);
      units = pickup.units +
              std::max<int64_t>(
                  1, RoundUnits(static_cast<double>(beats[0].tick - firstOnset) / firstUnit));
      result->beats.push_back(pickup);
    } else {
      units =
          lastUnits + RoundUnits((static_cast<double>(beats[0].tick) - lastTick) / lastUnitTicks);
      if (!first) units = std::max(units, lastUnits + 1);
      units = std::max<int64_t>(units, 0);
    }
    for (size_t i = 0; i < beats.size(); ++i) {
      TBeat& beat = beats[i];
      if (i > 0) units += steps[i];
      beat.units = units;
      if (!result->beats.empty() &&
          (beat.tick <= result->beats.back().tick || beat.units <= result->beats.back().units)) {
        continue;
      }
      result->beats.push_back(beat);
    }
    const size_t n = result->beats.size();
    lastTick = static_cast<double>(result->beats[n - 1].tick);
    lastUnits = result->beats[n - 1].units;
    if (n >= 2) {
      lastUnitTicks = static_cast<double>(result->beats[n - 1].tick - result->beats[n - 2].tick) /
                      static_cast<double>(result->beats[n - 1].units - result->beats[n - 2].units);
    }
    if (!(lastUnitTicks > 0.0)) lastUnitTicks = unit;
    first = false;
    start = end;
  }
  result->count = static_cast<int64_t>(result->beats.size());
  return !result->beats.empty();
}

}  // namespace

bool TrackBeats(const std::vector<TBeatOnset>& onsets, const TBeatInput& input,
                TBeatResult* result) {
  return Track(onsets, input, result, false);
}

bool TrackBeatsPlainly(const std::vector<TBeatOnset>& onsets, const TBeatInput& input,
                       TBeatResult* result) {
  return Track(onsets, input, result, true);
}

namespace {

// A beat's position, units of level / 4, in lowest terms.
void PositionTerms(const TBeatResult& result, const TBeat& beat, long* num, long* den) {
  const int64_t n = beat.units * result.level.numerator;
  const int64_t d = int64_t{result.level.denominator} * 4;
  const int64_t g = std::max<int64_t>(1, Gcd(n, d));
  *num = static_cast<long>(Wrap32(n / g));
  *den = static_cast<long>(Wrap32(d / g));
}

}  // namespace

TFraction BeatPosition(const TBeatResult& result, const TBeat& beat) {
  long num = 0;
  long den = 1;
  PositionTerms(result, beat, &num, &den);
  return TFraction(num, den);
}

TCLICKTRACK* MakeBeatClickTrack(const TBeatResult& result, int16_t ppq, int16_t tempo) {
  if (result.beats.size() < 2) return nullptr;
  TCLICKTRACK* ct = new (std::nothrow) TCLICKTRACK(0L);
  CheckOrExit(ct != nullptr);
  ct->RTempo = tempo;
  ct->RPPQ = ppq;
  ct->tactus = result.level;
  TCLICKNOTE* tail = nullptr;
  for (const TBeat& beat : result.beats) {
    const int32_t tick = ClampToInt32(static_cast<double>(beat.tick));
    tail = AppendClick(ct, tail, tick, BeatPosition(result, beat), beat.velocity);
  }
  return ct;
}

void PrintBeats(const TBeatResult& result, std::FILE* out) {
  if (!out) return;
  std::fputs("BeatTrack\n", out);
  std::fprintf(out, "Level: %ld/%ld, Nominal: %.2f, Period: %.2f, OnGrid: %.3f, Steady: %s\n",
               static_cast<long>(result.level.numerator),
               static_cast<long>(result.level.denominator), result.nominal, result.period,
               result.onGrid, result.steady ? "yes" : "no");
  TTextWriter writer(out);
  for (const TBeat& beat : result.beats) {
    long num = 0;
    long den = 1;
    PositionTerms(result, beat, &num, &den);
    char* at = writer.Reserve(64 + 4 * kIntegerRoom);
    at = AppendText(at, "PlayTime: ");
    at = AppendInteger(at, beat.tick);
    at = AppendText(at, ", Tracked: ");
    at = AppendInteger(at, beat.tracked);
    at = AppendText(at, beat.onOnset ? ", Onset: yes, RealTime: " : ", Onset: no, RealTime: ");
    at = AppendInteger(at, num);
    *at++ = '/';
    at = AppendInteger(at, den);
    *at++ = '\n';
    writer.Commit(at);
  }
}

namespace {

// The beat of a time signature: a dotted value in compound meters (6/8:
// 3/8), else its denominator's value; 0/1 for none or a nonsensical one.
TFraction MeterBeat(const TMetaMeter* meter) {
  if (!meter || meter->numerator <= 0 || meter->denominator <= 0 || meter->denominator > 64) {
    return TFraction(0, 1);
  }
  const bool compound =
      meter->denominator >= 8 && meter->numerator > 3 && meter->numerator % 3 == 0;
  return TFraction(compound ? 3 : 1, meter->denominator);
}

// The slowest and fastest tempo over spans of four beats, in quarter notes a
// minute, as the tempo track computes them.
void TempoRange(const TBeatResult& result, const TBeatInput& input, int* slowest, int* fastest) {
  *slowest = 0;
  *fastest = 0;
  const size_t n = result.beats.size();
  if (n < 2) return;
  const size_t span = std::min<size_t>(4, n - 1);
  const double msPerTick = MsPerTick(input);
  // A position unit is a quarter of the level, so level quarter notes.
  const double quartersPerUnit = result.level.AsDouble();
  bool any = false;
  for (size_t i = 0; i + span < n; ++i) {
    const TBeat& a = result.beats[i];
    const TBeat& b = result.beats[i + span];
    const double quarters = static_cast<double>(b.units - a.units) * quartersPerUnit;
    const double ms = static_cast<double>(b.tick - a.tick) * msPerTick;
    if (!(quarters > 0.0) || !(ms > 0.0)) continue;
    const int tempo = ClampToInt32(std::lround(60000.0 * quarters / ms));
    if (!any || tempo < *slowest) *slowest = tempo;
    if (!any || tempo > *fastest) *fastest = tempo;
    any = true;
  }
}

}  // namespace

void THMIDIFILE::CreateBeatClickTrack() {
  TBeatInput input;
  input.ppq = ppq;
  input.tempo = initialTempo;
  input.tactus = tactusLevel;
  input.beatUnit = MeterBeat(controlTrack ? controlTrack->FirstMeter() : nullptr);
  TBeatResult result;
  TrackBeats(CollectOnsets(firstTrack, input), input, &result);

  FilePtr trace(std::fopen("beats.txt", "w"));
  if (trace) PrintBeats(result, trace.get());
  trace.reset();

  delete clickTrack;
  clickTrack = nullptr;
  const long count = static_cast<long>(result.count);
  const long num = static_cast<long>(result.level.numerator);
  const long den = static_cast<long>(result.level.denominator);
  if (count == 0) {
    Message("Beats: none found\n");
  } else if (result.steady) {
    Message("Beats: %ld of %ld/%ld, steady at the file's tempo %d\n", count, num, den,
            static_cast<int>(initialTempo));
  } else {
    clickTrack = MakeBeatClickTrack(result, ppq, initialTempo);
    int slowest = 0;
    int fastest = 0;
    TempoRange(result, input, &slowest, &fastest);
    Message("Beats: %ld of %ld/%ld, tempo %d to %d\n", count, num, den, slowest, fastest);
  }
}
