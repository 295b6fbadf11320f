#include "quantize/q_midi_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "base/console.h"
#include "base/inifile.h"
#include "base/task_pool.h"
#include "core/meta_object.h"
#include "core/voice_index.h"
#include "patterns/pattern_match.h"
#include "quantize/q_track.h"
#include "quantize/tag_list.h"
#include "tests/quantize/quantize_test_util.h"
#include "tests/support/test_support.h"

namespace {

TFraction Ticks(long t) { return TFraction(t, 1); }

// Silent mode, no configuration unless a test gives one; the mask tables hold
// the default grids.
class QFileTest : public testing::Test {
 protected:
  void SetUp() override {
    savedIni_ = gInifile;
    savedInteractive_ = gInteractive;
    gInifile = nullptr;
    gInteractive = false;
    dir_ = ScratchDir("quantize_file");
    SetGrids("1/1,1/2,1/4,1/8,1/16", "1/1,1/2,1/4,1/8,1/16");
  }
  void TearDown() override {
    gInifile = savedIni_;
    gInteractive = savedInteractive_;
    ReleaseMaskTables();
  }
  void UseConfiguration(const std::string& text) {
    WriteText(dir_ / "tarvolo.ini", text);
    ini_ = std::make_unique<TInifile>((dir_ / "tarvolo.ini").c_str());
    gInifile = ini_.get();
  }
  // A file object as ReadTracks leaves it: ticks at 480 ppq and 120 per minute.
  std::unique_ptr<TQMIDIFILE> File(int format) {
    auto file = std::make_unique<TQMIDIFILE>("quantize_test.mid");
    file->format = static_cast<uint8_t>(format);
    file->ppq = 480;
    file->initialTempo = 120;
    file->controlTrack = file->NewTrack(14);
    return file;
  }
  static TTRACK* AddTrack(TQMIDIFILE& file) {
    TTRACK* track = file.NewTrack(0);
    AppendTrack(&file.firstTrack, track);
    return track;
  }
  std::string Quantize(TQMIDIFILE& file, TPFILE* patterns = nullptr) {
    return StdoutOf([&] { file.Quantize(patterns, 0xFFFF, 0xFFFF); });
  }

  std::filesystem::path dir_;
  std::unique_ptr<TInifile> ini_;

 private:
  TInifile* savedIni_ = nullptr;
  bool savedInteractive_ = true;
};

}  // namespace

TEST_F(QFileTest, SettingsComeFromTheConfiguration) {
  struct Case {
    const char* key;
    const char* meter;
    int keyMode, meterMode;
    const char* out;
  };
  const Case cases[] = {
      {"ON", "ON", 3, 3, ""},
      {"MIDIFILE", "MIDIFILE", 1, 1, "key = use midifile\nmeter = use midifile\n"},
      {"DETECT", "DETECT", 2, 2,
       "Detect key=on\nDetect meter=om\nWarning: meter detection not implemented!\n"},
      {"OFF", "OFF", 0, 0, "Detect meter=off\n"},
      {"on", "Midifile", 0, 0,
       "Warning: unknown value on for DETECTKEY in tarvolo.ini!\n"
       "Warning: unknown value Midifile for DETECTMETER in tarvolo.ini!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    UseConfiguration(Format("EQUAL_TIME=70\nLEGATO_TIME=abc\nSTACCATO_TIME=140\n"
                            "ORNAMENT_TIME=100\nDETECTKEY=%s\nDETECTMETER=%s\n",
                            c.key, c.meter));
    std::unique_ptr<TQMIDIFILE> file;
    EXPECT_EQ(c.out, StdoutOf([&] { file = std::make_unique<TQMIDIFILE>("x.mid"); }));
    EXPECT_EQ(c.keyMode, file->keyMode);
    EXPECT_EQ(c.meterMode, file->meterMode);
    EXPECT_EQ(70, gEqualTime);
    EXPECT_EQ(0, gLegatoTime);
    EXPECT_EQ(140, gStaccatoTime);
    EXPECT_EQ(100, gOrnamentTime);
    EXPECT_FALSE(file->analysed);
  }
}

TEST_F(QFileTest, MissingSettingsTakeTheirDefaults) {
  UseConfiguration("MODE=SILENT\n");
  std::unique_ptr<TQMIDIFILE> file;
  const std::string out = StdoutOf([&] { file = std::make_unique<TQMIDIFILE>("x.mid"); });
  EXPECT_NE(std::string::npos, out.find("meter = use midifile\n"));
  EXPECT_EQ(3, file->keyMode);
  EXPECT_EQ(1, file->meterMode);
  EXPECT_EQ(60, gEqualTime);
  EXPECT_EQ(152, gLegatoTime);
  EXPECT_EQ(150, gStaccatoTime);
  EXPECT_EQ(120, gOrnamentTime);
}

TEST_F(QFileTest, TheMeterAndKeyQuestionsAreAskedOnce) {
  TQMIDIFILE file("x.mid");
  file.meterMode = 3;  // DETECTMETER=ON
  std::string out = StdoutOf([&] { EXPECT_EQ(1, file.UseFileMeter()); });
  EXPECT_EQ("Use meter information of MIDI-file?[y/n]y\n", out);
  EXPECT_EQ("", StdoutOf([&] { EXPECT_EQ(1, file.UseFileMeter()); }));

  // Typed answers "n": detection is announced instead.
  WriteText(dir_ / "answers.txt", "n\nn\n");
  ASSERT_TRUE(std::freopen((dir_ / "answers.txt").c_str(), "r", stdin));
  gInteractive = true;
  TQMIDIFILE other("x.mid");
  other.meterMode = 3;
  out = StdoutOf([&] {
    EXPECT_EQ(2, other.UseFileMeter());
    EXPECT_EQ(2, other.UseFileKey());
  });
  EXPECT_EQ(
      "Use meter information of MIDI-file?[y/n]Detect meter=on\n"
      "Warning: meter detection not implemented!\n"
      "Use key information of MIDI-file?[y/n]Detect key=on\n",
      out);
  EXPECT_EQ(2, other.keyMode);
}

TEST_F(QFileTest, QuantizePrintsEveryTrackAndVoice) {
  for (int format : {1, 0}) {
    SCOPED_TRACE(format);
    auto file = File(format);
    file->controlTrack->Insert(new TMetaMeter(Ticks(0), 4, 4));
    TTRACK* first = AddTrack(*file);
    AddNote(*first, Ticks(0), Ticks(960), 60, 1);
    AddNote(*first, Ticks(480), Ticks(480), 72, 1);  // still sounding: a second voice
    TTRACK* second = AddTrack(*file);
    AddNote(*second, Ticks(965), Ticks(470), 67, 1);

    const std::string t1 = format ? "1" : "0";
    const std::string t2 = format ? "2" : "0";
    EXPECT_EQ("No patternfile available!\n"
              "Processing track: " + t1 + ", voice: 1\n"
              "Processing track: " + t1 + ", voice: 2\n"
              "Pattern matching track: " + t1 + ", voice: 1\n"
              "Pattern matching track: " + t1 + ", voice: 2\n"
              "Processing track: " + t2 + ", voice: 1\n"
              "Pattern matching track: " + t2 + ", voice: 1\n",
              Quantize(*file));
    EXPECT_FALSE(file->analysed);
    EXPECT_EQ(2, first->voiceCount);
    EXPECT_EQ("0:60 1/4:72", Order(*first));
    // 965 ticks is 193/384: onto the grid at 1/2, duration 470 ticks onto 1/4.
    TQNOTE* late = second->firstObject->AsQNote();
    EXPECT_EQ("1/2", Text(late->QuantizedOnset()));
    EXPECT_EQ("1/4", Text(late->QuantizedDuration()));
  }
}

TEST_F(QFileTest, TracksWithVoicesAreCleanedAndAVoiceWithoutNotesIsReported) {
  auto file = File(1);
  TTRACK* track = AddTrack(*file);
  track->voiceCount = 2;  // voices known: no alignment or voice assignment
  TQNOTE* note = AddNote(*track, Ticks(480), Ticks(480), 60, 0);
  note->attackShift = Ticks(7);
  AddNote(*track, Ticks(960), Ticks(0), 62, 0);
  const std::string out = Quantize(*file);
  EXPECT_NE(std::string::npos, out.find("Processing track: 1, voice: 2\n"
                                        "TMIDIFile::Quantize: From == NULL!\n"));
  EXPECT_EQ("1/4:60", Order(*track));
  EXPECT_EQ("1/4", Text(note->QuantizedOnset()));
}

TEST_F(QFileTest, PatternLengthComesFromThePatternsOrTheMeter) {
  struct Case {
    const char* patterns;
    bool meter;
    const char* expected;
  };
  const Case cases[] = {
      {"/4 /4 /4\n/2 /4\n", true,
       "Pattern matching, pattern length =3/4\nWarning: Patternlength != Time Signature!\n"},
      {"/4 /4 /4\n/4 /4 /4 /4\n", true, "Pattern matching, pattern length =1/1\nProcessing"},
      {"/4 /4 /4\n/4 /4 /4 /4\n", false,
       "Patternfile contains patterns of different lengths! \n"
       "Please enter pattern length to use: 0/1\n"
       "Pattern matching, pattern length =0/1\n"
       "Warning: No patterns with this length defined!\n"},
      {"; nothing\n", true, "No patternfile available!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.patterns);
    WriteText(dir_ / "default.pat", c.patterns);
    TPFILE patterns((dir_ / "default.pat").c_str());
    StdoutOf([&] { patterns.Load(); });
    auto file = File(1);
    if (c.meter) file->controlTrack->Insert(new TMetaMeter(Ticks(0), 4, 4));
    AddNote(*AddTrack(*file), Ticks(0), Ticks(480), 60, 1);
    const std::string out = Quantize(*file, &patterns);
    EXPECT_EQ(0u, out.find(c.expected)) << out;
  }
}

// Each track's stages side by side give the stages one after the other over
// all tracks, also for a track whose voice index answers nothing (a note that
// is no quantized one leaves its voices to the walks).
TEST_F(QFileTest, StagesSideBySideGiveTheStagesOneAfterTheOther) {
  const auto convert = [&](bool overlap, bool plainNote) {
    auto file = File(1);
    file->controlTrack->Insert(new TMetaMeter(Ticks(0), 4, 4));
    TestRandom random(11);
    for (int count : {90, 7, 40}) {
      TTRACK* track = AddTrack(*file);
      long at = 0;
      for (int i = 0; i < count; ++i) {
        at += random.Below(3) == 0 ? 0 : 100 + random.Below(400);
        AddNote(*track, Ticks(at), Ticks(60 + random.Below(900)), 48 + random.Below(24));
      }
    }
    if (plainNote) file->firstTrack->nextTrack->Insert(new TNOTE(Ticks(30), Ticks(480), 70, 90));
    file->stagesOverlap = overlap;
    std::string out = Quantize(*file);
    for (TTRACK* t = file->firstTrack; t; t = t->nextTrack) {
      out += Format("%d voices: ", t->voiceCount) + Order(*t) + "\n" + Corrections(*t) + "\n";
    }
    return out;
  };
  for (bool plainNote : {false, true}) {
    SetThreadCount(1);
    const std::string plain = convert(false, plainNote);
    EXPECT_NE(std::string::npos, plain.find("Processing track: 1, voice: 3\n")) << plain;
    for (unsigned threads : {1u, 3u, 8u}) {
      SCOPED_TRACE(Format("%u threads%s", threads, plainNote ? ", a plain note" : ""));
      SetThreadCount(threads);
      EXPECT_EQ(plain, convert(true, plainNote));
    }
  }
  SetThreadCount(0);
}

TEST_F(QFileTest, AFileThatCanNoLongerBeOpenedIsLeftUnquantized) {
  auto file = File(1);
  file->playDurationChanged = true;  // the name does not exist
  TTRACK* track = AddTrack(*file);
  AddNote(*track, Ticks(5), Ticks(480), 60, 1);
  EXPECT_EQ("", Quantize(*file));
  EXPECT_EQ(0, track->voiceCount);
  EXPECT_EQ("5:60", Order(*track));
}

TEST_F(QFileTest, WriteTracksMergesIntoTheFirstTrack) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(nullptr, out);
  auto empty = File(1);
  empty->readOK = false;
  EXPECT_FALSE(empty->WriteTracks(out));
  EXPECT_EQ(0L, std::ftell(out));

  auto file = File(1);
  for (int i = 0; i < 3; ++i) {
    TTRACK* track = AddTrack(*file);
    track->voiceCount = 1;
    AddNote(*track, F("0"), F("1/4"), 60 + i, 0);
  }
  StdoutOf([&] { EXPECT_TRUE(file->WriteTracks(out)); });
  ASSERT_NE(nullptr, file->firstTrack);
  EXPECT_EQ(nullptr, file->firstTrack->nextTrack);
  EXPECT_EQ(3, file->firstTrack->voiceCount);
  std::fclose(out);
}

// The merge leaves one track; which track each voice came from is recorded,
// and an extra voice of the voice check keeps the track of its notes.
TEST_F(QFileTest, WriteTracksRecordsTheTrackOfEveryVoice) {
  auto file = File(1);
  TTRACK* flute = AddTrack(*file);
  flute->number = 1;
  flute->channel = 1;
  flute->name = "Flute";
  flute->voiceCount = 2;
  AddNote(*flute, F("0"), F("1/4"), 72, 0);
  AddNote(*flute, F("1/4"), F("1/8"), 74, 0);  // cannot be placed: an extra voice
  TQNOTE* early = AddNote(*flute, F("5/16"), F("1/16"), 76, 0);
  early->attackShift = F("-1/8");
  early->altAttackShift = F("-1/8");
  AddNote(*flute, F("0"), F("1"), 60, 1);
  TTRACK* bass = AddTrack(*file);
  bass->number = 2;
  bass->channel = 3;
  bass->voiceCount = 1;
  AddNote(*bass, F("0"), F("1"), 40, 0);
  std::FILE* out = std::tmpfile();
  ASSERT_NE(nullptr, out);
  StdoutOf([&] { EXPECT_TRUE(file->WriteTracks(out)); });
  std::fclose(out);
  ASSERT_EQ(2u, file->sourceTracks.size());
  EXPECT_EQ("Flute", file->sourceTracks[0].name);
  EXPECT_EQ(3, file->sourceTracks[1].channel);
  EXPECT_EQ(4, file->firstTrack->voiceCount);
  EXPECT_EQ((std::vector<int>{0, 0, 1, 0}), file->voiceTrack);
}

namespace {

// Tracks 1 to count of a few voices each, their notes at random onsets with
// many ties, as the merge gets them; the same seed gives the same tracks.
// firstVoices of the first track (0: a track the merge has to warn about).
// Every 40 notes of a track lie within three whole notes after those before.
TTRACK* MergeChain(unsigned seed, int count, int firstVoices, bool unsorted, int notes = 40) {
  TestRandom random(seed, 16);
  TTRACK* first = nullptr;
  for (int t = 0; t < count; ++t) {
    TQTRACK* track = new TQTRACK(0);
    track->number = static_cast<int16_t>(t + 1);
    track->voiceCount = static_cast<uint16_t>(t == 0 ? firstVoices : 1 + random.Below(3));
    TMusicalObject* near = nullptr;
    for (int i = 0; i < notes; ++i) {
      const long denominator = 8 * (1 + random.Below(3));
      const long numerator = random.Below(24) + 3 * (i / 40) * denominator;
      auto* note = new TQNOTE(TFraction(numerator, denominator), F("1/8"),
                              static_cast<uint8_t>(40 + random.Below(40)), 100);
      note->voice = static_cast<int16_t>(random.Below(track->voiceCount + 1));
      track->InsertNear(note, near);
      near = note;
    }
    // Slurs from some of the notes, in list order, ties among them.
    TTagAppender tags;
    for (TMusicalObject* o = track->firstObject; o; o = o->next) {
      if (random.Below(3) == 0) tags.Append(new TTagList(kSlurTag, o->AsNote(), o->AsNote()));
    }
    track->tags = tags.head;
    // Positions changed behind the list's back leave it out of order.
    if (unsorted) track->firstObject->position = F("5");
    AppendTrack(&first, track);
  }
  return first;
}

// The order, voices and voice count of a merged track, and its tags by their
// start notes.
std::string Merged(const TQTRACK& track) {
  std::string text = Format("%d voices:", track.voiceCount);
  for (TMusicalObject* o = track.firstObject; o; o = o->next) {
    text += Format(" %s:%d:%d", Text(o->position).c_str(), o->AsNote()->pitch, o->voice);
    if (o->next && o->next->prev != o) text += " (broken link)";
  }
  text += "\ntags:";
  for (const TTagList* tag = track.tags; tag; tag = tag->next) {
    text += Format(" %s:%d:%d", Text(tag->start->position).c_str(), tag->start->pitch,
                   tag->start->voice);
  }
  return text;
}

}  // namespace

// The chain is merged in one walk as Merge of one track after another would
// merge it, messages included; positions that need not compare as rationals
// do (a zero denominator) are merged one track after another.
TEST(MergeTrackChain, MergesAsMergeOfOneTrackAfterAnother) {
  struct Case {
    int count;
    int firstVoices;
    bool unsorted;
    bool zeroDenominator;
    int notes;  // of each track
  };
  // Tracks of many notes are merged in stretches of time side by side.
  const Case cases[] = {{2, 2, false, false, 40},   {3, 1, false, false, 40},
                        {6, 2, false, false, 40},   {6, 0, false, false, 40},
                        {5, 3, true, false, 40},    {4, 2, false, true, 40},
                        {6, 2, false, false, 6000}, {3, 1, false, false, 9000},
                        {5, 3, true, false, 4000}};
  for (const Case& c : cases) {
    for (unsigned seed : {1u, 7u, 42u}) {
      SCOPED_TRACE(Format("%d tracks of %d notes, seed %u", c.count, c.notes, seed));
      TTRACK* one = MergeChain(seed, c.count, c.firstVoices, c.unsorted, c.notes);
      TTRACK* each = MergeChain(seed, c.count, c.firstVoices, c.unsorted, c.notes);
      if (c.zeroDenominator) {
        one->nextTrack->firstObject->position.denominator = 0;
        each->nextTrack->firstObject->position.denominator = 0;
      }
      const std::string saidOne = StdoutOf([&] { MergeTrackChain(one); });
      const std::string saidEach = StdoutOf([&] {
        while (TTRACK* other = each->nextTrack) {
          TTRACK* rest = other->nextTrack;
          each->Merge(other);
          each->nextTrack = rest;
          delete other;
        }
      });
      EXPECT_EQ(saidEach, saidOne);
      EXPECT_EQ(Merged(*static_cast<TQTRACK*>(each)), Merged(*static_cast<TQTRACK*>(one)));
      EXPECT_EQ(nullptr, one->nextTrack);
      EXPECT_EQ(each->modificationCount, one->modificationCount);
      delete one;
      delete each;
    }
  }
}

namespace {

// What an index answers for each voice (and two past the count): its notes
// from the first on by their places in the list, "walk" where it leaves the
// voice to the walk.
std::string Answers(const TVoiceIndex& index, const TTRACK& track) {
  std::map<const TNOTE*, int> place;
  for (TMusicalObject* o = track.firstObject; o; o = o->next) {
    if (TNOTE* note = o->AsNote()) place.emplace(note, static_cast<int>(place.size()));
  }
  std::string text = index.Exact() ? "exact" : "inexact";
  for (int v = 0; v < track.voiceCount + 2; ++v) {
    text += Format("\nv%d:", v);
    TNOTE* n = nullptr;
    if (!index.First(v, &n)) {
      text += " walk";
      continue;
    }
    while (n) {
      text += Format(" %d", place.count(n) ? place[n] : -1);
      TQNOTE* next = nullptr;
      if (!index.NextQuantized(n, v, &next)) {
        text += " walk";
        break;
      }
      n = next;
    }
  }
  return text;
}

}  // namespace

// What the merge hands on stands for the merged list: an index made of its
// voices answers as one that walks the list, and its objects are the list's
// order. It hands on nothing that a walk would find otherwise: notes of two
// tracks in one voice, a note of no voice or of another class, an object
// that is not quantized, tracks out of order.
TEST(MergeTrackChain, WhatItLearntIsWhatAWalkOfTheListFinds) {
  enum Spoil { kNone, kUnsorted, kSharedVoice, kNoVoice, kPlainNote, kPlainObject };
  struct Case {
    int count;
    int notes;
    Spoil spoil;
    bool indexed;
    bool ordered;
  };
  const Case cases[] = {
      {6, 40, kNone, true, true},          {6, 3000, kNone, true, true},
      {4, 3000, kUnsorted, true, false},   {5, 40, kSharedVoice, false, true},
      {5, 40, kNoVoice, false, false},     {3, 3000, kPlainNote, false, false},
      {4, 40, kPlainObject, false, false},
  };
  for (const Case& c : cases) {
    for (unsigned seed : {3u, 11u}) {
      SCOPED_TRACE(Format("%d tracks of %d notes, spoilt %d, seed %u", c.count, c.notes,
                          static_cast<int>(c.spoil), seed));
      TTRACK* first = MergeChain(seed, c.count, 2, c.spoil == kUnsorted, c.notes);
      // Each track's notes within its own voices, so that no two tracks share one.
      for (TTRACK* t = first; t; t = t->nextTrack) {
        for (TMusicalObject* o = t->firstObject; o; o = o->next) o->voice %= t->voiceCount;
      }
      TTRACK* third = first->nextTrack->nextTrack;
      switch (c.spoil) {
        case kSharedVoice:  // the first track's voice 2 is the second's voice 0
          first->firstObject->voice = 2;
          first->nextTrack->firstObject->voice = 0;
          break;
        case kNoVoice:
          third->firstObject->next->voice = -1;
          break;
        case kPlainNote:
          third->Insert(new TNOTE(F("1/2"), F("1/8"), 70, 64));
          break;
        case kPlainObject:
          third->Insert(new TMusicalObject(F("1/2")));
          break;
        default:
          break;
      }
      TMergedList learnt;
      StdoutOf([&] { MergeTrackChain(first, &learnt); });
      EXPECT_EQ(c.indexed, learnt.indexed);
      EXPECT_EQ(c.ordered, learnt.ordered);
      std::vector<TMusicalObject*> order;
      for (TMusicalObject* o = first->firstObject; o; o = o->next) order.push_back(o);
      if (learnt.ordered) {
        EXPECT_EQ(order, learnt.objects);
      } else {
        EXPECT_TRUE(learnt.objects.empty());
      }
      if (learnt.indexed) {
        std::string handed;
        {
          const TVoiceIndex index(first, std::move(learnt.voices), &first->modificationCount);
          handed = Answers(index, *first);
        }
        const TVoiceIndex walked(first, first->firstObject, &first->modificationCount);
        EXPECT_EQ(Answers(walked, *first), handed);
        EXPECT_EQ(0u, handed.find("exact\n"));
      } else {
        EXPECT_TRUE(learnt.voices.empty());
      }
      delete first;
    }
  }
}
