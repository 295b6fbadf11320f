#pragma once

#include <cstdint>
#include <cstdio>

#include "core/fraction.h"
#include "core/object_pool.h"

class TTRACK;
class TMidiStream;
class TEVENT;

// One beat: when it was played (ticks) and which score position it stands for.
class TCLICKNOTE {
 public:
  TCLICKNOTE(int32_t playTime, TFraction realTime, uint8_t intens, double weight);
  TCLICKNOTE(const TCLICKNOTE&) = delete;
  TCLICKNOTE& operator=(const TCLICKNOTE&) = delete;
  QX_POOLED_ALLOCATION  // one click for every note in tempo detection by statistics

  int32_t PlayTime = 0;
  TFraction RealTime;
  double Weight = 1.0;
  uint8_t Intens = 0;
  TCLICKNOTE* next = nullptr;  // the track owns the list
};

class TCLICKTRACK {
 public:
  explicit TCLICKTRACK(TTRACK* track);  // takes the track's fileOffset
  explicit TCLICKTRACK(long chunkOffset);
  TCLICKTRACK(const TCLICKTRACK&) = delete;
  TCLICKTRACK& operator=(const TCLICKTRACK&) = delete;
  virtual ~TCLICKTRACK();  // deletes every click

  long chunkOffset = 0;
  TCLICKNOTE* cursor = nullptr;  // borrowed
  TCLICKNOTE* first = nullptr;   // owns the list
  TFraction tactus{-1, 1};
  int16_t RTempo = 0;
  int16_t RPPQ = 0;
};

bool ReadClickTrack(TCLICKTRACK* ct, TMidiStream& stream, int16_t ppq, TFraction tactus,
                    int16_t channel, std::FILE* log);
bool IsClickEvent(const TEVENT& event);
// Makes a click and hangs it after tail (or first in the track when tail is
// null); returns the new tail. Out of memory ends the run.
TCLICKNOTE* AppendClick(TCLICKTRACK* ct, TCLICKNOTE* tail, int32_t playTime, TFraction realTime,
                        uint8_t intensity);
bool CheckUpbeat(TCLICKTRACK* ct, TTRACK* track, TFraction meter);
bool FitTrack(TCLICKTRACK* ct, TTRACK* track);
// until null: to the end of the list.
void ShiftClicks(TCLICKTRACK* ct, TCLICKNOTE* from, TCLICKNOTE* until, TFraction shift);
void PrintClick(const TCLICKNOTE* click, std::FILE* out);
void PrintClickTrack(const TCLICKTRACK* ct, std::FILE* out);
