// Notes, rests and durations: the text of single events in the score.
#include <cstdio>

#include "app/console.h"
#include "core/musical_object.h"
#include "midi/track.h"
#include "notation/notation.h"

// Black keys always carry the same name, whatever the key signature.
const char* const PitchNames[12] = {"c",  "c#", "d",  "e&", "e",  "f",
                                    "f#", "g",  "a&", "a",  "b&", "b"};

void WriteDuration(std::FILE* out, TFraction duration) {
  if (duration.numerator != 1) std::fprintf(out, "*%ld", static_cast<long>(duration.numerator));
  std::fprintf(out, "/%ld ", static_cast<long>(duration.denominator));
}

void TNOTE::WritePitch(std::FILE* out) const {
  const int key = pitch & 0x7F;
  std::fprintf(out, "%s%d", PitchNames[key % 12], key / 12 - 4);
}

void TQuantizedObject::WriteNotation(std::FILE* out, TFraction position, TTRACK*) {
  const TFraction onset = QuantizedOnset();
  if (onset < position) {
    Message("TQuantizedObject QError: \n");
    std::fputs("(*qerror*)", out);
  } else if (onset > position) {
    std::fputs("_", out);
    WriteDuration(out, onset - position);
  }
}

void TQNOTE::WriteNote(std::FILE* out, TFraction position, TTRACK* control) {
  const TFraction length = QuantizedDuration();
  TFraction onset = QuantizedOnset();
  if (position > onset) {
    // Written late, at the write position; the base below adds "(*qerror*)".
    std::fputs("(* Quantize error: Attackpoint shifted!*)", out);
    onset = position;
  }
  if (control) position = control->Convert(out, nullptr, position, onset, true);
  TQuantizedObject::WriteNotation(out, position, nullptr);
  // WritePitch, WriteDuration and the blank in one formatted write: a note is
  // most of a score, and each write formats its text anew.
  const int key = pitch & 0x7F;
  if (length.numerator != 1) {
    std::fprintf(out, "%s%d*%ld/%ld  ", PitchNames[key % 12], key / 12 - 4,
                 static_cast<long>(length.numerator), static_cast<long>(length.denominator));
  } else {
    std::fprintf(out, "%s%d/%ld  ", PitchNames[key % 12], key / 12 - 4,
                 static_cast<long>(length.denominator));
  }
}
