#include "quantize/q_track.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "base/console.h"
#include "base/task_pool.h"
#include "core/musical_object.h"
#include "core/voice_index.h"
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

// a's position before b's; over positive denominators the cross products
// order them as the rationals they are.
inline bool Before(const TMusicalObject* a, const TMusicalObject* b) {
  return int64_t{a->position.numerator} * b->position.denominator <
         int64_t{b->position.numerator} * a->position.denominator;
}

// What one walk of a track reads for the merge.
struct TTrackRead {
  // Any two positions compare as the rationals they are, so that the
  // earliest of several heads is the one each pairwise merge would have
  // taken. Where not, nothing else is read.
  bool comparable = true;
  bool sorted = true;  // no position before the one ahead of it
  bool notesOfVoices = true;  // every object a quantized note of a voice
  std::vector<TMusicalObject*> objects;  // the list
  // While notesOfVoices: the notes of each of the track's own voices.
  std::vector<std::vector<TQNOTE*>> voices;
};

void ReadTrack(const TTRACK* track, TTrackRead* read) {
  for (TMusicalObject* o = track->firstObject; o; o = o->next) {
    if (o->position.denominator <= 0) {
      read->comparable = false;
      read->objects.clear();
      read->voices.clear();
      return;
    }
    if (!read->objects.empty() && Before(o, read->objects.back())) read->sorted = false;
    read->objects.push_back(o);
    if (!read->notesOfVoices) continue;
    TQNOTE* note = o->AsQNote();
    // The object's own field: the note's would go through its virtual base.
    const int v = o->voice;
    if (!note || v < 0) {
      read->notesOfVoices = false;
      std::vector<std::vector<TQNOTE*>>().swap(read->voices);
      continue;
    }
    // The slot within the merged voice: no other track's notes join it.
    AddToVoice(read->voices, note, v);
  }
  for (std::vector<TQNOTE*>& voice : read->voices) voice.shrink_to_fit();  // no growth left over
}

// Merges the runs [from[i], to[i]) of the tracks' objects into out, each step
// taking the earliest of the runs' heads (of equal ones the first), links
// them (the first has no prev, the last no next) and shifts the voices of
// track i by shifts[i] as shiftVoices would where that is positive. A
// tournament finds the head: each step replays only the matches of the run
// that gave the last object, a few comparisons however many tracks there are.
void MergeRuns(const std::vector<TTrackRead>& reads, const std::vector<int>& shifts,
               std::vector<std::size_t> from, const std::vector<std::size_t>& to,
               TMusicalObject** out) {
  std::size_t size = 1;
  while (size < reads.size()) size *= 2;
  from.resize(size, 0);
  const auto empty = [&](std::size_t i) { return i >= reads.size() || from[i] == to[i]; };
  // winners[n] is the run that wins below node n; node size + i is run i.
  // Every run of a left subtree comes before those of the right one.
  std::vector<std::size_t> winners(2 * size);
  const auto play = [&](std::size_t left, std::size_t right) {
    if (empty(right)) return left;
    if (empty(left)) return right;
    return Before(reads[right].objects[from[right]], reads[left].objects[from[left]]) ? right
                                                                                       : left;
  };
  for (std::size_t i = 0; i < size; ++i) winners[size + i] = i;
  for (std::size_t n = size - 1; n >= 1; --n) winners[n] = play(winners[2 * n], winners[2 * n + 1]);
  // Each object is far from the last one: a run's objects ahead are fetched
  // while the others are taken.
  constexpr std::size_t kAhead = 8;
  TMusicalObject* tail = nullptr;
  std::size_t count = 0;
  for (;;) {
    const std::size_t w = winners[1];
    if (empty(w)) break;
    const std::size_t k = from[w]++;
    if (k + kAhead < to[w]) QX_PREFETCH(reads[w].objects[k + kAhead]);
    TMusicalObject* o = reads[w].objects[k];
    if (shifts[w] > 0 && o->voice >= 0) o->voice = static_cast<int16_t>(o->voice + shifts[w]);
    o->prev = tail;
    if (tail) tail->next = o;
    tail = o;
    out[count++] = o;
    for (std::size_t n = (size + w) / 2; n >= 1; n /= 2) {
      winners[n] = play(winners[2 * n], winners[2 * n + 1]);
    }
  }
  if (tail) tail->next = nullptr;
}

// Merges the tracks' objects into one linked list in the order of MergeRuns
// over the whole of every track; the objects in that order. Tracks in order
// are cut at common times into stretches that are merged side by side: a
// stretch holds every object of its times, of every track, so it comes out
// as the whole merge would give it.
std::vector<TMusicalObject*> MergeObjects(const std::vector<TTrackRead>& reads,
                                          const std::vector<int>& shifts) {
  std::size_t total = 0;
  std::size_t largest = 0;
  bool sorted = true;
  for (std::size_t i = 0; i < reads.size(); ++i) {
    total += reads[i].objects.size();
    if (reads[i].objects.size() > reads[largest].objects.size()) largest = i;
    sorted = sorted && reads[i].sorted;
  }
  std::vector<TMusicalObject*> merged(total);
  if (total == 0) return merged;
  constexpr std::size_t kStretch = 8192;  // objects; fewer are not worth a task
  constexpr std::size_t kMostStretches = 64;
  std::size_t stretches = sorted ? std::min(kMostStretches, total / kStretch) : 1;
  if (stretches < 1) stretches = 1;
  // cuts[s][i]: where stretch s begins in track i; stretch s ends where
  // s + 1 begins. The times are those of the largest track's objects at
  // equal steps; a stretch begins at the first object not before its time.
  std::vector<std::vector<std::size_t>> cuts(stretches + 1, std::vector<std::size_t>(reads.size()));
  for (std::size_t i = 0; i < reads.size(); ++i) cuts[stretches][i] = reads[i].objects.size();
  const std::vector<TMusicalObject*>& times = reads[largest].objects;
  for (std::size_t s = 1; s < stretches; ++s) {
    const TMusicalObject* at = times[s * times.size() / stretches];
    for (std::size_t i = 0; i < reads.size(); ++i) {
      const std::vector<TMusicalObject*>& objects = reads[i].objects;
      cuts[s][i] = static_cast<std::size_t>(
          std::lower_bound(objects.begin(), objects.end(), at, Before) - objects.begin());
    }
  }
  std::vector<std::size_t> offsets(stretches + 1, 0);
  for (std::size_t s = 0; s <= stretches; ++s) {
    for (std::size_t cut : cuts[s]) offsets[s] += cut;
  }
  RunTasksInOrder(stretches, [&](std::size_t s) {
    MergeRuns(reads, shifts, cuts[s], cuts[s + 1], merged.data() + offsets[s]);
  });
  for (std::size_t s = 1; s < stretches; ++s) {
    const std::size_t k = offsets[s];
    if (k == 0 || k == total) continue;
    merged[k - 1]->next = merged[k];
    merged[k]->prev = merged[k - 1];
  }
  return merged;
}

// A tag and the position of its start note, read once.
struct TTagAt {
  TFraction Start() const { return position; }

  TFraction position;
  TTagList* tag;
};

std::vector<TTagAt> TagsAt(TTagList* head) {
  std::vector<TTagAt> tags;
  for (TTagList* tag = head; tag; tag = tag->next) tags.push_back({tag->start->position, tag});
  return tags;
}

// The order MergeTags gives the lists a and b (ties: a first), from the
// positions read before instead of a walk of the notes, into merged.
void MergeTagsInto(const std::vector<TTagAt>& a, const std::vector<TTagAt>& b,
                   std::vector<TTagAt>* merged) {
  merged->clear();
  ForEachMerged(a, b, [merged](const TTagAt& tag) { merged->push_back(tag); });
}

// Links tags in their order; the head, or null.
TTagList* LinkTags(const std::vector<TTagAt>& tags) {
  for (std::size_t i = 0; i + 1 < tags.size(); ++i) tags[i].tag->next = tags[i + 1].tag;
  if (tags.empty()) return nullptr;
  tags.back().tag->next = nullptr;
  return tags.front().tag;
}

}  // namespace

void MergeTrackChain(TTRACK* first, TMergedList* learnt) {
  if (learnt) *learnt = TMergedList();
  std::vector<TTRACK*> tracks;
  for (TTRACK* t = first; t; t = t->nextTrack) tracks.push_back(t);
  TQTRACK* merged = dynamic_cast<TQTRACK*>(first);
  bool inOneWalk = merged != nullptr && tracks.size() > 2;
  for (std::size_t i = 1; inOneWalk && i < tracks.size(); ++i) {
    inOneWalk = dynamic_cast<TQTRACK*>(tracks[i]) != nullptr;
  }
  // Read side by side, one walk of each list; each task also reads the
  // start positions of its track's tags.
  std::vector<std::vector<TTagAt>> tags(tracks.size());
  std::vector<TTrackRead> reads(inOneWalk ? tracks.size() : 0);
  if (inOneWalk) {
    RunTasksInOrder(tracks.size(), [&](std::size_t i) {
      ReadTrack(tracks[i], &reads[i]);
      if (reads[i].comparable) tags[i] = TagsAt(static_cast<TQTRACK*>(tracks[i])->tags);
    });
    for (const TTrackRead& read : reads) inOneWalk = inOneWalk && read.comparable;
  }
  if (!inOneWalk) {
    std::vector<TTrackRead>().swap(reads);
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
  // Two tables of the whole size take the merges in turn: a fresh table a
  // merge would meet its memory for the first time.
  std::size_t tagCount = 0;
  for (const std::vector<TTagAt>& t : tags) tagCount += t.size();
  std::vector<TTagAt> allTags;
  std::vector<TTagAt> spare;
  allTags.reserve(tagCount);
  spare.reserve(tagCount);
  allTags = tags[0];
  std::vector<TTagAt>().swap(tags[0]);
  for (std::size_t i = 1; i < tracks.size(); ++i) {
    MergeTagsInto(tags[i], allTags, &spare);
    allTags.swap(spare);
    std::vector<TTagAt>().swap(tags[i]);
  }
  std::vector<TTagAt>().swap(spare);
  merged->tags = LinkTags(allTags);
  std::vector<TTagAt>().swap(allTags);

  // What Merge says and counts, track after track; each track's voices are
  // shifted by the count the merge has reached before it.
  std::vector<int> shifts(tracks.size(), 0);
  for (std::size_t i = 1; i < tracks.size(); ++i) {
    TTRACK* other = tracks[i];
    static_cast<TQTRACK*>(other)->tags = nullptr;
    Message("Merge track %d:%d\n", first->number, other->number);
    shifts[i] = first->voiceCount;
    if (shifts[i] <= 0) other->shiftVoices(shifts[i]);  // says so, shifts nothing
    first->ListChanged();
    other->ListChanged();
    first->voiceCount = static_cast<uint16_t>(first->voiceCount + other->voiceCount);
  }
  // The voices are shifted as the objects are linked; the count moves as
  // shiftVoices moves it.
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    if (shifts[i] > 0) tracks[i]->ListChanged();
  }
  std::vector<TMusicalObject*> objects = MergeObjects(reads, shifts);
  for (TTrackRead& read : reads) std::vector<TMusicalObject*>().swap(read.objects);
  first->firstObject = objects.empty() ? nullptr : objects.front();
  first->lastInserted = nullptr;
  first->nextTrack = nullptr;
  for (std::size_t i = 1; i < tracks.size(); ++i) {
    tracks[i]->firstObject = nullptr;
    tracks[i]->lastInserted = nullptr;
    delete tracks[i];
  }
  if (!learnt) return;

  bool notesOfVoices = true;
  bool sorted = true;
  for (const TTrackRead& read : reads) {
    notesOfVoices = notesOfVoices && read.notesOfVoices;
    sorted = sorted && read.sorted;
  }
  // A merged list of sorted lists is sorted.
  if (notesOfVoices && sorted) {
    learnt->ordered = true;
    learnt->objects = std::move(objects);
  }
  std::vector<TMusicalObject*>().swap(objects);
  // A track's voice v is the merged list's voice v shifted as shiftVoices
  // shifted it; its notes keep their order in the merged list. Where two
  // tracks' notes share a merged voice, or a shift leaves the 16 bits of a
  // voice, only a walk knows the voice.
  learnt->indexed = notesOfVoices;
  std::vector<std::vector<TQNOTE*>>& voices = learnt->voices;
  for (std::size_t i = 0; learnt->indexed && i < reads.size(); ++i) {
    for (std::size_t v = 0; v < reads[i].voices.size(); ++v) {
      std::vector<TQNOTE*>& notes = reads[i].voices[v];
      if (notes.empty()) continue;
      const std::size_t w = v + static_cast<std::size_t>(shifts[i] > 0 ? shifts[i] : 0);
      if (w > static_cast<std::size_t>(INT16_MAX) || (w < voices.size() && !voices[w].empty())) {
        learnt->indexed = false;
        break;
      }
      if (w >= voices.size()) voices.resize(w + 1);
      voices[w] = std::move(notes);
    }
  }
  if (!learnt->indexed) std::vector<std::vector<TQNOTE*>>().swap(voices);
}
