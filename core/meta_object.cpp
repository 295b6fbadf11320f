/*
 * Places tempo, meter and key changes in the linked list of musical objects, where walkers tell
 * them apart by ClassName, or by AsTempo and AsMeter, which return null in the base class.
 */
#include "core/meta_object.h"

// TMusicalObject is a virtual base, so the most derived class must pass it the position;
// TQuantizedObject's own initializer for it is skipped.
TMetaTempo::TMetaTempo(TFraction position, int16_t tempo, int16_t beatNumerator,
                       int16_t beatDenominator)
    : TMusicalObject(position),
      TQuantizedObject(position),
      tempo(tempo),
      beatNumerator(beatNumerator),
      beatDenominator(beatDenominator) {}
TMetaTempo::~TMetaTempo() = default;

void TMetaTempo::DEBUG(std::FILE* out) {
  TMusicalObject::DEBUG(out);
  std::fputs("Tempo\n", out);
}
TMetaTempo* TMetaTempo::SelfTempo() { return this; }
const char* TMetaTempo::ClassName() const { return kTempoClassName; }

TMetaTempo* TMetaTempo::NextTempo(int v) const {
  // Starts after this object; v = 2 visits voice 2 and negative voices, v < 0 visits every object.
  for (TMusicalObject* o = NextInVoice(v); o; o = o->NextInVoice(v)) {
    if (HasClassName(o, kTempoClassName)) return o->AsTempo();
  }
  return nullptr;
}
TMetaTempo* TMetaTempo::AsTempo() { return this; }

TMetaMeter::TMetaMeter(TFraction position, int16_t numerator, int16_t denominator)
    : TMusicalObject(position), TQuantizedObject(position), numerator(numerator),
      denominator(denominator) {}
TMetaMeter::~TMetaMeter() = default;

void TMetaMeter::DEBUG(std::FILE* out) {
  TMusicalObject::DEBUG(out);
  std::fputs("Meter\n", out);
}
const char* TMetaMeter::ClassName() const { return kMeterClassName; }
TMetaMeter* TMetaMeter::SelfMeter() { return this; }
TMetaMeter* TMetaMeter::AsMeter() { return this; }

TMetaKey::TMetaKey(TFraction position, int16_t key, int16_t major)
    : TMusicalObject(position), TQuantizedObject(position), key(key), major(major) {}
TMetaKey::~TMetaKey() = default;

void TMetaKey::DEBUG(std::FILE* out) {
  // The base leaves its line open after position and voice; this word ends it.
  TMusicalObject::DEBUG(out);
  std::fputs("Key\n", out);
}
const char* TMetaKey::ClassName() const { return kKeyClassName; }
