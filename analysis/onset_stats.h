#pragma once

#include <cstdint>
#include <cstdio>

#include "core/fraction.h"

class THMIDIFILE;
class TCLICKTRACK;
class TCLICKNOTE;

// One class of inter-onset intervals of similar length (ticks).
class TELEMENT {
 public:
  TELEMENT(double first, int16_t number);
  TELEMENT(const TELEMENT&) = delete;
  TELEMENT& operator=(const TELEMENT&) = delete;
  virtual ~TELEMENT();

  // Counts the interval v in; returns the list's new tempo factor v / First.
  double CountUp(double v);
  // T: the tempo if this class were a quarter note.
  void MakeTempo(int ppq, int tempo);

  double First = 0.0;  // representative interval, divided by the list's Mult of its day
  int16_t Count = 1;
  int16_t T = 0;
  int16_t Number = 0;  // order of creation
  TFraction PPN;       // note value; 0/1 = none
  TELEMENT* next = nullptr;  // the list owns the chain
};

// The interval classes, sorted by First. An interval joins a class when it
// lies within LowerPercent..UpperPercent of the class's First.
class TLISTE {
 public:
  TLISTE(int16_t upper, int16_t lower);
  TLISTE(const TLISTE&) = delete;
  TLISTE& operator=(const TLISTE&) = delete;
  virtual ~TLISTE();  // deletes the classes

  // -1 below the class's window, +1 above it, 0 inside.
  int CompareToClass(double x, const TELEMENT* e) const;
  // The number of the class that takes interval x (a new one when none
  // does); -1 for an interval of 0.
  int16_t Add(int32_t x);
  // Gives each class a note value by its length against quarter length q (ticks).
  void FindQuarter(double q);
  void MakeTempos(int ppq, int tempo);
  TELEMENT* FindByNumber(long n) const;
  void PrintList(std::FILE* out) const;

  int16_t Count = 0;
  int16_t UpperPercent = 0;
  int16_t LowerPercent = 0;
  double Mult = 1.0;  // tempo factor of the last matched interval
  TELEMENT* first = nullptr;  // owns the chain
};

// Builds file's click track from the onsets of all its tracks and sorts the
// intervals into list; each click's RealTime holds its interval's class.
void Statistics(THMIDIFILE* file, TLISTE* list);
// Clicks louder than this are accents.
int16_t AccentThreshold(const TCLICKTRACK* ct);
// Merges k's successor into k when they lie less than 50 ms apart.
void MergeClose(TCLICKNOTE* k, int16_t rppq, int16_t rtempo);
// Adopts k into the list in PlayTime order; k may be merged and destroyed.
void InsertClick(TCLICKTRACK* ct, TCLICKNOTE* k);
// InsertClick with the walk begun at hint (a listed click, or null) when hint
// is not later than k; the place found is the same. Returns a click that is
// still listed, as the hint of the next call.
TCLICKNOTE* InsertClickFrom(TCLICKTRACK* ct, TCLICKNOTE* hint, TCLICKNOTE* k);
