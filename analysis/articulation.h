#pragma once

#include <cstdint>
#include <vector>

#include "core/fraction.h"
#include "core/object_pool.h"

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

// Destroys a tag chain (a loop).
void DeleteTagList(TTagList* head);
// One sorted list of both (ties: a first); relinks, copies nothing.
TTagList* MergeTags(TTagList* a, TTagList* b);
using TagMarker = TTagList* (*)(TNOTE* first);
TTagList* DoForAllVoices(TTRACK* track, TagMarker marker);
TTagList* MarkSlurs(TNOTE* first);
TTagList* MarkStaccato(TNOTE* first);
int16_t TagStateAt(const TTagList* list, TFraction t, int v);

// TagStateAt by binary search: the writer asks twice per note, and the walk
// from the head makes a long score quadratic. Times are compared with the
// operators of the walk, which order positive denominators by exact value;
// one quirk of the walk is kept: a tag whose start has the value of t but
// another spelling (2/4 and 1/2 are not equal fractions) ends it. A list or a
// time with a denominator that is not positive is answered by TagStateAt
// itself. Neither the list nor the times, durations and voices of
// its notes may change while the index is used.
class TTagStateIndex {
 public:
  explicit TTagStateIndex(const TTagList* list);
  int16_t At(TFraction t, int v) const;
  bool Indexed() const { return indexed; }

 private:
  // The tags of one voice and type in list order: their indices and the
  // latest end among them up to each one.
  struct Group {
    int voice = 0;
    int16_t type = 0;
    std::vector<uint32_t> index;
    std::vector<TFraction> latestEnd;
    mutable size_t lastWithin = 0;  // where the last search ended
  };

  // How many tags from the head the walk for t takes.
  size_t Taken(TFraction t) const;

  const TTagList* list;
  bool indexed = false;
  std::vector<TFraction> starts;  // in list order
  // Latest start up to each tag: the walk stops at the first tag past t,
  // which is the first one whose latest start lies past t.
  std::vector<TFraction> latestStart;
  mutable size_t lastTaken = 0;  // where the last search ended
  std::vector<Group> groups;  // sorted by voice
};
