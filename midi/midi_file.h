#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/version.h"
#include "midi/midi_stream.h"

class TTRACK;


// One Standard MIDI File: header values, the control track (the first chunk,
// with tempo, meter and key objects) and the chain of note tracks. The file
// object owns the control track and every track of the chain.
class TMIDIFILE {
 public:
  explicit TMIDIFILE(const char* name);
  TMIDIFILE(const TMIDIFILE&) = delete;
  TMIDIFILE& operator=(const TMIDIFILE&) = delete;

  virtual TTRACK* NewTrack(long fileOffset);  // caller owns the new track
  virtual ~TMIDIFILE();
  // Reads every track; false when the file is not open. A missing chunk is
  // reported and read as an empty track, and a file that ends early sets
  // truncated.
  virtual bool ReadTracks(std::FILE* log);
  // 1 when the file's time and key signatures become meter and key objects.
  virtual int16_t UseFileMeter();
  virtual int16_t UseFileKey();
  // True while UseFileMeter or UseFileKey may still ask a question.
  virtual bool FileMeterOrKeyQuestionPending();

  // Opens the file (or reads what stream.OpenBytes was given) and reads "MThd";
  // writes the header comments to log (may be null). False when the file cannot
  // be read or its header is not complete.
  bool ReadHeader(std::FILE* log);
  void DeleteTracks();

  TMidiStream stream;
  std::string filename;
  bool playDurationChanged = false;
  int16_t playDuration = 100;
  TTRACK* firstTrack = nullptr;    // owns the chain
  TTRACK* controlTrack = nullptr;  // owned
  uint8_t format = 0;
  int16_t trackCount = 0;
  int16_t ppq = -1;
  int16_t initialTempo = -1;
  bool readOK = true;
  // The data end before a chunk the header counts on is complete: its header
  // or part of the length it gives is missing. The tracks hold what was
  // there. A chunk that merely lacks its end-of-track event is not truncated.
  bool truncated = false;
};
