#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/fraction.h"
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

// A tag with the times of its notes, read once: merging and indexing then
// walk a table instead of the notes, which lie scattered over the pools.
// The fields of the fractions are kept as they are, without their validity,
// which no comparison reads.
struct TTagTimes {
  TTagTimes() = default;
  explicit TTagTimes(TTagList* tag);

  TFraction Start() const { return Fields(startNumerator, startDenominator); }
  // The end note's position plus its duration.
  TFraction End() const { return Fields(endNumerator, endDenominator); }
  static TFraction Fields(int32_t numerator, int32_t denominator) {
    TFraction f;
    f.numerator = numerator;
    f.denominator = denominator;
    return f;
  }

  TTagList* tag = nullptr;
  int32_t startNumerator = 0;
  int32_t startDenominator = 1;
  int32_t endNumerator = 0;
  int32_t endDenominator = 1;
  int32_t voice = 0;  // the start note's
  int16_t type = 0;
};

// The times of a list's tags, in list order.
std::vector<TTagTimes> TagTimesOf(TTagList* list);
// Links the tags in the order of times; the head, or null.
TTagList* LinkInOrder(const std::vector<TTagTimes>& times);
// Visits the records of the tags of a and b (TTagTimes, or any with the
// start's Start()), each in its list order, in the order that MergeTags gives
// their lists (ties: a first): visit(record) for each.
template <typename T, typename Visit>
void ForEachMerged(const std::vector<T>& a, const std::vector<T>& b, Visit visit) {
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() && j < b.size()) {
    visit(a[i].Start() <= b[j].Start() ? a[i++] : b[j++]);
  }
  for (; i < a.size(); ++i) visit(a[i]);
  for (; j < b.size(); ++j) visit(b[j]);
}
// MergeTags of the lists whose times are a and b, in their list order: the
// merge of the tables, without reading a note.
TTagList* MergeTags(const std::vector<TTagTimes>& a, const std::vector<TTagTimes>& b);
