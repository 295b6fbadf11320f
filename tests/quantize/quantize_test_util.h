#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/console.h"
#include "core/fraction.h"
#include "core/musical_object.h"
#include "midi/track.h"
#include "quantize/mask_file.h"

inline std::string Text(TFraction f) {
  return Format("%ld/%ld", static_cast<long>(f.numerator), static_cast<long>(f.denominator));
}

// Any zero prints as "0", whatever its denominator.
inline std::string Value(TFraction f) { return f.numerator == 0 ? "0" : Text(f); }

// "9/32" or "3" as a fraction.
inline TFraction F(const std::string& text) {
  std::string copy = text;
  return TFraction(copy.data());
}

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
