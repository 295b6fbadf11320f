#pragma once

#include <cstdint>
#include <cstdio>

#include "core/musical_object.h"

// A tempo change: tempo beats of beatNumerator/beatDenominator per minute.
class TMetaTempo : public virtual TQuantizedObject {
 public:
  TMetaTempo(TFraction position, int16_t tempo, int16_t beatNumerator = 1,
             int16_t beatDenominator = 4);
  ~TMetaTempo() override;

  void DEBUG(std::FILE* out) override;
  virtual TMetaTempo* SelfTempo();
  const char* ClassName() const override;
  // The next tempo object along NextInVoice(v).
  TMetaTempo* NextTempo(int v) const;
  void WriteTempo(std::FILE* out, TFraction position, TTRACK* control);
  void WriteNotation(std::FILE* out, TFraction position, TTRACK* control) override;
  TMetaTempo* AsTempo() override;

  int16_t tempo = 0;
  int16_t beatNumerator = 1;
  int16_t beatDenominator = 4;
};

// A time signature; denominator is the note value (4 for 3/4).
class TMetaMeter : public TQuantizedObject {
 public:
  TMetaMeter(TFraction position, int16_t numerator, int16_t denominator);
  ~TMetaMeter() override;

  void WriteNotation(std::FILE* out, TFraction position, TTRACK* control) override;
  void DEBUG(std::FILE* out) override;
  const char* ClassName() const override;
  virtual TMetaMeter* SelfMeter();
  TMetaMeter* AsMeter() override;

  int16_t numerator = 4;
  int16_t denominator = 4;
};

// A key signature: key sharps (negative: flats); major 1 or 0.
class TMetaKey : public TQuantizedObject {
 public:
  TMetaKey(TFraction position, int16_t key, int16_t major);
  ~TMetaKey() override;

  void WriteNotation(std::FILE* out, TFraction position, TTRACK* control) override;
  void DEBUG(std::FILE* out) override;
  const char* ClassName() const override;

  int16_t key = 0;
  int16_t major = 1;
};
