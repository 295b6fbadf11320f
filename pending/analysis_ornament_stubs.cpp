// Temporary stand-ins until the ornament and chord classes land; each is removed when its real
// definition is written.
#include "analysis/chords.h"
#include "analysis/click_track.h"
#include "analysis/h_midi.h"
#include "analysis/h_note.h"
#include "analysis/h_track.h"
#include "analysis/ornaments.h"
#include "analysis/tempo_track.h"

void THTRACK::markOrnament(TTRACK*, int) {}

// Time, pitch and velocity come from closing, which is read at once and so must not be null; the
// second note, the object and the track are ignored.
TOrnament::TOrnament(TQNOTE* closing, TQNOTE*, TMusicalObject*, TTRACK*, const char* n)
    : TMusicalObject(closing->position),
      TQNOTE(closing->position, closing->duration, closing->pitch, closing->velocity),
      name(n) {}
// The ornament owns its member notes and destroys them with itself.
TOrnament::~TOrnament() { DeleteChain(members); }
void TOrnament::ConvertTicks(long ppq) { TQNOTE::ConvertTicks(ppq); }
void TOrnament::DEBUG(std::FILE* out) { TQNOTE::DEBUG(out); }
// Writes six entries whatever the first argument is, so target needs room for six.
void ReadFeatures(int, int16_t target[6]) { for (int i = 0; i < 6; ++i) target[i] = 0; }
int16_t ClassifyOrnament(TNOTE*, TNOTE*) { return 0; }
const char* OrnamentName(int16_t) { return "undef"; }

// TMusicalObject is a virtual base: the most derived class initializes it, and TOrnament's own
// initializer for it is skipped here.
TQChord::TQChord(TQNOTE* main, TQNOTE* f, TMusicalObject* e, TTRACK* t)
    : TMusicalObject(main->position), TOrnament(main, f, e, t, "chord") {}
TQChord::~TQChord() = default;
void TQChord::DEBUG(std::FILE* out) { TOrnament::DEBUG(out); }
void markChords(TTRACK*, TVoiceCount*) {}
void MarkTrackChords(TTRACK*) {}

