#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/console.h"
#include "base/task_pool.h"
#include "core/musical_object.h"
#include "core/time_convert.h"
#include "core/voice_index.h"
#include "midi/track.h"
#include "quantize/mask_file.h"
#include "quantize/q_midi_file.h"
#include "quantize/quantize.h"

namespace {

TFraction End(TMusicalObject* o) { return o->position + o->GetDuration(); }

// Milliseconds of a tick difference at the file's first tempo.
struct TickClock {
  int tempo;
  int ppq;
  long operator()(TFraction ticks) const { return DTIMEToMS(ppq, tempo, ticks.IntegerPart()); }
};

// Moves o to start at t, keeping its end.
void StartAt(TMusicalObject* o, TFraction t) {
  o->SetDuration(End(o) - t);
  o->SetPosition(t);
}

// Near-simultaneous onsets become one; a note short against its partner (a
// grace note) is left alone.
void AlignOnsets(TTRACK* track, const TickClock& ms) {
  for (TMusicalObject* n = track->firstObject; n; n = n->next) {
    TFraction avg(-1, 1);
    for (TMusicalObject* m = n->next; m; m = m->next) {
      // An earlier partner moved here can leave m before n; sorting later
      // restores the order, so this walk only ends.
      if (n->position > m->position) break;
      long last = ms(n->position - m->position);
      const long d = last;
      const long size = d < 0 ? -d : d;
      if (size > 0 && size < gEqualTime) {
        last = ms(End(n) - m->position);
        if (last <= gOrnamentTime) break;
        if (avg < TFraction(0, 1)) {
          avg = n->position + m->position;
          avg.DivNumerator(2);
          StartAt(n, avg);
        }
        StartAt(m, avg);
      }
      if (last < -gEqualTime) break;
    }
  }
}

}  // namespace

// duration > Abs(e) * 2. Ticks are whole numbers here: below 2^30 the
// product is the plain double, and neither needs a normalisation.
bool LongerThanTwice(TFraction duration, TFraction e) {
  constexpr int32_t kLimit = int32_t{1} << 30;
  if (duration.denominator == 1 && e.denominator == 1 && e.numerator > -kLimit &&
      e.numerator < kLimit) {
    const int32_t magnitude = e.numerator < 0 ? -e.numerator : e.numerator;
    return duration.numerator > 2 * magnitude;
  }
  return duration > Abs(e) * TFraction(2, 1);
}

namespace {

// Notes played together end together.
void AlignEnds(TTRACK* track, const TickClock& ms) {
  for (TMusicalObject* n = track->firstObject; n; n = n->next) {
    const TFraction endN = End(n);  // only the later notes change
    for (TMusicalObject* m = n->next; m; m = m->next) {
      const TFraction e = endN - End(m);
      if (LongerThanTwice(m->GetDuration(), e)) {
        const long e_ms = ms(e);
        if (-gStaccatoTime < e_ms && e_ms < gLegatoTime) m->SetDuration(endN - m->position);
      }
      if (m->position >= endN) break;
    }
  }
}

// Small gaps and overlaps between consecutive notes close.
void CloseGaps(TTRACK* track, const TickClock& ms) {
  for (TMusicalObject* n = track->firstObject; n; n = n->next) {
    const TFraction endN = End(n);  // n changes only as the walk leaves it
    for (TMusicalObject* m = n->next; m; m = m->next) {
      const long e = ms(endN - m->position);
      const TFraction g = m->position - n->position;
      if (-gStaccatoTime < e && e < gLegatoTime && g >= TFraction(1, 1)) {
        n->SetDuration(g);
        break;
      }
      if (e < -500) break;
    }
  }
}

TQNOTE* FirstQNote(TTRACK* track, int v) {
  TNOTE* first = track ? track->FirstNote(v) : nullptr;
  return first ? first->AsQNote() : nullptr;
}

bool IsQuantizedEntry(TMusicalObject* o) {
  return !HasClassName(o, kMusicalObjectClassName) && o->AsQuantized();
}

// x on the nearest multiple of grid (1/d); halves go forward, as the attack
// points do. x itself when the multiple does not fit.
TFraction OnGrid(TFraction x, TFraction grid) {
  if (grid.numerator != 1 || grid.denominator <= 0 || x.denominator <= 0) return x;
  const int64_t twice = 2 * static_cast<int64_t>(x.denominator);
  const int64_t scaled = 2 * static_cast<int64_t>(x.numerator) * grid.denominator + x.denominator;
  int64_t k = scaled / twice;
  if (scaled % twice != 0 && scaled < 0) --k;  // floor
  if (k < INT32_MIN || k > INT32_MAX) return x;
  return TFraction(static_cast<long>(k), grid.denominator);
}

// x kept between the onsets of the notes around it (either may be absent); of
// two bounds out of order the later note's wins.
TFraction Between(TFraction x, const TFraction* low, const TFraction* high) {
  if (low && x < *low) x = *low;
  if (high && x > *high) x = *high;
  return x;
}

// Onset Q1/Q2 of note scaled by the ratio of m's position to the note's, on
// the grid and between the quantized onsets of the notes before and after m.
void ScaleOnto(TQuantizedObject* m, TQNOTE* note, TQNOTE* before, TQNOTE* after,
               TFraction grid) {
  TFraction Q2;
  TFraction Q1 = note->QuantizedOnset(&Q2);
  const TFraction r = note->position / m->position;
  if (r > TFraction(0, 1)) {
    Q1 = Q1 / r;
    Q2 = Q2 / r;
  }
  TOnsetPair low;
  TOnsetPair high;
  if (before) low = OnsetsOf(before);
  if (after) high = OnsetsOf(after);
  Q1 = Between(OnGrid(Q1, grid), before ? &low.onset : nullptr, after ? &high.onset : nullptr);
  Q2 = Between(OnGrid(Q2, grid), before ? &low.alt : nullptr, after ? &high.alt : nullptr);
  m->attackShift = Q1 - m->position;
  m->altAttackShift = Q2 - m->position;
}

}  // namespace

namespace {

// The alignment on whole tick counts: every time there is a fraction over 1,
// and the sums and differences the passes form stay far inside 32 bits, so
// the fraction operations are the integer ones. The objects are read once
// into a table; a setter is called for every object whose time a pass
// changed, with its final value (the setters only store it and clear the
// corrections, however often they are called).
// 32 bits hold every time the passes form from them, and keep the table
// small while every track aligns at once.
struct TickTimes {
  TMusicalObject* object;
  int32_t position;
  int32_t duration;
  bool note;  // false: no duration, and setting one changes nothing
  bool movedPosition;
  bool movedDuration;
  int64_t End() const { return int64_t{position} + duration; }
};

TickTimes TickTimesOf(TMusicalObject* o, TNOTE* note) {
  return TickTimes{o, o->position.numerator, note ? note->duration.numerator : 0, note != nullptr,
                   false, false};
}

// Times whose sums of two and differences of those keep below 2^30, as
// LongerThanTwice's plain form asks.
constexpr int32_t kTickLimit = int32_t{1} << 27;

bool IsSmallTickCount(TFraction f) {
  return f.denominator == 1 && f.valid == 1 && f.numerator > -kTickLimit &&
         f.numerator < kTickLimit;
}

// The track's objects in list order; false when a time is no small tick count.
bool ReadTickTimes(TTRACK* track, std::vector<TickTimes>* times) {
  times->clear();
  size_t count = 0;
  for (TMusicalObject* o = track->firstObject; o; o = o->next) ++count;
  times->reserve(count);  // a count costs less than the copies of growing
  for (TMusicalObject* o = track->firstObject; o; o = o->next) {
    TNOTE* note = o->AsNote();
    if (!IsSmallTickCount(o->position) || (note && !IsSmallTickCount(note->duration))) {
      return false;
    }
    times->push_back(TickTimesOf(o, note));
  }
  return true;
}

void SetTickDuration(TickTimes* t, int64_t d) {
  if (!t->note) return;
  t->duration = static_cast<int32_t>(d);
  t->movedDuration = true;
}

void WriteTickTimes(const std::vector<TickTimes>& times) {
  for (const TickTimes& t : times) {
    if (t.movedDuration) t.object->SetDuration(TFraction(static_cast<long>(t.duration), 1));
    if (t.movedPosition) t.object->SetPosition(TFraction(static_cast<long>(t.position), 1));
  }
}

long TickMs(const TickClock& ms, int64_t ticks) {
  return DTIMEToMS(ms.ppq, ms.tempo, static_cast<long>(ticks));
}

// AlignOnsets and AlignEnds on the table, step for step.
void AlignTickOnsetsAndEnds(std::vector<TickTimes>* table, const TickClock& ms) {
  std::vector<TickTimes>& t = *table;
  const size_t count = t.size();
  for (size_t n = 0; n < count; ++n) {
    int64_t avg = -1;
    for (size_t m = n + 1; m < count; ++m) {
      if (t[n].position > t[m].position) break;
      long last = TickMs(ms, int64_t{t[n].position} - t[m].position);
      const long size = last < 0 ? -last : last;
      if (size > 0 && size < gEqualTime) {
        last = TickMs(ms, t[n].End() - t[m].position);
        if (last <= gOrnamentTime) break;
        if (avg < 0) {
          avg = (int64_t{t[n].position} + t[m].position) / 2;  // truncating, as DivNumerator
          SetTickDuration(&t[n], t[n].End() - avg);
          t[n].position = static_cast<int32_t>(avg);
          t[n].movedPosition = true;
        }
        SetTickDuration(&t[m], t[m].End() - avg);
        t[m].position = static_cast<int32_t>(avg);
        t[m].movedPosition = true;
      }
      if (last < -gEqualTime) break;
    }
  }
  for (size_t n = 0; n < count; ++n) {
    const int64_t endN = t[n].End();
    for (size_t m = n + 1; m < count; ++m) {
      const int64_t e = endN - t[m].End();
      if (t[m].duration > 2 * (e < 0 ? -e : e)) {
        const long e_ms = TickMs(ms, e);
        if (-gStaccatoTime < e_ms && e_ms < gLegatoTime) {
          SetTickDuration(&t[m], endN - t[m].position);
        }
      }
      if (t[m].position >= endN) break;
    }
  }
}

// CloseGaps on the table.
void CloseTickGaps(std::vector<TickTimes>* table, const TickClock& ms) {
  std::vector<TickTimes>& t = *table;
  const size_t count = t.size();
  for (size_t n = 0; n < count; ++n) {
    const int64_t endN = t[n].End();
    for (size_t m = n + 1; m < count; ++m) {
      const long e = TickMs(ms, endN - t[m].position);
      const int64_t g = int64_t{t[m].position} - t[n].position;
      if (-gStaccatoTime < e && e < gLegatoTime && g >= 1) {
        SetTickDuration(&t[n], g);
        break;
      }
      if (e < -500) break;
    }
  }
}

}  // namespace

void AlignNoteTimesInFractions(TTRACK* track, int tempo, int ppq) {
  if (!track) return;
  const TickClock ms{tempo, ppq};
  AlignOnsets(track, ms);
  AlignEnds(track, ms);
  SortByPosition(track);
  CloseGaps(track, ms);
}

void AlignNoteTimes(TTRACK* track, int tempo, int ppq) {
  if (!track) return;
  std::vector<TickTimes> times;
  if (!ReadTickTimes(track, &times)) {
    AlignNoteTimesInFractions(track, tempo, ppq);
    return;
  }
  const TickClock ms{tempo, ppq};
  AlignTickOnsetsAndEnds(&times, ms);
  WriteTickTimes(times);
  SortByPosition(track);
  // The times are as written: only the order has changed.
  times.clear();
  for (TMusicalObject* o = track->firstObject; o; o = o->next) {
    times.push_back(TickTimesOf(o, o->AsNote()));
  }
  CloseTickGaps(&times, ms);
  WriteTickTimes(times);
}

void SortByPosition(TTRACK* track) {
  if (!track || !track->firstObject) return;
  TMusicalObject* pred = track->firstObject;
  TMusicalObject* cur = pred->next;
  while (cur) {
    TMusicalObject* after = cur->next;
    if (PositionNotBefore(cur, pred)) {
      pred = cur;
      cur = after;
      continue;
    }
    pred->next = after;
    if (after) after->prev = pred;
    TMusicalObject* q = pred->prev;
    while (q && PositionAfter(q, cur)) q = q->prev;
    if (q) {
      cur->prev = q;
      cur->next = q->next;
      q->next->prev = cur;
      q->next = cur;
    } else {
      cur->prev = nullptr;
      cur->next = track->firstObject;
      track->firstObject->prev = cur;
      track->firstObject = cur;
    }
    cur = after;
  }
  track->ListChanged();
}

namespace {

// A note with its onset and end: tick counts, or the fractions themselves.
template <typename Time>
struct TimedNote {
  TNOTE* note;
  Time position;
  Time end;
};

// The voice choice of AssignVoices over the notes in list order, the first
// in voice 0.
template <typename Time>
void ChooseVoices(TTRACK* track, const std::vector<TimedNote<Time>>& notes) {
  constexpr int kSlots = 128;
  TNOTE* last[kSlots] = {};
  // The end of last[v], kept with it: the notes do not change here, only
  // their voices.
  Time lastEnd[kSlots] = {};
  int16_t dist[kSlots];
  for (int16_t& d : dist) d = 32767;
  last[0] = notes.front().note;
  lastEnd[0] = notes.front().end;
  for (size_t i = 1; i < notes.size(); ++i) {
    TNOTE* q = notes[i].note;
    const Time position = notes[i].position;
    const int p = q->pitch;
    const int count = track->voiceCount;
    for (int v = 0; v < count; ++v) {
      dist[v] = lastEnd[v] <= position ? static_cast<int16_t>(last[v]->pitch - p) : 32767;
    }
    int best = -1;
    for (int v = 0; v < count; ++v) {
      if (dist[v] >= 0 && dist[v] < 10) best = v;  // the highest such voice
    }
    if (best < 0) {
      int b = 32767;
      for (int v = 0; v < count; ++v) {
        const int d = dist[v];
        if (std::abs(d) < std::abs(b) || (std::abs(d) == std::abs(b) && d > b)) {
          best = v;
          b = d;
        }
      }
    }
    if (best < 0 && count == kSlots) best = kSlots - 1;  // out of slots: the last voice
    const int to = best >= 0 ? best : count;
    q->voice = static_cast<int16_t>(to);
    last[to] = q;
    lastEnd[to] = notes[i].end;
    if (best < 0) track->voiceCount = static_cast<uint16_t>(count + 1);
  }
}

}  // namespace

void AssignVoices(TTRACK* track) {
  if (!track) return;
  track->voiceCount = 0;
  TNOTE* first = track->FirstNote(-1);
  if (!first) return;
  track->voiceCount = 1;
  // One walk over the notes: their ends are compared as tick counts where
  // every time is a small one (the comparisons of fractions over 1 are those
  // of their numerators), else as the fractions.
  std::vector<TimedNote<int32_t>> ticks;  // a sum of two small tick counts fits
  std::vector<TimedNote<TFraction>> fractions;
  size_t objects = 0;
  for (TMusicalObject* o = track->firstObject; o; o = o->next) ++objects;
  ticks.reserve(objects);  // a count costs less than the copies of growing
  for (TNOTE* q = first; q; q = q->NextNote(-1)) {
    q->voice = 0;
    if (fractions.empty() && IsSmallTickCount(q->position) && IsSmallTickCount(q->duration)) {
      ticks.push_back(
          TimedNote<int32_t>{q, q->position.numerator, q->position.numerator + q->duration.numerator});
      continue;
    }
    if (fractions.empty()) {
      for (const TimedNote<int32_t>& t : ticks) {
        fractions.push_back(TimedNote<TFraction>{t.note, t.note->position, End(t.note)});
      }
      ticks.clear();
    }
    fractions.push_back(TimedNote<TFraction>{q, q->position, End(q)});
  }
  if (fractions.empty()) {
    ChooseVoices(track, ticks);
  } else {
    ChooseVoices(track, fractions);
  }
}

void RemoveZeroDurations(TTRACK* track) {
  if (!track) return;
  TMusicalObject* kept = nullptr;
  TMusicalObject* o = track->firstObject;
  while (o) {
    TMusicalObject* after = o->next;
    if (IsQuantizedEntry(o) && o->GetDuration() == TFraction(0, 1)) {
      if (kept) {
        kept->next = after;
      } else {
        track->firstObject = after;
      }
      if (after) after->prev = kept;
      delete o;
    } else {
      kept = o;
    }
    o = after;
  }
  track->lastInserted = track->firstObject;
  track->ListChanged();
}

void ResetCorrections(TTRACK* track) {
  if (!track) return;
  for (TNOTE* n = track->FirstNote(-1); n; n = n->NextNote(-1)) {
    if (TQNOTE* q = n->AsQNote()) {
      q->durationShift = TFraction(0, 1);
      q->altDurationShift = TFraction(0, 1);
      q->attackShift = TFraction(0, 1);
      q->altAttackShift = TFraction(0, 1);
    }
  }
}

TFraction TQNOTE::FitNote(TFraction pos) {
  TOnsetPair own;
  own.onset = position + attackShift;
  own.alt = SameFields(altAttackShift, attackShift) ? own.onset : position + altAttackShift;
  TOnsetPair successor;
  return FitWithOnsets(pos, own, &successor);
}

namespace {

// Whether q + d + s, as the fraction sum forms it, lies after both n1 and n2,
// and whether it is not negative, decided on the exact value where the sum is
// exact: every denominator positive and dividing the largest, which is at most
// 50000 (no partial sum is then halved), and the numerators over it far
// inside 32 bits. False when it cannot be decided so.
bool ExactEndTest(TFraction q, TFraction d, TFraction s, TFraction n1, TFraction n2,
                  bool* afterBoth, bool* notNegative) {
  const int32_t common = std::max(q.denominator, std::max(d.denominator, s.denominator));
  if (q.denominator <= 0 || d.denominator <= 0 || s.denominator <= 0 || common > 50000 ||
      n1.denominator <= 0 || n2.denominator <= 0 || common % q.denominator != 0 ||
      common % d.denominator != 0 || common % s.denominator != 0) {
    return false;
  }
  constexpr int64_t kLimit = int64_t{1} << 29;
  const int64_t a = int64_t{q.numerator} * (common / q.denominator);
  const int64_t b = int64_t{d.numerator} * (common / d.denominator);
  const int64_t c = int64_t{s.numerator} * (common / s.denominator);
  if (a <= -kLimit || a >= kLimit || b <= -kLimit || b >= kLimit || c <= -kLimit || c >= kLimit) {
    return false;
  }
  const int64_t sum = a + b + c;
  *afterBoth = sum * n1.denominator > int64_t{n1.numerator} * common &&
               sum * n2.denominator > int64_t{n2.numerator} * common;
  *notNegative = sum >= 0;
  return true;
}

// The fit of FitWithOnsets. Its result goes to *end when end is given; the
// return tells whether that result is not negative, all the walk of a voice
// asks, which the usual fit then finds without forming the note's end.
bool Fit(TQNOTE* note, TFraction pos, const TOnsetPair& own, TOnsetPair* successor,
         TQNOTE::TFitWalk* walk, TFraction* end) {
  TQNOTE& n = *note;
  TFraction& attackShift = n.attackShift;
  TFraction& altAttackShift = n.altAttackShift;
  TFraction& durationShift = n.durationShift;
  TFraction& altDurationShift = n.altDurationShift;
  const TFraction position = n.position;
  const TFraction duration = n.duration;
  const TFraction zero;
  const TFraction A1 = own.onset;
  const TFraction A2 = own.alt;
  const TFraction attackBefore = attackShift;
  const TFraction shiftBefore = durationShift;
  const TFraction D1 = duration + durationShift;
  const TFraction D2 = SameFields(altDurationShift, durationShift) ? D1 : duration + altDurationShift;
  TQNOTE* after = n.NextNote(n.voice);
  if (walk) walk->after = after;
  TFraction N1;
  TFraction N2;
  TFraction M;
  if (after) {
    N1 = after->QuantizedOnset(&N2);
    *successor = TOnsetPair{N1, N2};
    M = N1 >= N2 ? N1 : N2;
    if (M <= pos) {
      if (end) *end = TFraction(-1, 1);
      return false;
    }
  }
  if (attackShift != altAttackShift) {
    if (A1 == pos) {
      altAttackShift = attackShift;
    } else if (A2 == pos) {
      attackShift = altAttackShift;
    } else if (A1 >= pos) {
      altAttackShift = attackShift;
    } else if (A2 >= pos) {
      attackShift = altAttackShift;
    } else {
      attackShift = pos - position;
      altAttackShift = attackShift;
    }
  }

  if (after && A1 >= M && A2 >= M) {  // it would not start before its successor
    if (M - pos >= D1) {
      attackShift = M - D1 - position;
    } else if (M - pos >= D2) {
      attackShift = M - D2 - position;
    } else {
      attackShift = pos - position;
    }
    altAttackShift = attackShift;
  }

  // The onset is settled from here on; only the successor's and the walk
  // need it.
  // own.onset is that sum while the attack shift is unchanged.
  TFraction Q;
  if (after || walk) Q = SameFields(attackShift, attackBefore) ? own.onset : position + attackShift;
  if (durationShift != altDurationShift) {
    if (!after) {
      altDurationShift = durationShift;
    } else {
      const TFraction E1 = Q + D1;
      const TFraction E2 = Q + D2;
      if (E1 == N1) {
        altDurationShift = durationShift;
      } else if (E2 == N1) {
        durationShift = altDurationShift;
      } else if (E1 == N2) {
        altDurationShift = durationShift;
      } else if (E2 == N2) {
        durationShift = altDurationShift;
      } else if (E1 <= M) {
        altDurationShift = durationShift;
      } else if (E2 <= M) {
        durationShift = altDurationShift;
      } else {
        durationShift = M - Q - duration;
        altDurationShift = durationShift;
      }
    }
  }

  if (after) {  // no overlap with the successor
    bool afterBoth = false;
    bool notNegative = false;
    if (end || !ExactEndTest(Q, duration, durationShift, N1, N2, &afterBoth, &notNegative)) {
      const TFraction E = Q + duration + durationShift;
      afterBoth = E > N1 && E > N2;
      notNegative = E >= zero;
      if (end) *end = E;  // the sum below, of the same fields
    }
    if (!afterBoth) {
      if (walk) walk->end = n.SettledEnd(Q, D1, shiftBefore);
      return notNegative;
    }
    if (Q < N1) {
      durationShift = N1 - Q - duration;
    } else if (Q < N2) {
      durationShift = N2 - Q - duration;
    }
    altDurationShift = durationShift;
  }
  if (walk) walk->end = n.SettledEnd(Q, D1, shiftBefore);
  const TFraction E = position + attackShift + duration + durationShift;
  if (end) *end = E;
  return E >= zero;
}

}  // namespace

TFraction TQNOTE::FitWithOnsets(TFraction pos, const TOnsetPair& own, TOnsetPair* successor,
                                TFitWalk* walk) {
  TFraction end;
  Fit(this, pos, own, successor, walk, &end);
  return end;
}


// QuantizedOnset() + QuantizedDuration() of a fitted note whose onset is Q;
// D1 is its quantized duration while the duration shift was shiftBefore, the
// same sum while that shift is unchanged.
TFraction TQNOTE::SettledEnd(TFraction Q, TFraction D1, TFraction shiftBefore) const {
  return Q + (SameFields(durationShift, shiftBefore) ? D1 : duration + durationShift);
}

namespace {

// Abs(p - o) * 2.0 >= duration as the fractions decide it: 1 or 0 where the
// difference is exact (both denominators positive, the larger a multiple of
// the smaller and at most 50000, the numerators over it far inside 32 bits)
// and its double is not equal in value to the duration, which is then all
// that decides; -1 where the fractions must.
int ExactMovedTest(TFraction p, TFraction o, TFraction duration) {
  const int32_t common = std::max(p.denominator, o.denominator);
  if (p.denominator <= 0 || o.denominator <= 0 || duration.denominator <= 0 || common > 50000 ||
      common % p.denominator != 0 || common % o.denominator != 0) {
    return -1;
  }
  constexpr int64_t kLimit = int64_t{1} << 29;
  const int64_t a = int64_t{p.numerator} * (common / p.denominator);
  const int64_t b = int64_t{o.numerator} * (common / o.denominator);
  if (a <= -kLimit || a >= kLimit || b <= -kLimit || b >= kLimit) return -1;
  const int64_t twice = 2 * (a >= b ? a - b : b - a) * duration.denominator;
  const int64_t length = int64_t{duration.numerator} * common;
  if (twice == length) return -1;
  return twice > length ? 1 : 0;
}

// Fits the notes of voice v one after the other; a note that cannot be fitted
// after the one before is to leave the voice and goes into leaving, in list
// order. The walk looks only forward in its voice and a fit changes only its
// own note, so the notes can stay where they are until the walk is over, and
// the walks of different voices meet nothing of each other.
void FitVoice(TTRACK* track, int v, std::vector<TQNOTE*>* leaving) {
  TFraction pos(0, 1);
  TQNOTE* q = FirstQNote(track, v);
  // Each note's onsets are the ones its predecessor's fit read: a fit
  // changes only its own note.
  TOnsetPair own;
  if (q) own = OnsetsOf(q);
  const TFraction zero;
  while (q) {
    TOnsetPair successor;
    TQNOTE::TFitWalk walk;
    const bool fits = Fit(q, pos, own, &successor, &walk, nullptr);
    // Only a note with a successor can fail to fit; for the last note of a
    // voice a negative result is its quantized end. Moving that note on would
    // give it a voice of its own where it "fails" again, without end.
    if (fits || !walk.after) {
      pos = walk.end;
    } else {
      leaving->push_back(q);
      Message("Quantize error %ld/%ld; extra voice\n", static_cast<long>(q->position.numerator),
              static_cast<long>(q->position.denominator));
    }
    q = walk.after;
    own = successor;
    if (q) {
      int big = ExactMovedTest(q->position, own.onset, q->duration);
      if (big < 0) big = Abs(q->position - own.onset) * 2.0 >= q->duration ? 1 : 0;
      if (big && q->duration > zero) Message("SetQData::Big Move\n");
    }
  }
}

// Moves the notes into a fresh voice, numbered on from the track's; true when
// there were any.
bool MoveIntoExtraVoice(TTRACK* track, const std::vector<TQNOTE*>& leaving, TVoiceIndex* index) {
  const int extra = track->voiceCount;
  if (index && index->owner != track) index = nullptr;
  if (index) index->StartMoving(extra);
  for (TQNOTE* d : leaving) {
    d->voice = static_cast<int16_t>(extra);
    if (index) index->Moved(d);
  }
  if (leaving.empty()) return false;
  track->voiceCount = static_cast<uint16_t>(track->voiceCount + 1);
  return true;
}

}  // namespace

void CheckVoices(TTRACK* track, std::vector<int>* leftVoices, TVoiceIndex* index) {
  if (!track) return;
  int v = 0;
  // The voices there are fitted side by side, and their leaving notes moved
  // after, voice by voice, as checking one voice after the other would: the
  // number of an extra voice is the count of those before it. Not where the
  // extra voices could carry the count round (it would end the check early).
  const int given = track->voiceCount;
  if (given > 1 && 2 * given <= UINT16_MAX) {
    std::vector<std::vector<TQNOTE*>> leaving(static_cast<size_t>(given));
    TVoiceIndex* active = TVoiceIndex::Active();
    RunTasksInOrder(leaving.size(), [&](size_t k) {
      const TVoiceIndexLoan loan(active);  // read only until every voice is fitted
      FitVoice(track, static_cast<int>(k), &leaving[k]);
    });
    for (; v < given; ++v) {
      if (MoveIntoExtraVoice(track, leaving[static_cast<size_t>(v)], index) && leftVoices) {
        leftVoices->push_back(v);
      }
    }
  }
  for (; v < track->voiceCount; ++v) {
    const int before = track->voiceCount;
    CheckVoice(track, v, index);
    if (leftVoices && track->voiceCount != before) leftVoices->push_back(v);
  }
}

void CheckVoice(TTRACK* track, int v, TVoiceIndex* index) {
  if (!track) return;
  std::vector<TQNOTE*> leaving;
  FitVoice(track, v, &leaving);
  MoveIntoExtraVoice(track, leaving, index);
}

TFraction FinestAttackGrid() {
  const TFraction zero(0, 1);
  TFraction finest = zero;
  const int n = std::min(AttackpointEntries(), 16);  // only these can be chosen
  for (int j = 0; j < n; ++j) {
    const TFraction a = gAttackpoints[static_cast<size_t>(j)];
    if (a == zero) break;  // the attack quantization stops at a zero entry
    if (a > zero && a.denominator > 0 && (finest == zero || a < finest)) finest = a;
  }
  return finest == zero ? zero : TFraction(1, finest.denominator);
}

namespace {

// n->NextNote(-1): an index never answers for no voice, so this is its walk,
// with one question to each quantized note instead of two.
TQNOTE* NextQNoteOfAnyVoice(const TQNOTE* n) {
  for (TMusicalObject* o = n->next; o; o = o->next) {
    if (TQNOTE* q = o->AsQNote()) return q;
    if (o->AsNote()) return nullptr;  // a note of another class ends the walk
  }
  return nullptr;
}

// Places m between the notes the walk reached: n, the first note not before
// it, and prev, the first of the latest ones before it.
void PlaceMetaObject(TQuantizedObject* m, TQNOTE* n, TQNOTE* prev, TFraction grid) {
  const TFraction zero(0, 1);
  if (!n && prev) {
    if (m->position > zero) ScaleOnto(m, prev, prev, nullptr, grid);
  } else if (n) {
    if (n->position == m->position) {
      TFraction alt;
      m->attackShift = n->QuantizedOnset(&alt) - m->position;
      m->altAttackShift = alt - m->position;
    } else if (m->position > zero) {
      ScaleOnto(m, n, prev, n, grid);
    }
  }
}

// The first of order[from, to) whose position is not before p, for
// positions that never decrease and a p over a positive denominator: a
// gallop from from, then halving, a few reads instead of one a note.
std::size_t FirstNotBefore(const std::vector<TMusicalObject*>& order, std::size_t from,
                           std::size_t to, TFraction p) {
  std::size_t low = from;
  std::size_t high = from;
  std::size_t step = 1;
  // Every object of [from, low) lies before p.
  while (high < to && order[high]->position < p) {
    low = high + 1;
    high = low + step;
    step *= 2;
  }
  if (high > to) high = to;
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    if (order[middle]->position < p) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

}  // namespace

void PlaceMetaObjects(TTRACK* control, TTRACK* notes) {
  if (!control || !notes) return;
  const TFraction grid = FinestAttackGrid();
  TQNOTE* n = FirstQNote(notes, -1);
  TQNOTE* prev = nullptr;
  for (TMusicalObject* o = control->firstObject; o; o = o->next) {
    TQuantizedObject* m = o->AsQuantized();
    if (!m) break;
    while (n && m->position > n->position) {
      if (!prev || prev->position < n->position) prev = n;
      n = NextQNoteOfAnyVoice(n);
    }
    PlaceMetaObject(m, n, prev, grid);
  }
}

void PlaceMetaObjects(TTRACK* control, TTRACK* notes, const std::vector<TMusicalObject*>& order) {
  if (!control || !notes) return;
  const TFraction grid = FinestAttackGrid();
  const std::size_t count = order.size();
  std::size_t at = 0;  // the walk's next note
  TQNOTE* prev = nullptr;
  for (TMusicalObject* o = control->firstObject; o; o = o->next) {
    TQuantizedObject* m = o->AsQuantized();
    if (!m) break;
    const TFraction p = m->position;
    if (at < count && p > order[at]->position) {
      std::size_t end = at + 1;
      if (p.denominator > 0) {
        end = FirstNotBefore(order, end, count, p);
      } else {
        while (end < count && p > order[end]->position) ++end;  // the walk's own tests
      }
      // The walk passes [at, end) and keeps the first note of each later
      // position: the first of the last one, unless prev is there already.
      const TFraction last = order[end - 1]->position;
      if (!prev || prev->position < last) {
        prev = order[FirstNotBefore(order, at, end, last)]->AsQNote();
      }
      at = end;
    }
    PlaceMetaObject(m, at < count ? order[at]->AsQNote() : nullptr, prev, grid);
  }
}
