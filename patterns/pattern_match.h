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

  // The two halves of MatchPattern. BarStart finds where the bar that begins
  // at note starts for this pattern (false: no match); it reads the note, its
  // successor, the pattern's length and the position of its first note, and
  // changes nothing. MatchFrom does the rest with that bar start.
  bool BarStart(TQNOTE* note, TFraction* b) const;
  bool MatchFrom(TQNOTE* note, TFraction b, TFraction& D, bool apply, TQNOTE** resume);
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

// True when t is a whole multiple of the bar length (0 included), as the
// quotient t / barLength shows it: its denominator is 1.
bool OnBarLineByDivision(TFraction t, TFraction barLength);
// The same, by the cross products where the division is exact.
bool OnBarLine(TFraction t, TFraction barLength);

// Matches the bars of voice v against the patterns of length L.
void PatternPass(TTRACK* track, int v, TPFILE* patterns, TFraction L);
// The same pass as plain steps: FindPattern, then ApplyPattern of the winner,
// at every note; PatternPass is its fast form.
void PatternPassByDryRuns(TTRACK* track, int v, TPFILE* patterns, TFraction L);
