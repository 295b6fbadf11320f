// Writes a track's voices with their rests, notes and articulation tags, and
// the control track's tags of a time range.
#include <cassert>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "analysis/articulation.h"
#include "base/console.h"
#include "base/inifile.h"
#include "base/task_pool.h"
#include "core/musical_object.h"
#include "core/text_writer.h"
#include "core/voice_index.h"
#include "notation/notation.h"
#include "quantize/q_track.h"

namespace {

constexpr int kNotesPerLine = 6;

thread_local TTagIndexScope* gTagIndex = nullptr;  // the thread's innermost live scope, borrowed

TTagIndexScope* IndexOf(const TTRACK* track) {
  for (TTagIndexScope* scope = gTagIndex; scope; scope = scope->outer) {
    if (scope->track == track) return scope;
  }
  return nullptr;
}

bool InRange(TFraction at, TFraction to, bool includeTo) {
  return includeTo ? at <= to : at < to;
}

// Writes one tag at p and returns where the voice stands after it. A tag the
// voice has already passed is written where the voice is: stepping back to it
// would move every later onset of the voice.
TFraction WriteTag(std::FILE* out, TQuantizedObject* tag, TFraction p) {
  const TFraction onset = tag->QuantizedOnset();
  const TFraction end = onset + tag->QuantizedDuration();
  if (onset < p) {
    tag->WriteNotation(out, onset, nullptr);  // at its own onset: no rest, no error
    return end > p ? end : p;
  }
  tag->WriteNotation(out, p, nullptr);
  return end;
}

bool StaccatoWanted() {
  TInifile* inifile = GetInifile();
  if (!inifile) return true;
  const char* value = inifile->GetValue("STACC", "ON");
  return !value || std::strcmp(value, "OFF") != 0;
}

}  // namespace

TTagRun::TTagRun(TTRACK* control) {
  if (!control) return;
  for (TMusicalObject* o = control->firstObject; o; o = o->next) {
    TQuantizedObject* tag = o->AsQuantized();
    if (!tag) break;
    tags.push_back(o);
    onsets.push_back(tag->QuantizedOnset());
  }
  track = control;
  madeAt = control->modificationCount;
  readsScope = dynamic_cast<TQTRACK*>(control) != nullptr;
}

TTagIndexScope::TTagIndexScope(TTRACK* control) : outer(gTagIndex), own(control) {
  gTagIndex = this;
  track = own.track;
  run = &own;
}

TTagIndexScope::TTagIndexScope(const TTagRun& gathered)
    : track(gathered.track), run(&gathered), outer(gTagIndex), own(nullptr) {
  gTagIndex = this;
}

TTagIndexScope::~TTagIndexScope() { gTagIndex = outer; }

bool TTagIndexScope::Current() const {
  const bool current = !track || track->modificationCount == run->madeAt;
  assert(current && "a tag index was asked after its list changed");
  return current;
}

TFraction WriteTagsThrough(TTextWriter& text, std::FILE* out, TTRACK* control, TFraction from,
                           TFraction to, bool includeTo) {
  const TTagIndexScope* index = IndexOf(control);
  if (index && index->run->readsScope && index->Current()) {
    const std::vector<TFraction>& onsets = index->run->onsets;
    if (index->next >= onsets.size() || !InRange(onsets[index->next], to, includeTo)) {
      return from;
    }
  }
  text.Flush();
  return control->Convert(out, nullptr, from, to, includeTo);
}

void WriteTagTransition(std::FILE* out, int16_t oldState, int16_t newState) {
  TTextWriter text(out);
  WriteTagTransition(text, oldState, newState);
}

void WriteTagTransition(TTextWriter& text, int16_t oldState, int16_t newState) {
  const bool oldSlur = (oldState & kSlurTag) != 0;
  const bool newSlur = (newState & kSlurTag) != 0;
  const bool oldStacc = (oldState & kStaccatoTag) != 0;
  const bool newStacc = (newState & kStaccatoTag) != 0;
  if (oldSlur && !newSlur) text.Text(") ");
  if (oldStacc && !newStacc) text.Text("\\staccEnd ");
  if (newSlur && !oldSlur) text.Text("\\slur(");
  if (newStacc && !oldStacc) text.Text("\\staccBegin ");
}

TFraction TQTRACK::Convert(std::FILE* out, TTRACK* control, TFraction from, TFraction to,
                           bool includeTo) {
  if (!control || control == this) {
    TFraction p = from;
    TTagIndexScope* index = IndexOf(this);
    if (index && index->Current()) {
      // The voice's next tags in list order, up to the first it has not reached.
      for (; index->next < index->run->tags.size(); ++index->next) {
        TQuantizedObject* tag = index->run->tags[index->next]->AsQuantized();
        if (!InRange(tag->QuantizedOnset(), to, includeTo)) break;
        p = WriteTag(out, tag, p);
      }
      return p;
    }
    for (TMusicalObject* o = firstObject; o; o = o->next) {
      TQuantizedObject* tag = o->AsQuantized();
      if (!tag) break;
      if (o->position < from) continue;
      if (!InRange(o->position, to, includeTo)) break;
      p = WriteTag(out, tag, p);
    }
    return p;
  }

  Message("Start<TQTRACK::Convert>\n");
  // Writing changes no voice and no list: every voice walk uses the index.
  std::optional<TVoiceIndex> own;
  TVoiceIndex* shared = writerIndex && writerIndex->owner == this && writerIndex->Exact()
                            ? writerIndex
                            : &own.emplace(this, firstObject, &modificationCount);
  // The marks read Active(): a handed index is made active for them (one made
  // here is already).
  const TVoiceIndexLoan lent(shared);
  // The tags' times are read once, the staccato tags' by the voices' tasks:
  // merging and the index walk the tables.
  std::vector<TTagTimes> staccato;
  if (StaccatoWanted()) DoForAllVoices(this, MarkStaccato, &staccato);
  std::vector<TTagTimes> others = TagTimesOf(tags);
  tags = MergeTags(staccato, others);
  if (!firstObject) {
    std::fputs("[", out);
    std::fputs("(* empty voice *)", out);
    std::fputs("]", out);
    Message("End<TQTRACK::Convert>\n");
    return from;
  }

  const TTagStateIndex tagState(tags, std::move(staccato), std::move(others));
  const TTagRun controlTags(control);
  // The voices are written side by side, each into its own text, and come out
  // in their order. A voice reads the list, the index and the tags only; its
  // chords set their members' times, which belong to that voice alone.
  std::FILE* const score = out;
  RunTasksInOrder(static_cast<size_t>(voiceCount), [&](size_t task) {
    const int v = static_cast<int>(task);
    std::FILE* out = TaskStream(score);
    const TVoiceIndexLoan loan(shared);
    TTagIndexScope index(controlTags);
    // Gathered here and handed to out in blocks, and before anything else
    // writes to out: the tags, and the notes with texts of their own.
    TTextWriter text(out);
    if (v > 0) text.Text(",\n");
    text.Text("(* voice ");
    text.Integer(v);
    text.Text(" *)[");
    index.StartVoice();
    TTagStateIndex::TVoiceCursor tagsOfVoice(tagState, v);
    TFraction position;
    int onLine = 0;
    int16_t state = 0;
    for (TNOTE* n = FirstNote(v); n; n = n->NextNote(n->voice)) {
      TQNOTE* note = n->AsQNote();
      if (!note) continue;  // a track of this class holds quantizable notes only
      // The break comes only when another note follows.
      if (onLine == kNotesPerLine) {
        text.Text("\n");
        onLine = 0;
      }
      const TFraction onset = note->QuantizedOnset();
      if (position < onset) {
        position = WriteTagsThrough(text, out, control, position, onset, false);
        if (position < onset) {
          text.Text("_");
          WriteDurationThrough(text, onset - position);
        }
        position = onset;
      } else if (position > onset) {
        text.Text("(* Quantize error: Attackpoint shifted! *)");
      }
      // Articulation regions follow the performed times.
      int16_t t = tagsOfVoice.At(note->position, note->voice);
      if (t != state) {
        WriteTagTransition(text, state, t);
        state = t;
      }
      const TFraction length = note->QuantizedDuration();
      if (!WriteVoiceNoteThrough(text, out, note, position, control, onset, length)) {
        text.Flush();
        note->WriteNote(out, position, control);
      }
      t = tagsOfVoice.AtEnd(note->position, note->GetDuration(), note->voice);
      if (t != state) {
        WriteTagTransition(text, state, t);
        state = t;
      }
      // Writing a note changes none of its own times.
      position = onset + length;
      ++onLine;
    }
    if (state != 0) WriteTagTransition(text, state, 0);
    text.Text("]");
    text.Flush();
    // Part of the text may still be in the stream's buffer.
    if (out != score) std::fflush(out);
  });
  Message("End<TQTRACK::Convert>\n");
  return from;
}
