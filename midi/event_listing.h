#pragma once

#include <cstdint>
#include <cstdio>

#include "core/text_writer.h"

class TEVENT;
class TMetaTempo;
class TTRACK;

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

// The log's listing of one chunk, three events a line, with what it carries
// from event to event; the text is gathered and goes out with Flush.
class TChunkListing {
 public:
  TChunkListing(std::FILE* log, int16_t ppq, int16_t trackNumber)
      : writer(log), ppq(ppq), trackNumber(trackNumber) {}

  // An event; before is the tick time its delta counts from.
  void Event(const TEVENT& event, long before);
  // A note event, status 0x8n or 0x9n with its data bytes key and value, as
  // Event lists it: the reading's note events need no event filled for it.
  void Note(uint32_t delta, uint8_t status, uint8_t key, uint8_t value, long before);
  // For the texts around the events.
  TTextWriter& Writer() { return writer; }
  void Flush() { writer.Flush(); }

  // The tempo track's first tempo object (null: none).
  const TMetaTempo* FirstTempo() const { return firstTempo; }
  void SetFirstTempo(const TMetaTempo* tempo) {
    firstTempo = tempo;
    tempoBehind = false;
  }

  int16_t currentTempo = 100;

 private:
  // firstTempo when tempo changes may fall into the gap of an event at
  // before, else null. Times of a chunk never go back, so once the first
  // change lies behind them it is not looked at again.
  // Inline: asked for every event, and nearly always answered by the test
  // of tempoBehind alone.
  const TMetaTempo* TempoToWalk(long before) {
    if (!firstTempo || tempoBehind) return nullptr;
    return FirstTempoNotBefore(before);
  }
  const TMetaTempo* FirstTempoNotBefore(long before);
  void LineBreak() {
    if (onLine == 3) {
      writer.Text("\n");
      onLine = 0;
    }
    ++onLine;
  }

  TTextWriter writer;
  const TMetaTempo* firstTempo = nullptr;
  bool tempoBehind = false;  // firstTempo lies before the times listed
  int16_t ppq;
  int16_t trackNumber;
  uint8_t lastChannel = 17;  // none yet
  int onLine = 0;            // events on the current line
};
