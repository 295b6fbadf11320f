// Temporary stand-ins until the pattern classes land; each is removed when
// its real definition is written.
#include "patterns/pattern_match.h"

// The position itself stays and only the shift is stored: a note at 1/4 with t = 5/16 gets 1/16.
// Both shifts are set alike, so no differing alternative from before survives.
TFraction TQNOTE::SetQuantizedOnset(TFraction t) {
  attackShift = t - position;
  altAttackShift = attackShift;
  return position + attackShift;
}
// The same scheme for the length: from 3/16 to 1/4 the shift is 1/16.
TFraction TQNOTE::SetQuantizedDuration(TFraction d) {
  durationShift = d - GetDuration();
  altDurationShift = durationShift;
  return GetDuration() + durationShift;
}
TPNOTE::TPNOTE(TFraction p, TFraction d) : TMusicalObject(p), TNOTE(p, d, 0, 0) {}
TPNOTE::~TPNOTE() = default;
TPNOTE* TPNOTE::NextNote() const { return nullptr; }
TSPATTERN::~TSPATTERN() { DeleteChain(firstNote); }
// Gives the value for a line without a complete pattern and leaves length and notes as they were.
TFraction TSPATTERN::Parse(const char*) { return TFraction(-1, 1); }
TSPFILE::TSPFILE(const char* name) : hasFilename(name != nullptr) { if (name) filename = name; }
TSPFILE::~TSPFILE() {
  // nextPattern is read before the delete; each pattern's destructor then frees its own notes.
  while (firstPattern) { TSPATTERN* rest = firstPattern->nextPattern; delete firstPattern; firstPattern = rest; }
}
TSPATTERN* TSPFILE::NewPattern() { return new TSPATTERN(); }
// Tells only whether a name was given; no file is opened and the list stays as it is.
bool TSPFILE::Read() { return hasFilename; }
TFraction TSPFILE::AddPattern(const char*, long, long) { return TFraction(-1, 1); }
int16_t TSPFILE::CountPatterns() const { return patternCount; }
int16_t TSPFILE::CountPatterns(TFraction) const { return 0; }
TSPATTERN* TSPFILE::GetPattern(int) const { return nullptr; }
TPATTERN::~TPATTERN() = default;
// resume is written without a test, so it must point to a variable even for a dry run; D is left
// alone.
bool TPATTERN::MatchPattern(TQNOTE*, TFraction&, bool, TQNOTE** resume) { *resume = nullptr; return false; }
TQNOTE* TPATTERN::ApplyPattern(TQNOTE*) { return nullptr; }
TPFILE::TPFILE(const char* name) : TSPFILE(name) {}
TPFILE::~TPFILE() = default;
// Makes the elements TPATTERN objects, the type that FindPattern hands out.
TSPATTERN* TPFILE::NewPattern() { return new TPATTERN(); }
bool TPFILE::Load() { return Read(); }
TPATTERN* TPFILE::FindPattern(TQNOTE*, TFraction) { return nullptr; }
void PatternPass(TTRACK*, int, TPFILE*, TFraction) {}
