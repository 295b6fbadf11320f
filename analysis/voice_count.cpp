#include "analysis/voice_count.h"

#include <functional>
#include <new>
#include <queue>
#include <vector>

#include "base/delete_linked.h"
#include "core/musical_object.h"
#include "midi/track.h"

// One tick after t: the numerator increased by one. A tick count (over 1) is
// made directly: PlusNumerator would find nothing to normalise.
TFraction OneTickAfter(TFraction t) {
  if (t.denominator == 1 && t.numerator < INT32_MAX) {
    TFraction after;
    after.numerator = t.numerator + 1;
    return after;
  }
  return t.PlusNumerator(1);
}

namespace {

// The merge rules, applied to the profile's last entry `last` and the entry
// before it (null when there is none), for an entry of time, count and weight:
// entry itself when the caller has one (adopted), else one is made only when
// it is appended. `last` is updated when an absorption removes it; *lostBefore
// is set when the entry before the new last is unknown.
bool MergeAtEnd(TVoiceCount* beforeLast, TVoiceCount*& last, TFraction time, int16_t count,
                int32_t weight, TVoiceCount* entry, bool* lostBefore) {
  *lostBefore = false;
  if (time > OneTickAfter(last->time)) {
    if (count == last->count) {
      last->weight += weight;
      delete entry;
      return false;
    }
    if (!entry) {
      entry = new TVoiceCount(time, count);
      entry->weight = weight;
    }
    last->next = entry;
    last = entry;
    return true;
  }
  // Within one tick (stamps never go back unless durations are negative; an
  // earlier stamp is treated as the same moment).
  last->count = count;
  last->weight += weight;
  const bool sameTime = !(time > last->time);
  delete entry;
  if (sameTime && beforeLast && beforeLast->count == last->count) {
    beforeLast->weight += last->weight;
    beforeLast->next = nullptr;
    delete last;
    last = beforeLast;
    *lostBefore = true;
  }
  return false;
}

}  // namespace

TVoiceCount::~TVoiceCount() = default;

TVoiceEvent NextEvent(const TNOTE* note, const TPitchTime* pending) {
  TVoiceEvent event;
  if (note && pending) {
    if (note->position > pending->time) {
      event.time = pending->time;
      event.change = -1;
    } else if (note->position < pending->time) {
      event.time = note->position;
      event.change = 1;
    } else {
      event.time = pending->time;
      event.change = 0;
    }
  } else if (pending) {
    event.time = pending->time;
    event.change = -1;
  } else if (note) {
    event.time = note->position;
    event.change = 1;
  } else {
    event.time = TFraction(-1, 1);
    event.change = 0;
  }
  return event;
}

void InsertPitchTime(TPitchTime* head, TPitchTime* entry) {
  if (!head || !entry) return;
  auto before = [](const TPitchTime* a, const TPitchTime* b) {
    return a->time < b->time || (a->time == b->time && a->pitch < b->pitch);
  };
  if (before(entry, head)) {
    // The head record stays the head: it takes the new values and the entry
    // carries the old head's, which belong directly behind it.
    TFraction time = head->time;
    int16_t pitch = head->pitch;
    head->time = entry->time;
    head->pitch = entry->pitch;
    entry->time = time;
    entry->pitch = pitch;
    entry->next = head->next;
    head->next = entry;
    return;
  }
  TPitchTime* at = head;
  while (at->next && !before(entry, at->next)) at = at->next;
  entry->next = at->next;
  at->next = entry;
}

bool InsertVoiceCount(TVoiceCount* profile, TVoiceCount* entry) {
  if (!entry) return false;
  if (!profile) {
    delete entry;
    return false;
  }
  TVoiceCount* beforeLast = nullptr;
  TVoiceCount* last = profile;
  while (last->next) {
    beforeLast = last;
    last = last->next;
  }
  bool lostBefore = false;
  return MergeAtEnd(beforeLast, last, entry->time, entry->count, entry->weight, entry, &lostBefore);
}

bool TVoiceCountTail::Add(TVoiceCount* entry) {
  if (!entry) return false;
  return Add(entry->time, entry->count, entry->weight, entry);
}

bool TVoiceCountTail::Add(TFraction time, int16_t count) { return Add(time, count, 1, nullptr); }

bool TVoiceCountTail::Add(TFraction time, int16_t count, int32_t weight, TVoiceCount* entry) {
  if (!profile) {
    if (!entry) {
      entry = new TVoiceCount(time, count);
      entry->weight = weight;
    }
    profile = last = entry;
    beforeLast = nullptr;
    return true;
  }
  if (!beforeLast && last != profile && !(time > last->time)) {
    // Rare: an entry at the time of the last one after an absorption; only then
    // is the entry before the last needed, and found by a walk.
    beforeLast = profile;
    while (beforeLast->next != last) beforeLast = beforeLast->next;
  }
  TVoiceCount* oldLast = last;
  bool lostBefore = false;
  const bool appended = MergeAtEnd(beforeLast, last, time, count, weight, entry, &lostBefore);
  if (appended) {
    beforeLast = oldLast;
  } else if (lostBefore) {
    beforeLast = nullptr;
  }
  return appended;
}

namespace {

// Times whose ends stay far inside 32 bits, so that the fraction operations of
// the walk are the integer ones.
constexpr int32_t kTickLimit = int32_t{1} << 27;

bool IsSmallTickCount(TFraction f) {
  return f.denominator == 1 && f.valid == 1 && f.numerator > -kTickLimit &&
         f.numerator < kTickLimit;
}

// MergeAtEnd on the table's last two entries.
void AddTickEntry(std::vector<TVoiceCountEntry>* profile, int64_t time, int16_t count) {
  if (profile->empty()) {
    profile->push_back(TVoiceCountEntry{time, count, 1});
    return;
  }
  TVoiceCountEntry& last = profile->back();
  if (time > last.time + 1) {
    if (count == last.count) {
      ++last.weight;
    } else {
      profile->push_back(TVoiceCountEntry{time, count, 1});
    }
    return;
  }
  last.count = count;
  ++last.weight;
  const size_t size = profile->size();
  if (!(time > last.time) && size > 1 && (*profile)[size - 2].count == last.count) {
    (*profile)[size - 2].weight += last.weight;
    profile->pop_back();
  }
}

}  // namespace

// The walk of VoiceCountsInFractions: the pending ends are a heap of times, as
// only the earliest is ever asked for and ends of one time are alike.
bool TickVoiceCounts(TTRACK* track, std::vector<TVoiceCountEntry>* profile) {
  profile->clear();
  if (!track) return true;
  TNOTE* note = track->FirstNote(-1);
  if (!note) return true;
  if (!IsSmallTickCount(note->position) || !IsSmallTickCount(note->duration)) return false;
  int16_t count = 0;
  int64_t stamp = note->position.numerator;
  int64_t position = stamp;
  std::priority_queue<int64_t, std::vector<int64_t>, std::greater<int64_t>> pending;
  pending.push(position + note->duration.numerator);
  while (note || !pending.empty()) {
    if (!note || (!pending.empty() && position > pending.top())) {
      stamp = pending.top();
      count = static_cast<int16_t>(count - 1);
      pending.pop();
    } else {
      if (pending.empty() || position < pending.top()) {
        count = static_cast<int16_t>(count + 1);
      } else {
        pending.pop();
      }
      note = NextNoteOfAnyVoice(note);
      if (note) {
        if (!IsSmallTickCount(note->position) || !IsSmallTickCount(note->duration)) {
          profile->clear();
          return false;
        }
        position = note->position.numerator;
        pending.push(position + note->duration.numerator);
      }
    }
    AddTickEntry(profile, stamp, count);
  }
  return true;
}

TVoiceCount* VoiceCounts(TTRACK* track) {
  std::vector<TVoiceCountEntry> ticks;
  if (!TickVoiceCounts(track, &ticks)) return VoiceCountsInFractions(track);
  TVoiceCount* profile = nullptr;
  TVoiceCount* last = nullptr;
  for (const TVoiceCountEntry& e : ticks) {
    TVoiceCount* entry = new TVoiceCount(TFraction(static_cast<long>(e.time), 1), e.count);
    entry->weight = e.weight;
    (last ? last->next : profile) = entry;
    last = entry;
  }
  return profile;
}

TVoiceCount* VoiceCountsInFractions(TTRACK* track) {
  if (!track) return nullptr;
  TNOTE* note = track->FirstNote(-1);
  if (!note) return nullptr;
  int16_t count = 0;
  TFraction stamp = note->position;
  TPitchTime* pending = new (std::nothrow) TPitchTime(note->position + note->duration, note->pitch);
  if (!pending) return nullptr;
  TVoiceCountTail profile;
  while (note || pending) {
    const TVoiceEvent event = NextEvent(note, pending);
    // Every event is consumed, also one before 0/1 (an end of a note with a
    // negative duration): skipping it would never end the walk.
    if (event.change < 0) {
      stamp = event.time;
      count = static_cast<int16_t>(count + event.change);
      TPitchTime* done = pending;
      pending = pending->next;
      delete done;
    } else {
      if (event.change > 0) {
        count = static_cast<int16_t>(count + event.change);
      } else {
        TPitchTime* done = pending;
        pending = pending->next;
        delete done;
      }
      note = NextNoteOfAnyVoice(note);
      if (note) {
        TPitchTime* end = new TPitchTime(note->position + note->duration, note->pitch);
        if (pending) {
          InsertPitchTime(pending, end);
        } else {
          pending = end;
        }
      }
    }
    profile.Add(stamp, count);  // an entry is made only where one is appended
  }
  return profile.profile;
}

int16_t MaxVoices(const TVoiceCount* profile) {
  int16_t most = 0;
  for (const TVoiceCount* entry = profile; entry; entry = entry->next) {
    if (entry->count > most) most = entry->count;
  }
  return most;
}

int32_t CountWeight(const TVoiceCount* profile, int16_t k) {
  int32_t sum = 0;
  for (const TVoiceCount* entry = profile; entry; entry = entry->next) {
    if (k == -1 || entry->count == k) sum += entry->weight;
  }
  return sum;
}

void DeleteVoiceCounts(TVoiceCount* profile) { DeleteLinked(profile, &TVoiceCount::next); }
