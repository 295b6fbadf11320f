#include "quantize/tag_list.h"

#include <algorithm>
#include <cstddef>

#include "base/delete_linked.h"
#include "base/task_pool.h"
#include "core/musical_object.h"

TTagList::TTagList(int16_t type, TNOTE* note) : type(type), start(note), end(note) {}
TTagList::TTagList(int16_t type, TNOTE* start, TNOTE* end) : type(type), start(start), end(end) {}
TTagList::~TTagList() = default;

void DeleteTagList(TTagList* head) { DeleteLinked(head, &TTagList::next); }

TTagList* MergeTags(TTagList* a, TTagList* b) {
  if (!a) return b;
  if (!b) return a;
  TTagAppender merged;
  while (a && b) {
    TTagList*& from = a->start->position <= b->start->position ? a : b;
    TTagList* taken = from;
    from = from->next;
    taken->next = nullptr;
    merged.Append(taken);
  }
  merged.tail->SetNext(a ? a : b);
  return merged.head;
}

TTagTimes::TTagTimes(TTagList* tag) : tag(tag) {
  const TFraction start = tag->start->position;
  const TFraction end = tag->end->position + tag->end->duration;
  startNumerator = start.numerator;
  startDenominator = start.denominator;
  endNumerator = end.numerator;
  endDenominator = end.denominator;
  voice = tag->start->voice;
  type = tag->type;
}

namespace {

// Tags of a list read in one piece of TagTimesOf.
constexpr size_t kTimesPiece = 1 << 14;

}  // namespace

std::vector<TTagTimes> TagTimesOf(const TTagList* list) {
  // The walk only follows the links, and holds the tags; their notes are
  // read in pieces side by side. The table is made in its size: it is made
  // while every note is alive.
  std::vector<TTagList*> tags;
  for (const TTagList* tag = list; tag; tag = tag->next) tags.push_back(const_cast<TTagList*>(tag));
  std::vector<TTagTimes> times(tags.size());
  const size_t pieces = (tags.size() + kTimesPiece - 1) / kTimesPiece;
  RunTasksInOrder(pieces, [&](size_t p) {
    const size_t end = std::min(tags.size(), (p + 1) * kTimesPiece);
    for (size_t i = p * kTimesPiece; i < end; ++i) times[i] = TTagTimes(tags[i]);
  });
  return times;
}

TTagList* LinkInOrder(const std::vector<TTagTimes>& times) {
  if (times.empty()) return nullptr;
  // Each tag's link is written by one task alone; the tags lie scattered,
  // and a long list is linked in pieces side by side.
  constexpr size_t kPiece = 1 << 15;
  const size_t pieces = (times.size() + kPiece - 1) / kPiece;
  RunTasksInOrder(pieces, [&](size_t p) {
    const size_t end = std::min(times.size(), (p + 1) * kPiece);
    for (size_t i = p * kPiece; i < end; ++i) {
      times[i].tag->next = i + 1 < times.size() ? times[i + 1].tag : nullptr;
    }
  });
  return times.front().tag;
}

TTagList* MergeTags(const std::vector<TTagTimes>& a, const std::vector<TTagTimes>& b) {
  TTagAppender merged;
  ForEachMerged(a, b, [&merged](const TTagTimes& times) { merged.Append(times.tag); });
  if (merged.tail) merged.tail->SetNext(nullptr);
  return merged.head;
}
