#include "patterns/pattern_match.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <vector>

#include "base/console.h"
#include "core/text_writer.h"
#include "midi/track.h"

bool OnBarLineByDivision(TFraction t, TFraction barLength) {
  return t == TFraction(0, 1) || (t / barLength).denominator == 1;
}

bool OnBarLine(TFraction t, TFraction barLength) {
  if (t == TFraction(0, 1)) return true;
  // With positive denominators of at most 50000, no -2^31 and both cross
  // products in 32 bits, the division keeps the value exactly until its last
  // normalisation, which gives the denominator 1 exactly when the numerator
  // is a multiple of the denominator: the cross products answer at once.
  const int64_t a = t.numerator;
  const int64_t b = t.denominator;
  const int64_t c = barLength.numerator;
  const int64_t e = barLength.denominator;
  if (a != INT32_MIN && b > 0 && b <= 50000 && c > 0 && c <= 50000 && e > 0 &&
      b * c <= INT32_MAX && (a < 0 ? -a : a) * e <= INT32_MAX) {
    return (a * e) % (b * c) == 0;
  }
  return (t / barLength).denominator == 1;
}

TFraction TQNOTE::SetQuantizedOnset(TFraction t) {
  attackShift = t - position;
  altAttackShift = attackShift;
  return position + attackShift;
}

TFraction TQNOTE::SetQuantizedDuration(TFraction d) {
  durationShift = d - GetDuration();
  altDurationShift = durationShift;
  return GetDuration() + durationShift;
}

TPATTERN::~TPATTERN() = default;

// Every write changes only the note being judged, after the tests that read
// it, and the tests read only that note and later ones: the apply run takes
// the decisions of the dry run.
bool TPATTERN::MatchPattern(TQNOTE* note, TFraction& D, bool apply, TQNOTE** resume) {
  if (resume) *resume = nullptr;
  TFraction b;
  if (!BarStart(note, &b)) return false;
  return MatchFrom(note, b, D, apply, resume);
}

bool TPATTERN::BarStart(TQNOTE* note, TFraction* bar) const {
  // A pattern of rests only has no first note to place: it never matches.
  if (!note || !firstNote) return false;
  const TFraction barLength = length;
  const TFraction d0 = firstNote->GetPosition();
  const int v = note->voice;

  TFraction o2;
  TFraction o1 = note->QuantizedOnset(&o2);
  if (d0 > TFraction(0, 1)) {
    o1 -= d0;
    o2 -= d0;
    if (o1 < TFraction(0, 1)) o1 = o2;
    if (o2 < TFraction(0, 1)) return false;
  }
  TFraction b;
  TQNOTE* following = note->NextNote(v);
  if (OnBarLine(o1, barLength)) {
    b = o1;
    if (following) {
      TFraction alt;
      const TFraction q = following->QuantizedOnset(&alt);
      if (q == b && alt == b) return false;  // a chord in the voice at the bar start
    }
  } else if (OnBarLine(o2, barLength)) {
    b = o2;
    if (following && following->QuantizedOnset() == b) return false;
  } else {
    return false;
  }
  *bar = b;
  return true;
}

bool TPATTERN::MatchFrom(TQNOTE* note, TFraction b, TFraction& D, bool apply, TQNOTE** resume) {
  if (resume) *resume = nullptr;
  const TFraction barLength = length;
  const TFraction d0 = firstNote->GetPosition();
  const int v = note->voice;
  if (apply) note->SetQuantizedOnset(b + d0);

  bool mismatch = false;
  TQNOTE* cur = note;
  TPNOTE* pn = firstNote;
  for (int k = 1; !mismatch && cur && pn; ++k) {
    TFraction s = b;
    if (k > 1) {
      TFraction q2;
      const TFraction q1 = cur->QuantizedOnset(&q2);
      const TFraction x = pn->GetPosition();
      if (q1 - b == x) {
        s = q1;
        if (apply) cur->SetQuantizedOnset(q1);
      } else if (q2 - b == x) {
        s = q2;
        if (apply) cur->SetQuantizedOnset(q2);
      } else {
        mismatch = true;
      }
    }
    if (!mismatch) {
      TFraction r2;
      const TFraction r1 = cur->QuantizedDuration(&r2);
      const TFraction d = pn->GetDuration();
      if (r1 == d) {
        D += d - cur->duration;
        if (apply) cur->SetQuantizedDuration(r1);
      } else if (r2 == d) {
        D += d - cur->duration;
        if (apply) cur->SetQuantizedDuration(r2);
      } else {
        TQNOTE* n = cur->NextNote(v);
        TFraction nAlt;
        const TFraction nOnset = n ? n->QuantizedOnset(&nAlt) : TFraction();
        if (n && s + d > nOnset && s + d > nAlt) {
          mismatch = true;
        } else {
          D += Abs(d - cur->duration);
          if (apply) cur->SetQuantizedDuration(d);
        }
      }
    }
    pn = pn->NextNote();
    cur = cur->NextNote(v);
  }

  if (mismatch) return false;
  if (pn) return false;  // the voice ended inside the pattern
  if (!cur) return true;
  const TFraction e = b + barLength;
  TFraction alt;
  const TFraction q = cur->QuantizedOnset(&alt);
  if (!(e <= q || e <= alt)) return false;  // the next note begins inside the bar
  if (resume) *resume = cur;
  return true;
}

TQNOTE* TPATTERN::ApplyPattern(TQNOTE* note) {
  TFraction D;
  TQNOTE* resume = nullptr;
  if (MatchPattern(note, D, true, &resume)) return resume;
  // Only reached when the caller did not test the pattern first; moving on by
  // one note keeps the pass going forward.
  return note ? note->NextNote(note->voice) : nullptr;
}

TPFILE::TPFILE(const char* name) : TSPFILE(name) {}
TPFILE::~TPFILE() = default;

TSPATTERN* TPFILE::NewPattern() { return new TPATTERN(); }

bool TPFILE::Load() { return Read(); }

TPATTERN* TPFILE::FindPattern(TQNOTE* note, TFraction L) {
  TPATTERN* best = nullptr;
  int16_t bestCount = 0;
  TFraction bestD(4000, 1);
  // Patterns that begin alike (mostly on their first beat) find the same bar
  // start for the note: it is computed once, the dry runs changing nothing.
  bool known = false;
  TFraction knownD0;
  TFraction knownLength;
  bool knownFound = false;
  TFraction knownBar;
  for (TSPATTERN* p = firstPattern; p; p = p->nextPattern) {
    if (!(p->length == L)) continue;
    // NewPattern makes every pattern of this file a TPATTERN.
    TPATTERN* candidate = static_cast<TPATTERN*>(p);
    if (!note || !candidate->firstNote) continue;  // no match, as MatchPattern finds
    const TFraction d0 = candidate->firstNote->GetPosition();
    if (!known || !SameFields(d0, knownD0) || !SameFields(candidate->length, knownLength)) {
      known = true;
      knownD0 = d0;
      knownLength = candidate->length;
      knownFound = candidate->BarStart(note, &knownBar);
    }
    if (!knownFound) continue;
    TFraction D;
    TQNOTE* resume = nullptr;
    if (!candidate->MatchFrom(note, knownBar, D, false, &resume)) continue;
    if (candidate->noteCount > bestCount) {
      best = candidate;
      bestCount = candidate->noteCount;
      bestD = D;
    } else if (candidate->noteCount == bestCount && Abs(D) < Abs(bestD)) {
      best = candidate;
      bestD = D;
    }
  }
  return best;
}

namespace {

// "Pattern %ld matched %ld/%ld\n", without the formatting of every match.
void PrintMatch(const TPATTERN* m, const TQNOTE* start) {
  char line[3 * kIntegerRoom + 32];
  char* at = AppendText(line, "Pattern ");
  at = AppendInteger(at, m->patternNumber);
  at = AppendText(at, " matched ");
  at = AppendInteger(at, start->position.numerator);
  *at++ = '/';
  at = AppendInteger(at, start->position.denominator);
  *at++ = '\n';
  MessageBytes(line, static_cast<size_t>(at - line));
}

// One step of the pass at cur: the note at which it goes on.
TQNOTE* DryRunStep(TQNOTE* cur, int v, TPFILE* patterns, TFraction L) {
  TPATTERN* m = patterns->FindPattern(cur, L);
  if (!m) return cur->NextNote(v);
  TQNOTE* resume = m->ApplyPattern(cur);
  PrintMatch(m, cur);
  return resume;
}

}  // namespace

void PatternPassByDryRuns(TTRACK* track, int v, TPFILE* patterns, TFraction L) {
  if (!track || !patterns) return;
  TNOTE* first = track->FirstNote(v);
  TQNOTE* cur = first ? first->AsQNote() : nullptr;
  while (cur) cur = DryRunStep(cur, v, patterns, L);
}

namespace {

// QuantizedOnset and QuantizedDuration of a note, from its fields as they
// form them, without the virtual calls (the pass reads every note once).
TFraction OnsetOfNote(const TQNOTE* note, TFraction* alt) {
  const TFraction onset = note->position + note->attackShift;
  *alt = SameFields(note->altAttackShift, note->attackShift) ? onset
                                                              : note->position + note->altAttackShift;
  return onset;
}
TFraction DurationOfNote(const TQNOTE* note, TFraction* alt) {
  const TFraction length = note->duration + note->durationShift;
  *alt = SameFields(note->altDurationShift, note->durationShift)
             ? length
             : note->duration + note->altDurationShift;
  return length;
}

// What the matching reads of one note of the voice, read once: the pass
// changes the corrections of a note only when it settles the bar of that note,
// and leaves such a note behind at once.
struct TVoiceNote {
  TQNOTE* note = nullptr;
  TFraction onset;
  TFraction altOnset;
  // onset - bar and altOnset - bar, each made at the first need for this bar.
  TFraction bar;
  TFraction fromBar;
  TFraction altFromBar;
  bool barKnown = false;
  bool fromBarKnown = false;
  bool altFromBarKnown = false;

  // The quantized duration and its alternative, read at the first need: the
  // matching of many notes stops at their onsets.
  TFraction Duration() {
    if (!durationRead) ReadDuration();
    return duration;
  }
  TFraction AltDuration() {
    if (!durationRead) ReadDuration();
    return altDuration;
  }

  TFraction FromBar(TFraction b) {
    Use(b);
    if (!fromBarKnown) {
      fromBar = onset - b;
      fromBarKnown = true;
    }
    return fromBar;
  }
  TFraction AltFromBar(TFraction b) {
    Use(b);
    if (!altFromBarKnown) {
      // Equal fields give the same difference.
      altFromBar = SameFields(altOnset, onset) ? FromBar(b) : altOnset - b;
      altFromBarKnown = true;
    }
    return altFromBar;
  }

 private:
  void ReadDuration() {
    duration = DurationOfNote(note, &altDuration);
    durationRead = true;
  }
  TFraction duration;
  TFraction altDuration;
  bool durationRead = false;

  void Use(TFraction b) {
    if (barKnown && SameFields(b, bar)) return;
    bar = b;
    barKnown = true;
    fromBarKnown = altFromBarKnown = false;
  }
};

// The notes of voice v from the note being tried on, as NextNote(v) walks
// them, each read when the matching first reaches it.
class TVoiceWindow {
 public:
  // reach: how many notes from the first the matching may ask for (at least 2).
  TVoiceWindow(TQNOTE* first, int v, size_t reach) : v_(v), reach_(reach) {
    // Room for every note that can be held: reading never moves a note.
    notes_.reserve(kDropped + reach);
    Restart(first);
  }

  // The i-th note from the first (0; i below the reach), or null behind the
  // voice's end. Reading further notes leaves the notes read where they are.
  TVoiceNote* At(size_t i) {
    assert(i < reach_);
    // Most calls ask again for a note read: the count of notes held answers.
    if (head_ + i < held_) return &notes_[head_ + i];
    return ReadTo(i);
  }
  // Moves the first note on by count notes; At(count) has been asked for
  // (and was null at the voice's end).
  void Drop(size_t count) {
    head_ += count;
    if (head_ >= held_) {
      Restart(nullptr);  // only the voice's end is behind the last note read
    } else if (head_ >= kDropped) {
      notes_.erase(notes_.begin(), notes_.begin() + static_cast<std::ptrdiff_t>(head_));
      held_ -= head_;
      head_ = 0;
    }
  }
  // Forgets every note read: first is the note tried next.
  void Restart(TQNOTE* first) {
    notes_.clear();
    held_ = 0;
    head_ = 0;
    start_ = first;
    ended_ = !first;
  }

 private:
  static constexpr size_t kDropped = 64;  // notes left behind before they are erased

  // At of a note not read yet: reads up to it.
  TVoiceNote* ReadTo(size_t i) {
    while (held_ - head_ <= i) {
      if (ended_) return nullptr;
      TQNOTE* note = held_ > head_ ? notes_.back().note->NextNote(v_) : start_;
      if (!note) {
        ended_ = true;
        return nullptr;
      }
      assert(notes_.size() < notes_.capacity());
      notes_.emplace_back();
      ++held_;
      TVoiceNote& read = notes_.back();
      read.note = note;
      read.onset = OnsetOfNote(note, &read.altOnset);
    }
    return &notes_[head_ + i];
  }

  int v_;
  [[maybe_unused]] size_t reach_;  // read by the check in At
  std::vector<TVoiceNote> notes_;  // from head_ on: the notes read
  size_t held_ = 0;                // notes_.size()
  size_t head_ = 0;
  TQNOTE* start_ = nullptr;  // the first note while none is read
  bool ended_ = false;
};

// How one note of the bar is settled: its onset by the bar start (the first
// note), the quantized or the alternative onset; its duration by the
// quantized, the alternative or the pattern's own duration.
enum class TOnsetChoice : uint8_t { kBarStart, kQuantized, kAlternative };
enum class TDurationChoice : uint8_t { kQuantized, kAlternative, kImposed };
struct TNoteChoice {
  TOnsetChoice onset;
  TDurationChoice duration;
};

// A pattern of length L with notes, as the pass reads it again and again.
struct TPassPattern {
  TPATTERN* pattern;
  TFraction length;  // the pattern's, kept beside what the pass reads with it
  int16_t noteCount;
  TFraction d0;
  std::vector<TFraction> positions;
  std::vector<TFraction> durations;
  // The first pattern behind this one in the order tried whose d0 or length
  // differs in its fields: those between find the same bar start.
  size_t sameStartEnd = 0;
};

// The bar start of TPATTERN::BarStart, from the window's notes.
bool WindowBarStart(TVoiceWindow& window, TFraction d0, TFraction barLength, TFraction* bar) {
  const TVoiceNote* own = window.At(0);
  TFraction o1 = own->onset;
  TFraction o2 = own->altOnset;
  if (d0 > TFraction(0, 1)) {
    o1 -= d0;
    o2 -= d0;
    if (o1 < TFraction(0, 1)) o1 = o2;
    if (o2 < TFraction(0, 1)) return false;
  }
  const TVoiceNote* following = window.At(1);
  TFraction b;
  if (OnBarLine(o1, barLength)) {
    b = o1;
    if (following && following->onset == b && following->altOnset == b) return false;
  } else if (!SameFields(o1, o2) && OnBarLine(o2, barLength)) {
    // (Equal fields give the same answer twice.)
    b = o2;
    if (following && following->onset == b) return false;
  } else {
    return false;
  }
  *bar = b;
  return true;
}

// b + length, made once for the patterns that share both.
struct TBarEnd {
  TFraction Of(TFraction b, TFraction length) {
    if (!known || !SameFields(b, bar) || !SameFields(length, barLength)) {
      bar = b;
      barLength = length;
      end = b + length;
      known = true;
    }
    return end;
  }
  bool known = false;
  TFraction bar;
  TFraction barLength;
  TFraction end;
};

// The dry run of TPATTERN::MatchFrom on the window, without the deviation:
// on a match the choice for every note of the bar, and *walked, the number of
// the window's notes that the bar takes.
bool WindowMatch(const TPassPattern& p, TFraction b, TVoiceWindow& window, TBarEnd* barEnd,
                 std::vector<TNoteChoice>* choices, size_t* walked) {
  choices->clear();
  const size_t count = p.positions.size();
  size_t k = 0;
  TVoiceNote* cur = window.At(0);
  for (; cur && k < count; ++k) {
    TNoteChoice choice{TOnsetChoice::kBarStart, TDurationChoice::kQuantized};
    TFraction s = b;
    if (k > 0) {
      const TFraction x = p.positions[k];
      if (cur->FromBar(b) == x) {
        s = cur->onset;
        choice.onset = TOnsetChoice::kQuantized;
      } else if (cur->AltFromBar(b) == x) {
        s = cur->altOnset;
        choice.onset = TOnsetChoice::kAlternative;
      } else {
        return false;
      }
    }
    const TFraction d = p.durations[k];
    TVoiceNote* n = window.At(k + 1);
    if (cur->Duration() == d) {
      choice.duration = TDurationChoice::kQuantized;
    } else if (cur->AltDuration() == d) {
      choice.duration = TDurationChoice::kAlternative;
    } else {
      if (n) {
        const TFraction end = s + d;
        if (end > n->onset && end > n->altOnset) return false;
      }
      choice.duration = TDurationChoice::kImposed;
    }
    choices->push_back(choice);
    cur = n;
  }
  if (k < count) return false;  // the voice ended inside the pattern
  *walked = k;
  if (!cur) return true;
  const TFraction e = barEnd->Of(b, p.length);
  return e <= cur->onset || e <= cur->altOnset;
}

// The deviation sum that MatchFrom adds up for these choices.
TFraction Deviation(const TPassPattern& p, TVoiceWindow& window,
                    const std::vector<TNoteChoice>& choices) {
  TFraction D;
  for (size_t k = 0; k < choices.size(); ++k) {
    const TFraction d = p.durations[k];
    const TFraction performed = window.At(k)->note->duration;
    if (choices[k].duration == TDurationChoice::kImposed) {
      D += Abs(d - performed);
    } else {
      D += d - performed;
    }
  }
  return D;
}

// SetQuantizedOnset and SetQuantizedDuration without the results that the
// pass does not use.
void FixOnset(TQNOTE* note, TFraction t) {
  note->attackShift = t - note->position;
  note->altAttackShift = note->attackShift;
}
void FixDuration(TQNOTE* note, TFraction d) {
  note->durationShift = d - note->duration;
  note->altDurationShift = note->durationShift;
}

// The writes of MatchFrom's apply run, in its order.
void Settle(const TPassPattern& p, TFraction b, TVoiceWindow& window,
            const std::vector<TNoteChoice>& choices) {
  for (size_t k = 0; k < choices.size(); ++k) {
    TVoiceNote* cur = window.At(k);
    TQNOTE* note = cur->note;
    switch (choices[k].onset) {
      case TOnsetChoice::kBarStart: FixOnset(note, b + p.d0); break;
      case TOnsetChoice::kQuantized: FixOnset(note, cur->onset); break;
      case TOnsetChoice::kAlternative: FixOnset(note, cur->altOnset); break;
    }
    switch (choices[k].duration) {
      case TDurationChoice::kQuantized: FixDuration(note, cur->Duration()); break;
      case TDurationChoice::kAlternative: FixDuration(note, cur->AltDuration()); break;
      case TDurationChoice::kImposed: FixDuration(note, p.durations[k]); break;
    }
  }
}

}  // namespace

// FindPattern and ApplyPattern at every note, as PatternPassByDryRuns makes
// them, but every note of the voice read once for all the patterns tried at
// all the notes whose bars reach it, and the winner's writes taken from its
// dry run (the apply run decides as the dry run does).
void PatternPass(TTRACK* track, int v, TPFILE* patterns, TFraction L) {
  if (!track || !patterns) return;
  std::vector<TPassPattern> tried;
  for (TSPATTERN* p = patterns->firstPattern; p; p = p->nextPattern) {
    if (!(p->length == L) || !p->firstNote) continue;
    TPassPattern pass{static_cast<TPATTERN*>(p), p->length, p->noteCount,
                      p->firstNote->GetPosition(), {}, {}, 0};
    for (TPNOTE* pn = p->firstNote; pn; pn = pn->NextNote()) {
      pass.positions.push_back(pn->GetPosition());
      pass.durations.push_back(pn->GetDuration());
    }
    tried.push_back(std::move(pass));
  }
  // The most notes win whatever the deviation, and of as many notes the first
  // in the file with the smallest: tried by note count, in file order within
  // each count, the first count with a match holds the winner.
  std::stable_sort(tried.begin(), tried.end(), [](const TPassPattern& a, const TPassPattern& b) {
    return a.noteCount > b.noteCount;
  });
  for (size_t i = tried.size(); i-- > 0;) {
    const bool sameAsNext = i + 1 < tried.size() && SameFields(tried[i].d0, tried[i + 1].d0) &&
                            SameFields(tried[i].length, tried[i + 1].length);
    tried[i].sameStartEnd = sameAsNext ? tried[i + 1].sameStartEnd : i + 1;
  }
  TNOTE* first = track->FirstNote(v);
  TQNOTE* cur = first ? first->AsQNote() : nullptr;
  size_t reach = 2;  // the note and its successor, for the bar start
  for (const TPassPattern& p : tried) reach = std::max(reach, p.positions.size() + 1);
  TVoiceWindow window(cur, v, reach);
  std::vector<TNoteChoice> choices;
  std::vector<TNoteChoice> bestChoices;
  TBarEnd barEnd;  // a sum of the fields it holds, whatever the note
  while (cur) {
    if (cur->voice != v) {
      // The walks of the bar would follow the note's own voice.
      cur = DryRunStep(cur, v, patterns, L);
      window.Restart(cur);
      continue;
    }
    const TPassPattern* best = nullptr;
    int16_t bestCount = 0;
    // The deviations are added up only where the note counts tie.
    TFraction bestD(4000, 1);
    bool bestDKnown = true;
    size_t bestWalked = 0;
    TFraction bestBar;
    bool known = false;
    TFraction knownD0;
    TFraction knownLength;
    bool knownFound = false;
    TFraction knownBar;
    for (size_t i = 0; i < tried.size(); ++i) {
      const TPassPattern& candidate = tried[i];
      const int16_t count = candidate.noteCount;
      if (count < bestCount) break;  // fewer notes never win, match or not
      const TFraction length = candidate.length;
      if (!known || !SameFields(candidate.d0, knownD0) || !SameFields(length, knownLength)) {
        known = true;
        knownD0 = candidate.d0;
        knownLength = length;
        knownFound = WindowBarStart(window, candidate.d0, length, &knownBar);
      }
      if (!knownFound) {
        // The patterns up to sameStartEnd find no bar start either.
        i = candidate.sameStartEnd - 1;
        continue;
      }
      size_t walked = 0;
      if (!WindowMatch(candidate, knownBar, window, &barEnd, &choices, &walked)) continue;
      if (count == bestCount) {
        if (!bestDKnown) {
          bestD = Deviation(*best, window, bestChoices);
          bestDKnown = true;
        }
        const TFraction D = Deviation(candidate, window, choices);
        if (!(Abs(D) < Abs(bestD))) continue;
        bestD = D;
      } else {
        bestDKnown = false;
      }
      best = &candidate;
      bestCount = count;
      bestWalked = walked;
      bestBar = knownBar;
      choices.swap(bestChoices);
    }
    if (best) {
      const TQNOTE* start = cur;
      Settle(*best, bestBar, window, bestChoices);
      TVoiceNote* resume = window.At(bestWalked);
      cur = resume ? resume->note : nullptr;
      window.Drop(bestWalked);
      PrintMatch(best->pattern, start);
    } else {
      TVoiceNote* next = window.At(1);
      cur = next ? next->note : nullptr;
      window.Drop(1);
    }
  }
}
