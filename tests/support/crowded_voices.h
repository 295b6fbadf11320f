#pragma once

#include <cstdint>

#include "core/musical_object.h"
#include "quantize/q_track.h"
#include "tests/support/test_support.h"

// Notes of random voices, perStep at each sixteenth, with corrections that
// leave some of them no room, so that the voice check makes extra voices.
inline void FillCrowdedVoices(TQTRACK& track, uint32_t seed, int notes, int voices, int perStep) {
  TestRandom random(seed);
  for (int i = 0; i < notes; ++i) {
    TQNOTE* note = new TQNOTE(F(i / perStep, 16), F(1 + random.Below(3), 16), 60, 64);
    note->voice = static_cast<int16_t>(random.Below(voices));
    note->attackShift = F(random.Below(5) - 2, 32);
    note->altAttackShift = F(random.Below(5) - 2, 32);
    note->durationShift = F(random.Below(3), 16);
    note->altDurationShift = F(random.Below(3) - 1, 16);
    track.Insert(note);
  }
  track.voiceCount = static_cast<int16_t>(voices);
}
