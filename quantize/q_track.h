#pragma once

#include <cstdint>
#include <cstdio>

#include "midi/track.h"

class TTagList;

// A track that can be quantized and written; its notes are TQNOTEs.
class TQTRACK : public TTRACK {
 public:
  explicit TQTRACK(long fileOffset);
  ~TQTRACK() override;  // destroys the tag chain, then the objects

  // The track writer (voice mode and tag mode).
  TFraction Convert(std::FILE* out, TTRACK* control, TFraction from, TFraction to,
                    bool includeTo) override;
  const char* ClassName() const override;
  // Merges other's tags into this track's, then the object lists.
  void Merge(TTRACK* other) override;
  TNOTE* NewNote(TFraction position, TFraction duration, uint8_t pitch,
                 uint8_t velocity) override;
  // TTRACK's first object of voice v, only when it is a quantized object.
  TMusicalObject* FirstObject(int v) override;
  virtual void BeforeQuantizeTrack();

  TTagList* tags = nullptr;  // owns the chain
};
