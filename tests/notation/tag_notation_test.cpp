/*
 * Compares the notation text of meter, tempo and key tags, ornaments and chords with exact
 * strings. The objects are built outside a track and written without a control track, so the write
 * position passed in decides what precedes them. An object ahead of it comes after a rest that
 * fills the gap; one behind it gets an error mark in the text. The late cases run under a stdout
 * capture because the error is also reported on the console.
 */
#include <gtest/gtest.h>

#include <memory>

#include "analysis/chords.h"
#include "analysis/ornaments.h"
#include "core/meta_object.h"
#include "notation/notation.h"
#include "tests/notation/notation_fixture.h"

namespace {

std::string Tag(TQuantizedObject& tag, TFraction writePosition = F(0)) {
  return Written([&](std::FILE* f) { tag.WriteNotation(f, writePosition, nullptr); });
}

}  // namespace

TEST(MetaTags, WriteTheirTexts) {
  TMetaMeter meter(F(0), 6, 8);
  EXPECT_EQ("\\meter<\"6/8\"> ", Tag(meter));
  TMetaTempo tempo(F(0), 120);
  EXPECT_EQ("\\tempo<\"1/4=120\"> ", Tag(tempo));
  TMetaTempo halves(F(0), 60, 1, 2);
  EXPECT_EQ("\\tempo<\"1/2=60\"> ", Tag(halves));
}

TEST(MetaTags, NameMajorKeysAndNumberTheRest) {
  struct Case { int key, major; const char* text; };
  // Twelve fifths more or less give the same name: 13 is named like 1, G. 20 would come down to 8,
  // which has no name, and is then written as given, not reduced.
  const Case cases[] = {
      {7, 1, "\\key<\"C#\"> "},  {-7, 1, "\\key<\"C&\"> "}, {-3, 1, "\\key<\"E&\"> "},
      {0, 1, "\\key<\"C\"> "},   {12, 1, "\\key<\"C\"> "},  {-12, 1, "\\key<\"C\"> "},
      {13, 1, "\\key<\"G\"> "},  {-3, 0, "\\key<-3> "},     {2, 0, "\\key<2> "},
      // No name for these: the number form, as for a detected key.
      {9, 1, "\\key<9> "},       {-10, 1, "\\key<-10> "},   {20, 1, "\\key<20> "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TMetaKey key(F(0), static_cast<int16_t>(c.key), static_cast<int16_t>(c.major));
    EXPECT_EQ(c.text, Tag(key));
  }
}

TEST(MetaTags, ComeAfterTheRestUpToThemOrAfterAnError) {
  TMetaMeter meter(F(1), 3, 4);
  EXPECT_EQ("_/2 \\meter<\"3/4\"> ", Tag(meter, F(1, 2)));
  testing::internal::CaptureStdout();
  EXPECT_EQ("(*qerror*)\\meter<\"3/4\"> ", Tag(meter, F(5, 4)));
  EXPECT_EQ("TQuantizedObject QError: \n", testing::internal::GetCapturedStdout());
  // The quantized onset counts, not the performed one.
  TMetaKey key(F(1), 2, 0);
  // The onset becomes 3/4, a rest of 1/4 from 1/2; the unshifted position would give _/2.
  key.attackShift = F(-1, 4);
  EXPECT_EQ("_/4 \\key<2> ", Tag(key, F(1, 2)));
}

namespace {

// Ornaments and chords made without a track: the caller keeps the closing
// note, and the members are linked by hand.
struct Members {
  // Use one Members for each owner: last carries over, so a second owner's notes would be chained
  // to the first's.
  void Add(TOrnament& owner, TQNOTE* note) {
    if (last) {
      last->next = note;
      note->prev = last;
    } else {
      owner.members = note;
    }
    last = note;
  }
  TMusicalObject* last = nullptr;
};

}  // namespace

TEST(OrnamentTag, WrapsTheMainNoteInATextTag) {
  TQNOTE closing(F(1, 2), F(1, 4), 69, 64);
  TOrnament trill(&closing, nullptr, nullptr, nullptr, "trill");
  Members members;
  members.Add(trill, new TQNOTE(F(1, 2), F(1, 32), 71, 64));
  // The closing note, 69, is the one written, as a1; the member 71 leaves no trace. The rest
  // stands inside the tag's parentheses.
  EXPECT_EQ("\\text<\"trill {}\">(_/2 a1/4  ) ",
            Written([&](std::FILE* f) { trill.WriteNote(f, F(0), nullptr); }));

  testing::internal::CaptureStdout();
  const std::string late = Written([&](std::FILE* f) { trill.WriteNote(f, F(5, 8), nullptr); });
  testing::internal::GetCapturedStdout();
  EXPECT_EQ("\\text<\"trill {}\">((* Quantize error: Attackpoint shifted!*)(*qerror*)a1/4  ) ",
            late);
}

TEST(ChordTag, WritesEveryMemberWithTheChordsTimes) {
  TQNOTE main(F(1, 4), F(3, 16), 60, 64);
  main.durationShift = F(1, 16);
  TQChord chord(&main, nullptr, nullptr, nullptr);
  EXPECT_EQ("{_/4 c1/4  } ", Written([&](std::FILE* f) { chord.WriteNote(f, F(0), nullptr); }));

  Members members;
  // Built with a quantized onset of 5/16 and a duration of 1/8, both unlike the chord's 1/4.
  TQNOTE* e = new TQNOTE(F(9, 32), F(1, 8), 64, 64);
  e->attackShift = F(1, 32);
  members.Add(chord, e);
  members.Add(chord, new TQNOTE(F(1, 4), F(1, 2), 67, 64));
  EXPECT_EQ("{_/4 c1/4  ,e1/4  ,g1/4  } ",
            Written([&](std::FILE* f) { chord.WriteNote(f, F(0), nullptr); }));
  // Writing the chord changes its members: e now has the chord's onset and duration.
  EXPECT_EQ(F(1, 4), e->QuantizedOnset());
  EXPECT_EQ(F(1, 4), e->QuantizedDuration());
}
