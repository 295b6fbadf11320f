// Slur and staccato regions as sorted tag lists.
#include "analysis/articulation.h"

#include <algorithm>
#include <map>
#include <utility>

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

TTagStateIndex::TTagStateIndex(const TTagList* list) : list(list) {
  std::vector<TFraction> starts;
  std::vector<TFraction> ends;
  for (const TTagList* tag = list; tag; tag = tag->next) {
    starts.push_back(tag->start->position);
    ends.push_back(tag->end->position + tag->end->duration);
    if (!order.Take(starts.back()) || !order.Take(ends.back())) return;
  }
  std::map<std::pair<int, int16_t>, Group> byVoice;
  int64_t latest = 0;
  size_t i = 0;
  for (const TTagList* tag = list; tag; tag = tag->next, ++i) {
    int64_t start = 0;
    int64_t end = 0;
    order.Key(starts[i], &start);
    order.Key(ends[i], &end);
    latest = i == 0 ? start : std::max(latest, start);
    latestStart.push_back(latest);
    Group& group = byVoice[{tag->start->voice, tag->type}];
    group.voice = tag->start->voice;
    group.type = tag->type;
    group.latestEnd.push_back(group.index.empty() ? end : std::max(group.latestEnd.back(), end));
    group.index.push_back(i);
  }
  for (auto& entry : byVoice) groups.push_back(std::move(entry.second));
  exact = true;
}

int16_t TTagStateIndex::At(TFraction t, int v) const {
  int64_t key = 0;
  if (!exact || !order.Key(t, &key)) return TagStateAt(list, t, v);
  // The walk takes the tags before the first one that starts later than t.
  const size_t taken = static_cast<size_t>(
      std::upper_bound(latestStart.begin(), latestStart.end(), key) - latestStart.begin());
  int16_t state = 0;
  auto group = std::lower_bound(groups.begin(), groups.end(), v,
                                [](const Group& g, int voice) { return g.voice < voice; });
  for (; group != groups.end() && group->voice == v; ++group) {
    const size_t within = static_cast<size_t>(
        std::lower_bound(group->index.begin(), group->index.end(), taken) - group->index.begin());
    if (within > 0 && group->latestEnd[within - 1] > key) {
      state = static_cast<int16_t>(state | group->type);
    }
  }
  return state;
}
