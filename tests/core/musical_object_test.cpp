/*
 * Pins down the behaviour of the musical object classes: fraction times packed beside small
 * fields, casts by class, quantized onsets and durations, tick conversion, list walks, debug text
 * and chain deletion. The arithmetic tests work out the expected value with the plain fraction
 * operators first, then demand the same fields and validity from the faster paths. The walk tests
 * build a doubly linked list through a fixture, which sets voices and links and frees the objects
 * at the end. The other tests make their own objects and share no state.
 */
#include "core/musical_object.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/console.h"
#include "core/meta_object.h"
#include "tests/support/test_support.h"

namespace {

// A hand-linked object list; the fixture owns the objects.
class ObjectListTest : public testing::Test {
 protected:
  // Takes ownership of the object and appends it to the list. Its voice is overwritten, so the
  // constructor's default does not count here. The first object keeps a null prev and the latest
  // one a null next, which is where the walks end.
  template <typename T>
  T* Add(T* object, int voice) {
    object->voice = static_cast<int16_t>(voice);
    // Linking has to come before the object is stored: back() must still be the old tail. After
    // emplace_back it would be the new object, which would then point to itself.
    if (!objects_.empty()) {
      objects_.back()->next = object;
      object->prev = objects_.back().get();
    }
    objects_.emplace_back(object);
    return object;
  }
  // Notes differ only in tick, voice and, if given, pitch. The tick is kept as a whole-number
  // fraction, since no list test converts to note values.
  TQNOTE* Note(long tick, int voice, uint8_t pitch = 60) {
    return Add(new TQNOTE(TFraction(tick, 1), TFraction(240, 1), pitch, 100), voice);
  }

 private:
  // Deletes through the base pointer, so objects of different classes can share one list. The raw
  // pointers returned by Add and Note are valid until the fixture goes.
  std::vector<std::unique_ptr<TMusicalObject>> objects_;
};

}  // namespace

TEST(MusicalObjects, ConstructionDefaults) {
  TMusicalObject base(TFraction(5, 1));
  // A voice of -1 marks an object that belongs to no single voice. The base class and the meta
  // objects start that way, while a note starts in voice 1.
  EXPECT_EQ(-1, base.voice);
  EXPECT_EQ(nullptr, base.next);
  EXPECT_EQ(nullptr, base.prev);
  TQNOTE note(TFraction(480, 1), TFraction(240, 1), 60, 90);
  EXPECT_EQ("480/1", Text(note.position));
  EXPECT_EQ("240/1", Text(note.duration));
  EXPECT_EQ(1, note.voice);
  EXPECT_EQ(60, note.pitch);
  EXPECT_EQ(90, note.velocity);
  EXPECT_EQ("0/1", Text(note.attackShift));
  EXPECT_EQ("0/1", Text(note.altDurationShift));
  TMetaTempo tempo(TFraction(0, 1), 120);
  EXPECT_EQ(-1, tempo.voice);
  EXPECT_EQ(1, tempo.beatNumerator);
  EXPECT_EQ(4, tempo.beatDenominator);
  TMetaMeter meter(TFraction(0, 1), 6, 8);
  EXPECT_EQ(-1, meter.voice);
  TMetaKey key(TFraction(0, 1), -3, 0);
  EXPECT_EQ(-1, key.voice);
  EXPECT_EQ(-3, key.key);
}

// A write through a plain pointer, as out parameters write: the compiler
// cannot see that the fraction is a member.
namespace {
[[gnu::noinline]] void WriteThrough(TFraction* target, TFraction value) { *target = value; }
}  // namespace

// Position and duration lend their padding to voice, pitch and velocity:
// every way a fraction is written must leave those as they are.
TEST(MusicalObjects, FractionWritesKeepTheFieldsInTheirPadding) {
  // The size cap complements the checks below: giving voice, pitch and velocity storage of their
  // own could also keep them intact, but might make the note larger.
  EXPECT_LE(sizeof(TQNOTE), 120u);
  TQNOTE note(TFraction(480, 1), TFraction(240, 1), 61, 92);
  note.voice = 7;
  // The zero denominator makes the fraction invalid and drops the 3 as well: it later reads back
  // as 0/0.
  const TFraction invalid(3, 0);
  // The unary plus turns each captureless lambda into a plain function pointer. Without it every
  // lambda has its own type and the braced list could not be deduced.
  const auto writes = {
      +[](TQNOTE& n, TFraction f) { n.position = f; n.duration = f; },
      +[](TQNOTE& n, TFraction f) { n.position.Set(f.numerator, 7); n.duration.Set(5, 0); },
      +[](TQNOTE& n, TFraction f) { n.position += f; n.duration *= f; n.duration -= f; },
      +[](TQNOTE& n, TFraction f) { n.SetPosition(f); n.SetDuration(f); n.ConvertTicks(96); },
      +[](TQNOTE& n, TFraction f) { n.duration = n.position = f; n.position = n.duration; },
      +[](TQNOTE& n, TFraction f) { WriteThrough(&n.position, f); WriteThrough(&n.duration, f); },
  };
  // The note is not reset between writes, so each one starts from whatever the last left in the
  // fractions, including invalid and overflowed values. Only the three neighbouring fields have a
  // fixed expectation.
  for (auto write : writes) {
    for (TFraction f : {TFraction(-3, 16), invalid, TFraction(INT32_MAX, 1)}) {
      write(note, f);
      EXPECT_EQ(7, note.voice);
      EXPECT_EQ(61, note.pitch);
      EXPECT_EQ(92, note.velocity);
    }
  }
  note.position = invalid;
  note.duration = invalid;
  EXPECT_EQ(0, note.position.valid);
  EXPECT_EQ(0, note.duration.valid);
  EXPECT_EQ("0/0", Text(note.position));
}

// Which virtual cast answers for which class, and the class names the walks compare.
TEST(MusicalObjects, CastsAndClassNames) {
  // The order must match the rows of the expected table, because the two are paired by index. An
  // object added here without a row there would make the loop read past the table.
  std::vector<std::unique_ptr<TMusicalObject>> objects;
  objects.emplace_back(new TMusicalObject(TFraction()));
  objects.emplace_back(new TQuantizedObject(TFraction()));
  objects.emplace_back(new TNOTE(TFraction(), TFraction(1, 4), 60, 100));
  objects.emplace_back(new TQNOTE(TFraction(), TFraction(1, 4), 60, 100));
  objects.emplace_back(new TMetaTempo(TFraction(), 120));
  objects.emplace_back(new TMetaMeter(TFraction(), 3, 4));
  objects.emplace_back(new TMetaKey(TFraction(), 2, 1));
  struct Expect { const char* name; bool tempo, meter, note, qnote, quantized; };
  // The name alone does not identify a class: a TQuantizedObject answers with the base name and a
  // TQNOTE with TNOTE. Only AsQuantized and AsQNote tell those pairs apart.
  const Expect expected[] = {
      {"TMUSICALOBJECT", false, false, false, false, false},
      {"TMUSICALOBJECT", false, false, false, false, true},
      {"TNOTE", false, false, true, false, false},
      {"TNOTE", false, false, true, true, true},
      {"TTEMPO", true, false, false, false, true},
      {"TMETER", false, true, false, false, true},
      {"TKEY", false, false, false, false, true},
  };
  for (size_t i = 0; i < objects.size(); ++i) {
    TMusicalObject* o = objects[i].get();
    const Expect& e = expected[i];
    SCOPED_TRACE(std::to_string(i) + " " + e.name);
    EXPECT_STREQ(e.name, o->ClassName());
    EXPECT_TRUE(HasClassName(o, e.name));
    EXPECT_EQ(HasClassName(o, kNoteClassName), o->AsNote() != nullptr);  // the walks' test
    EXPECT_EQ(e.tempo, o->AsTempo() != nullptr);
    EXPECT_EQ(e.meter, o->AsMeter() != nullptr);
    EXPECT_EQ(e.note, o->AsNote() != nullptr);
    EXPECT_EQ(e.qnote, o->AsQNote() != nullptr);
    EXPECT_EQ(e.quantized, o->AsQuantized() != nullptr);
    // Each cast lands on the same object: its position is the shared one.
    if (TQuantizedObject* q = o->AsQuantized()) {
      EXPECT_EQ(o, static_cast<TMusicalObject*>(q));
    }
    if (TNOTE* n = o->AsNote()) {
      EXPECT_EQ(o, static_cast<TMusicalObject*>(n));
    } else {
      // An object that is not a note still answers GetDuration, with zero, so callers can ask
      // without a cast.
      EXPECT_EQ("0/1", Text(o->GetDuration()));
    }
  }
  // A null object matches no name, so a walk that has run off the list can be tested without a
  // separate null check.
  EXPECT_FALSE(HasClassName(nullptr, "TNOTE"));
}

// Settled corrections (the alternative with the fields of the first) give the
// alternative sum without adding again; it must be the sum itself, fields and
// validity, also where the sum loses precision or overflows.
TEST(MusicalObjects, SettledAlternativesGiveTheSumsTheyStandFor) {
  // The raw value is pn/pd and the correction sn/sd. They serve as position and attack shift, then
  // again as duration and duration shift.
  struct Case { long pn, pd, sn, sd; };
  // Ordinary sums such as 3/8 - 1/24 = 1/3 stand beside hard ones. 1/49999 + 1/49997 needs the
  // denominator 2499800003, and 2147483000 + 1000/3 needs the numerator 6442450000; both are above
  // INT32_MAX.
  const Case cases[] = {
      {1, 4, 1, 16},       {3, 8, -1, 24},         {0, 1, 5, 7},
      {7, 1, 0, 1},        {1, 49999, 1, 49997},  {2147483000, 1, 1000, 3},
      {-5, 12, 5, 12},     {123457, 30011, 7, 29989},
  };
  for (const Case& c : cases) {
    for (uint8_t valid : {uint8_t{0}, uint8_t{1}}) {
      SCOPED_TRACE(Format("%ld/%ld + %ld/%ld valid %d", c.pn, c.pd, c.sn, c.sd, valid));
      TQNOTE note(TFraction(c.pn, c.pd), TFraction(c.pn, c.pd), 60, 100);
      // Setting the flag directly leaves numerator and denominator as they are, which gives an
      // invalid fraction with usable fields. The result must then carry the validity of the real
      // sum, not one inferred from its fields.
      note.position.valid = valid;
      note.duration.valid = valid;
      // Equal fields in the first and alternative shift are what makes a correction settled, the
      // case where one addition serves both results.
      note.attackShift = note.altAttackShift = TFraction(c.sn, c.sd);
      note.durationShift = note.altDurationShift = TFraction(c.sn, c.sd);
      // The expected sums come from operator+ directly, so they do not depend on the shortcut
      // being tested.
      const TFraction plainOnset = note.position + note.altAttackShift;
      const TFraction plainLength = note.duration + note.altDurationShift;
      TFraction alt;
      const TFraction onset = note.QuantizedOnset(&alt);
      EXPECT_EQ(Text(plainOnset), Text(alt));
      EXPECT_EQ(Text(onset), Text(alt));
      EXPECT_EQ(plainOnset.valid, alt.valid);
      const TFraction length = note.QuantizedDuration(&alt);
      EXPECT_EQ(Text(plainLength), Text(alt));
      EXPECT_EQ(Text(length), Text(alt));
      EXPECT_EQ(plainLength.valid, alt.valid);
    }
  }
}

// Corrections with equal fields are scaled once; each must come out as its
// own product, fields and validity, whichever of them are equal.
TEST(MusicalObjects, ConvertTicksGivesEveryCorrectionItsOwnProduct) {
  const char* values[] = {"0", "0/7", "-7/3", "2147483647"};
  for (long ppq : {480L, 96L, 1000L}) {
    for (int pattern = 0; pattern < 256; ++pattern) {  // each of the four from four values
      const char* shifts[4];
      // Reads the pattern as four base-4 digits, lowest first, so 256 patterns cover every
      // combination. Pattern 27 is 3 + 2*4 + 1*16 + 0*64 and picks 2147483647, -7/3, 0/7 and 0.
      for (int k = 0, rest = pattern; k < 4; ++k, rest /= 4) shifts[k] = values[rest % 4];
      SCOPED_TRACE(Format("%ld %s %s %s %s", ppq, shifts[0], shifts[1], shifts[2], shifts[3]));
      TQNOTE note(TFraction(960, 1), TFraction(481, 1), 60, 100);
      TFraction* fields[] = {&note.attackShift, &note.altAttackShift, &note.durationShift,
                             &note.altDurationShift};
      TFraction plain[4];
      // A whole note has 4 * ppq ticks, so at 480 one tick is 1/1920.
      const TFraction scale(1, 4 * ppq);
      for (int k = 0; k < 4; ++k) {
        *fields[k] = F(shifts[k]);
        // Fields 0 and 3 are valid, 1 and 2 are not. Each attack and duration pair therefore
        // differs in validity even when its fractions are equal, which exposes a product reused
        // together with its flag.
        fields[k]->valid = static_cast<uint8_t>(k % 3 == 0);
        // The copy is taken after the flag is set and before ConvertTicks changes the field, so
        // the expected product starts from the same input.
        plain[k] = *fields[k];
        plain[k] *= scale;
      }
      note.ConvertTicks(ppq);
      EXPECT_EQ(Text(TFraction(960, 4 * ppq)), Text(note.position));
      // 481 is 13 * 37 and shares no factor with 1920, 384 or 4000, so this duration stays
      // unreduced, while 960 reduces at each ppq.
      EXPECT_EQ(Text(TFraction(481, 4 * ppq)), Text(note.duration));
      for (int k = 0; k < 4; ++k) {
        EXPECT_TRUE(SameFields(plain[k], *fields[k])) << k << ": " << Text(*fields[k]);
        EXPECT_EQ(plain[k].valid, fields[k]->valid) << k;
      }
    }
  }
}

// The short way for tick counts must give the product's fields and validity,
// and hand over where it does not apply.
TEST(MusicalObjects, ScaleTicksIsTheProduct) {
  // Besides ordinary tick counts the list holds both ends of the 32-bit range, where INT32_MIN has
  // no positive counterpart, and fractions that are no tick counts at all, such as 7/3 and 0/0.
  std::vector<TFraction> values = {TFraction(0, 1),         TFraction(1, 1),
                                   TFraction(-1, 1),        TFraction(960, 1),
                                   TFraction(481, 1),       TFraction(-1875, 1),
                                   TFraction(INT32_MAX, 1), TFraction(INT32_MIN, 1),
                                   TFraction(INT32_MIN + 1, 1), TFraction(7, 3),
                                   TFraction(0, 0)};
  TFraction invalid(6, 1);
  invalid.valid = 0;
  values.push_back(invalid);
  // Writing the field directly keeps the zero as 0/7. Its value equals 0/1 but its fields do not,
  // and it is the fields that are compared.
  TFraction zeroOf7;
  zeroOf7.denominator = 7;
  values.push_back(zeroOf7);
  TFraction wide;  // a tick scale past the cap, as no Set leaves it
  wide.numerator = 1;
  wide.denominator = 50001;
  // The first three are the scales of ppq 480, 96 and 1000. 2/3 and -1/1920 have a numerator other
  // than 1, so they do not fit the simple form of one over a tick count.
  const TFraction scales[] = {TFraction(1, 1920), TFraction(1, 384),  TFraction(1, 4000),
                              TFraction(1, 50000), TFraction(1, 2),   TFraction(1, 1),
                              TFraction(2, 3),     TFraction(-1, 1920), wide};
  for (TFraction scale : scales) {
    for (TFraction value : values) {
      SCOPED_TRACE(Text(value) + " * " + Text(scale));
      TFraction plain = value;
      plain *= scale;
      TFraction fast = value;
      ScaleTicks(fast, scale);
      // Equal value is not enough: numerator and denominator must match those of the plain
      // product, and validity is compared separately.
      EXPECT_TRUE(SameFields(plain, fast)) << Text(fast);
      EXPECT_EQ(plain.valid, fast.valid);
    }
  }
}

// The scale of a ppq reduces tick counts by its denominator's powers of 2, 3
// and 5 where those make it up, by a table of remainders where the odd part
// is small (243 the largest power of 3 there, 1875 past it); every ppq must
// still give the product, also when ppqs alternate and the kept scale is made
// anew.
TEST(MusicalObjects, ScaleTicksOfPpqIsTheProduct) {
  // Several counts are rich in the factors being cancelled. At ppq 480, 2700 = 4 * 27 * 25 meets
  // 1920 = 128 * 3 * 5; the common part is 4 * 3 * 5 = 60, leaving 45/32.
  std::vector<TFraction> values = {TFraction(0, 1),   TFraction(1, 1),         TFraction(-1, 1),
                                   TFraction(960, 1), TFraction(-1875, 1),     TFraction(2700, 1),
                                   TFraction(7, 3),   TFraction(INT32_MAX, 1), TFraction(INT32_MIN, 1),
                                   TFraction(0, 0),   TFraction(1 << 30, 1),   TFraction(-(1 << 30) + 3, 1)};
  TestRandom random(24);
  // The subtraction spreads the counts to both sides of zero, since remainders of negative numbers
  // need the same care as positive ones.
  for (int k = 0; k < 200; ++k) values.push_back(TFraction(random.Below(2000000) - 1000000, 1));
  TFraction invalid(45, 1);
  invalid.valid = 0;
  values.push_back(invalid);
  // The denominator is four times the ppq: 12500 gives 50000 and 12501 gives 50004, around the
  // cap. 7 brings in a prime other than 2, 3 and 5, 0 a zero denominator and -480 a negative one.
  // 480 and 96 return later, after other scales have replaced theirs.
  const long ppqs[] = {480, 96, 384, 1000, 45, 243, 1875, 12500, 12501, 7, 1, 3, 0, -480, 480, 1L << 20, 96};
  // The ppq is the outer loop so that a kept scale serves many values in a row and is remade when
  // the ppq changes. Swapping the loops would lose the reuse case.
  for (long ppq : ppqs) {
    for (TFraction value : values) {
      SCOPED_TRACE(Text(value) + " at ppq " + std::to_string(ppq));
      TFraction plain = value;
      plain *= TFraction(1, 4 * ppq);
      TFraction fast = value;
      ScaleTicksOfPpq(fast, ppq);
      EXPECT_TRUE(SameFields(plain, fast)) << Text(fast) << " against " << Text(plain);
      EXPECT_EQ(plain.valid, fast.valid);
    }
  }
}

TEST(MusicalObjects, ConvertTicksScalesEveryTime) {
  TQNOTE note(TFraction(960, 1), TFraction(240, 1), 60, 100);
  note.attackShift = TFraction(-48, 1);
  note.altAttackShift = TFraction(96, 1);
  note.durationShift = TFraction(240, 1);
  note.altDurationShift = TFraction(-120, 1);
  // Each time is divided by 4 * 480 = 1920: 960 becomes 1/2, and the shift of -48 becomes -1/40.
  // Corrections must be scaled along with the raw times or their sums would mix units.
  note.ConvertTicks(480);
  EXPECT_EQ("1/2", Text(note.position));
  EXPECT_EQ("1/8", Text(note.duration));
  EXPECT_EQ("-1/40", Text(note.attackShift));
  EXPECT_EQ("1/20", Text(note.altAttackShift));
  EXPECT_EQ("1/8", Text(note.durationShift));
  EXPECT_EQ("-1/16", Text(note.altDurationShift));

  TMetaTempo tempo(TFraction(1440, 1), 100);
  tempo.attackShift = TFraction(480, 1);
  TMusicalObject* asBase = &tempo;
  // Called through the base pointer, the conversion must still reach the tempo's attack shift. The
  // tempo value is not a time and stays at 100.
  asBase->ConvertTicks(480);
  EXPECT_EQ("3/4", Text(tempo.position));
  EXPECT_EQ("1/4", Text(tempo.attackShift));
  EXPECT_EQ(100, tempo.tempo);

  TNOTE plain(TFraction(480, 1), TFraction(480, 1), 60, 100);
  plain.ConvertTicks(480);  // a plain note scales only its position
  EXPECT_EQ("1/4", Text(plain.position));
  EXPECT_EQ("480/1", Text(plain.duration));
}

TEST(MusicalObjects, SettingRawDataDiscardsCorrections) {
  TQNOTE note(TFraction(1, 4), TFraction(1, 8), 60, 100);
  note.durationShift = TFraction(1, 8);
  note.altDurationShift = TFraction(1, 16);
  note.attackShift = TFraction(1, 16);
  note.altAttackShift = TFraction(-1, 16);
  TFraction alt;
  // The return value uses the first correction, 1/8 + 1/8, and alt receives the alternative, 1/8 +
  // 1/16. Onsets work the same way from the position.
  EXPECT_EQ("1/4", Text(note.QuantizedDuration(&alt)));
  EXPECT_EQ("3/16", Text(alt));
  EXPECT_EQ("5/16", Text(note.QuantizedOnset(&alt)));
  EXPECT_EQ("3/16", Text(alt));

  TMusicalObject* asBase = &note;
  // A new duration clears both duration shifts, so the first and alternative results are now the
  // raw 3/16.
  EXPECT_EQ("3/16", Text(asBase->SetDuration(TFraction(3, 16))));
  EXPECT_EQ("3/16", Text(note.QuantizedDuration(&alt)));
  EXPECT_EQ("3/16", Text(alt));
  EXPECT_EQ("5/16", Text(note.QuantizedOnset()));  // attack shifts survive a new duration
  // A new position clears both attack shifts: with 1/16 left in place the onset would be 9/16.
  EXPECT_EQ("1/2", Text(asBase->SetPosition(TFraction(1, 2))));
  EXPECT_EQ("1/2", Text(note.QuantizedOnset(&alt)));
  EXPECT_EQ("1/2", Text(alt));

  note.attackShift = TFraction(1, 8);
  note.durationShift = TFraction(1, 8);
  TNOTE* asNote = &note;
  // Setting the whole note through its TNOTE base must also clear the shifts, which belong to the
  // quantized side of the object.
  asNote->SetNote(TFraction(1, 1), TFraction(1, 4), 62, 80);
  EXPECT_EQ("1/1", Text(note.QuantizedOnset()));
  EXPECT_EQ("1/4", Text(note.QuantizedDuration()));
  EXPECT_EQ(62, note.pitch);
  EXPECT_EQ(80, note.velocity);

  note.attackShift = TFraction(-1, 8);
  // CommitOnset stores the quantized onset, 1/1 - 1/8, as the new position and returns it.
  EXPECT_EQ("7/8", Text(note.CommitOnset()));
  EXPECT_EQ("7/8", Text(note.position));

  TMetaMeter meter(TFraction(1, 1), 3, 4);
  // A meter has no length: both results are zero, and SetDuration ignores the 1/4 and returns
  // zero.
  EXPECT_EQ("0/1", Text(meter.QuantizedDuration(&alt)));
  EXPECT_EQ("0/1", Text(alt));
  EXPECT_EQ("0/1", Text(meter.SetDuration(TFraction(1, 4))));
}

TEST_F(ObjectListTest, VoiceWalksIncludeObjectsOfEveryVoice) {
  TQNOTE* a = Note(0, 3);
  TQNOTE* other = Note(120, 2);
  TMetaTempo* tempo = Add(new TMetaTempo(TFraction(240, 1), 90), -1);
  TQNOTE* b = Note(480, 3);
  TQNOTE* c = Note(600, 2);

  // A negative voice accepts the very next object. With voice 3 the walk passes the voice 2 note
  // but stops at the tempo, because voice -1 belongs to every voice.
  EXPECT_EQ(other, a->NextInVoice(-1));
  EXPECT_EQ(tempo, a->NextInVoice(3));
  EXPECT_EQ(b, tempo->NextInVoice(3));
  EXPECT_EQ(nullptr, b->NextInVoice(3));
  EXPECT_EQ(c, b->NextInVoice(2));
  // PrevInVoice uses the object's own voice; v matters only by its sign.
  EXPECT_EQ(tempo, c->PrevInVoice(5));
  EXPECT_EQ(b, c->PrevInVoice(-1));
  // The walk looks for voice 2, the note's own, and finds only a voice 3 note before it.
  EXPECT_EQ(nullptr, other->PrevInVoice(2));
  EXPECT_EQ(nullptr, tempo->PrevInVoice(2));  // a meta object's own voice is -1

  // Note walks skip the tempo object.
  EXPECT_EQ(b, a->NextNote(3));
  EXPECT_EQ(b, static_cast<TNOTE*>(a)->NextNote(3));
  EXPECT_EQ(nullptr, c->NextNote(2));
  EXPECT_EQ(nullptr, a->PrevNote(3));
  // A tempo counts as a quantized object, so this walk stops there although the note walks pass
  // it.
  EXPECT_EQ(tempo, other->NextQuantized(2));
  EXPECT_EQ(c, tempo->NextQuantized(2));
}

// Stepping back onto a meta object must not lose the note's voice: the note
// before the tempo change is still found.
TEST_F(ObjectListTest, PrevNoteWalksPastMetaObjectsInItsOwnVoice) {
  TQNOTE* a = Note(0, 3);
  Note(120, 2);
  Add(new TMetaTempo(TFraction(240, 1), 90), -1);
  Add(new TMetaMeter(TFraction(240, 1), 3, 4), -1);
  TQNOTE* b = Note(480, 3);
  TQNOTE* c = Note(600, 2);
  // The walk passes the meter, the tempo and the voice 2 note. It must keep looking for voice 3
  // throughout; taking over the -1 of a meta object on the way would miss the first note.
  EXPECT_EQ(a, b->PrevNote(3));
  EXPECT_EQ(a, b->PrevNote(7));  // the value of v does not choose the voice
  EXPECT_EQ(b, c->PrevNote(-1));
  EXPECT_NE(nullptr, c->PrevNote(2));
  // The voice 2 note was not kept in a variable, so its position identifies it.
  EXPECT_EQ(120, c->PrevNote(2)->position.numerator);
}

TEST_F(ObjectListTest, TypedWalksSkipOtherClasses) {
  // Every class stands at least once between the two tempos, so the tempo walk has to pass all the
  // others.
  TMetaTempo* first = Add(new TMetaTempo(TFraction(0, 1), 120), -1);
  Add(new TMusicalObject(TFraction(10, 1)), -1);
  TMetaMeter* meter = Add(new TMetaMeter(TFraction(20, 1), 3, 4), -1);
  TQNOTE* quantized = Note(25, 1);
  TNOTE* plain = Add(new TNOTE(TFraction(30, 1), TFraction(10, 1), 60, 100), 1);
  TQNOTE* last = Note(40, 1);
  TMetaTempo* second = Add(new TMetaTempo(TFraction(50, 1), 60), -1);

  EXPECT_EQ(second, first->NextTempo(1));
  EXPECT_EQ(nullptr, second->NextTempo(1));
  EXPECT_EQ(meter, first->NextQuantized(1));  // the base object is skipped
  EXPECT_EQ(quantized, meter->NextQuantized(1));
  // A plain note is a note but not a quantized one.
  EXPECT_EQ(nullptr, quantized->NextQuantized(1));
  // The cast matters: NextNote is chosen by the pointer's static type, and the TNOTE version may
  // return a plain note.
  EXPECT_EQ(plain, static_cast<TNOTE*>(quantized)->NextNote(1));
  // The TQNOTE version ends with null at the plain note and does not search on, although a
  // quantized note follows it.
  EXPECT_EQ(nullptr, quantized->NextNote(1));
  EXPECT_EQ(last, plain->NextNote(1));
  EXPECT_EQ(plain, last->PrevNote(1));
  EXPECT_EQ(nullptr, quantized->PrevNote(1));
}

TEST(MusicalObjects, DebugTraces) {
  TMetaTempo tempo(TFraction(1, 2), 120);
  EXPECT_EQ("AP: 1/2(0.50) V: -1 Tempo\n", Written([&](std::FILE* f) { tempo.DEBUG(f); }));
  TMetaMeter meter(TFraction(3, 4), 3, 4);
  EXPECT_EQ("AP: 3/4(0.75) V: -1 Meter\n", Written([&](std::FILE* f) { meter.DEBUG(f); }));
  TMetaKey key(TFraction(0, 1), 1, 1);
  EXPECT_EQ("AP: 0/1(0.00) V: -1 Key\n", Written([&](std::FILE* f) { key.DEBUG(f); }));

  TQNOTE note(TFraction(1, 4), TFraction(1, 4), 60, 100);
  note.attackShift = TFraction(-1, 4);
  note.durationShift = TFraction(1, 2);
  // The second line lists the corrections: attackShift appears after BT and durationShift after
  // BD. The spaces before the line ends are part of the expected text.
  EXPECT_EQ(
      "c1*1/4(0.25) AP: 1/4(0.25) V: 1 \n  BT: -1/4(-0.25) ST: 0/1(0.00) BD: 1/2(0.50) SD: 0/1(0.00) \n",
      Written([&](std::FILE* f) { note.DEBUG(f); }));

  TNOTE silent(TFraction(0, 1), TFraction(0, 1), 60, 100);
  // Capture has to start before DEBUG runs, since the zero duration notice goes to standard output
  // and not to the given file. The trace itself is still written to the file in full.
  testing::internal::CaptureStdout();
  const std::string zero = Written([&](std::FILE* f) { silent.DEBUG(f); });
  EXPECT_EQ("TNOTE::DEBUG Duration==0\n", testing::internal::GetCapturedStdout());
  EXPECT_EQ("c1*0/1(0.00) AP: 0/1(0.00) V: 1 \n", zero);
}

TEST(MusicalObjects, PositionOrderAndDeleteChain) {
  // 2/4 equals 1/2, so b and c share a position. That separates the strict PositionAfter from
  // PositionNotBefore, which accepts equality.
  TMusicalObject a(TFraction(1, 4)), b(TFraction(1, 2)), c(TFraction(2, 4));
  EXPECT_TRUE(PositionAfter(&b, &a));
  EXPECT_FALSE(PositionAfter(&b, &c));
  EXPECT_TRUE(PositionNotBefore(&b, &c));
  EXPECT_FALSE(PositionNotBefore(&a, &b));

  TMusicalObject* head = new TQNOTE(TFraction(), TFraction(1, 4), 60, 100);
  TMusicalObject* tail = head;
  for (int i = 0; i < 1000; ++i) {
    // The cast gives both branches a common type; pointers to two sibling classes would not
    // convert to each other in a conditional expression.
    TMusicalObject* o = i % 2 ? static_cast<TMusicalObject*>(new TMetaTempo(TFraction(i, 1), 60))
                              : new TQNOTE(TFraction(i, 1), TFraction(1, 4), 60, 100);
    tail->next = o;
    o->prev = tail;
    tail = o;
  }
  // Only the head is passed, so the remaining 1000 objects must be reached through next, and notes
  // and tempos alike are deleted through the base class. A null chain is accepted as empty.
  DeleteChain(head);  // LeakSanitizer checks that every object went
  DeleteChain(nullptr);
}
