#pragma once

#include <cstdint>
#include <cstdio>

#include "core/fraction.h"
#include "core/object_pool.h"

class TNOTE;
class TQNOTE;
class TQuantizedObject;
class TMetaTempo;
class TMetaMeter;
class TTRACK;

// The class names that the object walks compare with.
inline constexpr const char* kMusicalObjectClassName = "TMUSICALOBJECT";
inline constexpr const char* kNoteClassName = "TNOTE";
inline constexpr const char* kTempoClassName = "TTEMPO";
inline constexpr const char* kMeterClassName = "TMETER";
inline constexpr const char* kKeyClassName = "TKEY";

// True when the object's ClassName() equals name (compared as text).
bool HasClassName(const class TMusicalObject* object, const char* name);

// Position, voice and the links of a track's object list. The track owns the
// objects of its list; next and prev only borrow.
class TMusicalObject {
 public:
  explicit TMusicalObject(TFraction position);
  TMusicalObject(const TMusicalObject&) = delete;
  TMusicalObject& operator=(const TMusicalObject&) = delete;
  virtual ~TMusicalObject();
  QX_POOLED_ALLOCATION  // notes and meta objects of every class

  virtual void ConvertTicks(long ppq);
  virtual TMetaTempo* AsTempo();
  virtual TMetaMeter* AsMeter();
  virtual TNOTE* AsNote();
  virtual TQNOTE* AsQNote();
  virtual TQuantizedObject* AsQuantized();
  virtual const char* ClassName() const;
  virtual void DEBUG(std::FILE* out);
  virtual TFraction SetPosition(TFraction p);
  virtual TFraction GetDuration();
  virtual TFraction SetDuration(TFraction d);

  TFraction GetPosition() const { return position; }
  // v < 0: next; else the next object of voice v or of a negative voice.
  TMusicalObject* NextInVoice(int v) const;
  // v < 0: prev; else the previous object of this object's voice or of a negative voice.
  TMusicalObject* PrevInVoice(int v) const;
  TQuantizedObject* NextQuantized(int v) const;

  // The order and the overlapping fractions below keep a note at 120 bytes
  // instead of 128: a fraction's last three bytes are padding, and a member
  // marked so may lend them to the small field that follows it.
  TMusicalObject* next = nullptr;  // borrowed
  TMusicalObject* prev = nullptr;  // borrowed
  [[no_unique_address]] TFraction position;  // ticks until ConvertTicks, whole notes after
  int16_t voice = -1;  // -1: belongs to every voice
};

bool PositionAfter(const TMusicalObject* a, const TMusicalObject* b);
bool PositionNotBefore(const TMusicalObject* a, const TMusicalObject* b);

// A performed note.
class TNOTE : public virtual TMusicalObject {
 public:
  TNOTE(TFraction position, TFraction duration, uint8_t pitch, uint8_t velocity);
  ~TNOTE() override;

  virtual TNOTE* SelfNote();
  const char* ClassName() const override;
  void DEBUG(std::FILE* out) override;
  // The previous object of class "TNOTE" in this note's voice or of a
  // negative voice (v < 0: any voice); meta objects passed keep the voice.
  virtual TNOTE* PrevNote(int v);
  virtual void SetNote(TFraction position, TFraction duration, uint8_t pitch, uint8_t velocity);
  TFraction GetDuration() override;
  TFraction SetDuration(TFraction d) override;
  TNOTE* AsNote() override;

  // The next object of class "TNOTE" along NextInVoice(v).
  TNOTE* NextNote(int v) const;
  // Pitch name and octave, "%s%d" (c1 is key 60).
  void WritePitch(std::FILE* out) const;

  uint32_t voiceSlot = 0;  // where a TVoiceIndex keeps this note; checked before use
  [[no_unique_address]] TFraction duration;  // performed duration, ticks or whole notes
  uint8_t pitch = 0;
  uint8_t velocity = 0;
};

// note->NextNote(-1), the next note of any voice or none: a voice index never
// answers for no voice, so this is the walk alone, without asking one.
inline TNOTE* NextNoteOfAnyVoice(const TMusicalObject* from) {
  for (TMusicalObject* o = from->next; o; o = o->next) {
    if (TNOTE* next = o->AsNote()) return next;
  }
  return nullptr;
}

// An object with attack corrections: quantized onset = position + attackShift.
class TQuantizedObject : public virtual TMusicalObject {
 public:
  explicit TQuantizedObject(TFraction position);
  ~TQuantizedObject() override;

  // Writes the object at the write position; the base writes a rest up to the
  // object or reports an object that lies before the position.
  virtual void WriteNotation(std::FILE* out, TFraction position, TTRACK* control);
  void ConvertTicks(long ppq) override;
  virtual TQuantizedObject* SelfQuantized();
  virtual TFraction CommitOnset();
  virtual TFraction QuantizedDuration(TFraction* alt = nullptr);
  virtual TFraction QuantizedOnset(TFraction* alt = nullptr);
  TQuantizedObject* AsQuantized() override;

  TFraction attackShift;
  TFraction altAttackShift;
};

// A quantized onset and its alternative, as QuantizedOnset gives them.
struct TOnsetPair {
  TFraction onset;
  TFraction alt;
};

inline TOnsetPair OnsetsOf(TQuantizedObject* object) {
  TOnsetPair pair;
  pair.onset = object->QuantizedOnset(&pair.alt);
  return pair;
}

// A quantizable note: quantized duration = duration + durationShift.
class TQNOTE : public TNOTE, public TQuantizedObject {
 public:
  TQNOTE(TFraction position, TFraction duration, uint8_t pitch, uint8_t velocity);
  ~TQNOTE() override;

  const char* ClassName() const override;
  void DEBUG(std::FILE* out) override;
  void SetNote(TFraction position, TFraction duration, uint8_t pitch, uint8_t velocity) override;
  TFraction SetDuration(TFraction d) override;
  TFraction SetPosition(TFraction p) override;
  void ConvertTicks(long ppq) override;
  TQNOTE* AsQNote() override;
  virtual TQNOTE* SelfQNote();
  // Settles the note against the write position of its voice; returns its
  // quantized end, or -1/1 when it cannot be placed.
  virtual TFraction FitNote(TFraction pos);
  // FitNote, given the note's onsets as they stand (as QuantizedOnset gives
  // them: the fit takes own.onset for that sum); *successor gets the
  // successor's, untouched by the fit, when there is one. When a walk is
  // given, it gets the successor (NextNote(voice)) and, unless the fit fails
  // before it settles anything (-1/1), the quantized end as
  // QuantizedOnset() + QuantizedDuration() give it after the fit.
  struct TFitWalk {
    TQNOTE* after = nullptr;
    TFraction end;
  };
  TFraction FitWithOnsets(TFraction pos, const TOnsetPair& own, TOnsetPair* successor,
                          TFitWalk* walk = nullptr);
  TFraction SettledEnd(TFraction Q, TFraction D1, TFraction shiftBefore) const;
  virtual void WriteNote(std::FILE* out, TFraction position, TTRACK* control);
  void WriteNotation(std::FILE* out, TFraction position, TTRACK* control) override;
  TFraction QuantizedDuration(TFraction* alt = nullptr) override;

  // The next note of class "TNOTE" along NextInVoice(v), as a quantized note
  // (null when that note is not one).
  TQNOTE* NextNote(int v) const;
  // Fix onset or duration on one value: quantized and alternative become equal.
  TFraction SetQuantizedOnset(TFraction t);
  TFraction SetQuantizedDuration(TFraction d);

  TFraction durationShift;
  TFraction altDurationShift;
};

// f *= scale, for the scale of ticks to whole notes (any other is multiplied).
void ScaleTicks(TFraction& f, TFraction scale);
// f *= TFraction(1, 4 * ppq), as ConvertTicks scales ticks to whole notes.
void ScaleTicksOfPpq(TFraction& f, long ppq);

// Destroys a chain of objects linked by next (a loop: chains are long).
void DeleteChain(TMusicalObject* head);
