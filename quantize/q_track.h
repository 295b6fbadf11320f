#pragma once

#include <cstdint>
#include <cstdio>

#include "midi/track.h"

class TTagList;
class TVoiceIndex;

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
  // Borrowed: an index of this list, made before Convert, that Convert uses
  // instead of making its own while the index is exact; null: Convert makes one.
  TVoiceIndex* writerIndex = nullptr;
};

// Merges every track behind first in its chain into first and destroys them:
// the objects, voices, tags, counts and messages are those of first->Merge of
// each in turn. Where every position is an exact fraction over a positive
// denominator, the order of each step is that of the earliest of all the
// tracks' next objects, the first track's at equal times, so the lists are
// merged in one walk instead of one walk of the growing list a track, the
// voices of the tracks are shifted side by side, and the tags are merged on
// their start positions, read once.
void MergeTrackChain(TTRACK* first);
