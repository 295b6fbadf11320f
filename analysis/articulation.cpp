// Slur and staccato regions as sorted tag lists.
#include "analysis/articulation.h"

#include "app/console.h"
#include "core/musical_object.h"
#include "midi/track.h"

TTagList::TTagList(int16_t type, TNOTE* note) : type(type), start(note), end(note) {}
TTagList::TTagList(int16_t type, TNOTE* start, TNOTE* end) : type(type), start(start), end(end) {}
TTagList::~TTagList() = default;

void DeleteTagList(TTagList* head) {
  while (head) {
    TTagList* rest = head->next;
    delete head;
    head = rest;
  }
}

namespace {

// Appends tags at the tail of a list under construction.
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

}  // namespace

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

TTagList* DoForAllVoices(TTRACK* track, TagMarker marker) {
  if (!track) {
    Message("NULL Pointer in DoForAllVoices!\n");
    return nullptr;
  }
  TTagList* result = nullptr;
  for (int v = 0; v < track->voiceCount; ++v) {
    result = MergeTags(marker(track->FirstNote(v)), result);
  }
  return result;
}

TTagList* MarkSlurs(TNOTE* first) {
  TTagAppender tags;
  TTagList* slur = nullptr;  // the open slur, or null
  bool legato = false;
  for (TNOTE* n = first; n; ) {
    TNOTE* m = n->NextNote(n->voice);
    if (m && n->position + n->duration >= m->position) {
      legato = true;
      if (!slur) {
        slur = new TTagList(kSlurTag, n);
        tags.Append(slur);
      }
    } else if (m) {
      legato = false;
      if (slur) {
        slur->SetEnd(n);
        slur = nullptr;
      }
    } else if (legato && slur) {
      slur->SetEnd(n);
      slur = nullptr;
    }
    n = m;
  }
  return tags.head;
}

TTagList* MarkStaccato(TNOTE* first) {
  TTagAppender tags;
  const TFraction limit(3, 2);
  for (TNOTE* n = first; n; n = n->NextNote(n->voice)) {
    TQNOTE* note = n->AsQNote();
    if (!note || !(n->duration > TFraction(0, 1))) continue;
    // Sounding for less than two thirds of the written value.
    if (note->QuantizedDuration() / n->duration > limit) tags.Append(new TTagList(kStaccatoTag, n));
  }
  return tags.head;
}

int16_t TagStateAt(const TTagList* list, TFraction t, int v) {
  int16_t state = 0;
  for (const TTagList* tag = list; tag && tag->start->position <= t; tag = tag->next) {
    if (tag->start->voice == v && tag->end->position + tag->end->duration > t) {
      state = static_cast<int16_t>(state | tag->type);
    }
  }
  return state;
}
