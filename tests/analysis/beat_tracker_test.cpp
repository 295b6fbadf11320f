/*
 * Checks the beat tracker at two levels: onset lists in ticks go straight to TrackBeats, and
 * generated MIDI files go through a whole conversion whose written score is read back. The tracker
 * tests compare ticks, units and positions, and one test holds the tracker to a plain reference
 * form on pseudo-random performances. In the conversion tests, Melody makes notes, Performance
 * plays them at a varying tempo into MIDI bytes, and Convert runs the program in a scratch
 * directory. ScoreOnsets and Expected then render the result and the source notes in one text
 * format, so string equality is the whole check.
 */
#include "analysis/beat_tracker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "analysis/click_track.h"
#include "base/console.h"
#include "tests/support/score_reader.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Shared by the tracker inputs and the MIDI header, so tick numbers mean the same in both halves:
// 480 is a quarter, 240 an eighth.
constexpr int kPpq = 480;

// --- the tracker on onsets ------------------------------------------------------

TBeatInput Input(int tempo = 120, TFraction tactus = TFraction(1, 4)) {
  // The beat unit is not set here and keeps the default of TBeatInput; a test that needs a meter
  // sets it itself.
  TBeatInput input;
  input.ppq = kPpq;
  input.tempo = tempo;
  input.tactus = tactus;
  return input;
}

// Weight and velocity are equal for all onsets, so timing alone decides the outcome. Ticks are
// passed on in the given order with duplicates kept, which the case of one tick twice relies on.
std::vector<TBeatOnset> Onsets(const std::vector<int64_t>& ticks) {
  std::vector<TBeatOnset> onsets;
  for (int64_t t : ticks) {
    TBeatOnset o;
    o.tick = t;
    o.weight = 1.0;
    o.velocity = 80;
    onsets.push_back(o);
  }
  return onsets;
}

// "tick@position" of every beat found.
std::string Beats(const TBeatResult& result) {
  std::string text;
  for (const TBeat& beat : result.beats) {
    const TFraction p = BeatPosition(result, beat);
    if (!text.empty()) text += ' ';
    text += Format("%lld@%ld/%ld", static_cast<long long>(beat.tick),
                   static_cast<long>(p.numerator), static_cast<long>(p.denominator));
  }
  return text;
}

TEST(TrackingLevel, IsTheCommonDivisorOfTactusAndMeterBeat) {
  struct Case {
    TFraction tactus, beat, level;
  };
  // For 1/4 and 3/8 the common denominator gives 2/8 and 3/8, whose largest common divisor is 1/8.
  // A zero fraction stands for a missing value and leaves the other one as the level.
  const Case cases[] = {
      {TFraction(1, 4), TFraction(0, 1), TFraction(1, 4)},  // no time signature
      {TFraction(1, 4), TFraction(1, 4), TFraction(1, 4)},  // 4/4, 3/4
      {TFraction(1, 4), TFraction(3, 8), TFraction(1, 8)},  // 6/8: eighths
      {TFraction(1, 4), TFraction(1, 2), TFraction(1, 4)},  // 2/2
      {TFraction(1, 2), TFraction(3, 8), TFraction(1, 8)},
      {TFraction(0, 1), TFraction(1, 4), TFraction(1, 4)},  // no tactus: quarters
  };
  for (const Case& c : cases) {
    const TFraction level = TrackingLevel(c.tactus, c.beat);
    // Numerator and denominator are compared separately, so an equal but unreduced level such as
    // 2/8 would fail.
    EXPECT_EQ(c.level.numerator, level.numerator);
    EXPECT_EQ(c.level.denominator, level.denominator);
  }
}

TEST(TrackBeats, SteadyOnsetsOnTheFilesGridMakeNoClicks) {
  // Quarters and eighths on the grid, some 8 ms off.
  std::vector<int64_t> ticks;
  // At 120 quarters a minute and 480 ticks a quarter a tick lasts about 1.04 ms, so the 8 ticks
  // added to every third onset are the 8 ms.
  for (int i = 0; i < 64; ++i) ticks.push_back(i * 240 + (i % 3 == 0 ? 8 : 0));
  TBeatResult result;
  EXPECT_TRUE(TrackBeats(Onsets(ticks), Input(), &result));
  EXPECT_TRUE(result.steady);
  EXPECT_TRUE(result.beats.empty());
  // The count is filled in even though no beats are listed: 64 eighths cover 32 quarters.
  EXPECT_EQ(32, result.count);
  // A steady result yields a null click track, so there is nothing to delete here.
  EXPECT_EQ(nullptr, MakeBeatClickTrack(result, kPpq, 120));
}

// Onsets on every beat of a performance whose tempo goes from one value to
// another; the file says 110 quarters a minute.
std::vector<int64_t> Gliding(int beats, double from, double to, int64_t start = 0) {
  // At tempo 90 a beat takes 480 * 110 / 90, about 587 ticks of the file, and at 130 about 406.
  // The sum stays a double and is rounded only when stored, so rounding errors do not pile up over
  // the beats.
  std::vector<int64_t> ticks;
  double tick = static_cast<double>(start);
  for (int i = 0; i < beats; ++i) {
    ticks.push_back(std::llround(tick));
    const double tempo = from + (to - from) * i / (beats - 1);
    tick += kPpq * 110.0 / tempo;
  }
  return ticks;
}

TEST(TrackBeats, FollowsAnAccelerandoAndARitardandoBeatByBeat) {
  // Only the first element names its type; the list takes it from there, and the other pairs can
  // be plain braces.
  for (const auto& [from, to] : {std::pair<double, double>{90, 130}, {130, 90}, {120, 80}}) {
    SCOPED_TRACE(Format("%.0f to %.0f", from, to));
    const std::vector<int64_t> ticks = Gliding(64, from, to);
    TBeatResult result;
    ASSERT_TRUE(TrackBeats(Onsets(ticks), Input(110), &result));
    EXPECT_FALSE(result.steady);
    // This must be an ASSERT, since the loop below indexes result.beats by the size of ticks.
    ASSERT_EQ(ticks.size(), result.beats.size()) << Beats(result);
    for (size_t i = 0; i < ticks.size(); ++i) {
      EXPECT_EQ(ticks[i], result.beats[i].tick) << i;
      // Units advance by four per beat here, so beat 10 must carry 40. A skipped or doubled beat
      // would shift all later values.
      EXPECT_EQ(static_cast<int64_t>(4 * i), result.beats[i].units) << i;
    }
  }
}

TEST(TrackBeats, KeepsCountWhenSyncopationsGiveWayToBeats) {
  // Eight beats of off-beat onsets, then beats, at 10 % below the file's tempo.
  std::vector<int64_t> ticks;
  // A beat is 533.3 ticks. The off-beats run from tick 267 to 4000, and the first onset on a beat
  // is at 4267, half a beat after the last off-beat.
  const double beat = kPpq / 0.9;
  for (int i = 0; i < 8; ++i) ticks.push_back(std::llround((i + 0.5) * beat));
  for (int i = 8; i < 40; ++i) ticks.push_back(std::llround(i * beat));
  TBeatResult result;
  ASSERT_TRUE(TrackBeats(Onsets(ticks), Input(), &result));
  for (const TBeat& b : result.beats) {
    // Whatever phase the beat is followed at, a position is the onset's own.
    const double expected = static_cast<double>(b.tick) / beat / 4.0;
    EXPECT_NEAR(expected, BeatPosition(result, b).AsDouble(), 0.01) << Beats(result);
  }
}

TEST(TrackBeats, StartsAtOrBeforeThePickup) {
  // An eighth before the first beat, then beats at a slower tempo than the file's.
  std::vector<int64_t> ticks = {0};
  // Beats are 528 ticks apart, 10 % longer than the file's 480, and 264 is half of that, so the
  // onset at 0 is an eighth ahead.
  for (int i = 0; i < 24; ++i) ticks.push_back(264 + i * 528);
  TBeatResult result;
  ASSERT_TRUE(TrackBeats(Onsets(ticks), Input(), &result));
  ASSERT_GE(result.beats.size(), 3u);
  // The 21 characters are exactly the first three beats. The pickup takes position 0, the first
  // full beat 1/8, and the next one a quarter later, 3/8.
  EXPECT_EQ("0@0/1 264@1/8 792@3/8", Beats(result).substr(0, 21));
}

TEST(TrackBeats, HostileInputStaysBoundedAndFindsNothingToTrack) {
  struct Case {
    const char* name;
    std::vector<int64_t> ticks;
    TBeatInput input;
    bool found;
  };
  TBeatInput noPpq = Input();
  noPpq.ppq = 0;
  TBeatInput negativePpq = Input();
  negativePpq.ppq = -480;
  TBeatInput noTempo = Input(0);
  // 1/50000 of a whole note is 4 * 480 / 50000, about 0.04 ticks, which is too short to step by.
  TBeatInput tinyTactus = Input(120, TFraction(1, 50000));
  const std::vector<int64_t> some = {0, 480, 960, 1500};
  const Case cases[] = {
      {"no onsets", {}, Input(), false},
      {"one onset", {480}, Input(), false},
      {"no ticks per quarter", some, noPpq, false},
      {"negative ticks per quarter", some, negativePpq, false},
      {"no tempo", some, noTempo, false},
      {"a beat of less than a tick", some, tinyTactus, false},
      {"one tick twice", {960, 960}, Input(), true},
      {"notes far apart", {0, 700, 2147483000}, Input(), true},
      {"a huge tempo", {0, 700, 1500, 2100, 2147483000}, Input(30000), true},
      {"a tempo of one", {0, 700, 1500, 2100, 90000}, Input(1), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = std::chrono::steady_clock::now();
    TBeatResult result;
    EXPECT_EQ(c.found, TrackBeats(Onsets(c.ticks), c.input, &result));
    // Work must not grow with the tick range: stepping by quarters to tick 2147483000 would take
    // over four million beats.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_LE(result.beats.size(), 64u);
    if (!c.found) {
      // A failed search must leave the count at zero, because the result is still used below.
      EXPECT_EQ(0, result.count);
    }
    // Ticks and units must both rise strictly. The loop starts at 1, so an empty list passes.
    for (size_t i = 1; i < result.beats.size(); ++i) {
      EXPECT_LT(result.beats[i - 1].tick, result.beats[i].tick);
      EXPECT_LT(result.beats[i - 1].units, result.beats[i].units);
    }
    // The click track is also built from failed results and from zero or negative resolutions,
    // which must not crash. The caller owns the returned pointer, and deleting null is harmless.
    // The largest values, 30000 and 480, fit in 16 bits.
    delete MakeBeatClickTrack(result, static_cast<int16_t>(c.input.ppq),
                              static_cast<int16_t>(c.input.tempo));
  }
}

// Everything a result holds, doubles to the last bit.
std::string Everything(bool found, const TBeatResult& r) {
  // The %a format writes a double in hexadecimal without rounding, so even zero and negative zero
  // give different text. The found flag is included, so two failed searches are compared as well.
  std::string text = Format("%d %ld/%ld %a %a %a %d %lld:", found ? 1 : 0,
                            static_cast<long>(r.level.numerator),
                            static_cast<long>(r.level.denominator), r.nominal, r.period, r.onGrid,
                            r.steady ? 1 : 0, static_cast<long long>(r.count));
  for (const TBeat& b : r.beats) {
    text += Format(" %lld,%lld,%lld,%d,%d", static_cast<long long>(b.tick),
                   static_cast<long long>(b.tracked), static_cast<long long>(b.units),
                   b.onOnset ? 1 : 0, b.velocity);
  }
  return text;
}

TEST(TrackBeats, FindsWhatThePlainFormFinds) {
  // Performances of a few hundred beats (several windows of the search):
  // tempo drifting or gliding, notes off the beat and between beats, jitter,
  // long silences that start new stretches, a pickup, on grids of several
  // resolutions and at several tactus levels and meters.
  std::mt19937 random(21);
  // The cases repeat every 6 rounds, while pickup, glide and silence follow the round number
  // modulo 4, 3 and 5, so a case meets differing combinations over the 36 rounds.
  struct Case {
    int ppq;
    TFraction tactus;
    TFraction beatUnit;
    int tempo;
  };
  const Case cases[] = {
      {480, TFraction(1, 4), TFraction(0, 1), 120},  {480, TFraction(1, 4), TFraction(3, 8), 90},
      {96, TFraction(1, 4), TFraction(1, 4), 100},   {1000, TFraction(1, 8), TFraction(0, 1), 140},
      {384, TFraction(1, 2), TFraction(1, 2), 60},   {480, TFraction(1, 4), TFraction(0, 1), 40},
  };
  for (int round = 0; round < 36; ++round) {
    const Case& c = cases[round % 6];
    SCOPED_TRACE(round);
    TBeatInput input;
    input.ppq = c.ppq;
    input.tempo = c.tempo;
    input.tactus = c.tactus;
    input.beatUnit = c.beatUnit;
    // A tactus is a fraction of a whole note, hence the factor 4: 1/8 at 1000 ticks a quarter is a
    // beat of 500 ticks.
    const double beat = c.tactus.AsDouble() * 4.0 * c.ppq;
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<TBeatOnset> onsets;
    double tick = round % 4 == 0 ? beat / 2 : 0.0;  // a pickup
    const int beats = 150 + static_cast<int>(random() % 250);
    for (int i = 0; i < beats; ++i) {
      // Beat lengths swing by 12 % either way. The swing takes about 38 beats in round 0 and about
      // 258 in round 35, so both quick and slow drift occur.
      const double drift = 1.0 + 0.12 * std::sin(i / (6.0 + round));
      // In every third round the beats also grow steadily longer, up to nearly 30 % at the end.
      const double length = beat * drift * (round % 3 == 2 ? 1.0 + 0.3 * i / beats : 1.0);
      const int notes = 1 + static_cast<int>(random() % 3);
      for (int n = 0; n < notes; ++n) {
        // The first note is on the beat, and further ones fall a half or a quarter of the way to
        // the next. Jitter moves each by up to 2.5 % of a beat, 12 ticks when the beat is 480.
        const double at = tick + length * (n == 0 ? 0.0 : unit(random) < 0.5 ? 0.5 : 0.25 * n) +
                          (unit(random) - 0.5) * 0.05 * beat;
        TBeatOnset o;
        // Jitter can push a note at tick 0 below zero, so it is clamped.
        o.tick = std::max<int64_t>(0, std::llround(at));
        o.weight = 0.2 + 2.0 * unit(random);
        o.velocity = static_cast<uint8_t>(30 + random() % 97);
        // Two notes of one beat can both fall near its middle, in either order after jitter. A
        // note not later than the last one kept is dropped, so the onsets ascend strictly.
        if (onsets.empty() || o.tick > onsets.back().tick) onsets.push_back(o);
      }
      tick += length;
      if (round % 5 == 1 && i == beats / 2) tick += 20 * beat;  // a new stretch
    }
    TBeatResult fast;
    TBeatResult plain;
    const bool foundFast = TrackBeats(onsets, input, &fast);
    const bool foundPlain = TrackBeatsPlainly(onsets, input, &plain);
    // Results are compared as one string, so any differing field fails and the message shows both
    // in full. The trace gives the round, which picks the case and the variations.
    ASSERT_EQ(Everything(foundPlain, plain), Everything(foundFast, fast));
  }
  // Steady onsets, and the hostile ones.
  for (const std::vector<int64_t>& ticks :
       {std::vector<int64_t>{0, 240, 480, 960, 1448}, std::vector<int64_t>{960, 960},
        std::vector<int64_t>{0, 700, 2147483000}}) {
    TBeatResult fast;
    TBeatResult plain;
    const bool foundFast = TrackBeats(Onsets(ticks), Input(), &fast);
    const bool foundPlain = TrackBeatsPlainly(Onsets(ticks), Input(), &plain);
    EXPECT_EQ(Everything(foundPlain, plain), Everything(foundFast, fast));
  }
}

// --- whole conversions ---------------------------------------------------------

const char kSettings[] =
    "MODE=SILENT\nPLAYDUDRATION=1\nPATTERN=OFF\nEQUAL_TIME=60\nLEGATO_TIME=152\n"
    "STACCATO_TIME=150\nORNAMENT_TIME=120\nDETECTKEY=MIDIFILE\nDETECTMETER=MIDIFILE\n"
    "TACTUSLEVEL=1/4\nSLUR=OFF\nSTACC=OFF\nKEY=OFF\n"
    QX_EXAMPLE_ORNAMENTS;
const char kMask[] =
    "DURATIONS=1/1,3/4,1/2,3/8,1/4,3/16,1/8,1/16\nATTACKPOINTS=1/1,1/2,1/4,1/8,1/16\n";

// A note of the score: position and length in whole notes.
struct Note {
  double position;
  double length;
  int key;
};

// Quarters a minute as a function of the score position.
using Tempo = std::function<double(double)>;

// Values are narrowed to a byte each, so callers must split larger numbers themselves, as is done
// with the tempo below.
void Append(std::vector<uint8_t>& bytes, std::initializer_list<int> more) {
  for (int b : more) bytes.push_back(static_cast<uint8_t>(b));
}

// The notes played at the tempo, into a file whose own tempo is fileTempo;
// the notes of channel 10 are drums. Onsets and ends in ticks of the file.
std::string Performance(const std::vector<Note>& notes, const Tempo& tempo, int fileTempo,
                        int meterNum, int meterPower, int channel = 1) {
  // Seconds at every 1/64, by summing the tempo.
  double length = 0.0;
  for (const Note& n : notes) length = std::max(length, n.position + n.length);
  // A step is 1/16 of a quarter. Its duration uses the tempo at its middle: at 120 it adds 0.03125
  // s. The loop runs one step past the end of the last note, so the interpolation below can read
  // entry i + 1.
  const double step = 1.0 / 64;
  std::vector<double> seconds = {0.0};
  for (double p = 0.0; p <= length + step; p += step) {
    seconds.push_back(seconds.back() + step * 4 * 60.0 / tempo(p + step / 2));
  }
  // Interpolates the time of a position, then turns seconds into ticks at the file's tempo. A
  // quarter played at 100 lasts 0.6 s, which in a file of tempo 120 is 576 ticks instead of 480.
  auto tick = [&](double p) {
    const double at = p / step;
    const size_t i = static_cast<size_t>(at);
    const double s = seconds[i] + (seconds[i + 1] - seconds[i]) * (at - i);
    return static_cast<uint32_t>(std::llround(s * kPpq * fileTempo / 60.0));
  };
  struct Event {
    uint32_t tick;
    int order;
    int key;
  };
  std::vector<Event> events;
  for (const Note& n : notes) {
    const uint32_t on = tick(n.position);
    // Notes end at 90 % of their length, so a repeated key is released before it is struck again.
    // Very short notes still last one tick.
    const uint32_t off = std::max(on + 1, tick(n.position + n.length * 0.9));
    events.push_back({on, 1, n.key});
    events.push_back({off, 0, n.key});
  }
  // At equal ticks a note-off goes before a note-on; otherwise the end of one note could cut off
  // the next on the same key. The stable sort keeps the given order for the rest.
  std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
    return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
  });
  std::vector<uint8_t> track;
  uint32_t now = 0;
  for (const Event& e : events) {
    // MIDI stores the time since the previous event. The unsigned difference would wrap if the
    // events were not sorted.
    for (uint8_t b : VarLen(e.tick - now)) track.push_back(b);
    // The status byte holds the channel counted from 0, so a note-on for channel 10 is 0x99.
    Append(track, {(e.order ? 0x90 : 0x80) | (channel - 1), e.key, e.order ? 80 : 0});
    now = e.tick;
  }
  Append(track, {0x00, 0xFF, 0x2F, 0x00});
  // A MIDI tempo is given in microseconds per quarter, written as three bytes, high byte first:
  // 120 gives 500000, or 07 A1 20.
  const int mpq = 60000000 / fileTempo;
  std::vector<uint8_t> control;
  // The lower number of the time signature is stored as a power of two: 2 means quarters and 3
  // means eighths.
  Append(control, {0x00, 0xFF, 0x51, 0x03, (mpq >> 16) & 0xFF, (mpq >> 8) & 0xFF, mpq & 0xFF, 0x00,
                   0xFF, 0x58, 0x04, meterNum, meterPower, 0x18, 0x08, 0x00, 0xFF, 0x2F, 0x00});
  return SmfBytes().Header(1, kPpq).Track(control).Track(track).Bytes();
}

// Onsets of the written score as a reader finds them: "position:key" of
// every note, in order of position, then key.
std::string ScoreOnsets(const std::string& score) {
  // Only these spellings are known. Another one, such as a flat on d, makes at() throw, which
  // fails the test.
  static const std::map<std::string, int> names = {{"c", 0},  {"c#", 1}, {"d", 2},   {"e&", 3},
                                                   {"e", 4},  {"f", 5},  {"f#", 6},  {"g", 7},
                                                   {"a&", 8}, {"a", 9},  {"b&", 10}, {"b", 11}};
  std::vector<ScoreVoice> voices;
  std::string error;
  // The error text cannot equal a list of onsets, so an unreadable score fails the comparison and
  // shows its reason.
  if (!ReadScore(score, &voices, &error)) return "unreadable: " + error;
  std::vector<std::pair<ScoreTime, int>> found;
  for (const ScoreVoice& voice : voices) {
    for (const ScoreEvent& e : voice.events) {
      if (e.kind != ScoreEvent::kNote && e.kind != ScoreEvent::kMember) continue;
      // The octave starts at the first digit or minus sign. Octave 1 holds middle c: "c1" is 0 +
      // 12 * (1 + 4) = 60, and "c-1" is 36.
      const size_t octave = e.text.find_first_of("-0123456789");
      const int key =
          names.at(e.text.substr(0, octave)) + 12 * (std::atoi(e.text.c_str() + octave) + 4);
      found.push_back({e.start, key});
    }
  }
  // Sorting across voices makes the text independent of how the notes were shared out among them.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : a.second < b.second;
  });
  std::string text;
  for (const auto& [p, key] : found) text += p.Text() + Format(":%d ", key);
  return text;
}

// Every event of every voice with its position, but the tempo tags.
std::string WithoutTempo(const std::string& score) {
  std::vector<ScoreVoice> voices;
  std::string error;
  if (!ReadScore(score, &voices, &error)) return "unreadable: " + error;
  std::string text;
  for (const ScoreVoice& voice : voices) {
    text += Format("voice %d:", voice.number);
    for (const ScoreEvent& e : voice.events) {
      // The rfind from position 0 tests whether the text starts with the tag. Tempo tags are left
      // out because the detection modes may differ in them while the notes agree.
      if (e.kind == ScoreEvent::kTag && e.text.rfind("\\tempo", 0) == 0) continue;
      text += " " + e.start.Text() + " " + e.text;
    }
    text += "\n";
  }
  return text;
}

std::string Expected(const std::vector<Note>& notes) {
  // Builds the same text as ScoreOnsets, with the same order and trailing space. Positions become
  // fractions over 192, so 0.375 is 72/192.
  std::vector<std::pair<ScoreTime, int>> list;
  for (const Note& n : notes)
    list.push_back({ScoreTime(std::lround(n.position * 192), 192), n.key});
  std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : a.second < b.second;
  });
  std::string text;
  for (const auto& [p, key] : list) text += p.Text() + Format(":%d ", key);
  return text;
}

struct Conversion {
  RunResult run;
  std::string score;
  std::string beats;  // the trace
};

Conversion Convert(const std::string& name, const std::string& smf, const char* mode,
                   const char* meter) {
  // The mode is part of the directory name, so the OFF and BEATS runs of one test do not overwrite
  // each other's files.
  const fs::path dir = ScratchDir(std::string("beats_") + name + "_" + mode);
  // The two settings that vary between runs are appended to the fixed ones. This file, the mask
  // and the MIDI file must be in place before the program runs.
  WriteText(dir / "tarvolo.ini",
            std::string(kSettings) + "DETECTTEMPO=" + mode + "\nMETER=" + meter + "\n");
  WriteText(dir / "default.msk", kMask);
  WriteText(dir / "in.mid", smf);
  Conversion c;
  c.run = RunProgram(dir, "in.mid");
  c.score = ReadText(dir / "in.tmn");
  // The trace is optional: without the file the string stays empty, and tests use it only in
  // failure messages.
  if (fs::exists(dir / "beats.txt")) c.beats = ReadText(dir / "beats.txt");
  return c;
}

// A melody of quarters and eighths with a dotted quarter now and then, bars
// of beats quarters (6/8: two dotted quarters of eighths), from position start.
std::vector<Note> Melody(int bars, int beatsPerBar, bool compound, double start = 0.0) {
  static const int keys[] = {60, 62, 64, 65, 67, 69, 71, 72, 71, 69, 67, 65, 64, 62};
  std::vector<Note> notes;
  double p = start;
  int k = 0;
  // In compound time the bar is fixed at six eighths and beatsPerBar is not used.
  const double bar = compound ? 0.75 : beatsPerBar * 0.25;
  for (int b = 0; b < bars; ++b) {
    const double end = start + (b + 1) * bar;
    int cell = 0;
    while (p < end - 1e-9) {
      const double rhythm[][3] = {{0.25, 0, 0},
                                  {0.125, 0.125, 0},
                                  {0.375, 0.125, 0},
                                  {0.25, 0.125, 0},
                                  {0.125, 0.125, 0.125}};
      // Simple bars take the first three rows in turn: 0.25 + 0.25 + 0.5 fills a 4/4 bar exactly.
      // Compound bars alternate the last two rows, each a dotted quarter long, and the starting
      // row changes with each bar.
      const int which = compound ? 3 + (b + cell) % 2 : (b * 3 + cell) % 3;
      for (double value : rhythm[which]) {
        // A zero marks the end of a shorter row. A value that would cross the bar line is cut: in
        // 3/4 the dotted quarter becomes a quarter, and the eighth after it is dropped.
        if (value == 0 || p >= end - 1e-9) break;
        notes.push_back({p, std::min(value, end - p), keys[k++ % 14]});
        p += std::min(value, end - p);
      }
      ++cell;
    }
  }
  return notes;
}

TEST(BeatConversion, SteadyPlayingGivesTheScoreOfNoTempoDetection) {
  // Played at the file's tempo with onsets up to 10 ms off the grid.
  std::vector<Note> notes = Melody(8, 4, false);
  const Tempo wobble = [](double p) { return 120.0 * (1 + 0.01 * std::sin(p * 40)); };
  const std::string smf = Performance(notes, wobble, 120, 4, 2);
  const Conversion off = Convert("steady", smf, "OFF", "4/4");
  const Conversion beats = Convert("steady", smf, "BEATS", "4/4");
  EXPECT_EQ(0, beats.run.exitCode);
  EXPECT_NE(std::string::npos, beats.run.out.find("Tempodetection by beats\n"));
  EXPECT_NE(std::string::npos, beats.run.out.find("steady at the file's tempo 120\n"))
      << beats.run.out;
  // The two scores must match event by event, not just in their onsets, since steady playing
  // should leave the file's own grid in use.
  EXPECT_EQ(WithoutTempo(off.score), WithoutTempo(beats.score));
  EXPECT_EQ(Expected(notes), ScoreOnsets(beats.score));
}

TEST(BeatConversion, DriftingAndChangingTemposGiveEveryOnsetExactly) {
  struct Case {
    const char* name;
    int num, power;  // time signature
    const char* meter;
    double pickup;  // whole notes before the first bar
    Tempo tempo;
    int fileTempo;
  };
  const Case cases[] = {
      {"drift", 4, 2, "4/4", 0.0, [](double p) { return 120.0 * (1 + 0.1 * std::sin(p * 0.9)); },
       120},
      {"accelerando", 4, 2, "4/4", 0.0, [](double p) { return 90.0 + 40.0 * p / 8.0; }, 110},
      {"ritardando", 4, 2, "4/4", 0.0,
       [](double p) { return p < 4 ? 120.0 : 120.0 - 35.0 * (p - 4) / 4.0; }, 120},
      {"pickup", 4, 2, "4/4", 0.25, [](double p) { return 100.0 * (1 - 0.1 * std::sin(p)); }, 100},
      {"three four", 3, 2, "3/4", 0.0, [](double p) { return 96.0 * (1 + 0.1 * std::cos(p)); }, 96},
      {"six eight", 6, 3, "6/8", 0.0, [](double p) { return 108.0 * (1 + 0.1 * std::sin(p)); },
       108},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool compound = c.power == 3;
    const int bars = c.num == 3 ? 10 : 8;
    std::vector<Note> notes;
    // The two eighths fill the pickup of 0.25 exactly, and the melody starts right behind them.
    if (c.pickup > 0) notes = {{0.0, 0.125, 67}, {0.125, 0.125, 65}};
    for (const Note& n : Melody(bars, c.num, compound, c.pickup)) notes.push_back(n);
    const std::string smf = Performance(notes, c.tempo, c.fileTempo, c.num, c.power);
    const Conversion off = Convert(c.name, smf, "OFF", c.meter);
    const Conversion beats = Convert(c.name, smf, "BEATS", c.meter);
    EXPECT_EQ(0, beats.run.exitCode);
    EXPECT_NE(std::string::npos, beats.run.out.find("Start<FitToClick>\n")) << beats.run.out;
    // Without this check a performance too close to the grid would pass the next comparison even
    // if tracking changed nothing.
    EXPECT_NE(ScoreOnsets(off.score), ScoreOnsets(beats.score));  // the performance is not steady
    EXPECT_EQ(Expected(notes), ScoreOnsets(beats.score)) << beats.score << "\n" << beats.beats;
  }
}

TEST(BeatConversion, EmptyOneNoteAndDrumFilesConvert) {
  const std::vector<Note> one = {{0.0, 0.25, 60}};
  std::vector<Note> drums;
  // Drum hits are even eighths, with key 36 on every fourth one and 42 on the others.
  for (int i = 0; i < 32; ++i) drums.push_back({i * 0.125, 0.125, i % 4 == 0 ? 36 : 42});
  const Tempo drift = [](double p) { return 120.0 * (1 + 0.1 * std::sin(p)); };
  struct Case {
    const char* name;
    std::string smf;
    const char* line;  // of the console
    std::string onsets;
  };
  // The empty file expects no particular console line, and searching for "" matches at position 0.
  // A single onset is too little to track, yet its note must still reach the score.
  const Case cases[] = {
      {"empty", SmfBytes().Header(1, kPpq).Track({0x00, 0xFF, 0x2F, 0x00}).Bytes(), "", ""},
      {"one note", Performance(one, drift, 120, 4, 2), "Beats: none found\n", Expected(one)},
      {"drums", Performance(drums, drift, 120, 4, 2, 10), "Beats: ", Expected(drums)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Conversion beats = Convert(c.name, c.smf, "BEATS", "4/4");
    EXPECT_EQ(0, beats.run.exitCode) << beats.run.out << beats.run.err;
    EXPECT_NE(std::string::npos, beats.run.out.find(c.line)) << beats.run.out;
    EXPECT_EQ(c.onsets, ScoreOnsets(beats.score)) << beats.score;
  }
}

}  // namespace
