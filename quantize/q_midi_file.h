#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "midi/midi_file.h"

class TPFILE;

// Timing settings in milliseconds, read by every TQMIDIFILE constructor.
extern int16_t gEqualTime;
extern int16_t gLegatoTime;
extern int16_t gStaccatoTime;
extern int16_t gOrnamentTime;

// A note track as it was read, before the writer merged it away.
struct TSourceTrack {
  int16_t number = 0;
  int16_t channel = 0;  // 1..16; 0 when the track had no channel event
  std::string name;     // its track-name event, may be empty
};

// A MIDI file that can be quantized.
class TQMIDIFILE : public TMIDIFILE {
 public:
  explicit TQMIDIFILE(const char* name);
  ~TQMIDIFILE() override;

  TTRACK* NewTrack(long fileOffset) override;
  int16_t UseFileMeter() override;
  int16_t UseFileKey() override;
  bool FileMeterOrKeyQuestionPending() override;
  virtual void DetectTempo(TPFILE* patterns);  // nothing here
  // What DetectTempo does to one track before it looks at all of them, in
  // two steps: MarkTrack may change the list (THMIDIFILE marks the
  // ornaments), MarkVoices only reads it (the slurs), through the active
  // voice index where that is the track's. Nothing here.
  virtual void MarkTrack(TTRACK* track);
  virtual void MarkVoices(TTRACK* track);
  // True when DetectTempo would only mark each track (MarkTrack, then
  // MarkVoices, in the order of the tracks) and ask nothing: a track is then
  // marked beside the other tracks' stages, and DetectTempo is not called. A
  // class whose DetectTempo does more must answer false here.
  virtual bool MarksTracksOnly();
  // The chord pass of a track whose voices are not assigned yet: nothing
  // here; THMIDIFILE marks the chords.
  virtual void MarkChords(TTRACK* track);
  // Merges all tracks into the first, checks its voices and writes it.
  virtual bool WriteTracks(std::FILE* out);
  virtual void BeforeQuantize();
  virtual void PrintStructure(std::FILE* out);
  // Writes the notation file; false when it failed.
  virtual bool Convert(const char* outputName);

  // patterns may be null; the masks are sets of allowed grid entries.
  void Quantize(TPFILE* patterns, uint16_t attackMask, uint16_t durationMask);

  // What WriteTracks merged: the note tracks in file order, and for each voice
  // of the merged track (extra voices of the voice check included) the index
  // of the track it came from.
  std::vector<TSourceTrack> sourceTracks;
  std::vector<int> voiceTrack;
  // Where Convert also writes the score as MusicXML; empty: it does not.
  std::string musicXmlName;
  bool musicXmlFailed = false;  // the MusicXML file could not be written

  bool analysed = false;
  // Quantize runs each track's stages as soon as the track is ready, beside
  // the other tracks', where nothing between the stages asks or looks at all
  // tracks; false runs every stage over all tracks before the next one.
  bool stagesOverlap = true;
  uint8_t meterMode = 3;  // 0 off, 1 MIDI file, 2 detect, 3 ask
  uint8_t keyMode = 3;
};
