/*
 * Runs small pieces through the whole conversion and checks the MusicXML that comes with the
 * score. The fixture holds a file object with a control track and one note track; tests add
 * meters, notes and ornaments, and Export converts them and folds the first part into one line of
 * shorthand, so that bars, ties and tuplets compare as a single string. Tests of names, tempo,
 * staves and limits search the raw text instead. The splitting of lengths and the escaping of text
 * are called directly, without a file.
 */
#include "notation/musicxml_writer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/articulation.h"
#include "analysis/chords.h"
#include "analysis/h_midi.h"
#include "analysis/ornaments.h"
#include "core/meta_object.h"
#include "midi/track.h"
#include "notation/musicxml_layout.h"
#include "notation/xml_writer.h"
#include "quantize/q_track.h"
#include "tests/notation/notation_fixture.h"
#include "tests/support/test_support.h"

namespace {

// The text between <name> and </name> on a line, or "" when it has none.
std::string Inner(const std::string& line, const std::string& name) {
  // The tag must match whole, so "type" finds <type> but not <tie type="stop">. The text ends at
  // the next "</" whatever its name, which suits elements that hold text alone. An empty element
  // gives "" too, and callers cannot tell it from an absent one.
  const std::string open = "<" + name + ">";
  const size_t at = line.find(open);
  if (at == std::string::npos) return "";
  const size_t from = at + open.size();
  return line.substr(from, line.find("</", from) - from);
}

std::string Attribute(const std::string& line, const std::string& name) {
  // The blank in front keeps a short name from matching the tail of a longer attribute name.
  const std::string key = " " + name + "=\"";
  const size_t at = line.find(key);
  if (at == std::string::npos) return "";
  const size_t from = at + key.size();
  return line.substr(from, line.find('"', from) - from);
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  // The search moves on by one character, so overlapping matches count: "aa" is found twice in
  // "aaa".
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::string Digits(const std::string& type) {
  if (type == "whole") return "1";
  if (type == "half") return "2";
  if (type == "quarter") return "4";
  if (type == "eighth") return "8";
  if (type == "breve") return "0";
  // Shorter values carry their number in the name: "16th" gives 16 and "32nd" gives 32. A name
  // without digits gives "", which shows in the shorthand as a bare slash.
  std::string digits;
  for (char c : type) {
    if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
  }
  return digits;
}

// The first part of an export in one line, measure by measure:
// "1:div2 k0 4/4 C5/4~ << r/2 | 2: ~C5/4 ...", where a note reads [g][+]
// [~]PITCH/TYPE[.][@actual:normal][<][>][~]['][[marks]]: g a grace note (' a
// slashed one), + a chord member, ~ a tie before or after, < > the start and
// stop of a tuplet; r is a rest, R a measure rest, << a backup.
std::string FirstPart(const std::string& xml) {
  std::istringstream in(xml);
  std::string line;
  std::string out;
  bool inPart = false;
  std::string note;  // the note being read, as fields
  bool grace = false, slash = false, chord = false, rest = false, measureRest = false;
  bool tieStop = false, tieStart = false, tupletStart = false, tupletStop = false;
  std::string step, alter, octave, type, actual, normal, marks;
  int dots = 0;
  while (std::getline(in, line)) {
    // The bracket before part keeps the <score-part id=...> entries of the part list from starting
    // the reading too early.
    if (line.find("<part id=") != std::string::npos) {
      if (inPart) break;
      inPart = true;
      continue;
    }
    // From here one branch at most handles a line, so the reading relies on the writer putting
    // each element on its own line. Two elements sharing a line would lose one of them.
    if (!inPart) continue;
    if (line.find("</part>") != std::string::npos) break;
    if (line.find("<measure ") != std::string::npos) {
      if (!out.empty()) out += " | ";
      out += Attribute(line, "number") + ":";
    } else if (!Inner(line, "divisions").empty()) {
      out += "div" + Inner(line, "divisions");
    } else if (!Inner(line, "fifths").empty()) {
      out += " k" + Inner(line, "fifths");
    } else if (!Inner(line, "beats").empty()) {
      out += " " + Inner(line, "beats");
    } else if (!Inner(line, "beat-type").empty()) {
      out += "/" + Inner(line, "beat-type");
    } else if (line.find("<backup>") != std::string::npos) {
      out += " <<";
    } else if (line.find("<note>") != std::string::npos) {
      // Every field starts afresh with the note, or a dot, tie or tuplet of the note before would
      // show up in this one.
      grace = slash = chord = rest = measureRest = tieStop = tieStart = false;
      tupletStart = tupletStop = false;
      step = alter = octave = type = actual = normal = marks = "";
      dots = 0;
    } else if (line.find("<grace") != std::string::npos) {
      grace = true;
      slash = line.find("slash") != std::string::npos;
    } else if (line.find("<chord/>") != std::string::npos) {
      chord = true;
    } else if (line.find("<rest") != std::string::npos) {
      rest = true;
      measureRest = line.find("measure=") != std::string::npos;
    } else if (!Inner(line, "step").empty()) {
      step = Inner(line, "step");
    } else if (!Inner(line, "alter").empty()) {
      // Any other alteration becomes "?", which no expected string contains, so it fails the
      // comparison visibly.
      alter = Inner(line, "alter") == "1" ? "#" : Inner(line, "alter") == "-1" ? "b" : "?";
    } else if (!Inner(line, "octave").empty()) {
      // Sharps and flats stand between letter and octave: step C, alter 1 and octave 4 read C#4.
      octave = Inner(line, "octave");
    } else if (line.find("<tie type=\"stop\"") != std::string::npos) {
      // The blank after tie keeps the <tied> notation out; the sounding tie alone is counted.
      tieStop = true;
    } else if (line.find("<tie type=\"start\"") != std::string::npos) {
      tieStart = true;
    } else if (!Inner(line, "type").empty()) {
      type = Digits(Inner(line, "type"));
    } else if (line.find("<dot/>") != std::string::npos) {
      ++dots;
    } else if (!Inner(line, "actual-notes").empty()) {
      actual = Inner(line, "actual-notes");
    } else if (!Inner(line, "normal-notes").empty()) {
      normal = Inner(line, "normal-notes");
    } else if (line.find("<tuplet type=\"start\"") != std::string::npos) {
      tupletStart = true;
    } else if (line.find("<tuplet type=\"stop\"") != std::string::npos) {
      tupletStop = true;
    } else if (line.find("<glissando type=\"start\"") != std::string::npos) {
      marks += "[gliss-start]";
    } else if (line.find("<glissando type=\"stop\"") != std::string::npos) {
      marks += "[gliss-stop]";
    } else if (line.find("<slur type=\"start\"") != std::string::npos) {
      marks += "[slur-start]";
    } else if (line.find("<slur type=\"stop\"") != std::string::npos) {
      marks += "[slur-stop]";
    } else if (line.find("/>") != std::string::npos &&
               (line.find("mordent") != std::string::npos || line.find("turn") != std::string::npos ||
                line.find("trill-mark") != std::string::npos ||
                line.find("staccato") != std::string::npos)) {
      // The element's own name becomes the mark, so <inverted-mordent/> and <mordent/> stay
      // distinct although one search word finds both.
      const size_t from = line.find('<') + 1;
      marks += "[" + line.substr(from, line.find("/>") - from) + "]";
    } else if (line.find("</note>") != std::string::npos) {
      // The note is put together at its end, in a fixed order that does not depend on the order of
      // the elements. The first of three triplet eighths on C5 gives "C5/8@3:2<".
      std::string text = grace ? "g" : "";
      if (chord) text += "+";
      if (tieStop) text += "~";
      if (measureRest) {
        text += "R";
      } else {
        text += rest ? "r" : step + alter + octave;
        text += "/" + type + std::string(static_cast<size_t>(dots), '.');
      }
      if (!actual.empty()) text += "@" + actual + ":" + normal;
      if (tupletStart) text += "<";
      if (tupletStop) text += ">";
      if (tieStart) text += "~";
      if (slash) text += "'";
      out += " " + text + marks;
    }
  }
  return out;
}

// A meter holds from its position until the next one in the row.
struct TMeter {
  TFraction at;
  int numerator;
  int denominator;
};

struct TPlaced {
  TFraction at;
  TFraction length;
  int pitch;
  int voice;
};

// A file object of a control track and one note track, converted with the
// export asked for; a table case starts each time with a fresh one.
class MusicXmlTest : public testing::Test {
 protected:
  // The settings are in force by now, as members are initialised before the constructor body runs.
  MusicXmlTest() { Reset(); }
  // Replacing file ends the life of the previous one, so track and note pointers taken before a
  // call must not be used after it.
  void Reset() {
    testing::internal::CaptureStdout();  // the settings it reads
    file = std::make_unique<THMIDIFILE>("piece.mid");
    testing::internal::GetCapturedStdout();
    file->controlTrack = file->NewTrack(0);
    track = file->NewTrack(0);
    // Number and channel make up the part name of a track without a name: "Track 1, channel 1".
    track->number = 1;
    track->channel = 1;
    track->voiceCount = 1;
    AppendTrack(&file->firstTrack, track);
  }
  void Meter(TFraction at, int numerator, int denominator) {
    file->controlTrack->Insert(new TMetaMeter(at, static_cast<int16_t>(numerator),
                                              static_cast<int16_t>(denominator)));
  }
  TQNOTE* Note(TFraction at, TFraction length, int pitch, int v = 0) {
    // The count has to cover the highest voice used: a note in voice 20 raises it to 21. It never
    // goes down, so voices can be added in any order.
    if (v + 1 > track->voiceCount) track->voiceCount = static_cast<uint16_t>(v + 1);
    return AddNote(*track, at, length, pitch, v);
  }
  // An ornament whose run of pitches leads into the main note at 0, a quarter
  // long (trills and mordents span the run, as the detection makes them).
  void Ornament(const char* name, const std::vector<int>& run, int mainPitch) {
    TQNOTE* first = nullptr;
    for (size_t i = 0; i < run.size(); ++i) {
      TQNOTE* n = Note(F(static_cast<long>(i), 64), F(1, 64), run[i]);
      if (!first) first = n;
    }
    // Run notes last 1/64 each, so four of them put the main note at 1/16. A trill's main note
    // then lasts 1/4 - 1/16 = 3/16, which ends the whole at 1/4.
    const TFraction lead = F(static_cast<long>(run.size()), 64);
    const bool spans = std::string(name) == "mord" || std::string(name) == "trill";
    TQNOTE* closing = Note(lead, spans ? F(1, 4) - lead : F(1, 4), mainPitch);
    // Other ornaments keep a full quarter for the main note, and the negative shift takes its
    // attack back to 0. With one grace note it is placed at 1/64 and shifted by -1/64.
    if (!spans) closing->attackShift = F(0) - lead;
    new TOrnament(closing, first, closing, track, name);  // adopted by the track
  }
  // Converts; the first part of the export as FirstPart reads it.
  std::string Export() {
    // The name has to be set before converting, since the export is written during the same run as
    // the score. Tests can therefore read tmn after this as well.
    file->musicXmlName = xml.string();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ok = file->Convert(tmn.string().c_str());
    console = testing::internal::GetCapturedStdout();
    errors = testing::internal::GetCapturedStderr();
    return FirstPart(ReadText(xml));
  }

  // Declared before the two paths, which are built from it.
  std::filesystem::path dir = ScratchDir("notation_musicxml");
  std::filesystem::path tmn = dir / "piece.tmn";
  std::filesystem::path xml = dir / "piece.musicxml";
  // Before the file object, whose constructor reads its settings.
  ScopedSettings settings{{"EQUAL_TIME", "60"}, {"LEGATO_TIME", "152"},
                          {"STACCATO_TIME", "150"}, {"ORNAMENT_TIME", "120"},
                          {"DETECTKEY", "ON"}, {"DETECTMETER", "MIDIFILE"},
                          {"KEY", "OFF"}, {"STACC", "ON"}};
  std::unique_ptr<THMIDIFILE> file;
  TTRACK* track = nullptr;  // owned by file
  bool ok = false;
  std::string console;
  std::string errors;
};

// The exponent is the power of two of the value (-2 a quarter, 0 a whole, 1 a breve). 7/16 is 1/4
// + 1/8 + 1/16, one value with two dots; 5/16 is 1/4 + 1/16, which no dots can express, so it
// takes two tied values. 15/16 needs a 1/16 tied on because two dots are the most used, and 3/1 is
// a breve and a whole, not a dotted breve. 1/3 and anything finer than 1/1024 are refused.
TEST(NoteValues, SplitsALengthIntoDottedAndTiedValues) {
  struct Case { long numerator, denominator; const char* values; };
  const Case cases[] = {
      {1, 4, "-2"},        {3, 8, "-2."},         {7, 16, "-2.."},     {5, 16, "-2 -4"},
      {3, 4, "-1."},       {15, 16, "-1.. -4"},   {3, 1, "1 0"},       {5, 2, "1 -1"},
      {1, 1024, "-10"},    {3, 1024, "-9."},      {1, 2048, nullptr},  {1, 3, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.numerator) + "/" + std::to_string(c.denominator));
    std::vector<TNoteValue> values;
    const bool split = SplitIntoValues(c.numerator, c.denominator, &values);
    ASSERT_EQ(c.values != nullptr, split);
    // After a refusal the values have no agreed content, so they are not looked at.
    if (!split) continue;
    std::string text;
    for (const TNoteValue& v : values) {
      if (!text.empty()) text += " ";
      text += std::to_string(v.exponent) + std::string(static_cast<size_t>(v.dots), '.');
    }
    EXPECT_EQ(c.values, text);
  }
}

// The number after div is the divisions of a quarter needed for the notes: a triplet eighth is
// 1/12, a third of a quarter, giving 3, and a quintuplet sixteenth of 1/20 gives 5. Written values
// are longer than the sounding ones by the tuplet ratio: the rest of 1/6 is a quarter at 3:2, and
// 3/20 is a dotted eighth at 5:4.
TEST_F(MusicXmlTest, MeasureArithmetic) {
  struct Case {
    const char* what;
    std::vector<TMeter> meters;
    std::vector<TPlaced> notes;
    const char* expected;
  };
  // A bar is filled up with rests to its end, also in front of a second voice that starts late.
  // Where a meter changes inside a bar, the bar stops there and the next number begins. Notes
  // before the first meter form measure 0, which already shows that meter.
  const Case cases[] = {
      {"a note across a bar line becomes two tied notes", {{F(0), 4, 4}},
       {{F(3, 4), F(1, 2), 72, 0}},
       "1:div1 k0 4/4 r/2. C5/4~ | 2: ~C5/4 r/2."},
      {"a dotted half in 3/4", {{F(0), 3, 4}}, {{F(0), F(3, 4), 72, 0}}, "1:div1 k0 3/4 C5/2."},
      {"triplet eighths", {{F(0), 2, 4}},
       {{F(0), F(1, 12), 72, 0}, {F(1, 12), F(1, 12), 74, 0}, {F(1, 6), F(1, 12), 76, 0},
        {F(1, 4), F(1, 4), 77, 0}},
       "1:div3 k0 2/4 C5/8@3:2< D5/8@3:2 E5/8@3:2> F5/4"},
      {"a triplet eighth and a rest of two", {{F(0), 2, 4}},
       {{F(1, 6), F(1, 12), 72, 0}, {F(1, 4), F(1, 4), 74, 0}},
       "1:div3 k0 2/4 r/4@3:2< C5/8@3:2> D5/4"},
      {"quintuplet sixteenths", {{F(0), 1, 4}},
       {{F(0), F(1, 20), 60, 0}, {F(1, 20), F(3, 20), 62, 0}, {F(1, 5), F(1, 20), 64, 0}},
       "1:div5 k0 1/4 C4/16@5:4< D4/8.@5:4 E4/16@5:4>"},
      {"five sixteenths are tied", {{F(0), 2, 4}}, {{F(0), F(5, 16), 72, 0}},
       "1:div4 k0 2/4 C5/4~ ~C5/16 r/8."},
      {"a rest fills a bar without notes", {{F(0), 4, 4}}, {{F(1), F(1), 72, 0}},
       "1:div1 k0 4/4 R | 2: C5/1"},
      {"no meter is 4/4", {}, {{F(0), F(1, 2), 72, 0}}, "1:div1 k0 4/4 C5/2 r/2"},
      {"a meter change at a bar line", {{F(0), 4, 4}, {F(1), 3, 4}},
       {{F(0), F(1), 72, 0}, {F(1), F(3, 4), 74, 0}},
       "1:div1 k0 4/4 C5/1 | 2: 3/4 D5/2."},
      {"a meter change inside a bar ends it there", {{F(0), 4, 4}, {F(1, 2), 3, 4}},
       {{F(0), F(1, 2), 72, 0}, {F(1, 2), F(3, 2), 74, 0}},
       "1:div1 k0 4/4 C5/2 | 2: 3/4 D5/2.~ | 3: ~D5/2."},
      {"a pickup before the first meter", {{F(1, 4), 3, 4}},
       {{F(0), F(1, 4), 71, 0}, {F(1, 4), F(3, 4), 72, 0}},
       "0:div1 k0 3/4 B4/4 | 1: C5/2."},
      {"two voices, one after the other", {{F(0), 4, 4}},
       {{F(0), F(1), 72, 0}, {F(1, 2), F(1, 2), 55, 1}},
       "1:div1 k0 4/4 C5/1 << r/2 G3/2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without a fresh file the notes and meters of the row before would stay in the piece.
    Reset();
    for (const TMeter& m : c.meters) Meter(m.at, m.numerator, m.denominator);
    for (const TPlaced& n : c.notes) Note(n.at, n.length, n.pitch, n.voice);
    EXPECT_EQ(c.expected, Export());
    EXPECT_TRUE(ok);
    EXPECT_EQ("", errors);
  }
}

// The main note is C5 at 0. One grace note is a slashed eighth, two are plain sixteenths, and
// undef is written like grace. The first step decides the direction: 72, 74 goes up and is an
// inverted mordent, 72, 71 goes down and is a mordent; a turn that begins above is plain, one that
// begins below is inverted. Apart from grace notes and the first note of a glissando, the run is
// not written out.
TEST_F(MusicXmlTest, OrnamentsBecomeMusicXmlOrnaments) {
  struct Case {
    const char* name;
    std::vector<int> run;
    const char* expected;
  };
  const Case cases[] = {
      {"grace", {74}, "1:div1 k0 4/4 gD5/8' C5/4 r/2."},
      {"grace", {74, 76}, "1:div1 k0 4/4 gD5/16 gE5/16 C5/4 r/2."},
      {"undef", {74}, "1:div1 k0 4/4 gD5/8' C5/4 r/2."},
      {"trill", {72, 74, 72, 74}, "1:div1 k0 4/4 C5/4[trill-mark] r/2."},
      {"mord", {72, 74}, "1:div1 k0 4/4 C5/4[inverted-mordent] r/2."},
      {"mord", {72, 71}, "1:div1 k0 4/4 C5/4[mordent] r/2."},
      {"turn", {74, 72, 71}, "1:div1 k0 4/4 C5/4[turn] r/2."},
      {"turn", {72, 71, 72, 74}, "1:div1 k0 4/4 C5/4[inverted-turn] r/2."},
      {"gliss", {60, 64, 67}, "1:div1 k0 4/4 gC4/8'[gliss-start] C5/4[gliss-stop] r/2."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " of " + std::to_string(c.run.size()));
    Reset();
    Ornament(c.name, c.run, 72);
    EXPECT_EQ(c.expected, Export());
  }
}

TEST_F(MusicXmlTest, ChordMembersSoundWithTheirChord) {
  Meter(F(0), 2, 4);
  Note(F(0), F(3, 4), 60);
  Note(F(0), F(3, 4), 64);
  Note(F(0), F(3, 4), 67);
  // The newest of equal times comes first in the list, so the head is 67, the note added last.
  // That is why G4 leads and E4 and C4 follow as members.
  TQNOTE* main = track->firstObject->AsQNote();
  new TQChord(main, main->next->AsQNote(), nullptr, track);
  // The length of 3/4 is cut at the bar line into 1/2 + 1/4, and each member carries its own tie
  // across.
  EXPECT_EQ("1:div1 k0 2/4 G4/2~ +E4/2~ +C4/2~ | 2: ~G4/4 +~E4/4 +~C4/4 r/4", Export());
}

// Key numbers count sharps, negative ones flats. The octave belongs to the written letter, not to
// the sound: 60 as B#3 and 59 as Cb4 each cross the octave line. Pitch 11 lies just below octave 0
// and fits there as Cb0; pitch 5 has no such spelling and is written an octave higher, as F0.
TEST_F(MusicXmlTest, SpellsBlackKeysByTheKey) {
  struct Case { int key; int pitch; const char* spelled; };
  const Case cases[] = {
      {0, 61, "C#4"}, {0, 63, "Eb4"}, {0, 66, "F#4"}, {0, 70, "Bb4"},
      {2, 70, "A#4"}, {2, 63, "D#4"}, {-3, 66, "Gb4"}, {-3, 61, "Db4"},
      {6, 65, "E#4"}, {7, 60, "B#3"}, {-6, 59, "Cb4"}, {-7, 64, "Fb4"},
      {9, 70, "Bb4"},  // 9 sharps are 3 flats
      {0, 11, "Cb0"}, {0, 5, "F0"},  // below C0: flats, else an octave higher
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.key) + ":" + std::to_string(c.pitch));
    Reset();
    file->controlTrack->Insert(new TMetaKey(F(0), static_cast<int16_t>(c.key), 0));
    Note(F(0), F(1), c.pitch);
    const std::string out = Export();
    // The blank and the "/1" enclose the spelling, so an extra accidental or a wrong length does
    // not pass.
    EXPECT_NE(std::string::npos, out.find(std::string(" ") + c.spelled + "/1")) << out;
  }
}

TEST_F(MusicXmlTest, SlursAndStaccatoFollowTheScore) {
  // A slur over three notes; a note held for half its value is staccato.
  Meter(F(0), 4, 4);
  TQNOTE* a = Note(F(0), F(1, 4), 60);
  Note(F(1, 4), F(1, 4), 62);
  TQNOTE* c = Note(F(1, 2), F(1, 4), 64);
  TQNOTE* d = Note(F(3, 4), F(1, 8), 65);
  // The note sounds for 1/8 and the shift adds 1/8, which makes the written value 1/4.
  d->durationShift = F(1, 8);  // written as a quarter
  // The tags belong to the derived track class, hence the cast. The list names the two end notes,
  // and D4 between them gets no mark.
  dynamic_cast<TQTRACK*>(track)->tags = new TTagList(kSlurTag, a, c);
  EXPECT_EQ("1:div1 k0 4/4 C4/4[slur-start] D4/4 E4/4[slur-stop] F4/4[staccato]", Export());
  // Both outputs come from one conversion: the same slur and staccato must appear in the score
  // text too.
  EXPECT_EQ("{(* voice 0 *)[\\slur(\\meter<\"4/4\"> c1/4  d1/4  e1/4  ) \\staccBegin f1/4  "
            "\\staccEnd ]}",
            ReadText(tmn));
}

TEST_F(MusicXmlTest, TheTempoMarksItsTime) {
  Meter(F(0), 4, 4);
  file->controlTrack->Insert(new TMetaTempo(F(0), 96));
  file->controlTrack->Insert(new TMetaTempo(F(1, 2), 120));  // on the second note
  Note(F(0), F(1, 2), 72);
  Note(F(1, 2), F(1, 2), 74);
  // The shorthand has no sign for tempo, so its result is dropped and the raw text is searched.
  Export();
  const std::string text = ReadText(xml);
  EXPECT_NE(std::string::npos, text.find("<per-minute>96</per-minute>"));
  EXPECT_NE(std::string::npos, text.find("<sound tempo=\"96\"/>"));
  // The second tempo falls inside the bar, at 1/2, so the writer has to move ahead in time before
  // giving it.
  const size_t forward = text.find("<forward>");
  ASSERT_NE(std::string::npos, forward);
  EXPECT_LT(forward, text.find("<sound tempo=\"120\"/>"));
  // The closing tag and its line break are 18 characters; finding them last shows that the
  // document is complete.
  EXPECT_EQ("</score-partwise>\n", text.substr(text.size() - 18));
}

TEST(XmlEscaped, MakesOutsideTextValidUtf8CharacterData) {
  struct Case { const char* bytes; const char* text; };
  // Bytes that do not form valid UTF-8 are taken one at a time as Latin-1. In the surrogate, ED
  // becomes C3 AD and A0 becomes C2 A0, while 80 is a control in Latin-1 and becomes a blank. The
  // cut sequence goes the same way: E2 becomes C3 A2 and 82 a blank.
  const Case cases[] = {
      {"Piano", "Piano"},
      {"A&B <\"x\"> it's", "A&amp;B &lt;&quot;x&quot;&gt; it&apos;s"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},             // UTF-8 stays
      {"caf\xE9", "caf\xC3\xA9"},                 // Latin-1 becomes UTF-8
      {"\xF0\x9F\x8E\xB5", "\xF0\x9F\x8E\xB5"},   // four bytes
      {"a\tb\x01", "a b "},                        // controls become blanks
      {"\xC0\xAF", "\xC3\x80\xC2\xAF"},           // an overlong form is Latin-1
      {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0 "},      // so is a surrogate
      {"\xE2\x82", "\xC3\xA2 "},                   // and a cut sequence
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(c.text, XmlEscaped(c.bytes));
  }
}

TEST_F(MusicXmlTest, NamesPartsFromTheirTracks) {
  // FB is the Latin-1 u with circumflex, expected below as C3 BB. The literal is free to go on
  // with "te", as t is no hexadecimal digit.
  track->name = "Fl\xFBte & <Piano>";
  // This track gets no name, so its part is named by number and channel. The control track's name
  // serves as the title of the piece.
  TTRACK* second = file->NewTrack(0);
  second->number = 2;
  second->channel = 10;
  second->voiceCount = 1;
  AppendTrack(&file->firstTrack, second);
  Note(F(0), F(1), 72);
  AddNote(*second, F(0), F(1), 48, 0);
  file->controlTrack->name = "Title";
  Export();
  const std::string text = ReadText(xml);
  EXPECT_NE(std::string::npos, text.find("<movement-title>Title</movement-title>"));
  EXPECT_NE(std::string::npos, text.find("<part-name>Fl\xC3\xBBte &amp; &lt;Piano&gt;</part-name>"));
  EXPECT_NE(std::string::npos, text.find("<part-name>Track 2, channel 10</part-name>"));
  // The second part holds the second track's voice, in a bass clef.
  const size_t p2 = text.find("<part id=\"P2\">");
  ASSERT_NE(std::string::npos, p2);
  // The search starts at the second part, because the first one also holds a C, from pitch 72.
  EXPECT_NE(std::string::npos, text.find("<sign>F</sign>", p2));
  EXPECT_NE(std::string::npos, text.find("<step>C</step>", p2));
}

// Four voices to a staff and four staves to a part, as MuseScore takes them.
TEST_F(MusicXmlTest, VoicesFillStavesOfFourAndPartsOfSixteen) {
  // The first part takes 16 of the 21 voices on 4 staves. The other 5 go to a second part, where
  // they fill one staff and begin another; their numbers start again at 1, so the highest there is
  // 5.
  for (int v = 0; v < 21; ++v) Note(F(0), F(1), 50 + v, v);
  Export();
  const std::string text = ReadText(xml);
  const size_t second = text.find("<part id=\"P2\">");
  ASSERT_NE(std::string::npos, second);
  EXPECT_NE(std::string::npos, text.find("<part-name>Track 1, channel 1 (2)</part-name>"));
  EXPECT_EQ(std::string::npos, text.find("<part id=\"P3\">"));
  // A first match that lies before the second part belongs to the first one.
  EXPECT_LT(text.find("<staves>4</staves>"), second);
  EXPECT_LT(text.find("<voice>16</voice>"), second);
  EXPECT_EQ(std::string::npos, text.find("<voice>17</voice>"));
  EXPECT_NE(std::string::npos, text.find("<staves>2</staves>", second));
  EXPECT_NE(std::string::npos, text.find("<voice>5</voice>", second));
}

// Forty voices holding a note for 5000 bars would be 200,000 tied notes from
// forty: the export stops at its budget and says so.
TEST_F(MusicXmlTest, NotesHeldForThousandsOfBarsAreCutShort) {
  for (int v = 0; v < 40; ++v) Note(F(0), F(5000), 40 + v, v);
  Export();
  const std::string text = ReadText(xml);
  // Bars are counted in the first part alone, as the other parts repeat the same measures.
  const size_t measures = Count(text.substr(0, text.find("<part id=\"P2\">")), "<measure ");
  // The bounds are wide so that the budget may change a little; the warning, however, must name
  // exactly the number of measures written.
  EXPECT_GT(measures, 500u);
  EXPECT_LT(measures, 1000u);
  EXPECT_NE(std::string::npos,
            console.find("Warning: the MusicXML score ends after " + std::to_string(measures) +
                         " measures; the rest of the piece is left out!\n"))
      << console;
  // A score cut short is still closed properly.
  EXPECT_EQ("</score-partwise>\n", text.substr(text.size() - 18));
}

TEST_F(MusicXmlTest, TheScoreStaysWhenTheExportCannotBeWritten) {
  Note(F(0), F(1), 72);
  xml = dir / "missing" / "piece.musicxml";
  file->musicXmlName = xml.string();
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // Convert is called directly because Export would go on to read the file that cannot exist. The
  // result stays true, as the score itself was written; musicXmlFailed alone reports the lost
  // export.
  EXPECT_TRUE(file->Convert(tmn.string().c_str()));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ("Error: Can't write MusicXML file " + xml.string() + "!\n",
            testing::internal::GetCapturedStderr());
  EXPECT_TRUE(file->musicXmlFailed);
  EXPECT_EQ("{(* voice 0 *)[c2/1  ]}", ReadText(tmn));
}

}  // namespace
