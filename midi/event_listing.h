#pragma once

#include <cstdint>
#include <cstdio>

class TEVENT;
class TMetaTempo;
class TTRACK;
class TTextWriter;

// Writes one event to log in notation form (log may be null: the tempo is
// still followed). time is the tick time before the event; lastChannel is
// the listing state of the chunk. Returns the new current tempo.
int16_t ListEvent(const TEVENT& event, std::FILE* log, long time, int16_t ppq,
                  uint8_t& lastChannel, TTRACK* tempoTrack, int16_t currentTempo,
                  int16_t trackNumber);
// The same, gathered in log (may be null), which the caller flushes, with the
// tempo track's first tempo object (null: none, or no tempo track).
int16_t ListEventInto(const TEVENT& event, TTextWriter* log, long time, int16_t ppq,
                      uint8_t& lastChannel, const TMetaTempo* firstTempo, int16_t currentTempo,
                      int16_t trackNumber);
