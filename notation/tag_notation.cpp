// Tempo, meter and key tags, ornaments and chords.
#include <cstdio>
#include <type_traits>
#include <typeinfo>

#include "analysis/chords.h"
#include "analysis/h_note.h"
#include "analysis/ornaments.h"
#include "core/meta_object.h"
#include "core/text_writer.h"
#include "midi/track.h"
#include "notation/notation.h"

// Turns tempo, meter and key tags, ornaments and chords into score text. The tags write straight
// to a stream, after any rest that leads up to them. Ornaments and chords have two paths that must
// give the same text: WriteNote on a stream, and the functions at the end, which gather it in a
// TTextWriter. WriteVoiceNoteThrough picks the gathered path by the note's exact class and leaves
// other classes to its caller. On both paths the control track's tags due up to the onset come
// first, and writing a chord changes the times of its members.
const char* const KeyNamesMajor[15] = {"C&", "G&", "D&", "A&", "E&", "B&", "F", "C",
                                       "G",  "D",  "A",  "E",  "B",  "F#", "C#"};

void TMetaTempo::WriteTempo(std::FILE* out, TFraction position, TTRACK* control) {
  // The base writes the gap first: with the voice at 0 and the tag at 1/4 it puts "_/4 " before
  // the tag. A tag whose onset is already passed gets "(*qerror*)" instead.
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
  // The remainder runs from -11 to 11, but the table holds names for -7 to 7 only. Key -15 leaves
  // -3, index 4, "E&"; key 8 stays 8 and is written as a number.
  if (major == 1 && named >= -7 && named <= 7) {
    std::fprintf(out, "\\key<\"%s\"> ", KeyNamesMajor[named + 7]);
  } else {
    // Minor keys, the detected key, and major keys without a name.
    std::fprintf(out, "\\key<%d> ", key);
  }
}

void TOrnament::WriteNote(std::FILE* out, TFraction position, TTRACK* control) {
  const TFraction onset = QuantizedOnset();
  // Tags are written ahead of the ornament's own text, and position moves to where they left the
  // voice. The base then gets a null control, so that it doesn't ask for them again.
  if (control) position = control->Convert(out, nullptr, position, onset, true);
  // The members are not written: the text tag names the ornament.
  std::fprintf(out, "\\text<\"%s {", name);
  std::fputs("}\">(", out);
  TQNOTE::WriteNote(out, position, nullptr);
  std::fputs(") ", out);
}

// Writes the chord's own note, then its members after commas, inside one pair of braces: keys 60
// and 64 lasting 1/4 give "{c1/4  ,e1/4  } ".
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
    // Starting each member at its own onset leaves no gap, so no rest or error text comes between
    // the chord's notes.
    note->WriteNote(out, note->QuantizedOnset(), nullptr);
  }
  std::fputs("} ", out);
}

namespace {

// The classes whose WriteNote is mirrored here are told by their exact type:
// a class derived from them may write otherwise, and goes through WriteNote.
static_assert(std::is_same_v<decltype(&THNOTE::WriteNote),
                             void (TQNOTE::*)(std::FILE*, TFraction, TTRACK*)>,
              "a THNOTE is written as a TQNOTE");

void WriteMemberThrough(TTextWriter& text, std::FILE* out, TQNOTE* note, TFraction position) {
  const std::type_info& type = typeid(*note);
  if (type == typeid(THNOTE) || type == typeid(TQNOTE)) {
    WriteNoteThrough(text, out, note, position, nullptr, note->QuantizedOnset(),
                     note->QuantizedDuration());
  } else {
    // WriteNote writes to out directly, so the gathered text must go there first or it would land
    // after this note.
    text.Flush();
    note->WriteNote(out, position, nullptr);
  }
}

// As TOrnament::WriteNote and TQChord::WriteNote.
void WriteOrnamentThrough(TTextWriter& text, std::FILE* out, TOrnament* ornament,
                          TFraction position, TTRACK* control) {
  const TFraction onset = ornament->QuantizedOnset();
  if (control) position = WriteTagsThrough(text, out, control, position, onset, true);
  text.Text("\\text<\"");
  text.Text(ornament->name ? ornament->name : "(null)");  // as printf gives a null text
  text.Text(" {}\">(");
  // Control is null because its tags have just been written; onset is reused, as writing them
  // doesn't change the ornament's times.
  WriteNoteThrough(text, out, ornament, position, nullptr, onset, ornament->QuantizedDuration());
  text.Text(") ");
}

void WriteChordThrough(TTextWriter& text, std::FILE* out, TQChord* chord, TFraction position,
                       TTRACK* control) {
  const TFraction onset = chord->QuantizedOnset();
  if (control) position = WriteTagsThrough(text, out, control, position, onset, true);
  text.Text("{");
  const TFraction length = chord->QuantizedDuration();
  WriteNoteThrough(text, out, chord, position, nullptr, onset, length);
  for (TMusicalObject* member = chord->members; member; member = member->next) {
    TQNOTE* note = member->AsQNote();
    // Skipped before the comma, so a member that isn't a TQNOTE leaves no empty place in the list.
    if (!note) continue;
    text.Text(",");
    note->SetDuration(length);
    note->SetPosition(onset);
    WriteMemberThrough(text, out, note, note->QuantizedOnset());
  }
  text.Text("} ");
}

}  // namespace

bool WriteVoiceNoteThrough(TTextWriter& text, std::FILE* out, TQNOTE* note, TFraction position,
                           TTRACK* control, TFraction onset, TFraction length) {
  // Yields the object's dynamic class; note must not be null, since typeid would then throw.
  const std::type_info& type = typeid(*note);
  if (type == typeid(THNOTE) || type == typeid(TQNOTE)) {
    WriteNoteThrough(text, out, note, position, control, onset, length);
  } else if (type == typeid(TOrnament)) {  // the exact class: the casts below are safe
    WriteOrnamentThrough(text, out, static_cast<TOrnament*>(note), position, control);
  } else if (type == typeid(TQChord)) {
    WriteChordThrough(text, out, static_cast<TQChord*>(note), position, control);
  } else {
    // Nothing has been written or flushed at this point, so the caller can still flush text and
    // call the note's own WriteNote.
    return false;
  }
  return true;
}
