#pragma once

#include <cstdint>
#include <string>
#include <vector>

// An exact time of a score read back, in whole notes, kept in lowest terms.
// The reader does its own arithmetic so that a check does not share the
// rounding of the program it checks.
struct ScoreTime {
  ScoreTime() = default;
  ScoreTime(int64_t numerator, int64_t denominator);

  ScoreTime operator+(ScoreTime other) const;
  bool operator==(ScoreTime other) const { return num == other.num && den == other.den; }
  bool operator!=(ScoreTime other) const { return !(*this == other); }
  bool operator<(ScoreTime other) const;
  // True when the time is a whole multiple of grid (grid not 0).
  bool IsMultipleOf(ScoreTime grid) const;
  std::string Text() const;  // "3/16"

  int64_t num = 0;
  int64_t den = 1;
};

struct ScoreEvent {
  enum Kind {
    kNote,     // a note, or the first note of a chord: the voice moves on by its duration
    kRest,     // the voice moves on by its duration
    kMember,   // a further note of a chord: sounds with the chord's first note
    kTag,      // \tempo, \meter or \key
    kComment,  // "(* ... *)", the error comments included
    kMark,     // slurs, staccato, ornament and chord brackets
  };
  Kind kind = kMark;
  std::string text;    // as written, without the blanks behind it
  ScoreTime duration;  // of notes, members and rests
  ScoreTime start;     // the voice's running position where the event stands
};

struct ScoreVoice {
  int number = -1;  // from "(* voice %d *)"; -1 for the empty-voice text
  std::vector<ScoreEvent> events;
};

// Reads a score as the program writes it, "{" to "}". False, with the place
// and the reason in error, when the text is not one.
bool ReadScore(const std::string& text, std::vector<ScoreVoice>* voices, std::string* error);
