#include "analysis/h_track.h"

#include <new>

#include "analysis/h_note.h"

THTRACK::THTRACK(long fileOffset) : TQTRACK(fileOffset) {}

THTRACK::~THTRACK() = default;

const char* THTRACK::ClassName() const { return "THTRACK"; }

// Null when the note cannot be made; the reader ends the program then.
TNOTE* THTRACK::NewNote(TFraction position, TFraction duration, uint8_t pitch,
                        uint8_t velocity) {
  return new (std::nothrow) THNOTE(position, duration, pitch, velocity);
}
