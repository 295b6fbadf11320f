#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/fraction.h"

class TMusicalObject;
class TTRACK;

// Pitch-class names by key number modulo 12.
extern const char* const PitchNames[12];
// Named major keys for key numbers -7..7 (index key + 7).
extern const char* const KeyNamesMajor[15];

// "*n/m " or "/m ".
void WriteDuration(std::FILE* out, TFraction duration);
class TTextWriter;

// Closes what old has and new lacks, then opens what is new.
void WriteTagTransition(std::FILE* out, int16_t oldState, int16_t newState);
void WriteTagTransition(TTextWriter& text, int16_t oldState, int16_t newState);

// The control track's quantized head run, gathered once for all the voices
// of a track.
struct TTagRun {
  explicit TTagRun(TTRACK* control);

  const TTRACK* track = nullptr;      // null: no control track
  uint64_t madeAt = 0;                // the track's modification count then
  std::vector<TMusicalObject*> tags;  // borrowed
  std::vector<TFraction> onsets;      // their quantized onsets
  bool readsScope = false;            // a TQTRACK, whose tag mode reads the scope
};

// Voice mode asks the control track for the tags of every gap and every note.
// While a scope lives, tag mode on its track hands each voice the tags in the
// list's order, each once: those whose quantized onsets the voice has reached
// (the end of the range), up to the first it has not. A tag the voice has
// passed, inside a note it held, comes at its next gap or note. Without a
// scope, tag mode writes the tags whose positions lie in the range. The scope
// holds the tags of the list as it was made: the list must not change while
// the scope lives. A scope asked after a change of the list is not used
// (debug builds stop at an assertion, others write as without a scope).
class TTagIndexScope {
 public:
  explicit TTagIndexScope(TTRACK* control);  // gathers the run itself
  explicit TTagIndexScope(const TTagRun& run);  // borrows run, which outlives the scope
  ~TTagIndexScope();
  TTagIndexScope(const TTagIndexScope&) = delete;
  TTagIndexScope& operator=(const TTagIndexScope&) = delete;

  // A voice starts with none of the tags written.
  void StartVoice() { next = 0; }
  // True while the track's list is as it was when the run was gathered.
  bool Current() const;

  const TTRACK* track = nullptr;    // null: no control track
  const TTagRun* run = nullptr;     // own or borrowed
  size_t next = 0;                  // the current voice's first unwritten tag
  TTagIndexScope* outer = nullptr;  // the scope this one hides

 private:
  TTagRun own;
};

class TQNOTE;

// Tag mode of control from..to (to included when includeTo) for a writer that
// gathers its text in text for out: where the thread's scope shows that no
// tag is due, nothing is written and from is the result, as tag mode gives;
// else text is handed to out before tag mode writes there.
TFraction WriteTagsThrough(TTextWriter& text, std::FILE* out, TTRACK* control, TFraction from,
                           TFraction to, bool includeTo);
// TQNOTE::WriteNote of note into text (out takes the tags, see above), with
// the note's QuantizedOnset and QuantizedDuration as the caller has them.
void WriteNoteThrough(TTextWriter& text, std::FILE* out, TQNOTE* note, TFraction position,
                      TTRACK* control, TFraction onset, TFraction length);
// The note's WriteNote into text where its class is TQNOTE, THNOTE, TOrnament
// or TQChord (onset and length as for WriteNoteThrough); false, and nothing
// written, for any other class.
bool WriteVoiceNoteThrough(TTextWriter& text, std::FILE* out, TQNOTE* note, TFraction position,
                           TTRACK* control, TFraction onset, TFraction length);
// WriteDuration into text.
void WriteDurationThrough(TTextWriter& text, TFraction duration);
