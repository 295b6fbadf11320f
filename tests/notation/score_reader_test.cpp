// The test helper that reads written scores back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/score_reader.h"

namespace {

// "kind:text@start+duration" of every event of a voice.
std::string Summary(const ScoreVoice& voice) {
  // Indexed by e.kind, so the names have to stand in the order of the enumerators; a swap would
  // print one kind under another's name.
  static const char* const kKinds[] = {"note", "rest", "member", "tag", "comment", "mark"};
  std::string text;
  for (const ScoreEvent& e : voice.events) {
    if (!text.empty()) text += " ";
    text += std::string(kKinds[e.kind]) + ":" + e.text + "@" + e.start.Text();
    // The remaining kinds take no time, so their entry ends with the start position.
    if (e.kind == ScoreEvent::kNote || e.kind == ScoreEvent::kRest || e.kind == ScoreEvent::kMember) {
      text += "+" + e.duration.Text();
    }
  }
  return text;
}

TEST(ReadScore, GivesEveryVoiceItsEventsAndRunningPositions) {
  // The rest of 3/8, c1/8 and the e& of 3/16 add up to 11/16, where the chord opens. Its g1/4
  // moves the position to 15/16; the member b1/4 is reported there and moves nothing, nor does
  // a1*0/1. In c#6/16 the 6 is the octave, so the note lasts 1/16 and ends at 1/1.
  const std::string score =
      "{(* voice 0 *)[\\tempo<\"1/4=96\"> \\key<-3> _*3/8 \\slur(c1/8  e&-1*3/16  ) "
      "{g1/4  ,b1/4  } \n\\text<\"trill {}\">(a1*0/1  ) (*qerror*)\\meter<\"6/8\"> "
      "\\staccBegin c#6/16  \\staccEnd ],\n(* voice 1 *)[]}";
  std::vector<ScoreVoice> voices;
  std::string error;
  ASSERT_TRUE(ReadScore(score, &voices, &error)) << error;
  ASSERT_EQ(2u, voices.size());
  EXPECT_EQ(0, voices[0].number);
  EXPECT_EQ(
      "tag:\\tempo<\"1/4=96\">@0/1 tag:\\key<-3>@0/1 rest:_*3/8@0/1+3/8 mark:\\slur(@3/8 "
      "note:c1/8@3/8+1/8 note:e&-1*3/16@1/2+3/16 mark:)@11/16 mark:{@11/16 note:g1/4@11/16+1/4 "
      "mark:,@15/16 member:b1/4@15/16+1/4 mark:}@15/16 mark:\\text<\"trill {}\">(@15/16 "
      "note:a1*0/1@15/16+0/1 mark:)@15/16 comment:(*qerror*)@15/16 "
      "tag:\\meter<\"6/8\">@15/16 mark:\\staccBegin@15/16 note:c#6/16@15/16+1/16 "
      "mark:\\staccEnd@1/1",
      Summary(voices[0]));
  EXPECT_EQ(1, voices[1].number);
  EXPECT_TRUE(voices[1].events.empty());

  // The vector still holds the two voices from above, so a size of one also shows that a call
  // replaces what it is given. A voice without a number comment gets -1.
  ASSERT_TRUE(ReadScore("{[(* empty voice *)]}", &voices, &error)) << error;
  ASSERT_EQ(1u, voices.size());
  EXPECT_EQ(-1, voices[0].number);
}

TEST(ReadScore, RefusesWhatTheWriterDoesNotWrite) {
  const char* const broken[] = {
      "",
      "(* voice 0 *)[c1/4  ]}",
      "{(* voice 0 *)[c1/4  ]",
      "{(* voice 0 *)[c1/4 ]}",       // one blank after a note
      "{(* voice 0 *)[_/4]}",         // no blank after a rest
      "{(* voice 0 *)[c1  ]}",        // no duration
      "{(* voice 0 *)[c1/0  ]}",
      "{(* voice 0 *)[\\tempo<\"1/4=9\">]}",
      "{(* voice 0 *)[\\fermata ]}",
      "{(* voice 0 *)[(* open ]}",
      "{(* voice 0 *)[c1/4  ]\n(* voice 1 *)[]}",  // no comma between voices
  };
  for (const char* text : broken) {
    SCOPED_TRACE(text);
    // Fresh for every text: a message left from the text before would satisfy the check that a
    // refusal explains itself.
    std::vector<ScoreVoice> voices;
    std::string error;
    EXPECT_FALSE(ReadScore(text, &voices, &error));
    EXPECT_FALSE(error.empty());
  }
}

TEST(ScoreTime, AddsComparesAndTestsMultiplesExactly) {
  EXPECT_EQ(ScoreTime(5, 8), ScoreTime(1, 4) + ScoreTime(3, 8));
  EXPECT_EQ(ScoreTime(0, 1), ScoreTime(0, 7));
  // A minus in the denominator counts for the whole fraction: 2/-4 is -1/2.
  EXPECT_EQ(ScoreTime(-1, 2), ScoreTime(2, -4));
  EXPECT_TRUE(ScoreTime(1, 3) < ScoreTime(3, 8));
  EXPECT_TRUE(ScoreTime(3, 8).IsMultipleOf(ScoreTime(1, 16)));
  EXPECT_TRUE(ScoreTime(0, 1).IsMultipleOf(ScoreTime(1, 16)));
  // 1/12 is 4/3 of a sixteenth and 3/32 is 3/2 of one, so neither is a whole multiple, while 3/8
  // is six.
  EXPECT_FALSE(ScoreTime(1, 12).IsMultipleOf(ScoreTime(1, 16)));
  EXPECT_FALSE(ScoreTime(3, 32).IsMultipleOf(ScoreTime(1, 16)));
  // Sums of large coprime denominators, which a 50000 cap would round.
  EXPECT_EQ(ScoreTime(44876 + 37643, 44876LL * 37643), ScoreTime(1, 37643) + ScoreTime(1, 44876));
}

}  // namespace
