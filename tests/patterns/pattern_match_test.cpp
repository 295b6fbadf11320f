#include "patterns/pattern_match.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/console.h"
#include "core/musical_object.h"
#include "midi/track.h"
#include "tests/support/test_support.h"

namespace {

// One voice (0) of quantized notes in a track, and a pattern file filled line by line.
class PatternMatchTest : public testing::Test {
 protected:
  PatternMatchTest() : patterns(nullptr) {}

  // A note whose quantized onset is q and quantized duration r, performed
  // slightly early and short, so that printed positions and D show which
  // values were used; the alternatives equal the quantized values.
  TQNOTE* Note(TFraction q, TFraction r, TFraction early = TFraction(0, 1),
               TFraction shorter = TFraction(0, 1)) {
    auto* note = new TQNOTE(q - early, r - shorter, 60, 100);
    note->voice = 0;
    note->attackShift = note->altAttackShift = early;
    note->durationShift = note->altDurationShift = shorter;
    track.Insert(note);
    notes.push_back(note);
    return note;
  }
  static void SetAltOnset(TQNOTE* n, TFraction t) { n->altAttackShift = t - n->position; }
  static void SetAltDuration(TQNOTE* n, TFraction d) { n->altDurationShift = d - n->duration; }

  void Pattern(const char* line) { ASSERT_GT(patterns.AddPattern(line, -1, -1).numerator, 0); }

  // The five notes of /4 /8 /8 /4 /4 in the bar from 1 to 2, then a note at 2.
  void Bar() {
    Note(F(1, 1), F(1, 4), F(1, 64));
    Note(F(5, 4), F(1, 8));
    Note(F(11, 8), F(1, 8));
    Note(F(3, 2), F(1, 4));
    Note(F(7, 4), F(1, 4));
    Note(F(2, 1), F(1, 4));
  }

  // "onset|alt:duration|alt" of every note; a settled note shows one value each.
  std::string Voice() const {
    std::string s;
    for (TQNOTE* n : notes) {
      TFraction altOnset, altDuration;
      const TFraction onset = n->QuantizedOnset(&altOnset);
      const TFraction duration = n->QuantizedDuration(&altDuration);
      if (!s.empty()) s += ' ';
      s += Text(onset);
      if (altOnset != onset) s += "|" + Text(altOnset);
      s += ":" + Text(duration);
      if (altDuration != duration) s += "|" + Text(altDuration);
    }
    return s;
  }

  std::string Pass(TFraction L = F(1, 1)) {
    testing::internal::CaptureStdout();
    PatternPass(&track, 0, &patterns, L);
    return testing::internal::GetCapturedStdout();
  }

  TTRACK track{0};
  TPFILE patterns;
  std::vector<TQNOTE*> notes;  // borrowed; the track owns them
};

}  // namespace

TEST(TQNOTE, SettingQuantizedValuesLeavesNoChoice) {
  TQNOTE note(F(1, 2), F(1, 8), 60, 100);
  note.attackShift = F(1, 16);
  note.altAttackShift = F(-1, 16);
  EXPECT_EQ("9/16", Text(note.SetQuantizedOnset(F(9, 16))));
  TFraction alt;
  EXPECT_EQ("9/16", Text(note.QuantizedOnset(&alt)));
  EXPECT_EQ("9/16", Text(alt));
  EXPECT_EQ("1/4", Text(note.SetQuantizedDuration(F(1, 4))));
  EXPECT_EQ("1/4", Text(note.QuantizedDuration(&alt)));
  EXPECT_EQ("1/4", Text(alt));
  EXPECT_EQ("1/2", Text(note.position));  // performed values never change
  EXPECT_EQ("1/8", Text(note.duration));
}

TEST_F(PatternMatchTest, MatchingBarSettlesEveryNoteAndGoesOnBehindIt) {
  Pattern("/4 /8 /8 /4 /4");
  Bar();
  SetAltOnset(notes[1], F(9, 8));
  SetAltDuration(notes[3], F(1, 2));
  EXPECT_EQ("Pattern 0 matched 63/64\n", Pass());
  EXPECT_EQ("1/1:1/4 5/4:1/8 11/8:1/8 3/2:1/4 7/4:1/4 2/1:1/4", Voice());
  TQNOTE* resume = nullptr;
  TFraction D;
  auto* p = static_cast<TPATTERN*>(patterns.GetPattern(0));
  EXPECT_FALSE(p->MatchPattern(notes[5], D, false, &resume));  // the voice ends inside
}

TEST_F(PatternMatchTest, AlternativeOnsetIsTakenWhenItFits) {
  Pattern("/4 /8 /8 /4 /4");
  Bar();
  notes[2]->attackShift = F(21, 16) - notes[2]->position;
  EXPECT_EQ("21/16|11/8:1/8", Voice().substr(Voice().find("21/16"), 14));
  EXPECT_EQ("Pattern 0 matched 63/64\n", Pass());
  EXPECT_EQ("1/1:1/4 5/4:1/8 11/8:1/8 3/2:1/4 7/4:1/4 2/1:1/4", Voice());
}

TEST_F(PatternMatchTest, NoteInsideTheBarEndPreventsTheMatch) {
  Pattern("/4 /8 /8 /4 /4");
  Note(F(1, 1), F(1, 4));
  Note(F(5, 4), F(1, 8));
  SetAltDuration(Note(F(11, 8), F(1, 8)), F(1, 16));
  Note(F(3, 2), F(1, 4));
  Note(F(7, 4), F(1, 4));
  Note(F(15, 8), F(1, 4));
  const std::string before = Voice();
  EXPECT_EQ("", Pass());
  EXPECT_EQ(before, Voice());
}

TEST_F(PatternMatchTest, ImposedDurationAddsItsAbsoluteDeviation) {
  Pattern("/4 /8 /8 /4 /4");
  Note(F(1, 1), F(1, 4), F(0, 1), F(1, 32));  // performed 7/32: D += 1/32
  Note(F(5, 4), F(1, 8));
  TQNOTE* third = Note(F(11, 8), F(1, 4), F(0, 1), F(1, 16));  // performed 3/16
  SetAltDuration(third, F(3, 16));
  Note(F(3, 2), F(1, 4), F(0, 1), F(-1, 32));  // performed 9/32: D -= 1/32
  Note(F(7, 4), F(1, 4));
  auto* p = static_cast<TPATTERN*>(patterns.GetPattern(0));
  TFraction D;
  TQNOTE* resume = notes[0];
  ASSERT_TRUE(p->MatchPattern(notes[0], D, false, &resume));
  EXPECT_EQ(nullptr, resume);
  EXPECT_EQ("1/16", Text(D));  // 1/32 + |1/8 - 3/16| - 1/32
  EXPECT_EQ("Pattern 0 matched 1/1\n", Pass());
  EXPECT_EQ("11/8:1/8", Voice().substr(Voice().find("11/8"), 8));
}

TEST_F(PatternMatchTest, ImposedDurationMustNotOverlapTheNextNote) {
  Pattern("/4 /8 /8 /4 /4");
  Note(F(1, 1), F(1, 4));
  Note(F(5, 4), F(1, 16));
  Note(F(21, 16), F(1, 16));
  Note(F(11, 8), F(1, 8));
  Note(F(3, 2), F(1, 4));
  Note(F(7, 4), F(1, 4));
  EXPECT_EQ("", Pass());
}

TEST_F(PatternMatchTest, PatternBeginningWithARestFindsItsBarStart) {
  Pattern("_1/4 /4 /2");
  Note(F(9, 4), F(1, 4));
  Note(F(5, 2), F(1, 2));
  Note(F(3, 1), F(1, 4));
  EXPECT_EQ("Pattern 0 matched 9/4\n", Pass());
  EXPECT_EQ("9/4:1/4 5/2:1/2 3/1:1/4", Voice());

  TTRACK early(0);
  auto* n = new TQNOTE(F(1, 8), F(1, 4), 60, 100);  // both onsets at 1/8: o2 < 0
  n->voice = 0;
  early.Insert(n);
  auto* p = static_cast<TPATTERN*>(patterns.GetPattern(0));
  TFraction D;
  TQNOTE* resume = nullptr;
  EXPECT_FALSE(p->MatchPattern(n, D, false, &resume));
}

TEST_F(PatternMatchTest, NoBarBeginsAtAChordInTheVoice) {
  Pattern("/4 /4 /2");
  Pattern("/1");
  Note(F(0, 1), F(1, 4));
  Note(F(0, 1), F(1, 4));
  Note(F(1, 4), F(1, 4));
  Note(F(1, 2), F(1, 2));
  TQNOTE* head = notes[1];  // of equal positions the newest comes first
  ASSERT_EQ(head, track.FirstNote(0));
  EXPECT_EQ(nullptr, patterns.FindPattern(head, F(1, 1)));
  // The pass moves on by one note; from the chord's last note the bar fits.
  EXPECT_EQ("Pattern 0 matched 0/1\n", Pass());
}

TEST_F(PatternMatchTest, MostNotesWinThenSmallestDeviationThenFileOrder) {
  Pattern("/4 /4 /4 _/4");  // 3 notes, deviation 0 on this bar
  Pattern("/4 /4 /4 /4");   // 4 notes, deviation 1/8
  Pattern("/4 /4 /4 /8 _/8");  // 4 notes, deviation 0
  Pattern("/4 /4 /4 /8 _/8");  // the same again: the earlier one wins
  Note(F(1, 1), F(1, 4));
  Note(F(5, 4), F(1, 4));
  Note(F(3, 2), F(1, 4));
  TQNOTE* fourth = Note(F(7, 4), F(1, 4), F(0, 1), F(1, 8));  // performed 1/8
  SetAltOnset(fourth, F(2, 1));
  SetAltDuration(fourth, F(1, 8));
  TPATTERN* best = patterns.FindPattern(notes[0], F(1, 1));
  ASSERT_NE(nullptr, best);
  EXPECT_EQ(2, best->patternNumber);

  // Without the two patterns of deviation 0, four notes beat three.
  TPFILE fewer(nullptr);
  fewer.AddPattern("/4 /4 /4 _/4", -1, -1);
  fewer.AddPattern("/4 /4 /4 /4", -1, -1);
  best = fewer.FindPattern(notes[0], F(1, 1));
  ASSERT_NE(nullptr, best);
  EXPECT_EQ(1, best->patternNumber);
}

// FindPattern finds the bar start once for patterns that begin alike; on
// generated voices and pattern files it must choose what one full dry run per
// pattern chooses.
TEST_F(PatternMatchTest, FindPatternChoosesAsADryRunOfEveryPattern) {
  auto slow = [this](TQNOTE* note, TFraction L) {
    TPATTERN* best = nullptr;
    int16_t bestCount = 0;
    TFraction bestD(4000, 1);
    for (TSPATTERN* p = patterns.firstPattern; p; p = p->nextPattern) {
      if (!(p->length == L)) continue;
      TPATTERN* candidate = static_cast<TPATTERN*>(p);
      TFraction D;
      TQNOTE* resume = nullptr;
      if (!candidate->MatchPattern(note, D, false, &resume)) continue;
      if (candidate->noteCount > bestCount) {
        best = candidate;
        bestCount = candidate->noteCount;
        bestD = D;
      } else if (candidate->noteCount == bestCount && Abs(D) < Abs(bestD)) {
        best = candidate;
        bestD = D;
      }
    }
    return best;
  };
  for (const char* line : {"/4 /4 /4 /4", "/2 /2", "_/4 /4 /2", "/4 /8 /8 /4 /4", "_/8 /8 /4 /2",
                           "/1", "_/4 /4 /4 /4", "/4 /4 /2", "_/2 /2", "/2 /4", "___"}) {
    patterns.AddPattern(line, -1, -1);
  }
  TestRandom random(8);
  auto next = [&random](int range) { return random.Below(range); };
  TFraction at(0, 1);
  for (int i = 0; i < 400; ++i) {
    const TFraction length(1 + next(4), 8);
    TQNOTE* note = Note(at, length);
    if (next(3) == 0) SetAltOnset(note, at + TFraction(next(3) - 1, 16));
    if (next(3) == 0) SetAltDuration(note, length + TFraction(next(3) - 1, 8));
    at += next(5) == 0 ? length + TFraction(1, 8) : length;
  }
  int found = 0;
  for (TQNOTE* note : notes) {
    for (const TFraction L : {F(1, 1), F(3, 4)}) {
      TPATTERN* expected = slow(note, L);
      found += expected != nullptr;
      ASSERT_EQ(expected, patterns.FindPattern(note, L)) << Text(note->position);
    }
  }
  EXPECT_GT(found, 20);
}

TEST_F(PatternMatchTest, PatternsOfAnotherLengthAreNeverTried) {
  Pattern("/4 /4 /4");  // 3/4 fits the notes below
  Note(F(0, 1), F(1, 4));
  Note(F(1, 4), F(1, 4));
  Note(F(1, 2), F(1, 4));
  EXPECT_EQ(nullptr, patterns.FindPattern(notes[0], F(1, 1)));
  EXPECT_NE(nullptr, patterns.FindPattern(notes[0], F(3, 4)));
  EXPECT_EQ("", Pass(F(1, 1)));
  EXPECT_EQ("Pattern 0 matched 0/1\n", Pass(F(3, 4)));
}

// The pass must end: a pattern of rests only never matches, and a match at
// the last note of the voice ends the walk.
TEST_F(PatternMatchTest, PassEndsOnRestsOnlyAndOnAMatchAtTheLastNote) {
  Pattern("_/1");
  Pattern("/1");
  Note(F(0, 1), F(1, 1));
  Note(F(1, 1), F(1, 1));
  Note(F(2, 1), F(1, 1));
  auto* restsOnly = static_cast<TPATTERN*>(patterns.GetPattern(0));
  ASSERT_EQ(0, restsOnly->noteCount);
  TFraction D;
  TQNOTE* resume = notes[0];
  EXPECT_FALSE(restsOnly->MatchPattern(notes[0], D, false, &resume));
  EXPECT_EQ(nullptr, resume);
  EXPECT_EQ("Pattern 1 matched 0/1\nPattern 1 matched 1/1\nPattern 1 matched 2/1\n", Pass());

  TPFILE onlyRests(nullptr);
  onlyRests.AddPattern("_/1", -1, -1);
  testing::internal::CaptureStdout();
  PatternPass(&track, 0, &onlyRests, F(1, 1));
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
  EXPECT_EQ(nullptr, onlyRests.FindPattern(notes[0], F(1, 1)));
  EXPECT_EQ(notes[1], static_cast<TPATTERN*>(onlyRests.GetPattern(0))->ApplyPattern(notes[0]));
}

TEST_F(PatternMatchTest, PassWithoutNotesOrPatternsDoesNothing) {
  EXPECT_EQ("", Pass());
  PatternPass(nullptr, 0, &patterns, F(1, 1));
  PatternPass(&track, 0, nullptr, F(1, 1));
  EXPECT_EQ(nullptr, patterns.FindPattern(nullptr, F(1, 1)));
}

namespace {

// A voice 0 of generated notes: bars that follow a pattern of the file and
// runs of random notes, with random alternatives, chords and notes of voice 1
// between them, and now and then a note that belongs to no voice (voice -1),
// so that the pass meets every kind of bar.
std::vector<TQNOTE*> GeneratedVoice(TTRACK* track, uint32_t seed, const TPFILE& patterns) {
  TestRandom random(seed);
  auto next = [&random](int range) { return random.Below(range); };
  std::vector<TQNOTE*> notes;
  auto add = [&](TFraction at, TFraction length, auto& self) -> void {
    const TFraction early(next(5) - 2, 64);
    const TFraction shorter(next(5) - 2, 96);
    auto* note = new TQNOTE(at - early, length - shorter, 60, 100);
    note->voice = next(12) == 0 ? 1 : next(60) == 0 ? -1 : 0;
    note->attackShift = note->altAttackShift = early;
    note->durationShift = note->altDurationShift = shorter;
    // The alternative, or the quantized value, off by a little.
    TFraction& onsetOff = next(2) == 0 ? note->altAttackShift : note->attackShift;
    if (next(3) == 0) onsetOff = early + TFraction(next(3) - 1, 16);
    TFraction& durationOff = next(2) == 0 ? note->altDurationShift : note->durationShift;
    if (next(3) == 0) durationOff = shorter + TFraction(next(3) - 1, 8);
    track->Insert(note);
    notes.push_back(note);
    if (next(30) == 0) self(at, length, self);  // a chord in the voice
  };
  TFraction at(0, 1);
  while (notes.size() < 400) {
    const TSPATTERN* p = patterns.GetPattern(next(patterns.CountPatterns()));
    if (next(2) == 0 && p) {
      // The bar of a pattern from here, whether or not a bar line is here.
      for (TPNOTE* pn = p->firstNote; pn; pn = pn->NextNote()) {
        add(at + pn->GetPosition(), pn->GetDuration(), add);
      }
      at += p->length;
    } else {
      for (int i = next(4); i >= 0; --i) {
        const int kind = next(8);  // mostly quarters, some eighths and halves
        const TFraction length = kind < 4 ? TFraction(1, 4) : kind < 7 ? TFraction(1, 8) : TFraction(1, 2);
        add(at, length, add);
        at += next(20) == 0 ? length + TFraction(1, 4) : length;
      }
    }
  }
  return notes;
}

// Every correction of every note, field by field.
std::string Corrections(const std::vector<TQNOTE*>& notes) {
  std::string s;
  for (const TQNOTE* n : notes) {
    for (const TFraction& f : {n->attackShift, n->altAttackShift, n->durationShift, n->altDurationShift}) {
      s += Format("%ld/%ld ", static_cast<long>(f.numerator), static_cast<long>(f.denominator));
    }
    s += '\n';
  }
  return s;
}

}  // namespace

// The pass reads every note once for all the patterns and takes the winner's
// writes from its dry run: on generated voices it must print and settle what
// FindPattern and ApplyPattern at every note do.
TEST(PatternPass, SettlesAsFindPatternAndApplyPatternAtEveryNote) {
  const std::vector<std::vector<const char*>> files = {
      {"/4 /4 /4", "*3/4", "/2 /4", "/4 /8 /8 /4"},
      {"/4 /4 /4 /4", "/2 /2", "_/4 /4 /2", "/4 /8 /8 /4 /4", "_/8 /8 /4 /2", "/1", "_/4 /4 /4 /4",
       "/4 /4 /2", "_/2 /2", "/2 /4", "___", "/4 /4 /4", "_/4 /2", "/8 /8 /8 /8 /2"},
      {"/8 /8 /8 /8 /8 /8 /8 /8", "/4 /4 /4 /8 /8", "/4 /4 /4 /8 /8", "/2 /4 /8 /8"},
  };
  int matched = 0;
  for (size_t f = 0; f < files.size(); ++f) {
    TPFILE patterns(nullptr);
    for (const char* line : files[f]) patterns.AddPattern(line, -1, -1);
    for (const TFraction L : {F(1, 1), F(3, 4)}) {
      for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(Format("file %zu, L %s, seed %u", f, Text(L).c_str(), seed));
        TTRACK plainTrack(0);
        TTRACK fastTrack(0);
        const std::vector<TQNOTE*> plainNotes = GeneratedVoice(&plainTrack, seed, patterns);
        const std::vector<TQNOTE*> fastNotes = GeneratedVoice(&fastTrack, seed, patterns);
        testing::internal::CaptureStdout();
        PatternPassByDryRuns(&plainTrack, 0, &patterns, L);
        const std::string plainLines = testing::internal::GetCapturedStdout();
        testing::internal::CaptureStdout();
        PatternPass(&fastTrack, 0, &patterns, L);
        const std::string fastLines = testing::internal::GetCapturedStdout();
        EXPECT_EQ(plainLines, fastLines);
        EXPECT_EQ(Corrections(plainNotes), Corrections(fastNotes));
        for (size_t at = plainLines.find("matched"); at != std::string::npos;
             at = plainLines.find("matched", at + 1)) {
          ++matched;
        }
      }
    }
  }
  EXPECT_GT(matched, 150);
}

// OnBarLine answers by the cross products where the division is exact; it
// must answer as the division does, also where large primes, numerators or
// denominators take the division off the exact path.
TEST(OnBarLine, AnswersAsTheDivision) {
  const TFraction lengths[] = {F(1, 1), F(3, 4), F(6, 8), F(31, 8), F(5, 2), F(7, 12), F(1, 49999),
                               F(49999, 3), F(46341, 46341), F(2, 1), F(-3, 4)};
  std::vector<TFraction> times = {F(0, 1), F(0, 7), F(31, 1), F(31, 2), F(93, 8), F(3, 4), F(9, 4),
                                  F(-3, 2), F(-7, 4), F(2147483647, 1), F(-2147483647, 3),
                                  F(2147483647, 49999), F(46340, 46341), F(3, 50000), F(3, 50001)};
  TFraction bad(1, 1);
  bad.numerator = INT32_MIN;
  times.push_back(bad);
  TestRandom random(5);
  for (int i = 0; i < 4000; ++i) {
    const long numerator = static_cast<long>(random.Next() % 200000) - 1000;
    const long denominators[] = {1, 2, 3, 4, 8, 12, 16, 24, 31, 48, 96, 37 * 64, 30000};
    times.push_back(TFraction(numerator, denominators[random.Below(13)]));
  }
  int onLine = 0;
  for (const TFraction& L : lengths) {
    for (const TFraction& t : times) {
      const bool expected = OnBarLineByDivision(t, L);
      onLine += expected;
      ASSERT_EQ(expected, OnBarLine(t, L)) << Text(t) << " by " << Text(L);
    }
  }
  EXPECT_GT(onLine, 500);
}
