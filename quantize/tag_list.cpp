#include "quantize/tag_list.h"

#include "base/delete_linked.h"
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
