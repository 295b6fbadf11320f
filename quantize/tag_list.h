#pragma once

#include <cstdint>

#include "core/object_pool.h"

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
  QX_POOLED_ALLOCATION

  TNOTE* GetStart() const { return start; }
  TNOTE* GetEnd() const { return end; }
  void SetEnd(TNOTE* note) { end = note; }
  void SetNext(TTagList* tag) { next = tag; }

  TTagList* next = nullptr;  // owned by whoever holds the head
  int16_t type = 0;
  TNOTE* start = nullptr;
  TNOTE* end = nullptr;
};

// Appends tags at the tail of a list under construction; the list belongs to
// whoever takes head.
class TTagAppender {
 public:
  void Append(TTagList* tag) {
    if (tail) {
      tail->SetNext(tag);
    } else {
      head = tag;
    }
    tail = tag;
  }
  TTagList* head = nullptr;
  TTagList* tail = nullptr;
};

// Destroys a tag chain (a loop).
void DeleteTagList(TTagList* head);
// One sorted list of both (ties: a first); relinks, copies nothing.
TTagList* MergeTags(TTagList* a, TTagList* b);
