// Temporary stand-ins until the notation writers land; each is removed when
// its real definition is written.
#include <cstdio>

#include "analysis/articulation.h"
#include "analysis/chords.h"
#include "analysis/h_midi.h"
#include "analysis/key_detect.h"
#include "core/meta_object.h"
#include "notation/notation.h"
#include "quantize/q_track.h"

// Indexed by semitones above c, with & for a flat and # for a sharp: MIDI pitch 63 gives 63 % 12 =
// 3, "e&".
const char* const PitchNames[12] = {"c", "c#", "d", "e&", "e", "f", "f#", "g", "a&", "a", "b&", "b"};
// Ordered by fifths from seven flats to seven sharps, with C at index 7: three flats give 7 - 3 =
// 4, "E&".
const char* const KeyNamesMajor[15] = {"C&", "G&", "D&", "A&", "E&", "B&", "F", "C",
                                       "G",  "D",  "A",  "E",  "B",  "F#", "C#"};
void WriteDuration(std::FILE*, TFraction) {}
void WriteTagTransition(std::FILE*, int16_t, int16_t) {}
void TNOTE::WritePitch(std::FILE*) const {}
void TQuantizedObject::WriteNotation(std::FILE*, TFraction, TTRACK*) {}
void TQNOTE::WriteNote(std::FILE*, TFraction, TTRACK*) {}
void TMetaTempo::WriteTempo(std::FILE*, TFraction, TTRACK*) {}
void TMetaTempo::WriteNotation(std::FILE*, TFraction, TTRACK*) {}
void TMetaMeter::WriteNotation(std::FILE*, TFraction, TTRACK*) {}
void TMetaKey::WriteNotation(std::FILE*, TFraction, TTRACK*) {}
void TOrnament::WriteNote(std::FILE*, TFraction, TTRACK*) {}
void TQChord::WriteNote(std::FILE*, TFraction, TTRACK*) {}
// Returns the start time itself, which tells the caller that no time was covered.
TFraction TQTRACK::Convert(std::FILE*, TTRACK*, TFraction from, TFraction, bool) { return from; }
bool TQMIDIFILE::Convert(const char*) { return false; }
bool THMIDIFILE::Convert(const char*) { return false; }

// A tag made from one note starts and ends on that note.
TTagList::TTagList(int16_t t, TNOTE* note) : type(t), start(note), end(note) {}
TTagList::TTagList(int16_t t, TNOTE* s, TNOTE* e) : type(t), start(s), end(e) {}
TTagList::~TTagList() = default;
void DeleteTagList(TTagList* head) {
  // The link is saved before its tag is deleted; a null head simply skips the loop.
  while (head) { TTagList* rest = head->next; delete head; head = rest; }
}
// Takes over b and destroys it, so the caller must not use b afterwards, and a and b must not
// share tags. With a null the result is null, even if b held tags.
TTagList* MergeTags(TTagList* a, TTagList* b) { DeleteTagList(b); return a; }
// Null is the empty tag list, which DeleteTagList and MergeTags both accept.
TTagList* DoForAllVoices(TTRACK*, TagMarker) { return nullptr; }
TTagList* MarkSlurs(TNOTE*) { return nullptr; }
TTagList* MarkStaccato(TNOTE*) { return nullptr; }
int16_t TagStateAt(const TTagList*, TFraction, int) { return 0; }
int16_t DetectKey(TMIDIFILE*) { return 5; }
