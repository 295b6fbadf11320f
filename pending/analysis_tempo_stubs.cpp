// Temporary stand-ins until the analysis pipeline and tempo detection land; each is removed when its real
// definition is written.
#include "analysis/chords.h"
#include "analysis/click_track.h"
#include "analysis/h_midi.h"
#include "analysis/h_note.h"
#include "analysis/h_track.h"
#include "analysis/ornaments.h"
#include "analysis/tempo_track.h"

THNOTE::THNOTE(TFraction p, TFraction d, uint8_t pitch, uint8_t velocity)
    : TMusicalObject(p), TQNOTE(p, d, pitch, velocity) {}
THNOTE::~THNOTE() = default;

THTRACK::THTRACK(long fileOffset) : TQTRACK(fileOffset) {}
THTRACK::~THTRACK() = default;
const char* THTRACK::ClassName() const { return "THTRACK"; }
// Gives this track THNOTE objects where TQTRACK would make TQNOTE ones; no pointer to the new note
// is kept here.
TNOTE* THTRACK::NewNote(TFraction p, TFraction d, uint8_t pitch, uint8_t velocity) {
  return new THNOTE(p, d, pitch, velocity);
}

THMIDIFILE::THMIDIFILE(const char* name) : TQMIDIFILE(name) {}
THMIDIFILE::~THMIDIFILE() = default;
// The choice of track also decides the note type, since a THTRACK creates its notes through its
// own NewNote.
TTRACK* THMIDIFILE::NewTrack(long fileOffset) { return new THTRACK(fileOffset); }
// Names TMIDIFILE directly, so the call does not go through TQMIDIFILE, unlike WriteTracks below.
bool THMIDIFILE::ReadTracks(std::FILE* log) { return TMIDIFILE::ReadTracks(log); }
void THMIDIFILE::DetectTempo(TPFILE*) {}
bool THMIDIFILE::WriteTracks(std::FILE* out) { return TQMIDIFILE::WriteTracks(out); }
void THMIDIFILE::BeforeQuantize() {}
void THMIDIFILE::FitToClick(TFraction, bool) {}
void THMIDIFILE::CreateClickTrack(TFraction) {}

TCLICKNOTE::TCLICKNOTE(int32_t playTime, TFraction realTime, uint8_t intens, double weight)
    : PlayTime(playTime), RealTime(realTime), Weight(weight), Intens(intens) {}
TCLICKTRACK::TCLICKTRACK(TTRACK*) {}
TCLICKTRACK::TCLICKTRACK(long offset) : chunkOffset(offset) {}
TCLICKTRACK::~TCLICKTRACK() {
  // The successor is fetched before the delete, because the click that holds the link is gone
  // afterwards.
  while (first) { TCLICKNOTE* rest = first->next; delete first; first = rest; }
}
// Reports success without touching the stream or the click track: the read position stays where it
// was and no click is added.
bool ReadClickTrack(TCLICKTRACK*, TMidiStream&, int16_t, TFraction, int16_t, std::FILE*) {
  return true;
}
bool IsClickEvent(const TEVENT&) { return false; }
bool CheckUpbeat(TCLICKTRACK*, TTRACK*, TFraction) { return false; }
// True with the track unchanged, so a caller cannot take the result as a sign that notes were
// moved.
bool FitTrack(TCLICKTRACK*, TTRACK*) { return true; }
void ShiftClicks(TCLICKTRACK*, TCLICKNOTE*, TCLICKNOTE*, TFraction) {}
void PrintClick(const TCLICKNOTE*, std::FILE*) {}
void PrintClickTrack(const TCLICKTRACK*, std::FILE*) {}
void CreateTempoTrack(TCLICKTRACK*, TTRACK*) {}
