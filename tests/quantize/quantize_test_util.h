#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/console.h"
#include "core/fraction.h"
#include "core/musical_object.h"
#include "midi/track.h"
#include "quantize/mask_file.h"
#include "tests/support/test_support.h"

// Any zero prints as "0", whatever its denominator.
inline std::string Value(TFraction f) { return f.numerator == 0 ? "0" : Text(f); }

inline std::vector<TFraction> Grid(const std::string& list) {
  std::vector<TFraction> table;
  size_t start = 0;
  while (start <= list.size() && !list.empty()) {
    size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    table.push_back(F(list.substr(start, comma - start)));
    start = comma + 1;
  }
  return table;
}

// Sets both mask tables and their counts; "" leaves a table empty.
inline void SetGrids(const std::string& durations, const std::string& attackpoints) {
  gDurations = Grid(durations);
  gDurationCount = static_cast<int16_t>(gDurations.size());
  gAttackpoints = Grid(attackpoints);
  gAttackpointCount = static_cast<int16_t>(gAttackpoints.size());
}

// A note of the track (inserted, so the track owns it).
inline TQNOTE* AddNote(TTRACK& track, TFraction position, TFraction duration, int pitch = 60,
                       int voice = 0) {
  TQNOTE* note = new TQNOTE(position, duration, static_cast<uint8_t>(pitch), 100);
  note->voice = static_cast<int16_t>(voice);
  track.Insert(note);
  return note;
}

// A voice of count played notes in whole notes: onsets and durations in
// 1/1920 with some jitter, chords and overlaps, and attack shifts with their
// alternatives as a quantization of the onsets might leave them. The same
// seed gives the same voice.
inline void AddPlayedVoice(TTRACK& track, int count, unsigned seed) {
  TestRandom random(seed, 16);
  auto next = [&random](int range) { return random.Below(range); };
  long at = 0;
  for (int i = 0; i < count; ++i) {
    at += next(4) == 0 ? 0 : 120 * (1 + next(4)) + next(41) - 20;
    if (at < 0) at = 0;
    TQNOTE* note = AddNote(track, TFraction(at, 1920), TFraction(60 + next(600), 1920),
                           48 + next(24));
    note->attackShift = TFraction(next(61) - 30, 1920);
    note->altAttackShift = next(2) ? note->attackShift : TFraction(next(121) - 60, 1920);
  }
}

// Every note's voice and corrections, in list order.
inline std::string Corrections(const TTRACK& track) {
  std::string text;
  for (TMusicalObject* o = track.firstObject; o; o = o->next) {
    TQNOTE* q = o->AsQNote();
    if (!q) continue;
    text += Format("%d:", q->voice) + Text(q->attackShift) + "|" + Text(q->altAttackShift) + "," +
            Text(q->durationShift) + "|" + Text(q->altDurationShift) + " ";
  }
  return text;
}

// "position:pitch" of every note in list order; tick positions print as integers.
inline std::string Order(const TTRACK& track) {
  std::string text;
  for (TMusicalObject* o = track.firstObject; o; o = o->next) {
    if (!text.empty()) text += ' ';
    TNOTE* note = o->AsNote();
    const std::string at = o->position.denominator == 1
                               ? Format("%ld", static_cast<long>(o->position.numerator))
                               : Value(o->position);
    text += note ? Format("%s:%d", at.c_str(), note->pitch) : at + ":meta";
  }
  return text;
}

// What body prints on standard output.
template <typename Body>
std::string StdoutOf(Body body) {
  testing::internal::CaptureStdout();
  body();
  return testing::internal::GetCapturedStdout();
}
