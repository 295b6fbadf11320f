#pragma once

#include <cstdint>
#include <cstdio>

#include "core/fraction.h"
#include "quantize/q_midi_file.h"

class TCLICKTRACK;

// The file object the driver creates: quantization plus the analysis steps
// (ornaments, slurs, tempo detection) at their places.
class THMIDIFILE : public TQMIDIFILE {
 public:
  explicit THMIDIFILE(const char* name);
  ~THMIDIFILE() override;  // destroys the click track first

  TTRACK* NewTrack(long fileOffset) override;
  bool ReadTracks(std::FILE* log) override;
  void DetectTempo(TPFILE* patterns) override;
  void MarkTrack(TTRACK* track) override;
  void MarkVoices(TTRACK* track) override;
  bool MarksTracksOnly() override;
  void MarkChords(TTRACK* track) override;
  bool WriteTracks(std::FILE* out) override;
  void BeforeQuantize() override;
  bool Convert(const char* outputName) override;

  // Re-times every track against clickTrack (meter: bar length in whole notes).
  void FitToClick(TFraction meter, bool fromFile);
  // Builds clickTrack from the inter-onset statistics of all tracks.
  void CreateClickTrack(TFraction meter);
  // Builds clickTrack from the beats that the onsets of all tracks show; no
  // click track when the file's own ticks are steady beats already.
  void CreateBeatClickTrack();

  TCLICKTRACK* clickTrack = nullptr;  // owned
  int16_t clickTrackNumber = -1;
  int16_t clickChannel = -1;
  TFraction tactusLevel;
  bool useStatistics = false;
  bool useBeats = false;  // DETECTTEMPO=BEATS
  int16_t detectedKey = -8;
};
