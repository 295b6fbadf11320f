// Notes, rests and durations: the text of single events in the score.
#include <cstdio>
#include <cstring>

#include "base/console.h"
#include "core/caches.h"
#include "core/musical_object.h"
#include "core/text_writer.h"
#include "midi/track.h"
#include "notation/notation.h"

// Black keys always carry the same name, whatever the key signature.
const char* const PitchNames[12] = {"c",  "c#", "d",  "e&", "e",  "f",
                                    "f#", "g",  "a&", "a",  "b&", "b"};

namespace {

// "%s%d*%ld/%ld  " or "%s%d/%ld  " (WritePitch, WriteDuration and one more
// blank) of a key from 0 to 127; the length, or a negative value when it does
// not fit size with its NUL.
int FormatNote(char* out, size_t size, int key, TFraction length) {
  char text[16 + 3 * kIntegerRoom];
  char* at = AppendText(text, PitchNames[key % 12]);
  at = AppendInteger(at, key / 12 - 4);
  if (length.numerator != 1) {
    *at++ = '*';
    at = AppendInteger(at, length.numerator);
  }
  *at++ = '/';
  at = AppendInteger(at, length.denominator);
  at = AppendText(at, "  ");
  return CopyOutText(text, at, out, size);
}

struct TNoteText {
  const char* text;
  size_t length;
};

// A note's text - pitch, duration and the two blanks - formatted once for a
// pitch and a duration and kept; a text too long for a slot is formatted
// into longer.
TNoteText NoteText(int key, TFraction length, char (&longer)[96]) {
  // The slot is named by the top bits: each field, the denominator too, must
  // reach them.
  const uint32_t hash =
      ((static_cast<uint32_t>(key) * 31u + static_cast<uint32_t>(length.numerator)) * 65599u +
       static_cast<uint32_t>(length.denominator)) *
      2654435761u;
  const TScoreNoteKey note{key, length.numerator, length.denominator};
  const TScoreNoteText* kept =
      gScoreNoteTexts.Get(note, hash, [&](const TScoreNoteKey&, TScoreNoteText& slot) {
        const int n = FormatNote(slot.text, sizeof slot.text, key, length);
        if (n < 0 || static_cast<size_t>(n) >= sizeof slot.text) return false;
        slot.length = static_cast<uint8_t>(n);
        return true;
      });
  if (kept) return {kept->text, kept->length};
  const int n = FormatNote(longer, sizeof longer, key, length);
  if (n > 0) return {longer, static_cast<size_t>(n)};
  return {"", 0};
}

void WriteNoteText(std::FILE* out, int key, TFraction length) {
  char longer[96];
  const TNoteText note = NoteText(key, length, longer);
  std::fwrite(note.text, 1, note.length, out);
}

// "*%ld" unless the numerator is 1, then "/%ld ".
char* AppendDuration(char* at, TFraction duration) {
  if (duration.numerator != 1) {
    *at++ = '*';
    at = AppendInteger(at, duration.numerator);
  }
  *at++ = '/';
  at = AppendInteger(at, duration.denominator);
  *at++ = ' ';
  return at;
}
constexpr size_t kDurationRoom = 8 + 2 * kIntegerRoom;

}  // namespace

void WriteDuration(std::FILE* out, TFraction duration) {
  char text[kDurationRoom];
  std::fwrite(text, 1, static_cast<size_t>(AppendDuration(text, duration) - text), out);
}

void WriteDurationThrough(TTextWriter& text, TFraction duration) {
  text.Commit(AppendDuration(text.Reserve(kDurationRoom), duration));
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
  // WritePitch, WriteDuration and the blank, as one text.
  WriteNoteText(out, pitch & 0x7F, length);
}

// As TQNOTE::WriteNote, step by step; the note's times are its own, which
// writing does not change.
void WriteNoteThrough(TTextWriter& text, std::FILE* out, TQNOTE* note, TFraction position,
                      TTRACK* control, TFraction quantizedOnset, TFraction length) {
  TFraction onset = quantizedOnset;
  if (position > onset) {
    text.Text("(* Quantize error: Attackpoint shifted!*)");
    onset = position;
  }
  if (control) position = WriteTagsThrough(text, out, control, position, onset, true);
  if (quantizedOnset < position) {
    Message("TQuantizedObject QError: \n");
    text.Text("(*qerror*)");
  } else if (quantizedOnset > position) {
    text.Text("_");
    WriteDurationThrough(text, quantizedOnset - position);
  }
  char longer[96];
  const TNoteText written = NoteText(note->pitch & 0x7F, length, longer);
  text.Text(written.text, written.length);
}
