#include "quantize/q_track.h"

#include <cstddef>
#include <utility>
#include <vector>

#include "base/console.h"
#include "base/task_pool.h"
#include "core/musical_object.h"
#include "quantize/tag_list.h"

TQTRACK::TQTRACK(long fileOffset) : TTRACK(fileOffset) { voiceCount = 0; }

TQTRACK::~TQTRACK() {
  DeleteTagList(tags);
  tags = nullptr;
}

const char* TQTRACK::ClassName() const { return "TQTRACK"; }

void TQTRACK::Merge(TTRACK* other) {
  if (TQTRACK* q = dynamic_cast<TQTRACK*>(other)) {
    tags = MergeTags(q->tags, tags);
    q->tags = nullptr;
  }
  TTRACK::Merge(other);
}

TNOTE* TQTRACK::NewNote(TFraction position, TFraction duration, uint8_t pitch,
                        uint8_t velocity) {
  return new TQNOTE(position, duration, pitch, velocity);
}

TMusicalObject* TQTRACK::FirstObject(int v) {
  TMusicalObject* first = TTRACK::FirstObject(v);
  return first && first->AsQuantized() ? first : nullptr;
}

void TQTRACK::BeforeQuantizeTrack() {}

#if defined(__GNUC__)
#define QX_PREFETCH(address) __builtin_prefetch(address)
#else
#define QX_PREFETCH(address) static_cast<void>(address)
#endif

namespace {

// Of these positions any two compare as the rationals they are, so that the
// earliest of several heads is the one each pairwise merge would have taken.
bool PositionsComparable(const TTRACK* track) {
  for (const TMusicalObject* o = track->firstObject; o; o = o->next) {
    if (o->position.denominator <= 0) return false;
  }
  return true;
}

// Links the lists of heads into one, each step taking the earliest head (of
// equal ones the first); the positions must be comparable. A tournament
// finds it: each step replays only the matches of the list that gave the
// last object, a few comparisons however many lists there are.
TMusicalObject* MergeLists(std::vector<TMusicalObject*> heads) {
  std::size_t size = 1;
  while (size < heads.size()) size *= 2;
  heads.resize(size, nullptr);
  // winners[n] is the list that wins below node n; node size + i is list i.
  // Every list of a left subtree comes before those of the right one.
  std::vector<std::size_t> winners(2 * size);
  const auto play = [&heads](std::size_t left, std::size_t right) {
    if (!heads[right]) return left;
    if (!heads[left]) return right;
    return PositionAfter(heads[left], heads[right]) ? right : left;
  };
  for (std::size_t i = 0; i < size; ++i) winners[size + i] = i;
  for (std::size_t n = size - 1; n >= 1; --n) winners[n] = play(winners[2 * n], winners[2 * n + 1]);
  TMusicalObject* head = nullptr;
  TMusicalObject* tail = nullptr;
  for (;;) {
    const std::size_t w = winners[1];
    TMusicalObject* o = heads[w];
    if (!o) break;
    o->prev = tail;
    if (tail) {
      tail->next = o;
    } else {
      head = o;
    }
    tail = o;
    // The list's next object is fetched while the others are taken: each
    // step would otherwise wait for memory.
    TMusicalObject* next = o->next;
    heads[w] = next;
    if (next) QX_PREFETCH(next->next);
    for (std::size_t n = (size + w) / 2; n >= 1; n /= 2) {
      winners[n] = play(winners[2 * n], winners[2 * n + 1]);
    }
  }
  if (tail) tail->next = nullptr;
  return head;
}

// A tag and the position of its start note, read once.
struct TTagAt {
  TFraction position;
  TTagList* tag;
};

std::vector<TTagAt> TagsAt(TTagList* head) {
  std::vector<TTagAt> tags;
  for (TTagList* tag = head; tag; tag = tag->next) tags.push_back({tag->start->position, tag});
  return tags;
}

// The order MergeTags gives the lists a and b (ties: a first), from the
// positions read before instead of a walk of the notes.
std::vector<TTagAt> MergedTags(const std::vector<TTagAt>& a, const std::vector<TTagAt>& b) {
  std::vector<TTagAt> merged;
  merged.reserve(a.size() + b.size());
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (a[i].position <= b[j].position) {
      merged.push_back(a[i++]);
    } else {
      merged.push_back(b[j++]);
    }
  }
  merged.insert(merged.end(), a.begin() + static_cast<std::ptrdiff_t>(i), a.end());
  merged.insert(merged.end(), b.begin() + static_cast<std::ptrdiff_t>(j), b.end());
  return merged;
}

// Links tags in their order; the head, or null.
TTagList* LinkTags(const std::vector<TTagAt>& tags) {
  for (std::size_t i = 0; i + 1 < tags.size(); ++i) tags[i].tag->next = tags[i + 1].tag;
  if (tags.empty()) return nullptr;
  tags.back().tag->next = nullptr;
  return tags.front().tag;
}

}  // namespace

void MergeTrackChain(TTRACK* first) {
  std::vector<TTRACK*> tracks;
  for (TTRACK* t = first; t; t = t->nextTrack) tracks.push_back(t);
  TQTRACK* merged = dynamic_cast<TQTRACK*>(first);
  bool inOneWalk = merged != nullptr && tracks.size() > 2;
  for (std::size_t i = 1; inOneWalk && i < tracks.size(); ++i) {
    inOneWalk = dynamic_cast<TQTRACK*>(tracks[i]) != nullptr;
  }
  // Checked side by side, one walk of each list; each task also reads the
  // start positions of its track's tags.
  std::vector<std::vector<TTagAt>> tags(tracks.size());
  if (inOneWalk) {
    std::vector<char> comparable(tracks.size(), 1);
    RunTasksInOrder(tracks.size(), [&](std::size_t i) {
      comparable[i] = PositionsComparable(tracks[i]) ? 1 : 0;
      if (comparable[i]) tags[i] = TagsAt(static_cast<TQTRACK*>(tracks[i])->tags);
    });
    for (char c : comparable) inOneWalk = inOneWalk && c != 0;
  }
  if (!inOneWalk) {
    while (TTRACK* other = first->nextTrack) {
      TTRACK* rest = other->nextTrack;
      first->Merge(other);
      first->nextTrack = rest;
      delete other;
    }
    return;
  }

  // The tags are merged as Merge merges them, one track after the other, on
  // the positions read before instead of walks of the notes.
  std::vector<TTagAt> allTags = std::move(tags[0]);
  for (std::size_t i = 1; i < tracks.size(); ++i) {
    allTags = MergedTags(tags[i], allTags);
    std::vector<TTagAt>().swap(tags[i]);
  }
  merged->tags = LinkTags(allTags);
  std::vector<TTagAt>().swap(allTags);

  // What Merge says and counts, track after track; each track's voices are
  // shifted by the count the merge has reached before it.
  std::vector<int> shifts(tracks.size(), 0);
  std::vector<TMusicalObject*> heads{first->firstObject};
  for (std::size_t i = 1; i < tracks.size(); ++i) {
    TTRACK* other = tracks[i];
    static_cast<TQTRACK*>(other)->tags = nullptr;
    Message("Merge track %d:%d\n", first->number, other->number);
    shifts[i] = first->voiceCount;
    if (shifts[i] <= 0) other->shiftVoices(shifts[i]);  // says so, shifts nothing
    first->ListChanged();
    other->ListChanged();
    first->voiceCount = static_cast<uint16_t>(first->voiceCount + other->voiceCount);
    heads.push_back(other->firstObject);
  }
  RunTasksInOrder(tracks.size(), [&](std::size_t i) {
    if (shifts[i] > 0) tracks[i]->shiftVoices(shifts[i]);
  });
  first->firstObject = MergeLists(std::move(heads));
  first->lastInserted = nullptr;
  first->nextTrack = nullptr;
  for (std::size_t i = 1; i < tracks.size(); ++i) {
    tracks[i]->firstObject = nullptr;
    tracks[i]->lastInserted = nullptr;
    delete tracks[i];
  }
}
