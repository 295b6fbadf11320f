#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "midi/track.h"

class TTagList;
class TVoiceIndex;
class TQNOTE;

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

// What the merge of a chain learns of the merged list while it reads the
// tracks, so that the walks after it need not read the whole list again.
struct TMergedList {
  // The notes of each voice in list order, with their voiceSlot, as an index
  // of the list made by its walk would hold them; held (indexed) only where
  // every object of the list is a quantized note of a voice.
  bool indexed = false;
  std::vector<std::vector<TQNOTE*>> voices;
  // Every object of the list in order, held (ordered) only where each is a
  // quantized note of a voice and no position comes before the one ahead of it.
  bool ordered = false;
  std::vector<TMusicalObject*> objects;
};

// Merges every track behind first in its chain into first and destroys them:
// the objects, voices, tags, counts and messages are those of first->Merge of
// each in turn. Where every position is an exact fraction over a positive
// denominator, the order of each step is that of the earliest of all the
// tracks' next objects, the first track's at equal times, so the lists are
// merged in one walk instead of one walk of the growing list a track, the
// voices of the tracks are shifted side by side, and the tags are merged on
// their start positions, read once. Each track is then read once, side by
// side, and the positions merged from what was read; where every track is in
// order, stretches of time are merged and linked side by side. learnt (when
// given) is told what the reading found; it holds nothing where the tracks
// were merged one after another.
void MergeTrackChain(TTRACK* first, TMergedList* learnt = nullptr);
