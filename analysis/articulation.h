#pragma once

#include <cstdint>

#include "core/fraction.h"

class TTRACK;
class TNOTE;

inline constexpr int16_t kSlurTag = 1;
inline constexpr int16_t kStaccatoTag = 4;

// One articulation region (start to end note of one voice) and the link to
// the next; a list is sorted by the start notes' positions. The notes are
// borrowed; whoever holds the head owns the chain.
class TTagList {
 public:
  TTagList(int16_t type, TNOTE* note);
  TTagList(int16_t type, TNOTE* start, TNOTE* end);
  TTagList(const TTagList&) = delete;
  TTagList& operator=(const TTagList&) = delete;
  virtual ~TTagList();

  TNOTE* GetStart() const { return start; }
  TNOTE* GetEnd() const { return end; }
  void SetEnd(TNOTE* note) { end = note; }
  void SetNext(TTagList* tag) { next = tag; }

  TTagList* next = nullptr;  // owned by whoever holds the head
  int16_t type = 0;
  TNOTE* start = nullptr;
  TNOTE* end = nullptr;
};

// Destroys a tag chain (a loop).
void DeleteTagList(TTagList* head);
// One sorted list of both (ties: a first); relinks, copies nothing.
TTagList* MergeTags(TTagList* a, TTagList* b);
using TagMarker = TTagList* (*)(TNOTE* first);
TTagList* DoForAllVoices(TTRACK* track, TagMarker marker);
TTagList* MarkSlurs(TNOTE* first);
TTagList* MarkStaccato(TNOTE* first);
int16_t TagStateAt(const TTagList* list, TFraction t, int v);
