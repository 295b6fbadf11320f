// The MIDI reader on any bytes: header, every track chunk, channel splitting,
// meta objects and the event listing, as the driver runs them.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <set>

#include "analysis/h_midi.h"
#include "base/console.h"
#include "core/musical_object.h"
#include "fuzz/fuzz_support.h"
#include "midi/track.h"

namespace {

// Objects per input byte that the readings of one chunk can make: a meta
// event of four bytes is copied into the control track and each of sixteen
// channel tracks.
constexpr size_t kObjectsPerByte = 8;

void CheckTrack(const TTRACK* track, size_t& objects, std::set<long>& chunks) {
  if (!track->CheckList()) qxfuzz::Fail("a track list is out of order or badly linked");
  for (const TMusicalObject* o = track->firstObject; o; o = o->next) ++objects;
  chunks.insert(track->fileOffset);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qxfuzz::PrepareFlags(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::FILE* log = std::fopen("/dev/null", "w");  // the listing is written, not kept
  gInteractive = false;  // the meter and key questions take their defaults

  THMIDIFILE file("fuzz.mid");
  file.stream.OpenBytes(data, size);
  if (!file.ReadHeader(log)) return 0;
  file.ReadTracks(log);

  // A chunk without an end of track is read on into the chunks after it, to
  // the end of the file: every chunk may read nearly all the bytes.
  size_t objects = 0;
  std::set<long> chunks;
  if (file.controlTrack) CheckTrack(file.controlTrack, objects, chunks);
  for (const TTRACK* t = file.firstTrack; t; t = t->nextTrack) CheckTrack(t, objects, chunks);
  if (objects > kObjectsPerByte * size * std::max<size_t>(chunks.size(), 1) + 16) {
    qxfuzz::Fail("more objects than the bytes can hold");
  }
  return 0;
}
