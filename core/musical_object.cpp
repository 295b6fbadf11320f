#include "core/musical_object.h"

#include <cstring>

#include "base/console.h"
#include "base/delete_linked.h"
#include "core/caches.h"
#include "core/voice_index.h"

namespace {

// 1/(4*ppq): ticks to whole notes.
TFraction TickScale(long ppq) { return TFraction(1, 4 * ppq); }

// The tick scale of a ppq and, where its denominator d is at most 50000 and
// made of 2, 3 and 5 alone, their exponents in d: a tick count n over d then
// reduces by the common powers of the three, which is all that the reduction
// of n/d divides out, without the lookups of the general way.
struct TTickScale {
  long ppq = 0;
  bool made = false;
  bool smooth = false;
  uint8_t twos = 0;
  uint8_t threes = 0;
  uint8_t fives = 0;
  // The odd part of the denominator where it is below kSmallOdd (0: larger),
  // and the greatest common divisor of each remainder by it with it: one
  // remainder then gives all that the threes and fives divide out.
  static constexpr uint32_t kSmallOdd = 256;
  uint32_t odd = 0;
  uint8_t commonOfRemainder[kSmallOdd] = {};
  TFraction scale;
};

// The scale of the ppq asked for last: every object of a track asks for the
// same one.
QX_CONSTINIT thread_local TTickScale gTickScale;

[[gnu::noinline]] void MakeTickScale(TTickScale& s, long ppq) {
  s.ppq = ppq;
  s.made = true;
  s.scale = TickScale(ppq);
  s.smooth = false;
  s.odd = 0;
  if (s.scale.numerator != 1 || s.scale.denominator <= 1 || s.scale.denominator > 50000) return;
  uint32_t rest = static_cast<uint32_t>(s.scale.denominator);
  s.twos = static_cast<uint8_t>(__builtin_ctz(rest));
  rest >>= s.twos;
  for (s.threes = 0; rest % 3 == 0; ++s.threes) rest /= 3;
  for (s.fives = 0; rest % 5 == 0; ++s.fives) rest /= 5;
  s.smooth = rest == 1;
  const uint32_t odd = static_cast<uint32_t>(s.scale.denominator) >> s.twos;
  s.odd = s.smooth && odd < TTickScale::kSmallOdd ? odd : 0;
  for (uint32_t r = 0; r < s.odd; ++r) {
    uint32_t a = odd;
    uint32_t b = r;
    while (b != 0) {
      const uint32_t t = a % b;
      a = b;
      b = t;
    }
    s.commonOfRemainder[r] = static_cast<uint8_t>(a);
  }
}

const TTickScale& TickScaleOf(long ppq) {
  if (!gTickScale.made || gTickScale.ppq != ppq) MakeTickScale(gTickScale, ppq);
  return gTickScale;
}

// ScaleTicks(f, s.scale).
void ScaleTicksBy(TFraction& f, const TTickScale& s) {
  if (f.denominator != 1 || !s.smooth || f.numerator == INT32_MIN) {
    ScaleTicks(f, s.scale);
    return;
  }
  int32_t n = f.numerator;
  int32_t d = s.scale.denominator;
  if (n != 0) {
    // The bit above the denominator's twos caps the count at them.
    const int twos = __builtin_ctz(static_cast<uint32_t>(n) | (1u << s.twos));
    n >>= twos;  // arithmetic: the twos divide it exactly
    d >>= twos;
    if (s.odd != 0) {
      if (s.odd > 1) {
        const uint32_t magnitude = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
        const int32_t common = s.commonOfRemainder[magnitude % s.odd];
        n /= common;
        d /= common;
      }
      f.numerator = n;
      f.denominator = d;
      return;
    }
    for (int k = s.threes; k > 0 && n % 3 == 0; --k) {
      n /= 3;
      d /= 3;
    }
    for (int k = s.fives; k > 0 && n % 5 == 0; --k) {
      n /= 5;
      d /= 5;
    }
  }
  f.numerator = n;
  f.denominator = d;
}

}  // namespace

void ScaleTicksOfPpq(TFraction& f, long ppq) { ScaleTicksBy(f, TickScaleOf(ppq)); }

// A tick count (over 1) by the tick scale 1/d: the product would divide out
// nothing but what the reduction of n/d does, so that is all done here,
// without the call; other values take the product.
void ScaleTicks(TFraction& f, TFraction scale) {
  if (f.denominator == 1 && scale.numerator == 1 && scale.denominator > 1 &&
      scale.denominator <= 50000 && f.numerator != INT32_MIN) {
    f.denominator = scale.denominator;
    if (f.numerator != 0) ReduceNonTrivialPair(f.numerator, f.denominator);
    return;
  }
  f *= scale;
}

namespace {

// f *= scale, where before is what done was before the same product: a
// product reads only the fields of its factors and keeps f's validity, so f
// with before's fields takes done's. The corrections of a note are mostly
// equal (zeros until quantized), and are scaled once then.
void ScaleLike(TFraction& f, const TTickScale& scale, TFraction before, TFraction done) {
  if (SameFields(f, before)) {
    f.numerator = done.numerator;
    f.denominator = done.denominator;
  } else {
    ScaleTicksBy(f, scale);
  }
}

// The position and attack shifts of a quantized object.
void ScaleOnsets(TQuantizedObject& object, const TTickScale& scale) {
  ScaleTicksBy(object.position, scale);
  const TFraction shift = object.attackShift;
  ScaleTicksBy(object.attackShift, scale);
  ScaleLike(object.altAttackShift, scale, shift, object.attackShift);
}

// The walk of NextNote. Every class of note answers AsNote and none other
// does, so the cast is the test of the class name "TNOTE", one call cheaper.
// The objects met are those of NextInVoice(v), with the test of v made once.
TNOTE* WalkToNextNote(const TMusicalObject* from, int v) {
  if (v < 0) return NextNoteOfAnyVoice(from);
  for (TMusicalObject* o = from->next; o; o = o->next) {
    if (o->voice != v && o->voice >= 0) continue;
    if (TNOTE* note = o->AsNote()) return note;
  }
  return nullptr;
}

}  // namespace

// The class names are the constants above, so the same pointer is the same
// name; other pointers are compared as text.
bool HasClassName(const TMusicalObject* object, const char* name) {
  if (!object || !name) return false;
  const char* own = object->ClassName();
  return own == name || std::strcmp(own, name) == 0;
}

TMusicalObject::TMusicalObject(TFraction position) : position(position) {}
TMusicalObject::~TMusicalObject() = default;

void TMusicalObject::ConvertTicks(long ppq) { ScaleTicksBy(position, TickScaleOf(ppq)); }
TMetaTempo* TMusicalObject::AsTempo() { return nullptr; }
TMetaMeter* TMusicalObject::AsMeter() { return nullptr; }
TNOTE* TMusicalObject::AsNote() { return nullptr; }
TQNOTE* TMusicalObject::AsQNote() { return nullptr; }
TQuantizedObject* TMusicalObject::AsQuantized() { return nullptr; }
const char* TMusicalObject::ClassName() const { return kMusicalObjectClassName; }

void TMusicalObject::DEBUG(std::FILE* out) {
  std::fputs("AP: ", out);
  position.Print(out);
  std::fprintf(out, "V: %d ", voice);
}

TFraction TMusicalObject::SetPosition(TFraction p) {
  position = p;
  return position;
}
TFraction TMusicalObject::GetDuration() { return TFraction(0, 1); }
TFraction TMusicalObject::SetDuration(TFraction) { return TFraction(0, 1); }

TMusicalObject* TMusicalObject::NextInVoice(int v) const {
  if (v < 0) return next;
  for (TMusicalObject* o = next; o; o = o->next) {
    if (o->voice == v || o->voice < 0) return o;
  }
  return nullptr;
}

TMusicalObject* TMusicalObject::PrevInVoice(int v) const {
  if (v < 0) return prev;
  for (TMusicalObject* o = prev; o; o = o->prev) {
    if (o->voice < 0 || o->voice == voice) return o;
  }
  return nullptr;
}

TQuantizedObject* TMusicalObject::NextQuantized(int v) const {
  for (TMusicalObject* o = NextInVoice(v); o; o = o->NextInVoice(v)) {
    if (!HasClassName(o, kMusicalObjectClassName)) return o->AsQuantized();
  }
  return nullptr;
}

bool PositionAfter(const TMusicalObject* a, const TMusicalObject* b) {
  return a->position > b->position;
}
bool PositionNotBefore(const TMusicalObject* a, const TMusicalObject* b) {
  return a->position >= b->position;
}

TNOTE::TNOTE(TFraction position, TFraction duration, uint8_t pitch, uint8_t velocity)
    : TMusicalObject(position), duration(duration), pitch(pitch), velocity(velocity) {
  voice = 1;
}
TNOTE::~TNOTE() = default;

TNOTE* TNOTE::SelfNote() { return this; }
const char* TNOTE::ClassName() const { return kNoteClassName; }

void TNOTE::DEBUG(std::FILE* out) {
  WritePitch(out);
  std::fputs("*", out);
  duration.Print(out);
  if (duration == TFraction(0, 1)) Message("TNOTE::DEBUG Duration==0\n");
  TMusicalObject::DEBUG(out);
  std::fputs("\n", out);
}

// Steps back in this note's voice. Chaining PrevInVoice would switch to the
// voice of each object passed, so a tempo or meter object (voice -1) would
// hide every earlier note.
TNOTE* TNOTE::PrevNote(int v) {
  if (v < 0) {
    for (TMusicalObject* o = prev; o; o = o->prev) {
      if (TNOTE* note = o->AsNote()) return note;
    }
    return nullptr;
  }
  for (TMusicalObject* o = prev; o; o = o->prev) {
    if (o->voice < 0 || o->voice == voice) {
      if (TNOTE* note = o->AsNote()) return note;
    }
  }
  return nullptr;
}

void TNOTE::SetNote(TFraction p, TFraction d, uint8_t k, uint8_t v) {
  position = p;
  duration = d;
  pitch = k;
  velocity = v;
}

TFraction TNOTE::GetDuration() { return duration; }
TFraction TNOTE::SetDuration(TFraction d) {
  duration = d;
  return duration;
}
TNOTE* TNOTE::AsNote() { return this; }

TNOTE* TNOTE::NextNote(int v) const {
  if (const TVoiceIndex* index = TVoiceIndex::Active()) {
    TQNOTE* indexed = nullptr;
    if (index->NextQuantized(this, v, &indexed)) return indexed;
  }
  return WalkToNextNote(this, v);
}

TQuantizedObject::TQuantizedObject(TFraction position) : TMusicalObject(position) {}
TQuantizedObject::~TQuantizedObject() = default;

void TQuantizedObject::ConvertTicks(long ppq) { ScaleOnsets(*this, TickScaleOf(ppq)); }
TQuantizedObject* TQuantizedObject::SelfQuantized() { return this; }

TFraction TQuantizedObject::CommitOnset() {
  position += attackShift;
  return position;
}

TFraction TQuantizedObject::QuantizedDuration(TFraction* alt) {
  if (alt) *alt = TFraction(0, 1);
  return TFraction(0, 1);
}

// Once settled, the alternative shift has the fields of the first, and the
// same fields give the same sum: one addition serves both.
TFraction TQuantizedObject::QuantizedOnset(TFraction* alt) {
  const TFraction onset = position + attackShift;
  if (alt) *alt = SameFields(altAttackShift, attackShift) ? onset : position + altAttackShift;
  return onset;
}
TQuantizedObject* TQuantizedObject::AsQuantized() { return this; }

TQNOTE::TQNOTE(TFraction position, TFraction duration, uint8_t pitch, uint8_t velocity)
    : TMusicalObject(position), TNOTE(position, duration, pitch, velocity), TQuantizedObject(position) {}
TQNOTE::~TQNOTE() = default;

const char* TQNOTE::ClassName() const { return kNoteClassName; }

void TQNOTE::DEBUG(std::FILE* out) {
  TNOTE::DEBUG(out);
  std::fputs("  BT: ", out);
  attackShift.Print(out);
  std::fputs("ST: ", out);
  altAttackShift.Print(out);
  std::fputs("BD: ", out);
  durationShift.Print(out);
  std::fputs("SD: ", out);
  altDurationShift.Print(out);
  std::fputs("\n", out);
}

void TQNOTE::SetNote(TFraction p, TFraction d, uint8_t k, uint8_t v) {
  TNOTE::SetNote(p, d, k, v);
  attackShift = altAttackShift = TFraction(0, 1);
  durationShift = altDurationShift = TFraction(0, 1);
}

TFraction TQNOTE::SetDuration(TFraction d) {
  durationShift = altDurationShift = TFraction(0, 1);
  return TNOTE::SetDuration(d);
}

TFraction TQNOTE::SetPosition(TFraction p) {
  attackShift = altAttackShift = TFraction(0, 1);
  return TMusicalObject::SetPosition(p);
}

void TQNOTE::ConvertTicks(long ppq) {
  const TTickScale& scale = TickScaleOf(ppq);
  const TFraction shift = attackShift;
  ScaleOnsets(*this, scale);
  ScaleTicksBy(duration, scale);
  ScaleLike(durationShift, scale, shift, attackShift);
  ScaleLike(altDurationShift, scale, shift, attackShift);
}

TQNOTE* TQNOTE::AsQNote() { return this; }
TQNOTE* TQNOTE::SelfQNote() { return this; }

void TQNOTE::WriteNotation(std::FILE* out, TFraction position, TTRACK* control) {
  WriteNote(out, position, control);
}

TFraction TQNOTE::QuantizedDuration(TFraction* alt) {
  const TFraction length = duration + durationShift;
  if (alt) *alt = SameFields(altDurationShift, durationShift) ? length : duration + altDurationShift;
  return length;
}

TQNOTE* TQNOTE::NextNote(int v) const {
  if (const TVoiceIndex* index = TVoiceIndex::Active()) {
    TQNOTE* indexed = nullptr;
    if (index->NextQuantized(this, v, &indexed)) return indexed;
  }
  TNOTE* note = WalkToNextNote(this, v);
  return note ? note->AsQNote() : nullptr;
}

void DeleteChain(TMusicalObject* head) { DeleteLinked(head, &TMusicalObject::next); }
