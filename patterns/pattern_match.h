#pragma once

#include "patterns/spattern.h"

class TTRACK;
class TQNOTE;

class TPATTERN : public TSPATTERN {
 public:
  ~TPATTERN() override;
  // Tests (apply false) or applies this pattern to the bar that begins at note,
  // adding the deviation to D. On a match, *resume is the note at which the
  // pass goes on (null when the voice is finished).
  bool MatchPattern(TQNOTE* note, TFraction& D, bool apply, TQNOTE** resume);
  TQNOTE* ApplyPattern(TQNOTE* note);
};

class TPFILE : public TSPFILE {
 public:
  explicit TPFILE(const char* name);
  ~TPFILE() override;
  TSPATTERN* NewPattern() override;

  bool Load();
  // The best pattern of length L for the bar that begins at note, or null.
  TPATTERN* FindPattern(TQNOTE* note, TFraction L);
};

// Matches the bars of voice v against the patterns of length L.
void PatternPass(TTRACK* track, int v, TPFILE* patterns, TFraction L);
