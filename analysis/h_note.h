#pragma once

#include "core/musical_object.h"

// The note class of the analysis layer.
class THNOTE : public TQNOTE {
 public:
  THNOTE(TFraction position, TFraction duration, uint8_t pitch, uint8_t velocity);
  ~THNOTE() override;
};
