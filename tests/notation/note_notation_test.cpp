#include <gtest/gtest.h>

#include "base/console.h"
#include "core/musical_object.h"
#include "notation/notation.h"
#include "tests/notation/notation_fixture.h"

TEST(WritePitch, NamesEveryKeyByItsLowSevenBits) {
  struct Case { int key; const char* text; };
  const Case cases[] = {{0, "c-4"},  {11, "b-4"}, {47, "b-1"}, {48, "c0"},  {60, "c1"},
                        {61, "c#1"}, {63, "e&1"}, {66, "f#1"}, {68, "a&1"}, {69, "a1"},
                        {70, "b&1"}, {127, "g6"}, {60 | 0x80, "c1"}, {255, "g6"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    TNOTE note(F(0), F(1, 4), static_cast<uint8_t>(c.key), 64);
    EXPECT_EQ(c.text, Written([&](std::FILE* f) { note.WritePitch(f); }));
  }
}

TEST(WriteDuration, WritesOneFractionAndABlank) {
  struct Case { long num, den; const char* text; };
  const Case cases[] = {{1, 4, "/4 "},   {3, 8, "*3/8 "},  {1, 2, "/2 "},    {1, 1, "/1 "},
                        {3, 4, "*3/4 "}, {3, 2, "*3/2 "},  {5, 16, "*5/16 "}, {2, 1, "*2/1 "},
                        {0, 1, "*0/1 "}, {6, 8, "*3/4 "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.text, Written([&](std::FILE* f) { WriteDuration(f, F(c.num, c.den)); }));
  }
}

TEST(WriteDuration, KeepsTheDenominatorOfAZero) {
  TFraction zero;
  zero.numerator = 0;
  zero.denominator = 8;
  EXPECT_EQ("*0/8 ", Written([&](std::FILE* f) { WriteDuration(f, zero); }));
}

// A note written at a write position, without a control track.
TEST(WriteNote, FillsGapsAndReportsLateNotes) {
  struct Case {
    const char* name;
    TFraction position, duration, attackShift, durationShift;
    int key;
    TFraction writePosition;
    const char* text;
    const char* console;
  };
  const Case cases[] = {
      {"at the position", F(0), F(1, 8), F(0), F(0), 60, F(0), "c1/8  ", ""},
      {"after a gap", F(1, 4), F(1, 4), F(0), F(0), 60, F(0), "_/4 c1/4  ", ""},
      {"shifts applied", F(7, 32), F(3, 16), F(1, 32), F(1, 16), 60, F(0), "_/4 c1/4  ", ""},
      {"dotted", F(1), F(3, 8), F(0), F(0), 87, F(1), "e&3*3/8  ", ""},
      {"before the position", F(1, 4), F(1, 4), F(0), F(0), 60, F(5, 16),
       "(* Quantize error: Attackpoint shifted!*)(*qerror*)c1/4  ",
       "TQuantizedObject QError: \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TQNOTE note(c.position, c.duration, static_cast<uint8_t>(c.key), 64);
    note.attackShift = c.attackShift;
    note.durationShift = c.durationShift;
    testing::internal::CaptureStdout();
    // Through the quantized side: one virtual operation for every object.
    TQuantizedObject* object = &note;
    const std::string text =
        Written([&](std::FILE* f) { object->WriteNotation(f, c.writePosition, nullptr); });
    EXPECT_EQ(c.console, testing::internal::GetCapturedStdout());
    EXPECT_EQ(c.text, text);
  }
}

// A note's text is formatted once for a pitch and a duration and copied
// after; for values coming back, values taking each other's places and
// durations too long for the copy, it must be WritePitch's, WriteDuration's and
// the blank.
TEST(WriteNote, TheTextIsWritePitchWriteDurationAndABlank) {
  TestRandom random(12);
  auto next = [&random](int range) { return random.Below(range); };
  for (int i = 0; i < 3000; ++i) {
    const int key = next(256);
    TFraction length;  // fields as they stand: a zero keeps its denominator
    length.numerator = i % 97 == 0 ? -2147483647 - 1 : next(9) - 1;
    length.denominator = i % 89 == 0 ? 2147483647 : 1 << next(7);
    TQNOTE note(F(0), F(1, 4), static_cast<uint8_t>(key), 64);
    note.durationShift = length - note.duration;  // as the fields say, after normalising
    const TFraction d = note.QuantizedDuration();
    const std::string expected = Written([&](std::FILE* f) {
      note.WritePitch(f);
      WriteDuration(f, d);
      std::fputs(" ", f);
    });
    ASSERT_EQ(expected, Written([&](std::FILE* f) { note.WriteNote(f, F(0), nullptr); })) << i;
  }
}
