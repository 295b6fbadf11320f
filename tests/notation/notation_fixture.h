#pragma once

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

#include "base/inifile.h"
#include "core/fraction.h"
#include "core/musical_object.h"
#include "midi/track.h"
#include "tests/support/test_support.h"

// A quantized note of voice v, adopted by track.
inline TQNOTE* AddNote(TTRACK& track, TFraction position, TFraction duration, int pitch,
                       int v = 0) {
  TQNOTE* note = new TQNOTE(position, duration, static_cast<uint8_t>(pitch), 64);
  note->voice = static_cast<int16_t>(v);
  track.Insert(note);
  return note;
}


// A configuration of the given KEY=VALUE pairs as the program's own while
// the object lives; nothing is read or saved.
class ScopedSettings {
 public:
  ScopedSettings(std::initializer_list<std::pair<const char*, const char*>> entries)
      : saved_(gInifile) {
    TInientry** tail = &settings_.first;
    for (const auto& entry : entries) {
      *tail = new TInientry(entry.first, entry.second);
      tail = &(*tail)->next;
    }
    gInifile = &settings_;
  }
  ~ScopedSettings() { gInifile = saved_; }
  ScopedSettings(const ScopedSettings&) = delete;
  ScopedSettings& operator=(const ScopedSettings&) = delete;

 private:
  TInifile settings_{nullptr};
  TInifile* saved_;
};
