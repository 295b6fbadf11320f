#pragma once

#include <cstdint>
#include <string>

#include "core/musical_object.h"

// One note of a rhythm pattern (whole notes from the pattern's start).
class TPNOTE : public TNOTE {
 public:
  TPNOTE(TFraction position, TFraction duration);
  ~TPNOTE() override;
  using TNOTE::NextNote;
  // The next note of the pattern, null after the last.
  TPNOTE* NextNote() const;
};

// One line of the pattern file: its notes (rests not counted) and length.
class TSPATTERN {
 public:
  TSPATTERN() = default;
  TSPATTERN(const TSPATTERN&) = delete;
  TSPATTERN& operator=(const TSPATTERN&) = delete;
  virtual ~TSPATTERN();  // destroys the notes

  // The pattern's length, or -1/1 when the line holds no complete pattern.
  TFraction Parse(const char* line);

  TFraction length;
  int16_t noteCount = 0;
  TPNOTE* firstNote = nullptr;        // owns the notes
  TSPATTERN* nextPattern = nullptr;  // the file owns the chain
  int16_t patternNumber = 0;
};

// The pattern file: a list of patterns, owned.
class TSPFILE {
 public:
  explicit TSPFILE(const char* name);
  TSPFILE(const TSPFILE&) = delete;
  TSPFILE& operator=(const TSPFILE&) = delete;
  virtual ~TSPFILE();
  virtual TSPATTERN* NewPattern();  // caller owns it

  // False only without a file name; a file that cannot be opened is empty.
  bool Read();
  // Parses line into a new pattern and appends it; patternCount/1, or -1/1.
  TFraction AddPattern(const char* line, long n, long d);
  int16_t CountPatterns() const;
  int16_t CountPatterns(TFraction length) const;
  TSPATTERN* GetPattern(int i) const;

  TSPATTERN* firstPattern = nullptr;  // owns the chain
  int16_t patternCount = 0;
  std::string filename;
  bool hasFilename = false;
  TFraction patternLength;
  int16_t lengthCount = 0;
};
