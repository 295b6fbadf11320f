#include "analysis/chords.h"

#include <new>
#include <vector>

#include "analysis/voice_count.h"
#include "base/console.h"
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

// Marks the groups of notes of one onset and duration whose degree of
// polyphony is rare; weights[d] is the weight of degree d, 1 to maxVoices.
void MarkGroups(TTRACK* track, int16_t maxVoices, int32_t total,
                const std::vector<int32_t>& weights) {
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
  const int16_t maxVoices = MaxVoices(profile);
  const int32_t total = CountWeight(profile, -1);
  std::vector<int32_t> weights(static_cast<size_t>(maxVoices) + 1, 0);
  for (int16_t d = 1; d <= maxVoices; ++d) weights[d] = CountWeight(profile, d);
  MarkGroups(track, maxVoices, total, weights);
}

void MarkTrackChords(TTRACK* track) {
  std::vector<TVoiceCountEntry> ticks;
  if (track && TickVoiceCounts(track, &ticks)) {
    // MaxVoices and CountWeight of the profile, read in one pass.
    int16_t maxVoices = 0;
    for (const TVoiceCountEntry& e : ticks) {
      if (e.count > maxVoices) maxVoices = e.count;
    }
    int32_t total = 0;
    std::vector<int32_t> weights(static_cast<size_t>(maxVoices) + 1, 0);
    for (const TVoiceCountEntry& e : ticks) {
      total += e.weight;
      if (e.count >= 1) weights[static_cast<size_t>(e.count)] += e.weight;
    }
    MarkGroups(track, maxVoices, total, weights);
    return;
  }
  TVoiceCount* profile = VoiceCounts(track);
  markChords(track, profile);
  DeleteVoiceCounts(profile);
}
