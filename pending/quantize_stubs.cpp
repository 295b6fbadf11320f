// Temporary stand-ins until the quantization layer lands; each is removed when
// its real definition is written.
#include "analysis/h_track.h"
#include "core/musical_object.h"
#include "quantize/mask_file.h"
#include "quantize/q_midi_file.h"
#include "quantize/q_track.h"
#include "quantize/quantize.h"

int16_t gEqualTime = 60;
int16_t gLegatoTime = 152;
int16_t gStaccatoTime = 150;
int16_t gOrnamentTime = 120;
std::vector<TFraction> gDurations;
int16_t gDurationCount = 0;
std::vector<TFraction> gAttackpoints;
// The count is held apart from the vector, so code that fills gAttackpoints has to set both; they
// start out empty together.
int16_t gAttackpointCount = 0;

TFraction TQNOTE::FitNote(TFraction) { return TFraction(-1, 1); }

TQTRACK::TQTRACK(long fileOffset) : TTRACK(fileOffset) {}
TQTRACK::~TQTRACK() = default;
const char* TQTRACK::ClassName() const { return "TQTRACK"; }
void TQTRACK::Merge(TTRACK* other) { TTRACK::Merge(other); }
// The note type of a plain quantized track; THTRACK overrides this to create THNOTE objects.
TNOTE* TQTRACK::NewNote(TFraction p, TFraction d, uint8_t pitch, uint8_t velocity) {
  return new TQNOTE(p, d, pitch, velocity);
}
TMusicalObject* TQTRACK::FirstObject(int v) { return TTRACK::FirstObject(v); }
void TQTRACK::BeforeQuantizeTrack() {}

TQMIDIFILE::TQMIDIFILE(const char* name) : TMIDIFILE(name) {}
TQMIDIFILE::~TQMIDIFILE() = default;
TTRACK* TQMIDIFILE::NewTrack(long fileOffset) { return new TQTRACK(fileOffset); }
int16_t TQMIDIFILE::UseFileMeter() { return 0; }
int16_t TQMIDIFILE::UseFileKey() { return 0; }
void TQMIDIFILE::DetectTempo(TPFILE*) {}
// Writes nothing and hands back readOK, which THMIDIFILE::WriteTracks passes on as its own result.
bool TQMIDIFILE::WriteTracks(std::FILE*) { return readOK; }
void TQMIDIFILE::BeforeQuantize() {}
void TQMIDIFILE::PrintStructure(std::FILE*) {}
void TQMIDIFILE::Quantize(TPFILE*, uint16_t, uint16_t) {}

// Succeeds without opening the file, so success does not mean that gDurations and gAttackpoints
// hold entries.
bool ReadMaskFile(const char*) { return true; }
int16_t CountFractions(const char*) { return 0; }
void ReleaseMaskTables() {}
// With no value counted as a triplet, code that builds a set of triplet grids from this test gets
// an empty one.
bool IsTripletValue(TFraction) { return false; }

void QuantizeAttackpoints(TTRACK*, TQNOTE*, TQNOTE*, TFraction, uint16_t) {}
// The empty mask means no candidate, and the shifts array is not written: a caller that reads it
// must have set it beforehand.
uint16_t CheckAttackpoint(TFraction, TFraction, TFraction*) { return 0; }
void WeighShifts(uint16_t, const TFraction*, int16_t*) {}
// Both indices become -1, the sign that nothing was chosen, so callers must test best before using
// it as an index.
void SelectBestShifts(const TFraction*, const int16_t*, int, int& best, int& second) {
  best = second = -1;
}
// Returns a default fraction and leaves the note's shifts unchanged.
TFraction ApplyAttackShift(TQNOTE*, const TFraction*, const int16_t*) { return TFraction(); }
void QuantizeDurations(TTRACK*, TQNOTE*, TQNOTE*, uint16_t) {}
uint16_t CheckDuration(TQNOTE*, TFraction, TFraction, TFraction*) { return 0; }
// The weights stay unwritten, so the array must hold defined values before the call if it is read
// later.
void WeighDurationShifts(TQNOTE*, uint16_t, const TFraction*, int16_t*) {}
TFraction ApplyDurationShift(TQNOTE*, const TFraction*, const int16_t*) { return TFraction(); }
void AlignNoteTimes(TTRACK*, int, int) {}
void SortByPosition(TTRACK*) {}
void AssignVoices(TTRACK*) {}
// Notes of zero length are still in the track after this call, so later steps must cope with them.
void RemoveZeroDurations(TTRACK*) {}
void ResetCorrections(TTRACK*) {}
void CheckVoices(TTRACK*) {}
void CheckVoice(TTRACK*, int) {}
void PlaceMetaObjects(TTRACK*, TTRACK*) {}
