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

// Runs work(from, to) over 0 ... count - 1 in pieces side by side: the tags
// lie scattered, and each piece touches its own tags and slots alone.
template <typename Work>
void InPieces(size_t count, const Work& work) {
  constexpr size_t kPiece = 1 << 14;
  RunTasksInOrder((count + kPiece - 1) / kPiece, [&](size_t p) {
    work(p * kPiece, std::min(count, (p + 1) * kPiece));
  });
}

}  // namespace

std::vector<TTagTimes> TagTimesOf(TTagList* list) {
  // The walk only follows the links, and holds the tags; their notes are
  // read in pieces side by side. The times' table is made in its size: it
  // is made while every note is alive.
  std::vector<TTagList*> tags;
  for (TTagList* tag = list; tag; tag = tag->next) tags.push_back(tag);
  std::vector<TTagTimes> times(tags.size());
  InPieces(tags.size(), [&](size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) times[i] = TTagTimes(tags[i]);
  });
  return times;
}

TTagList* LinkInOrder(const std::vector<TTagTimes>& times) {
  if (times.empty()) return nullptr;
  // Each tag's link is written by one task alone.
  InPieces(times.size(), [&](size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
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
