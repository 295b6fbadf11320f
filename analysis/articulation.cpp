// Slur and staccato regions as sorted tag lists.
#include "analysis/articulation.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <utility>

#include "base/console.h"
#include "base/task_pool.h"
#include "core/exact_order.h"
#include "core/musical_object.h"
#include "core/voice_index.h"
#include "midi/track.h"

namespace {

// The keys of values whose denominators divide a common one (as those an
// order has taken do): each numerator scaled by the quotient, as
// TExactOrder::Key gives it, without testing the value again.
class TTakenKeys {
 public:
  explicit TTakenKeys(int64_t common) : denominator(common) {}
  int64_t Of(TFraction taken) {
    if (taken.denominator != lastDenominator) {  // keys come mostly in runs of one denominator
      lastDenominator = taken.denominator;
      scale = denominator / taken.denominator;
    }
    return int64_t{taken.numerator} * scale;
  }

 private:
  int64_t denominator;
  int32_t lastDenominator = 0;
  int64_t scale = 0;
};

// Appends the start keys of a list in order, every start taken by the order;
// false when the starts go back.
bool SortedStarts(TTagList* list, TTakenKeys& keys,
                  std::vector<std::pair<int64_t, TTagList*>>& out) {
  int64_t previous = 0;
  for (TTagList* tag = list; tag; tag = tag->next) {
    const int64_t key = keys.Of(tag->start->position);
    if (tag != list && key < previous) return false;
    previous = key;
    out.emplace_back(key, tag);
  }
  return true;
}

// Sorts stably the sorted runs of v that begin at runs (and end at its
// back), as merges of neighbouring runs: a merge keeps the earlier run first
// on equal keys, as the sort keeps them.
template <typename T, typename Less>
void MergeRuns(std::vector<T>& v, std::vector<size_t> runs, Less less) {
  while (runs.size() > 2) {
    std::vector<size_t> merged{0};
    for (size_t r = 0; r + 1 < runs.size(); r += 2) {
      const size_t end = r + 2 < runs.size() ? runs[r + 2] : runs[r + 1];
      if (r + 2 < runs.size()) {
        std::inplace_merge(v.begin() + static_cast<std::ptrdiff_t>(runs[r]),
                           v.begin() + static_cast<std::ptrdiff_t>(runs[r + 1]),
                           v.begin() + static_cast<std::ptrdiff_t>(end), less);
      }
      merged.push_back(end);
    }
    runs.swap(merged);
  }
}

}  // namespace

// Merging each voice's list into the lists of the voices before it walks the
// growing result once a voice. For lists sorted by their starts the result of
// those merges is the lists, from the last voice to the first, sorted stably
// by start (a merge puts the newer list first on equal starts): the voices'
// runs are merged pairwise in that order.
TTagList* DoForAllVoices(TTRACK* track, TagMarker marker) {
  if (!track) {
    Message("NULL Pointer in DoForAllVoices!\n");
    return nullptr;
  }
  // The voices are marked side by side: a marker reads its voice's notes and
  // makes tags of its own. They walk the voices through the caller's index.
  std::vector<TTagList*> lists(track->voiceCount, nullptr);
  TVoiceIndex* index = TVoiceIndex::Active();
  RunTasksInOrder(lists.size(), [&](size_t v) {
    const TVoiceIndexLoan loan(index);
    lists[v] = marker(track->FirstNote(static_cast<int>(v)));
  });
  TExactOrder order;
  bool exact = true;
  for (const TTagList* list : lists) {
    for (const TTagList* tag = list; tag && exact; tag = tag->next) {
      exact = order.Take(tag->start->position);
    }
  }
  std::vector<std::pair<int64_t, TTagList*>> tags;
  std::vector<size_t> runs{0};  // where each voice's sorted run begins, and the end
  TTakenKeys keys(order.denominator);
  for (size_t v = lists.size(); exact && v-- > 0;) {
    exact = SortedStarts(lists[v], keys, tags);
    if (tags.size() > runs.back()) runs.push_back(tags.size());
  }
  if (!exact) {
    TTagList* result = nullptr;
    for (TTagList* list : lists) result = MergeTags(list, result);
    return result;
  }
  MergeRuns(tags, runs, [](const std::pair<int64_t, TTagList*>& a,
                           const std::pair<int64_t, TTagList*>& b) { return a.first < b.first; });
  TTagList* head = nullptr;
  for (size_t i = tags.size(); i-- > 0;) {
    tags[i].second->next = head;
    head = tags[i].second;
  }
  return head;
}

// The same merges into the times of the tags in the merged order, read by
// the task that marked each voice, beside the others, and not one after the
// other on a single thread (a voice whose starts do not qualify sends every voice down the
// plain merges, whose result is read again). Of starts in lowest terms with
// positive denominators, equal fractions are equal values, and the merges'
// "<=" orders the values: the runs of sorted voices are merged by value.
void DoForAllVoices(TTRACK* track, TagMarker marker, std::vector<TTagTimes>* times) {
  times->clear();
  if (!track) {
    Message("NULL Pointer in DoForAllVoices!\n");
    return;
  }
  struct Voice {
    TTagList* list = nullptr;
    std::vector<TTagTimes> times;
    bool sorted = true;  // lowest terms and never going back
  };
  std::vector<Voice> voices(track->voiceCount);
  TVoiceIndex* index = TVoiceIndex::Active();
  RunTasksInOrder(voices.size(), [&](size_t v) {
    const TVoiceIndexLoan loan(index);
    Voice& voice = voices[v];
    voice.list = marker(track->FirstNote(static_cast<int>(v)));
    voice.times = TagTimesOf(voice.list);
    for (size_t i = 0; i < voice.times.size() && voice.sorted; ++i) {
      const TFraction start = voice.times[i].Start();
      voice.sorted = InLowestTerms(start) && (i == 0 || !(start < voice.times[i - 1].Start()));
    }
  });
  bool sorted = true;
  size_t count = 0;
  for (const Voice& voice : voices) {
    sorted = sorted && voice.sorted;
    count += voice.times.size();
  }
  if (!sorted) {
    TTagList* result = nullptr;
    for (Voice& voice : voices) {
      std::vector<TTagTimes>().swap(voice.times);
      result = MergeTags(voice.list, result);
    }
    *times = TagTimesOf(result);
    return;
  }
  times->reserve(count);
  std::vector<size_t> runs{0};
  for (size_t v = voices.size(); v-- > 0;) {
    std::vector<TTagTimes>& run = voices[v].times;
    times->insert(times->end(), run.begin(), run.end());
    std::vector<TTagTimes>().swap(run);
    if (times->size() > runs.back()) runs.push_back(times->size());
  }
  MergeRuns(*times, runs,
            [](const TTagTimes& a, const TTagTimes& b) { return a.Start() < b.Start(); });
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

bool SoundsShort(TFraction written, TFraction sounding) {
  // The division cancels, normalises and halves a denominator past 50000.
  // Where the unreduced quotient's denominator is at most 50000 and its
  // numerator fits 32 bits, nothing is halved: the quotient is exact, and so
  // is comparing the cross products, which costs no reduction.
  if (written.denominator > 0 && sounding.numerator > 0 && sounding.denominator > 0) {
    const int64_t d = int64_t{written.denominator} * sounding.numerator;
    const int64_t n = int64_t{written.numerator} * sounding.denominator;
    if (d <= 50000 && n > INT32_MIN && n <= INT32_MAX) return 2 * n > 3 * d;
  }
  return written / sounding > TFraction(3, 2);
}

TTagList* MarkStaccato(TNOTE* first) {
  TTagAppender tags;
  for (TNOTE* n = first; n; n = n->NextNote(n->voice)) {
    TQNOTE* note = n->AsQNote();
    if (!note || !(n->duration > TFraction(0, 1))) continue;
    // Sounding for less than two thirds of the written value.
    if (SoundsShort(note->QuantizedDuration(), n->duration)) tags.Append(new TTagList(kStaccatoTag, n));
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

namespace {

// The first element of a partitioned vector for which before() is false (as
// std::partition_point), searched from where the last search ended: the
// writer asks in nearly rising times, so the answer is mostly a step away.
template <typename T, typename Before>
size_t PartitionFrom(const std::vector<T>& v, size_t& last, Before before) {
  const size_t hint = last < v.size() ? last : v.size();
  size_t found = 0;
  if (hint > 0 && !before(v[hint - 1])) {
    // Back from the hint in growing steps: the next time asked is mostly a
    // little earlier than the last (a note's onset after the end before it).
    size_t to = hint - 1;  // v[to] is not before
    size_t step = 1;
    while (to >= step && !before(v[to - step])) {
      to -= step;
      step *= 2;
    }
    const size_t from = to >= step ? to - step + 1 : 0;  // every element before from is before
    found = static_cast<size_t>(
        std::partition_point(v.begin() + from, v.begin() + to, before) - v.begin());
  } else {
    size_t from = hint;  // every element before from is before
    size_t step = 1;
    while (from + step - 1 < v.size() && before(v[from + step - 1])) {
      from += step;
      step *= 2;
    }
    const size_t to = from + step - 1 < v.size() ? from + step - 1 : v.size();
    found = static_cast<size_t>(
        std::partition_point(v.begin() + from, v.begin() + to, before) - v.begin());
  }
  last = found;
  return found;
}

}  // namespace

// Two walks over the list: the first counts the tags of each voice and type,
// the second fills the tables and checks the denominators, summing each end
// once. Nothing is kept per tag between them. The writer builds the index
// from the tag-time tables it made anyway, which are freed before the keys.
TTagStateIndex::TTagStateIndex(const TTagList* list) : list(list) {
  const auto walk = [list](auto&& take) {
    for (const TTagList* tag = list; tag; tag = tag->next) {
      const TTagList* const at = tag;
      if (!take(tag->start->position, tag->start->voice, tag->type,
                [at] { return at->end->position + at->end->duration; })) {
        return;
      }
    }
  };
  Build(walk, walk, [] {});
}

// The same index from the tables of the lists merged: the notes are not read.
TTagStateIndex::TTagStateIndex(const TTagList* list, std::vector<TTagTimes>&& a,
                               std::vector<TTagTimes>&& b)
    : list(list) {
  // The counts need no order: the tables one after the other. A merge
  // visits every tag: the walk stops by skipping the rest.
  const auto each = [&a, &b](auto&& take) {
    for (const std::vector<TTagTimes>* table : {&a, &b}) {
      for (const TTagTimes& tag : *table) {
        if (!take(tag.Start(), tag.voice, tag.type, [&tag] { return tag.End(); })) return;
      }
    }
  };
  const auto merged = [&a, &b](auto&& take) {
    bool taking = true;
    ForEachMerged(a, b, [&](const TTagTimes& tag) {
      taking = taking && take(tag.Start(), tag.voice, tag.type, [&tag] { return tag.End(); });
    });
  };
  Build(each, merged, [&a, &b] {
    std::vector<TTagTimes>().swap(a);
    std::vector<TTagTimes>().swap(b);
  });
}

// walk(take) calls take(start, voice, type, end) for each tag in list order,
// end giving its end, and stops where take answers false; tally does so in
// any order.
template <typename Count, typename Walk, typename Done>
void TTagStateIndex::Build(const Count& tally, const Walk& walk, const Done& done) {
  struct Size {
    size_t tags = 0;
    size_t group = 0;  // its place in groups
  };
  // The tags of each voice and type, counted directly where both are small
  // (every voice of a score and the two types) and in a map otherwise: both
  // walks ask at every tag.
  constexpr int kDirectVoices = 64;
  constexpr int kDirectTypes = 8;
  const auto directSlot = [](int voice, int16_t type) {
    return voice >= 0 && voice < kDirectVoices && type >= 0 && type < kDirectTypes
               ? static_cast<size_t>(voice * kDirectTypes + type)
               : SIZE_MAX;
  };
  std::vector<Size> direct(kDirectVoices * kDirectTypes);
  std::map<std::pair<int, int16_t>, Size> sizes;
  size_t count = 0;
  bool positive = true;
  tally([&](TFraction start, int voice, int16_t type, const auto&) {
    if (start.denominator <= 0) return positive = false;
    const size_t slot = directSlot(voice, type);
    ++(slot != SIZE_MAX ? direct[slot] : sizes[{voice, type}]).tags;
    ++count;
    return true;
  });
  if (!positive || count > UINT32_MAX) return done();
  // The groups sorted by voice, then type.
  std::vector<std::pair<std::pair<int, int16_t>, Size*>> sorted;
  for (auto& size : sizes) sorted.emplace_back(size.first, &size.second);
  for (int v = 0; v < kDirectVoices; ++v) {
    for (int16_t type = 0; type < kDirectTypes; ++type) {
      Size& size = direct[directSlot(v, type)];
      if (size.tags > 0) sorted.emplace_back(std::make_pair(v, type), &size);
    }
  }
  std::sort(sorted.begin(), sorted.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  groups.resize(sorted.size());
  for (size_t g = 0; g < sorted.size(); ++g) {
    Group& group = groups[g];
    sorted[g].second->group = g;
    group.voice = sorted[g].first.first;
    group.type = sorted[g].first.second;
    group.index.reserve(sorted[g].second->tags);
    group.latestEnd.reserve(sorted[g].second->tags);
  }
  starts.reserve(count);
  uint32_t i = 0;
  bool inOrder = true;
  bool ends = true;
  walk([&](TFraction start, int voice, int16_t type, const auto& endOf) {
    const TFraction end = endOf();
    if (end.denominator <= 0) return ends = false;
    if (i > 0 && !(starts.back().Value() < start || starts.back().Value() == start)) inOrder = false;
    starts.push_back(start);
    const size_t slot = directSlot(voice, type);
    Group& group = groups[(slot != SIZE_MAX ? direct[slot] : sizes[{voice, type}]).group];
    group.latestEnd.push_back(group.index.empty() || group.latestEnd.back().Value() < end
                                  ? TTime(end)
                                  : group.latestEnd.back());
    group.index.push_back(i++);
    return true;
  });
  done();
  if (!ends) {  // not indexed: At walks the list
    std::vector<Group>().swap(groups);
    std::vector<TTime>().swap(starts);
    return;
  }
  indexed = true;
  ordered = inOrder;
  if (ordered) {
    // Where the starts never go back, each latest start is its own start or
    // one of equal value: Taken searches the starts, and no copy is made.
    MakeKeys();
  } else {
    latestStart.reserve(count);
    for (const TTime& start : starts) {
      latestStart.push_back(latestStart.empty() || latestStart.back().Value() < start.Value()
                                ? start
                                : latestStart.back());
    }
  }
}

// Keys are the values scaled to a common denominator of every start and
// latest end. They need not be in lowest terms: the cursors compare values
// by keys, and a start of a time's key by its spelling. Only where the common
// denominator passes 2^32 (a numerator times its factor would pass 64 bits)
// are the cursors left on fractions.
void TTagStateIndex::MakeKeys() {
  constexpr int64_t kMaxCommon = int64_t{1} << 32;
  int64_t denominator = 1;
  // Every denominator here is positive: the constructor has tested them.
  const auto take = [&denominator](TFraction f) {
    const int64_t d = f.denominator;
    if (denominator % d == 0) return true;  // covered already, as nearly every value is
    denominator = denominator / std::gcd(denominator, d) * d;
    return denominator <= kMaxCommon;
  };
  for (const Group& group : groups) {
    for (size_t i = 0; i < group.index.size(); ++i) {
      if (!take(starts[group.index[i]].Value()) || !take(group.latestEnd[i].Value())) return;
    }
  }
  TTakenKeys keys(denominator);
  for (Group& group : groups) {
    group.startKey.reserve(group.index.size());
    group.latestEndKey.reserve(group.index.size());
    for (size_t i = 0; i < group.index.size(); ++i) {
      group.startKey.push_back(keys.Of(starts[group.index[i]].Value()));
      group.latestEndKey.push_back(keys.Of(group.latestEnd[i].Value()));
    }
  }
  common = denominator;
}

size_t TTagStateIndex::Taken(TFraction t, size_t& last) const {
  // The first tag whose latest start is not below t: every tag before it
  // starts below t, and it is the first that may start at t or later.
  size_t i = PartitionFrom(ordered ? starts : latestStart, last,
                           [t](TTime start) { return start.Value() < t; });
  // Tags that start at t in the same spelling are taken too; the first one
  // after them that does not start by t ends the walk.
  while (i < starts.size() && starts[i].Value() <= t) ++i;
  return i;
}

int16_t TTagStateIndex::At(TFraction t, int v) const {
  if (!indexed || t.denominator <= 0) return TagStateAt(list, t, v);
  auto group = std::lower_bound(groups.begin(), groups.end(), v,
                                [](const Group& g, int voice) { return g.voice < voice; });
  if (group == groups.end() || group->voice != v) return 0;  // no tag of the voice
  const size_t taken = Taken(t, group->lastTaken);
  int16_t state = 0;
  for (; group != groups.end() && group->voice == v; ++group) {
    const size_t within = PartitionFrom(group->index, group->lastWithin,
                                        [taken](uint32_t i) { return i < taken; });
    if (within > 0 && t < group->latestEnd[within - 1].Value()) {
      state = static_cast<int16_t>(state | group->type);
    }
  }
  return state;
}

// The walk takes a tag while its start is "<=" t. Where the starts never go
// back and starts of one value are equal fractions, a tag it stops at has a
// start past t or of t's value in another spelling, and so has every tag
// after it: the tags taken are those whose starts are "<=" t, and of one
// group they are a run from its first tag. So a group's count of them is
// found by stepping from the last, and gives the state as At does.
TTagStateIndex::TVoiceCursor::TVoiceCursor(const TTagStateIndex& index, int v)
    : index(index), voice(v) {
  if (!index.indexed || !index.ordered) return;
  stepping = true;
  auto group = std::lower_bound(index.groups.begin(), index.groups.end(), v,
                                [](const Group& g, int voice) { return g.voice < voice; });
  firstGroup = static_cast<size_t>(group - index.groups.begin());
  endGroup = firstGroup;
  while (endGroup < index.groups.size() && index.groups[endGroup].voice == v) ++endGroup;
  started.assign(endGroup - firstGroup, 0);
}

int16_t TTagStateIndex::TVoiceCursor::At(TFraction t, int v) {
  if (v != voice || !stepping || t.denominator <= 0) return index.At(t, v);
  if (index.common == 0) return StateAt(t);
  if (t.denominator != lastDenominator) {  // times come in runs of one denominator
    lastDenominator = t.denominator;
    lastScale = index.common % t.denominator == 0 ? index.common / t.denominator : 0;
  }
  // A numerator below 2^31 in magnitude times a factor of at most 2^32 fits.
  if (lastScale == 0) return StateAt(t);
  return StateAt(t, int64_t{t.numerator} * lastScale);
}

// Where one denominator divides the other, at most 50000, and the sum over
// the larger fits 32 bits, the operator forms the sum over the larger one and
// normalising it changes its value in nothing: its key is the sum's key, and
// inside the window the answer depends on the value alone.
int16_t TTagStateIndex::TVoiceCursor::AtEnd(TFraction position, TFraction duration, int v) {
  const int32_t a = position.denominator;
  const int32_t b = duration.denominator;
  if (v == voice && stepping && low <= high && a > 0 && b > 0) {
    const int32_t larger = a >= b ? a : b;
    if (larger != lastSumDenominator) {
      lastSumDenominator = larger;
      const bool divides = larger <= 50000 && larger % (a >= b ? b : a) == 0;
      lastSumScale = divides && index.common % larger == 0 ? index.common / larger : 0;
    }
    if (lastSumScale != 0 && larger % (a >= b ? b : a) == 0) {
      const int64_t sum = int64_t{position.numerator} * (larger / a) +
                          int64_t{duration.numerator} * (larger / b);
      if (sum >= INT32_MIN && sum <= INT32_MAX) {
        const int64_t key = sum * lastSumScale;
        if (low <= key && key < high) return lastState;
      }
    }
  }
  return At(position + duration, v);
}

namespace {

// The count of a group's tags taken for a time, from the last count: taken
// holds for a run from the first tag. A few steps cover the next time of a
// voice; a longer way is searched (a note held over many tags of its voice).
template <typename Taken>
size_t StepTo(size_t n, size_t size, Taken taken) {
  constexpr size_t kSteps = 4;
  if (n < size && taken(n)) {
    size_t steps = 0;
    do {
      ++n;
    } while (n < size && taken(n) && ++steps < kSteps);
    if (n < size && taken(n)) {
      size_t step = 1;  // taken(n) holds: search past it in growing steps
      while (n + step < size && taken(n + step)) {
        n += step;
        step *= 2;
      }
      size_t to = n + step < size ? n + step : size;  // !taken(to) or the end
      ++n;
      while (n < to) {  // taken(n - 1) holds
        const size_t mid = n + (to - n) / 2;
        if (taken(mid)) {
          n = mid + 1;
        } else {
          to = mid;
        }
      }
    }
  } else if (n > 0 && !taken(n - 1)) {
    size_t steps = 0;
    do {
      --n;
    } while (n > 0 && !taken(n - 1) && ++steps < kSteps);
    if (n > 0 && !taken(n - 1)) {
      size_t step = 1;  // !taken(n - 1): search before it in growing steps
      while (n > step && !taken(n - 1 - step)) {
        n -= step;
        step *= 2;
      }
      size_t from = n > step ? n - step : 0;  // taken(from - 1) or the start
      --n;
      while (from < n) {  // !taken(n) holds
        const size_t mid = from + (n - from) / 2;
        if (taken(mid)) {
          from = mid + 1;
        } else {
          n = mid;
        }
      }
    }
  }
  return n;
}

}  // namespace

int16_t TTagStateIndex::TVoiceCursor::StateAt(TFraction t) {
  low = 1;  // the counts move here without the keys' window
  high = 0;
  int16_t state = 0;
  for (size_t g = firstGroup; g < endGroup; ++g) {
    const Group& group = index.groups[g];
    const uint32_t* at = group.index.data();
    const TTime* start = index.starts.data();
    size_t& n = started[g - firstGroup];
    n = StepTo(n, group.index.size(),
               [at, start, t](size_t i) { return start[at[i]].Value() <= t; });
    if (n > 0 && t < group.latestEnd[n - 1].Value()) state = static_cast<int16_t>(state | group.type);
  }
  return state;
}

// A start of t's value is "<=" t only as an equal fraction (t may be spelled
// otherwise).
int16_t TTagStateIndex::TVoiceCursor::StateAt(TFraction t, int64_t key) {
  if (low <= key && key < high) return lastState;
  const TTime* start = index.starts.data();
  int16_t state = 0;
  // The window of keys that give the same counts and state: a key between
  // the last start taken and the next start of every group, and on the same
  // side of each group's latest end. A key equal to a start is left out: it
  // is taken or not by its spelling.
  int64_t from = INT64_MIN;
  int64_t below = INT64_MAX;
  for (size_t g = firstGroup; g < endGroup; ++g) {
    const Group& group = index.groups[g];
    const int64_t* startKey = group.startKey.data();
    size_t& n = started[g - firstGroup];
    const uint32_t* at = group.index.data();
    n = StepTo(n, group.startKey.size(), [startKey, at, start, key, t](size_t i) {
      return startKey[i] < key || (startKey[i] == key && start[at[i]].Value() == t);
    });
    if (n < group.startKey.size() && startKey[n] < below) below = startKey[n];
    if (n > 0) {
      if (startKey[n - 1] + 1 > from) from = startKey[n - 1] + 1;
      const int64_t end = group.latestEndKey[n - 1];
      if (key < end) {
        state = static_cast<int16_t>(state | group.type);
        if (end < below) below = end;
      } else if (end > from) {
        from = end;
      }
    }
  }
  low = from;
  high = below;
  lastState = state;
  return state;
}
