#pragma once

#include "quantize/q_track.h"

// The track class of the analysis layer; its notes are THNOTEs.
class THTRACK : public TQTRACK {
 public:
  explicit THTRACK(long fileOffset);
  ~THTRACK() override;

  const char* ClassName() const override;
  TNOTE* NewNote(TFraction position, TFraction duration, uint8_t pitch,
                 uint8_t velocity) override;
  // Replaces runs of short notes by ornaments, voice by voice (times in ticks).
  virtual void markOrnament(TTRACK* control, int ppq);
};
