/*
 * Checks how runs of short notes in a voice are folded into the long note that follows them.
 * Marking a track measures its notes with the tempos of a control track, compares each run with
 * templates from the configuration and names the ornament by the type found. The fixture holds a
 * control track with one tempo and points the global configuration at a file of its own, so
 * Configure has to come before templates are read. The last test compares a tempo table with the
 * direct lookup.
 */
#include "analysis/ornaments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "analysis/chords.h"
#include "analysis/h_track.h"
#include "base/console.h"
#include "base/inifile.h"
#include "core/meta_object.h"
#include "quantize/q_midi_file.h"
#include "tests/support/test_support.h"

namespace {

long Ticks(TFraction f) { return static_cast<long>(f.numerator / f.denominator); }

struct NoteData {
  long onset, length;
  int pitch;
  int voice = 0;
};

// "pitch@onset+duration" for notes, "name(pitch@onset+duration;member,...)"
// for ornaments.
std::string Layout(const TTRACK& track) {
  // Each layout also checks the links of the list. EXPECT is used because ASSERT returns without a
  // value and cannot stand in a function that returns a string.
  EXPECT_TRUE(track.CheckList());
  std::string text;
  for (TMusicalObject* object = track.firstObject; object; object = object->next) {
    TNOTE* note = object->AsNote();
    if (!note) continue;
    if (!text.empty()) text += ' ';
    // Ornaments are notes too, so the main pitch is printed in either case and the members follow.
    // A chord passes this cast as well, which is why it shows up in the same form.
    auto* ornament = dynamic_cast<TOrnament*>(object);
    if (ornament) text += Format("%s(", ornament->name);
    text += Format("%d@%ld+%ld", note->pitch, Ticks(note->position), Ticks(note->duration));
    if (!ornament) continue;
    char separator = ';';
    for (TMusicalObject* m = ornament->members; m; m = m->next) {
      text += Format("%c%d", separator, m->AsNote()->pitch);
      separator = ',';
    }
    text += ")";
  }
  return text;
}

// Ornament detection at 480 ticks per quarter and 120 quarters per minute: a
// note of 60 ticks (62 ms) is short, one of 480 (500 ms) is long.
class OrnamentTest : public testing::Test {
 protected:
  void SetUp() override {
    gInteractive = false;
    gOrnamentTime = 120;
    dir_ = ScratchDir("ornaments");
    Configure("");
    control.Insert(new TMetaTempo(TFraction(0, 1), 120));
  }
  void TearDown() override { gInifile = nullptr; }

  void Configure(const std::string& text) {
    // The global is cleared before the object it points to is destroyed, and the text is written
    // before the new object is made from it.
    gInifile = nullptr;
    inifile_.reset();
    WriteText(dir_ / "tarvolo.ini", text);
    inifile_ = std::make_unique<TInifile>((dir_ / "tarvolo.ini").string().c_str());
    gInifile = inifile_.get();
  }

  static void AddNotes(THTRACK& track, const std::vector<NoteData>& notes) {
    for (const NoteData& s : notes) {
      TNOTE* note = track.NewNote(TFraction(s.onset, 1), TFraction(s.length, 1),
                                  static_cast<uint8_t>(s.pitch), 64);
      note->voice = static_cast<int16_t>(s.voice);
      if (s.voice + 1 > track.voiceCount) track.voiceCount = static_cast<uint8_t>(s.voice + 1);
      track.Insert(note);
    }
  }

  // Marks the ornaments of the notes (messages swallowed) and returns the layout.
  std::string Marked(const std::vector<NoteData>& notes, TTRACK* tempo) {
    THTRACK track(0);
    AddNotes(track, notes);
    testing::internal::CaptureStdout();
    track.markOrnament(tempo, 480);
    output = testing::internal::GetCapturedStdout();
    return Layout(track);
  }

  TTRACK control{0};
  std::string output;

 private:
  std::filesystem::path dir_;
  std::unique_ptr<TInifile> inifile_;
};

// Grace and turn stay at the place of the closing note, while mordent and trill start with the run
// and last to the end of the closing note: the mordent at 0 lasts 120 + 480 = 600 ticks, the trill
// 360 + 480 = 840.
TEST_F(OrnamentTest, RunsBecomeOrnamentsWithTheDefaultTemplates) {
  struct Case {
    const char* what;
    std::vector<NoteData> notes;
    const char* layout;
  };
  const Case cases[] = {
      {"grace note legato into a long note", {{0, 60, 62}, {60, 480, 60}},
       "grace(60@60+480;62)"},
      {"grace note overlapping the long note", {{0, 80, 62}, {60, 480, 60}},
       "grace(60@60+480;62)"},
      {"mordent spans the run on its first pitch", {{0, 60, 60}, {60, 60, 62}, {120, 480, 60}},
       "mord(60@0+600;60,62)"},
      {"trill",
       {{0, 60, 60}, {60, 60, 62}, {120, 60, 60}, {180, 60, 62}, {240, 60, 60}, {300, 60, 62},
        {360, 480, 60}},
       "trill(60@0+840;60,62,60,62,60,62)"},
      {"turn", {{0, 60, 60}, {60, 60, 61}, {120, 60, 60}, {180, 60, 59}, {240, 480, 60}},
       "turn(60@240+480;60,61,60,59)"},
      {"a gap of one tick ends nothing", {{0, 59, 62}, {60, 480, 60}}, "62@0+59 60@60+480"},
      {"short note, rest, long note", {{0, 60, 62}, {200, 480, 60}}, "62@0+60 60@200+480"},
      {"run at the end of the voice is dropped", {{0, 480, 60}, {480, 60, 62}, {540, 60, 64}},
       "60@0+480 62@480+60 64@540+60"},
      {"each voice on its own",
       {{0, 480, 48, 0}, {0, 60, 62, 1}, {60, 480, 60, 1}},
       "48@0+480 grace(60@60+480;62)"},
  };
  // A run needs a long note joined to it. The 80-tick note overlaps the next by 20 ticks and still
  // counts, but 59 ticks leave a gap of one and the notes stay as they were.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.layout, Marked(c.notes, &control));
  }
}

TEST_F(OrnamentTest, WithoutTempoObjectTheInitialTempoApplies) {
  TTRACK empty(0);
  // At tempo 100, 480 ticks last 600 ms and 60 ticks 75 ms.
  EXPECT_EQ("60@0+480 grace(60@540+480;62) 64@1020+480",
            Marked({{0, 480, 60}, {480, 60, 62}, {540, 480, 60}, {1020, 480, 64}}, &empty));
  EXPECT_EQ(std::string::npos, output.find("GetTempo"));
  EXPECT_EQ(std::string::npos, output.find("Division"));
}

TEST_F(OrnamentTest, ChordClosingARunKeepsEveryNote) {
  THTRACK track(0);
  AddNotes(track, {{0, 60, 62}, {60, 60, 64}, {120, 480, 60}, {120, 480, 64}, {120, 480, 67}});
  track.voiceCount = 1;
  TQNOTE* main = track.firstObject->next->next->AsQNote();  // 67, the newest at 120
  // The chord links itself into the track, hence the unused result. It takes the notes from the
  // second argument up to the third; null means up to the end of the list.
  new TQChord(main, main->next->AsQNote(), nullptr, &track);
  ASSERT_EQ("62@0+60 64@60+60 chord(67@120+480;64,60)", Layout(track));
  testing::internal::CaptureStdout();
  track.markOrnament(&control, 480);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ("62@0+60 64@60+60 chord(67@120+480;64,60)", Layout(track));
}

TEST_F(OrnamentTest, NoControlTrackIsReported) {
  EXPECT_EQ("62@0+60 60@60+480", Marked({{0, 60, 62}, {60, 480, 60}}, nullptr));
  EXPECT_EQ("THTRACK::markOrnament: Track == NULL!\n", output);
}

TEST_F(OrnamentTest, ConvertTicksConvertsTheMembers) {
  THTRACK track(0);
  AddNotes(track, {{0, 60, 62}, {480, 480, 60}});
  TQNOTE* closing = track.firstObject->next->AsQNote();
  auto* ornament = new TOrnament(closing, track.firstObject->AsQNote(), closing, &track, "grace");
  // A whole note has 4 * 480 = 1920 ticks, so 480 becomes 1/4 and the member's 60 becomes 1/32.
  // Members are no longer in the list of the track, so the ornament has to convert them itself.
  ornament->ConvertTicks(480);
  EXPECT_EQ(TFraction(1, 4), ornament->position);
  EXPECT_EQ(TFraction(1, 4), ornament->duration);
  ASSERT_NE(nullptr, ornament->members);
  EXPECT_EQ(TFraction(1, 32), ornament->members->AsNote()->duration);

  const std::string text = Written([&](std::FILE* out) { ornament->DEBUG(out); });
  // The length is asserted first, because size() - 6 would wrap around for a shorter text and
  // substr throws when it starts beyond the end.
  ASSERT_GE(text.size(), 6u);
  EXPECT_EQ("grace\n", text.substr(text.size() - 6));
}

std::string Fields(int n) {
  // Not initialised: ReadFeatures has to fill all six fields, with 0 for those a short template
  // lacks.
  int16_t t[6];
  ReadFeatures(n, t);
  return Format("%d,%d,%d,%d,%d,%d", t[0], t[1], t[2], t[3], t[4], t[5]);
}

TEST_F(OrnamentTest, TemplatesAreReadFromTheConfiguration) {
  Configure(
      "ORNAMENT1=(C_TWO,5,3,0,1,64)\n"
      "ORNAMENT2={DIR_ALTERNATE,dir_up,C_MANY,x,-7,META_TURN}\n"
      "ORNAMENT4=1,2,3,4,5,6,7,8\n"
      "ORNAMENT5=C_TWO,2\n"
      "ORNAMENT6=12abc,{3},(4),5),({6},7\n");
  struct Case {
    int n;
    const char* fields;
    bool syntaxError;
  };
  const Case cases[] = {
      {1, "2,5,3,0,1,64", false},  {2, "4,0,5,0,-7,32", false}, {3, "2,5,3,0,1,64", false},
      {4, "1,2,3,4,5,6", false},   {5, "2,2,0,0,0,0", true},    {6, "12,3,4,5,6,7", false},
      {8, "5,2,2,0,5,16", false},
  };
  // Brackets are ignored, letters after a number are dropped and values beyond the sixth are not
  // used. Names count only in capitals: DIR_UP gives 5 in a later test, but dir_up gives 0 here,
  // as does x. Templates 3 and 8 are not in the text and get their defaults.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    testing::internal::CaptureStdout();
    EXPECT_EQ(c.fields, Fields(c.n));
    // A search rather than a comparison of the whole output, as a missing template brings a
    // message of its own.
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.syntaxError,
              out.find("H_TRACK:ReadFeatures: Syntax error tarvolo.ini!\n") != std::string::npos);
  }
}

// A parsed template is kept with its text: a text read again gives the same
// fields and, when short, the message again; a changed text is parsed anew.
TEST_F(OrnamentTest, TemplatesReadAgainGiveTheSameFieldsAndMessages) {
  Configure("ORNAMENT5=C_TWO,2\nORNAMENT6=1,2,3,4,5,6\n");
  for (int round = 0; round < 3; ++round) {
    testing::internal::CaptureStdout();
    EXPECT_EQ("2,2,0,0,0,0", Fields(5));
    EXPECT_EQ("1,2,3,4,5,6", Fields(6));
    EXPECT_EQ("H_TRACK:ReadFeatures: Syntax error tarvolo.ini!\n",
              testing::internal::GetCapturedStdout());
  }
  // The two swap roles: 6 becomes short and 5 complete. Fields or messages kept by number rather
  // than by text would show up here.
  gInifile->Find("ORNAMENT6")->SetValue("C_FOUR,DIR_UP");
  gInifile->Find("ORNAMENT5")->SetValue("7,6,5,4,3,2");
  testing::internal::CaptureStdout();
  EXPECT_EQ("7,6,5,4,3,2", Fields(5));
  EXPECT_EQ("4,5,0,0,0,0", Fields(6));
  EXPECT_EQ("H_TRACK:ReadFeatures: Syntax error tarvolo.ini!\n", testing::internal::GetCapturedStdout());
}

// A walk keeps the template texts it found; it must classify and report as
// looking each up every time does, also with templates that are missing (the
// question adds them) or short (the message every time).
TEST_F(OrnamentTest, KeptTemplateTextsClassifyAsLookingEachUp) {
  const std::vector<std::vector<NoteData>> runs = {
      {{0, 60, 62}, {60, 480, 60}},
      {{0, 60, 60}, {60, 60, 62}, {120, 60, 60}, {180, 60, 62}, {240, 480, 60}},
      {{0, 60, 60}, {60, 60, 64}, {120, 60, 67}, {180, 480, 72}},
      {{0, 60, 62}, {60, 60, 60}, {120, 480, 62}},
  };
  auto classify = [&](bool keep) {
    // Set anew for each mode, because the first mode adds the missing templates and the second
    // would then find them and report nothing.
    Configure("ORNAMENT2=C_TWO,2\nORNAMENT3={C_TWO,DIR_UP,DIR_STAY,0,A_SMALL_UP,META_TRILL}\n");
    TTemplateTexts known;
    std::string result;
    testing::internal::CaptureStdout();
    for (int round = 0; round < 2; ++round) {
      for (const auto& run : runs) {
        THTRACK track(0);
        AddNotes(track, run);
        TNOTE* last = track.firstObject->AsNote();
        while (last->NextNote(0)) last = last->NextNote(0);
        result += Format("%d ", ClassifyOrnament(track.firstObject->AsNote(), last,
                                                 keep ? &known : nullptr));
      }
    }
    return result + testing::internal::GetCapturedStdout();
  };
  const std::string each = classify(false);
  // Makes sure that a missing template was really met, or the comparison below could pass without
  // covering it.
  EXPECT_NE(std::string::npos, each.find("ORNAMENT1 is missing/empty"));
  EXPECT_EQ(each, classify(true));
}

TEST_F(OrnamentTest, NoTemplateWithinReachGivesUndef) {
  std::string text;
  // 32767 in the first field puts each template too far from the run. Type 2 would be named grace,
  // so undef shows that none was taken.
  for (int n = 1; n <= 8; ++n) text += Format("ORNAMENT%d=32767,0,0,0,0,2\n", n);
  Configure(text);
  THTRACK track(0);
  AddNotes(track, {{0, 60, 62}, {60, 480, 60}});
  EXPECT_EQ(0, ClassifyOrnament(track.firstObject->AsNote(), track.firstObject->next->AsNote()));
  EXPECT_EQ("undef(60@60+480;62)", Marked({{0, 60, 62}, {60, 480, 60}}, &control));
}

// The interval of a run, as the templates compare it: small up to two
// semitones between its lowest and highest note, big from three; up when the
// first and the closing note lie at the bottom of the run, down when both lie
// at its top, alternating otherwise. Templates that ask for one interval each
// (any other field) name the interval that was found.
TEST_F(OrnamentTest, TheIntervalOfARunIsBigFromThreeSemitones) {
  std::string templates;
  // Templates that differ only in the fifth field leave the choice to the interval, and the sixth
  // returns it. All eight are set, since 7 and 8 would otherwise come with their defaults; 99
  // keeps them out of reach.
  for (int n = 1; n <= 8; ++n) {
    templates += Format("ORNAMENT%d=0,0,0,0,%d,%d\n", n, n <= 6 ? n : 99, n <= 6 ? n : 0);
  }
  Configure(templates);
  struct Case {
    std::vector<int> run;  // pitches of the run, then the closing note
    int interval;
  };
  const Case cases[] = {
      {{60, 62, 60}, 1},     {{60, 63, 60}, 4},     {{60, 62, 63, 60}, 4},
      {{62, 60, 62}, 2},     {{63, 60, 63}, 5},     {{64, 63, 61, 64}, 5},
      {{61, 60, 62, 61}, 3}, {{61, 60, 63, 61}, 6}, {{60, 64}, 2},
  };
  // The run 61, 60, 63 spans three semitones and starts and closes at 61, neither its top nor its
  // bottom, hence 6. The closing note is outside the span: 60 followed by 64 has span 0 and counts
  // as small.
  for (const Case& c : cases) {
    std::string pitches;
    for (int p : c.run) pitches += Format("%d ", p);
    SCOPED_TRACE(pitches);
    THTRACK track(0);
    std::vector<NoteData> notes;
    for (size_t i = 0; i < c.run.size(); ++i) {
      notes.push_back({static_cast<long>(60 * i), 60, c.run[i]});
    }
    AddNotes(track, notes);
    TNOTE* closing = track.firstObject->AsNote();
    while (closing->NextNote(0)) closing = closing->NextNote(0);
    EXPECT_EQ(c.interval, ClassifyOrnament(track.firstObject->AsNote(), closing));
  }
}

// The whole value is compared, not its bits: 3 contains the bit of 2 and is still undef.
TEST(OrnamentName, NamesByType) {
  const std::pair<int16_t, const char*> cases[] = {
      {2, "grace"}, {4, "grace"}, {8, "trill"}, {16, "gliss"}, {32, "turn"},
      {64, "mord"}, {128, "mord"}, {0, "undef"}, {3, "undef"}};
  for (const auto& [type, name] : cases) EXPECT_STREQ(name, OrnamentName(type));
}

}  // namespace

// The stepping table must answer as the walk from the first tempo: times
// before, at and between the changes, asked rising, falling and at random,
// with changes on one tick, times and changes off whole ticks, and a lone
// tempo.
TEST(TempoSteps, AnswersAsGetTempo) {
  struct Map {
    const char* what;
    std::vector<std::pair<TFraction, int16_t>> tempos;
  };
  const Map maps[] = {
      {"one tempo", {{F(0), 120}}},
      {"one tempo past the start", {{F(500), 90}}},
      {"rising", {{F(0), 120}, {F(480), 60}, {F(960), 200}, {F(4000), 30}}},
      {"two on one tick", {{F(0), 120}, {F(480), 60}, {F(480), 70}, {F(481), 80}}},
      {"all at the start", {{F(0), 100}, {F(0), 110}, {F(0), 120}}},
      {"a change off the ticks", {{F(0), 120}, {F(961, 2), 60}, {F(960), 90}}},
  };
  std::vector<TFraction> times;
  for (long t = -2; t <= 4002; t += 7) times.push_back(F(t));
  for (long t : {0L, 479L, 480L, 481L, 482L, 959L, 960L, 961L, 3999L, 4000L, 4001L}) {
    times.push_back(F(t));
    // Half a tick later; for 480 this is 961/2, exactly the place of the change off the ticks.
    times.push_back(F(2 * t + 1, 2));
  }
  std::vector<TFraction> asked = times;
  std::sort(asked.begin(), asked.end());
  std::vector<TFraction> falling(asked.rbegin(), asked.rend());
  asked.insert(asked.end(), falling.begin(), falling.end());
  uint64_t seed = 7;
  for (int i = 0; i < 500; ++i) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    asked.push_back(times[(seed >> 33) % times.size()]);
  }
  for (const Map& map : maps) {
    SCOPED_TRACE(map.what);
    TTRACK control(0);
    for (const auto& tempo : map.tempos) control.Insert(new TMetaTempo(tempo.first, tempo.second));
    // One object answers all the questions of a map in turn, so whatever it remembers from one
    // must not spoil the next, above all when time runs backwards.
    TTempoSteps steps(&control);
    for (TFraction t : asked) {
      ASSERT_EQ(control.GetTempo(t), steps.At(t)) << t.numerator << "/" << t.denominator;
    }
  }
}
