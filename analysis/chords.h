#pragma once

#include "analysis/ornaments.h"

class TTRACK;
class TVoiceCount;

// Notes that start together and last equally long, written as one chord.
class TQChord : public TOrnament {
 public:
  TQChord(TQNOTE* main, TQNOTE* first, TMusicalObject* end, TTRACK* track);
  ~TQChord() override;

  void DEBUG(std::FILE* out) override;
  void WriteNote(std::FILE* out, TFraction position, TTRACK* control) override;
};

void markChords(TTRACK* track, TVoiceCount* profile);
// Builds the voice-count profile of the track, marks its chords, frees the profile.
void MarkTrackChords(TTRACK* track);
