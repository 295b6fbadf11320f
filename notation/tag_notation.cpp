// Tempo, meter and key tags, ornaments and chords.
#include <cstdio>

#include "analysis/chords.h"
#include "analysis/ornaments.h"
#include "core/meta_object.h"
#include "midi/track.h"
#include "notation/notation.h"

const char* const KeyNamesMajor[15] = {"C&", "G&", "D&", "A&", "E&", "B&", "F", "C",
                                       "G",  "D",  "A",  "E",  "B",  "F#", "C#"};

void TMetaTempo::WriteTempo(std::FILE* out, TFraction position, TTRACK* control) {
  TQuantizedObject::WriteNotation(out, position, control);
  std::fprintf(out, "\\tempo<\"%d/%d=%d\"> ", beatNumerator, beatDenominator, tempo);
}

void TMetaTempo::WriteNotation(std::FILE* out, TFraction position, TTRACK* control) {
  WriteTempo(out, position, control);
}

void TMetaMeter::WriteNotation(std::FILE* out, TFraction position, TTRACK* control) {
  TQuantizedObject::WriteNotation(out, position, control);
  std::fprintf(out, "\\meter<\"%d/%d\"> ", numerator, denominator);
}

void TMetaKey::WriteNotation(std::FILE* out, TFraction position, TTRACK* control) {
  TQuantizedObject::WriteNotation(out, position, control);
  const int named = key % 12;  // truncating: the remainder keeps the key's sign
  if (major == 1 && named >= -7 && named <= 7) {
    std::fprintf(out, "\\key<\"%s\"> ", KeyNamesMajor[named + 7]);
  } else {
    // Minor keys, the detected key, and major keys without a name.
    std::fprintf(out, "\\key<%d> ", key);
  }
}

void TOrnament::WriteNote(std::FILE* out, TFraction position, TTRACK* control) {
  const TFraction onset = QuantizedOnset();
  if (control) position = control->Convert(out, nullptr, position, onset, true);
  // The members are not written: the text tag names the ornament.
  std::fprintf(out, "\\text<\"%s {", name);
  std::fputs("}\">(", out);
  TQNOTE::WriteNote(out, position, nullptr);
  std::fputs(") ", out);
}

void TQChord::WriteNote(std::FILE* out, TFraction position, TTRACK* control) {
  const TFraction onset = QuantizedOnset();
  if (control) position = control->Convert(out, nullptr, position, onset, true);
  std::fputs("{", out);
  TQNOTE::WriteNote(out, position, nullptr);
  const TFraction length = QuantizedDuration();
  const TFraction start = QuantizedOnset();
  for (TMusicalObject* member = members; member; member = member->next) {
    TQNOTE* note = member->AsQNote();
    if (!note) continue;
    std::fputs(",", out);
    // Setting the raw times clears the member's corrections: it sounds with the chord.
    note->SetDuration(length);
    note->SetPosition(start);
    note->WriteNote(out, note->QuantizedOnset(), nullptr);
  }
  std::fputs("} ", out);
}
