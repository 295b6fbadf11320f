#include "analysis/chords.h"

#include <new>
#include <vector>

#include "analysis/voice_count.h"
#include "base/console.h"
#include "core/musical_object.h"
#include "midi/track.h"

namespace {
// A group is a chord only when its degree of polyphony is rarer than this.
const double kChordThreshold = 0.3;
}  // namespace

TQChord::TQChord(TQNOTE* main, TQNOTE* first, TMusicalObject* end, TTRACK* track)
    : TMusicalObject(main->position), TOrnament(main, first, end, track, "chord") {}

TQChord::~TQChord() = default;

void TQChord::DEBUG(std::FILE* out) { TOrnament::DEBUG(out); }

namespace {

// What MaxVoices and CountWeight give of a profile, summed entry by entry in
// one pass: the largest count, the weight of all entries, and weights[d], the
// weight of the entries of count d, 1 to maxVoices.
struct TDegreeWeights {
  void Add(int16_t count, int32_t weight) {
    total += weight;
    if (count > maxVoices) {
      maxVoices = count;
      weights.resize(static_cast<size_t>(maxVoices) + 1, 0);
    }
    if (count >= 1) weights[static_cast<size_t>(count)] += weight;
  }

  int16_t maxVoices = 0;
  int32_t total = 0;
  std::vector<int32_t> weights = std::vector<int32_t>(1, 0);
};

// Marks the groups of notes of one onset and duration whose degree of
// polyphony is rare.
void MarkGroups(TTRACK* track, const TDegreeWeights& degrees) {
  const int16_t maxVoices = degrees.maxVoices;
  const int32_t total = degrees.total;
  const int32_t* const weights = degrees.weights.data();
  TNOTE* n = track->FirstNote(-1);
  while (n) {
    int size = 0;
    TNOTE* m = NextNoteOfAnyVoice(n);
    while (m && m->position == n->position && m->duration == n->duration) {
      ++size;
      m = NextNoteOfAnyVoice(m);
    }
    if (size > maxVoices) {
      Message("Error:markChords chordsize %d > maxVoices %d!\n", size, maxVoices);
      size = 0;
    }
    // Without any weight nothing is rare: no group is marked.
    if (size != 0 && total != 0) {
      const int degree = size + 1;
      const int32_t weight = degree <= maxVoices ? weights[degree] : 0;
      const float ratio = static_cast<float>(static_cast<double>(weight) / total);
      TQNOTE* main = n->AsQNote();
      TQNOTE* first = NextNoteOfAnyVoice(n)->AsQNote();
      if (ratio < kChordThreshold && main && first) {
        new (std::nothrow) TQChord(main, first, m, track);  // inserts itself; the track owns it
      }
    }
    n = m;
  }
}

}  // namespace

void markChords(TTRACK* track, TVoiceCount* profile) {
  if (!track) return;
  TDegreeWeights degrees;
  for (const TVoiceCount* entry = profile; entry; entry = entry->next) {
    degrees.Add(entry->count, entry->weight);
  }
  MarkGroups(track, degrees);
}

void MarkTrackChords(TTRACK* track) {
  std::vector<TVoiceCountEntry> ticks;
  if (track && TickVoiceCounts(track, &ticks)) {
    TDegreeWeights degrees;
    for (const TVoiceCountEntry& e : ticks) degrees.Add(e.count, e.weight);
    MarkGroups(track, degrees);
    return;
  }
  TVoiceCount* profile = VoiceCounts(track);
  markChords(track, profile);
  DeleteVoiceCounts(profile);
}
