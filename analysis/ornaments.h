#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/musical_object.h"
#include "midi/track.h"

class TTRACK;

// A run of short notes and its closing note, standing in the voice as one
// note. The ornament owns its member chain.
class TOrnament : public TQNOTE {
 public:
  // Takes over closing's place (mord and trill: the whole run), detaches the
  // run from first up to end as its members, destroys closing and inserts
  // itself into track.
  TOrnament(TQNOTE* closing, TQNOTE* first, TMusicalObject* end, TTRACK* track,
            const char* name);
  ~TOrnament() override;  // destroys the members

  void ConvertTicks(long ppq) override;
  void DEBUG(std::FILE* out) override;
  void WriteNote(std::FILE* out, TFraction position, TTRACK* control) override;

  TMusicalObject* members = nullptr;  // owns the chain
  const char* name = "undef";         // a literal
};

// The texts of templates 1..8 that the configuration holds, as found by a pass
// that classifies many runs. A stored value stays as it is while no one writes
// the configuration; a missing one is asked for again every time.
struct TTemplateTexts {
  const char* text[9] = {};  // by n; null: look it up
  // What text[n] parses to, once it is kept: a walk reads each template at
  // every run it classifies.
  int16_t fields[9][6] = {};
  int count[9] = {};  // fields the text has; 0: not parsed yet
};

// Reads template n (1..8) from the configuration into six fields.
void ReadFeatures(int n, int16_t target[6], TTemplateTexts* known = nullptr);
// The type of the best template for the run from first up to closing, or 0.
int16_t ClassifyOrnament(TNOTE* first, TNOTE* closing, TTemplateTexts* known = nullptr);
// "grace", "trill", "gliss", "turn", "mord" or "undef".
const char* OrnamentName(int16_t type);

// The control track's tempo at a time, as TTRACK::GetTempo gives it, for the
// notes of one voice after another: where the tempos lie on whole ticks in
// rising order, their positions are gathered once and each answer steps from
// the last one (times of a voice rise). Other tempo lists and times are
// walked by the track's cursor. The track's tempo objects must stay as they
// are while it is used.
class TTempoSteps {
 public:
  explicit TTempoSteps(const TTRACK* control);
  int16_t At(TFraction time);

 private:
  TTempoCursor cursor;
  bool onTicks = false;  // positions and tempos hold the whole list
  std::vector<int32_t> positions;
  std::vector<int16_t> tempos;
  size_t current = 0;  // the answer to the last time asked
};
