/*
 * Turns the lines of a pattern text file into a linked list of rhythm patterns, each a chain of
 * notes at exact fractional positions. Read feeds the lines one by one to AddPattern, which gets
 * an empty object from the virtual NewPattern, lets Parse fill it and keeps it only when the line
 * ended in a complete duration. Parse walks the characters once, collecting digits in a
 * DurationReader, while a running position places the notes and at the end becomes the pattern's
 * length.
 */
#include "patterns/spattern.h"

#include <cctype>
#include <cstdio>
#include <memory>

#include "base/console.h"
#include "base/delete_linked.h"
#include "base/file_ptr.h"

namespace {

constexpr int kMaxDigits = 9;     // nine decimal digits always fit 32 bits
constexpr int kLineLength = 1000;  // 999 characters and the string end

// Keeps the low 16 bits as a signed value, so 40000 becomes -25536 and 65537 becomes 1.
int16_t Wrap16(long v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

// The digits of one duration while it is being read.
struct DurationReader {
  long numerator = 0;
  long denominator = 0;
  int numeratorDigits = 0;
  int denominatorDigits = 0;
  bool slash = false;

  // True for a lone numerator or slash as well, which is how Parse notices at the line end that
  // "3" or "1/" was never finished.
  bool Pending() const { return slash || numeratorDigits > 0; }
  // A denominator digit has been read: the next other character ends the duration.
  bool InDenominator() const { return slash && denominatorDigits > 0; }
  void Clear() { *this = DurationReader(); }

  void Digit(char c) {
    int& digits = slash ? denominatorDigits : numeratorDigits;
    long& value = slash ? denominator : numerator;
    if (digits >= kMaxDigits) {
      PrintError(8);  // the digit is dropped, so the number stays in range
      return;
    }
    value = value * 10 + (c - '0');
    ++digits;
  }

  void Slash() {
    if (slash) {
      PrintError(8);
      return;
    }
    // A slash without digits before it implies a numerator of 1, so "/4" reads as 1/4.
    if (numeratorDigits == 0) numerator = 1;
    slash = true;
  }

  TFraction Value() const { return TFraction(Wrap16(numerator), Wrap16(denominator)); }
};

}  // namespace

TPNOTE::TPNOTE(TFraction position, TFraction duration)
    : TMusicalObject(position), TNOTE(position, duration, 0, 0) {}
TPNOTE::~TPNOTE() = default;

// The list of a pattern holds only pattern notes.
TPNOTE* TPNOTE::NextNote() const { return static_cast<TPNOTE*>(TNOTE::NextNote(-1)); }

TSPATTERN::~TSPATTERN() { DeleteChain(firstNote); }

// Example: "1/4 _1/8 1/8" makes a note at 0, skips 1/8 for the rest, makes a note at 3/8 and
// returns the length 1/2 with noteCount 2.
TFraction TSPATTERN::Parse(const char* line) {
  if (!line) return TFraction(-1, 1);
  TPNOTE* lastNote = firstNote;
  while (lastNote && lastNote->next) lastNote = lastNote->NextNote();
  // Starting at the current length and the last note lets a second call extend the pattern rather
  // than overwrite firstNote.
  TFraction position = length;
  DurationReader reader;
  bool rest = false;
  bool complete = false;  // the last thing read was a whole duration

  auto endDuration = [&]() {
    const TFraction d = reader.Value();
    if (!rest) {
      TPNOTE* note = new TPNOTE(position, d);
      if (lastNote) {
        lastNote->next = note;
        note->prev = lastNote;
      } else {
        firstNote = note;
      }
      lastNote = note;
      ++noteCount;
    }
    // A rest creates no note but still moves the position, so the notes after it keep their place;
    // the flag then falls back, as an underscore covers one duration only.
    position += d;
    rest = false;
    reader.Clear();
    complete = true;
  };

  bool comment = false;
  for (const char* p = line; *p != '\0' && *p != '\n'; ++p) {
    const char c = *p;
    if (c == ';') {
      comment = true;
      break;
    }
    if (std::isdigit(static_cast<unsigned char>(c))) {
      reader.Digit(c);
      complete = false;
    } else if (c == '/') {
      reader.Slash();
      complete = false;
    } else if (reader.InDenominator()) {
      // In "1/4_1/8" the underscore merely ends the 1/4, so the 1/8 is a note; a rest needs a
      // separator before its underscore.
      endDuration();  // the character that ends a duration is swallowed
    } else if (c == '_') {
      rest = true;
    } else if (c == ' ' || c == '\t' || c == '*' || c == '\r') {
      // separators
    } else {
      Message("Syntax error in patternfile: %s", p + 1);
    }
  }
  // The line end finishes a duration that is being read; a semicolon does not.
  if (!comment && reader.InDenominator()) endDuration();
  // "1/4; x" leaves the 1/4 pending here and the line is rejected, while in "1/4 ; x" the space
  // has already ended it and the line counts.
  if (reader.Pending()) {
    PrintError(8);
    complete = false;
  }
  length = position;
  // Blank lines and pure comment lines never set complete, so they give -1/1 and AddPattern drops
  // them.
  return complete ? length : TFraction(-1, 1);
}

TSPFILE::TSPFILE(const char* name) : hasFilename(name != nullptr) {
  if (name) filename = name;
}

TSPFILE::~TSPFILE() { DeleteLinked(firstPattern, &TSPATTERN::nextPattern); }

TSPATTERN* TSPFILE::NewPattern() { return new TSPATTERN(); }

bool TSPFILE::Read() {
  if (!hasFilename) return false;
  Message("Open %s\n", filename.c_str());
  FilePtr file(std::fopen(filename.c_str(), "r"));
  if (!file) {
    Message("Warning: Can't open %s\n", filename.c_str());
    return true;
  }
  char line[kLineLength];
  while (std::fgets(line, sizeof line, file.get())) AddPattern(line, -1, -1);
  file.reset();
  if (firstPattern) {
    // lengthCount is 1 plus the number of patterns whose length differs from the first one's, so 1
    // means that all patterns share patternLength.
    patternLength = firstPattern->length;
    lengthCount = 1;
    for (TSPATTERN* p = firstPattern->nextPattern; p; p = p->nextPattern) {
      if (p->length != patternLength) ++lengthCount;
    }
  }
  return true;
}

TFraction TSPFILE::AddPattern(const char* line, long n, long d) {
  // Without a positive n any length is accepted, which is what Read asks for with -1; d is used
  // only when n is positive.
  const TFraction wanted = n > 0 ? TFraction(n, d) : TFraction(-1, 1);
  const bool anyLength = wanted == TFraction(-1, 1);
  // Held here until accepted, so that a rejected line frees its pattern and the notes already
  // parsed.
  std::unique_ptr<TSPATTERN> pattern(NewPattern());
  const TFraction l = pattern->Parse(line);
  if (l.IntegerPart() < 0 || !(anyLength || l == wanted)) return TFraction(-1, 1);
  TSPATTERN* added = pattern.release();
  if (!firstPattern) {
    firstPattern = added;
  } else {
    TSPATTERN* last = firstPattern;
    while (last->nextPattern) last = last->nextPattern;
    last->nextPattern = added;
  }
  // Numbered before the count goes up: numbers start at 0 and agree with the index that GetPattern
  // takes.
  added->patternNumber = patternCount;
  ++patternCount;
  return TFraction(patternCount, 1);
}

int16_t TSPFILE::CountPatterns() const { return patternCount; }

int16_t TSPFILE::CountPatterns(TFraction l) const {
  int16_t count = 0;
  for (const TSPATTERN* p = firstPattern; p; p = p->nextPattern) {
    if (p->length == l) ++count;
  }
  return count;
}

TSPATTERN* TSPFILE::GetPattern(int i) const {
  if (i < 0 || i >= patternCount) return nullptr;
  TSPATTERN* p = firstPattern;
  for (int k = 0; p && k < i; ++k) p = p->nextPattern;
  return p;
}
