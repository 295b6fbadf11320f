#pragma once

#include <cstdint>
#include <vector>

#include "core/fraction.h"
#include "core/object_pool.h"

class TNOTE;
class TTRACK;

// The end of one sounding note, in the list of pending ends (ascending time,
// then pitch).
struct TPitchTime {
  TPitchTime(TFraction t, int16_t p) : time(t), pitch(p) {}
  QX_POOLED_ALLOCATION

  TPitchTime* next = nullptr;  // owned by whoever holds the list
  TFraction time;              // onset + duration, ticks
  int16_t pitch = 0;
};

// One entry of a track's voice-count profile: count notes sound from time on.
// Weights are summed in 32 bits so that long pieces do not wrap around.
class TVoiceCount {
 public:
  TVoiceCount(TFraction t, int16_t c) : time(t), count(c) {}
  TVoiceCount(const TVoiceCount&) = delete;
  TVoiceCount& operator=(const TVoiceCount&) = delete;
  virtual ~TVoiceCount();
  QX_POOLED_ALLOCATION  // two records a note while the profile is made

  TVoiceCount* next = nullptr;  // the profile's owner owns the whole list
  TFraction time;               // ticks
  int16_t count = 0;
  int32_t weight = 1;  // records merged into this entry
};

// The next event of the profile walk: a note start (+1), the earliest pending
// end (-1), or both at once (0); time -1/1 and change 0 when neither is left.
struct TVoiceEvent {
  TFraction time;
  int16_t change = 0;
};
TVoiceEvent NextEvent(const TNOTE* note, const TPitchTime* pending);
// t.PlusNumerator(1): the time one tick after t.
TFraction OneTickAfter(TFraction t);

// Puts entry into the pending list that begins with head, keeping the head
// record in place (values are exchanged when entry belongs first). Adopts entry.
void InsertPitchTime(TPitchTime* head, TPitchTime* entry);

// Appends entry at the end of the profile or merges it into the last entry;
// false when entry was merged (and destroyed). Adopts entry.
bool InsertVoiceCount(TVoiceCount* profile, TVoiceCount* entry);

// Builds a profile by appending without walking it: keeps the last two entries.
// Gives the same profile as InsertVoiceCount from the head.
class TVoiceCountTail {
 public:
  bool Add(TVoiceCount* entry);  // as InsertVoiceCount; adopts entry
  // Add of a new entry (count sounding from time, weight 1), made only when
  // it is appended rather than merged.
  bool Add(TFraction time, int16_t count);

  TVoiceCount* profile = nullptr;  // the caller takes it over

 private:
  bool Add(TFraction time, int16_t count, int32_t weight, TVoiceCount* entry);

  TVoiceCount* beforeLast = nullptr;  // null when unknown or none
  TVoiceCount* last = nullptr;
};

// A new profile of the track's notes (caller owns it), or null without notes.
TVoiceCount* VoiceCounts(TTRACK* track);
// The same walk on fractions of any kind; VoiceCounts takes TickVoiceCounts
// where every time is a tick count.
TVoiceCount* VoiceCountsInFractions(TTRACK* track);

// An entry of the profile on whole tick counts.
struct TVoiceCountEntry {
  int64_t time;
  int16_t count;
  int32_t weight;
};
// The entries of VoiceCounts in order, without a list, where every onset and
// duration is a tick count of less than 2^27; false (and no entries) where
// one is not. No entry for a track without notes.
bool TickVoiceCounts(TTRACK* track, std::vector<TVoiceCountEntry>* profile);
// The largest count, 0 for an empty profile.
int16_t MaxVoices(const TVoiceCount* profile);
// The weights of the entries with count k summed, or of all entries for k = -1.
int32_t CountWeight(const TVoiceCount* profile, int16_t k);
void DeleteVoiceCounts(TVoiceCount* profile);
