#include "patterns/pattern_match.h"

#include "base/console.h"
#include "core/text_writer.h"
#include "midi/track.h"

namespace {

// True when t is a whole multiple of the bar length (0 included).
bool OnBarLine(TFraction t, TFraction barLength) {
  return t == TFraction(0, 1) || (t / barLength).denominator == 1;
}

}  // namespace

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

void PatternPass(TTRACK* track, int v, TPFILE* patterns, TFraction L) {
  if (!track || !patterns) return;
  TNOTE* first = track->FirstNote(v);
  TQNOTE* cur = first ? first->AsQNote() : nullptr;
  while (cur) {
    TPATTERN* m = patterns->FindPattern(cur, L);
    if (m) {
      const TQNOTE* start = cur;
      cur = m->ApplyPattern(cur);
      // "Pattern %ld matched %ld/%ld\n", without the formatting of every match.
      char line[3 * kIntegerRoom + 32];
      char* at = AppendText(line, "Pattern ");
      at = AppendInteger(at, m->patternNumber);
      at = AppendText(at, " matched ");
      at = AppendInteger(at, start->position.numerator);
      *at++ = '/';
      at = AppendInteger(at, start->position.denominator);
      *at++ = '\n';
      MessageBytes(line, static_cast<size_t>(at - line));
    } else {
      cur = cur->NextNote(v);
    }
  }
}
