#pragma once

// The measure arithmetic of the MusicXML export. Every time is a whole number
// of ticks, `resolution` of them to a whole note; the resolution is a
// multiple of 64, so that every bar line of a meter up to x/64 lies on a tick.

#include <cstddef>
#include <cstdint>
#include <vector>

// A notated value: a type of 2^exponent whole notes (-10, a 1024th note, up
// to 1, a breve) and up to two dots.
struct TNoteValue {
  int exponent = 0;
  int dots = 0;
};

// numerator/denominator whole notes (the denominator a power of 2) as values
// to be tied, longest first. False when that takes a value shorter than a
// 1024th note, or the denominator is not a power of 2.
bool SplitIntoValues(int64_t numerator, int64_t denominator, std::vector<TNoteValue>* values);
// The MusicXML type of 2^exponent whole notes ("quarter" for -2).
const char* TypeName(int exponent);

// A time signature from its tick on.
struct TMeterMark {
  int64_t tick = 0;
  int numerator = 4;
  int denominator = 4;
};

struct TMeasureSpan {
  int64_t start = 0;
  int64_t length = 0;
  int numerator = 4;  // the time signature in force
  int denominator = 4;
  bool showTime = false;  // the signature is written in this measure
  int number = 1;         // 0: the pickup
};

// Measures from 0 until end is covered (one at least, at most limit; *cut
// tells whether the limit left some of it out). No meter means 4/4; a meter
// change starts a new measure, at the 64th nearest to it when it falls
// inside a bar; a first meter that comes before its first bar is over makes
// that stretch a pickup. Meters other than 1..255 over 1, 2, 4, ... 64 are
// left out.
std::vector<TMeasureSpan> BuildMeasures(std::vector<TMeterMark> meters, int64_t end,
                                        int64_t resolution, size_t limit, bool* cut);

// The stretch of an event that lies in one measure, in ticks from its start.
struct TSpan {
  int64_t start = 0;
  int64_t end = 0;
  int event = -1;     // the caller's number of the event
  bool first = true;  // the event begins here
  bool last = true;   // and ends here
};

// One note or rest as written.
struct TPiece {
  int64_t start = 0;  // ticks from the measure start
  int64_t length = 0;
  int event = -1;     // -1: a rest
  TNoteValue value;
  int actual = 1;     // the tuplet, actual:normal (1:1 outside one)
  int normal = 1;
  bool tupletStart = false;
  bool tupletStop = false;
  bool tieStop = false;     // ties on from the piece before
  bool tieStart = false;    // ties on to the next piece
  bool eventStart = false;  // the event's first piece
  bool eventEnd = false;    // its last piece
};

// Writes [0, length) of one voice of a measure: the spans (in time order, not
// overlapping) and rests in the gaps. A stretch between two positions of the
// binary grid whose inner positions are off it becomes tuplets, one for each
// binary part of it (a 3/8 as 1/4 and 1/8); a length one value cannot take is
// tied. False when a value would be shorter than a 1024th note.
bool LayoutVoice(const std::vector<TSpan>& spans, int64_t length, int64_t resolution,
                 std::vector<TPiece>* pieces);
