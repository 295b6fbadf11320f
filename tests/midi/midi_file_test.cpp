/*
 * Checks how a Standard MIDI File becomes a control track plus a linked list of event tracks. A
 * test composes the bytes of a file and usually hands them to ReadFile, which writes them to a
 * scratch directory, calls ReadHeader and, if that succeeds, ReadTracks, and gathers results,
 * console output and log. Tracks and Classes flatten the object lists into short strings that can
 * be compared in one expectation. The last two tests feed prefixes and mutations of small files,
 * where intact lists matter more than exact content.
 */
#include "midi/midi_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/console.h"
#include "core/meta_object.h"
#include "core/musical_object.h"
#include "midi/track.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Answering 1 to both questions makes time signatures in the file appear as TMETER objects. The
// plain TMIDIFILE that other tests use keeps neither meter nor key.
class MetaFile : public TMIDIFILE {
 public:
  using TMIDIFILE::TMIDIFILE;
  int16_t UseFileMeter() override { return 1; }
  int16_t UseFileKey() override { return 1; }
};

// "1:ch3[60 62]" per event track: number, channel and the pitches of its notes.
std::string Tracks(const TMIDIFILE& file) {
  std::string text;
  for (TTRACK* t = file.firstTrack; t; t = t->nextTrack) {
    // Building the text also checks every list it walks, so some tests call Tracks and throw the
    // string away.
    EXPECT_TRUE(t->CheckList());
    if (!text.empty()) text += " ";
    // The channel is 0 for a track whose chunk held no channel event, which gives text such as
    // "2:ch0[]".
    text += std::to_string(t->number) + ":ch" + std::to_string(t->channel) + "[";
    std::string notes;
    for (TMusicalObject* o = t->firstObject; o; o = o->next) {
      if (!notes.empty()) notes += " ";
      if (TNOTE* n = o->AsNote()) {
        notes += std::to_string(n->pitch);
      } else {
        notes += o->ClassName();
      }
    }
    text += notes + "]";
  }
  return text;
}

std::string Classes(const TTRACK* track) {
  std::string text;
  for (TMusicalObject* o = track->firstObject; o; o = o->next) {
    if (!text.empty()) text += " ";
    text += o->ClassName();
  }
  return text;
}

struct ReadResult {
  bool header = false;
  // Stays false when the header fails, because ReadTracks is then not called.
  bool tracks = false;
  std::string log;
  std::string out;
  std::string err;
};

// Writes bytes as name in a scratch directory and reads them with file.
ReadResult ReadFile(TMIDIFILE& file, const fs::path& dir, const std::string& bytes) {
  WriteText(dir / file.filename, bytes);
  // The log is read back as dir / "quaverix.log" while dir is already the working directory, so
  // dir must be an absolute path.
  ScopedCwd cwd(dir);
  ReadResult run;
  std::FILE* log = std::fopen("quaverix.log", "w");
  // googletest allows one capture per stream at a time, so both must be ended before the next
  // ReadFile starts.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  run.header = file.ReadHeader(log);
  if (run.header) run.tracks = file.ReadTracks(log);
  run.out = testing::internal::GetCapturedStdout();
  run.err = testing::internal::GetCapturedStderr();
  // Closing flushes the buffered log; reading the file back before that could miss its tail.
  std::fclose(log);
  run.log = ReadText(dir / "quaverix.log");
  return run;
}

std::vector<int> NotesOn(std::initializer_list<int> channelsAndKeys) {
  // pairs of (channel 1..16, key): on at delta 0, off 96 later
  std::vector<int> events;
  const std::vector<int> v(channelsAndKeys);
  // {3, 60} becomes 00 92 3C 40 60 82 3C 00. Each note starts on the tick where the one before it
  // ends, and a trailing channel without a key is ignored.
  for (size_t i = 0; i + 1 < v.size(); i += 2) {
    const int status = v[i] - 1;
    events.insert(events.end(), {0x00, 0x90 | status, v[i + 1], 0x40, 0x60, 0x80 | status,
                                 v[i + 1], 0x00});
  }
  return events;
}

// Narrows each int to a byte, so values must lie in 0..255. Pass end = false for a chunk that
// lacks its end-of-track event.
std::vector<uint8_t> Bytes(std::vector<int> events, bool end = true) {
  if (end) events.insert(events.end(), {0x00, 0xFF, 0x2F, 0x00});
  return std::vector<uint8_t>(events.begin(), events.end());
}

// 07 A1 20 is 500000 microseconds per quarter, tempo 120. 03 02 is the meter 3/4, its denominator
// stored as the power 2^2.
const std::vector<int> kMeta = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,
                                0x00, 0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08};

}  // namespace

TEST(TMIDIFILE, Format0SplitsByChannelAndDropsEmptyChannels) {
  std::vector<int> events = kMeta;
  // The notes follow each other in 96-tick steps: 60 starts at tick 0, 36 at 96, 62 at 192 and 38
  // at 288.
  const std::vector<int> notes = NotesOn({1, 60, 10, 36, 1, 62, 10, 38});
  events.insert(events.end(), notes.begin(), notes.end());
  MetaFile file("zero.mid");
  const ReadResult run = ReadFile(file, ScratchDir("midi_f0"),
                           SmfBytes().Header(0, 480).Track(Bytes(events)).Bytes());
  ASSERT_TRUE(run.header);
  ASSERT_TRUE(run.tracks);
  EXPECT_EQ(0, file.format);
  // One control track and 16 channel tracks. Channels without notes leave the list but stay in the
  // count.
  EXPECT_EQ(17, file.trackCount);
  EXPECT_EQ("TMETER TTEMPO", Classes(file.controlTrack));
  // Meta events pass every channel filter: the meter is in every channel track,
  // the tempo only in the control track.
  EXPECT_EQ("1:ch1[60 TMETER 62] 1:ch10[TMETER 36 38]", Tracks(file));
  EXPECT_EQ(120, file.initialTempo);
  EXPECT_EQ("", run.err);
}

TEST(TMIDIFILE, Format1SplitsAChunkFirstChannelFirst) {
  MetaFile file("one.mid");
  const std::string bytes = SmfBytes()
                                .Header(1, 96)
                                .Track(Bytes({0x00, 0xFF, 0x58, 0x04, 0x06, 0x03, 0x18, 0x08}))
                                .Track(Bytes(NotesOn({3, 60, 2, 50, 3, 61, 5, 70})))
                                .Track(Bytes(NotesOn({4, 40})))
                                .Bytes();
  const ReadResult run = ReadFile(file, ScratchDir("midi_f1"), bytes);
  ASSERT_TRUE(run.tracks);
  EXPECT_EQ(5, file.trackCount);  // 3 from the header, 2 split off
  // Channel 3 is met first and keeps the chunk's place; 2 and 5 follow in rising order. Split
  // tracks share the number of their chunk, so the next chunk is still 2.
  EXPECT_EQ("1:ch3[60 61] 1:ch2[50] 1:ch5[70] 2:ch4[40]", Tracks(file));
  EXPECT_EQ("TMETER", Classes(file.controlTrack));
  EXPECT_EQ(100, file.initialTempo);  // no tempo event
  EXPECT_FALSE(file.playDurationChanged);
}

TEST(TMIDIFILE, SingleTrackFormat1HasOnlyTheControlTrack) {
  TMIDIFILE file("single.mid");
  // The first chunk always fills the control track, so a file with one chunk leaves nothing for
  // event tracks and channel 2 is not split off.
  const ReadResult run = ReadFile(file, ScratchDir("midi_single"),
                           SmfBytes().Header(1, 480).Track(Bytes(NotesOn({1, 60, 2, 62}))).Bytes());
  ASSERT_TRUE(run.tracks);
  EXPECT_EQ(nullptr, file.firstTrack);
  EXPECT_EQ("TNOTE", Classes(file.controlTrack));  // only its first channel is kept
  EXPECT_EQ("Fileformat: 1\n#Tracks: 1+0\nPPQ: 480\nReading track: 0\n", run.out);
}

TEST(TMIDIFILE, HeaderFailures) {
  const fs::path dir = ScratchDir("midi_header");
  TMIDIFILE missing("missing.mid");
  {
    ScopedCwd cwd(dir);
    EXPECT_FALSE(missing.ReadHeader(nullptr));
  }
  EXPECT_FALSE(missing.readOK);
  // After a failed header ReadTracks has to refuse instead of reading.
  EXPECT_FALSE(missing.ReadTracks(nullptr));
  TMIDIFILE wrong("wrong.mid");
  EXPECT_FALSE(ReadFile(wrong, dir, "RIFF....").header);
  TMIDIFILE cut("cut.mid");
  // The length 11 is passed because the literal contains zero bytes that would end it early. It
  // stops 3 bytes short of a 14-byte header.
  EXPECT_FALSE(ReadFile(cut, dir, std::string("MThd\0\0\0\6\0\1\0", 11)).header);
}

TEST(TMIDIFILE, MissingChunksAreReportedAndReadAsEmpty) {
  TMIDIFILE file("short.mid");
  // The third argument makes the header claim 3 chunks while only two are written.
  const std::string bytes = SmfBytes().Header(1, 96, 3).Track(Bytes({})).Track(
      Bytes(NotesOn({1, 60}))).Bytes();
  // Offset 26 is 14 header bytes, 8 bytes of chunk head and the 4-byte end event, so this replaces
  // the tag of the second chunk. Its length stays intact, which is why its note is still read.
  const std::string broken = bytes.substr(0, 26) + "MTrx" + bytes.substr(30);
  const ReadResult run = ReadFile(file, ScratchDir("midi_missing"), broken + "\x01");
  ASSERT_TRUE(run.tracks);
  EXPECT_EQ("1:ch1[60] 2:ch0[]", Tracks(file));
  EXPECT_NE(std::string::npos, run.out.find("No Trackstart Event at Track 1"));
  EXPECT_NE(std::string::npos, run.out.find("No Trackstart Event at Track 2"));
  EXPECT_NE(std::string::npos, run.out.find("In track 2 event<\"End of track\"> is missing"));
  EXPECT_EQ("Error: \nnot trackstart !\nError: \nnot trackstart !\n", run.err);
}

TEST(TMIDIFILE, LogListsHeaderAndEveryEvent) {
  TMIDIFILE file("small.mid");
  const std::string bytes =
      SmfBytes()
          .Header(1, 480)
          .Track(Bytes(kMeta))
          .Track(Bytes({0x00, 0xFF, 0x03, 0x05, 'P', 'i', 'a', 'n', 'o',
                        0x00, 0x90, 0x3C, 0x40, 0x83, 0x60, 0x80, 0x3C, 0x40,
                        0x00, 0x90, 0x3E, 0x50, 0x83, 0x60, 0x3E, 0x00}))
          .Bytes();
  const ReadResult run = ReadFile(file, ScratchDir("midi_log"), bytes);
  ASSERT_TRUE(run.tracks);
  // The delta 83 60 is 3 * 128 + 96 = 480 ticks, one quarter at this PPQ and 500 ms at tempo 120.
  // Key 62 is ended by a note-on of velocity 0 under running status, which is listed as a noteOff
  // without velocity.
  EXPECT_EQ(
      "%This file was generated by QUAVERIX.EXE v1.0 (TARVOLO).\n"
      "%written by the QUAVERIX developers \n"
      "%as part of the TESSARO toolbox\n"
      "%for more information on TESSARO Music Notation please visit\n"
      "%https://quaverix.example.org/\n"
      "\n"
      "%Filename: small.mid\n"
      "%begin<header>---------------\n"
      "%Fileformat: SMF1\n"
      "%2 Tracks\n"
      "%PPQ=480\n"
      "%end<header>-----------------\n"
      "{\n"
      "[% Start of Track 0\n"
      "\\staff<1> \\tempo<\"1/4=120\"> \\meter<\"3/4\"> ],\n"
      "[% Start of Track 1\n"
      " \\tempo<\"1/4=120\">(*copy*) \\staff<2> \\text<\"Piano\">(*TrackName*)  "
      "\\tempo<\"1/4=120\">(*copy*) \\staff<2,1> \\noteOn<c1,64>  "
      "\\tempo<\"1/4=120\">(*copy*) \\empty*500ms \\noteOff<c1,64> \n"
      "\\noteOn<d1,80> \\empty*500ms \\noteOff<d1> \\staff<2> ]%End of track 1\n"
      "}\n",
      run.log);
  EXPECT_EQ(
      "Fileformat: 1\n#Tracks: 1+1\nPPQ: 480\nReading track: 0\nReading track: 1\n", run.out);
}

// A file is truncated when its data end inside a chunk that the header counts
// on; what is there is read all the same.
TEST(TMIDIFILE, TruncatedMeansTheDataEndInsideACountedChunk) {
  const std::string good = SmfBytes().Header(1, 96).Track(Bytes(kMeta))
                               .Track(Bytes(NotesOn({1, 60, 1, 62}))).Bytes();
  std::string longer = good;
  // The last chunk holds 16 note bytes and 4 end bytes, so the low byte of its length lies 21 from
  // the end. It goes from 20 to 40.
  longer[good.size() - 21] = 40;  // the last chunk claims more than is left, its end included
  const std::string noEnd = SmfBytes().Header(1, 96).Track(Bytes(kMeta))
                                .Track(Bytes(NotesOn({1, 60}), false)).Bytes();
  struct Case { const char* what; std::string bytes; bool truncated; std::string tracks; };
  // Cutting 8 bytes removes the end event and the note-off of 62, yet 62 is still listed. A
  // missing end-of-track event alone is no truncation, since the chunk has all the bytes its
  // length claims.
  const Case cases[] = {
      {"whole", good, false, "1:ch1[60 62]"},
      {"last byte cut", good.substr(0, good.size() - 1), true, "1:ch1[60 62]"},
      {"inside a note", good.substr(0, good.size() - 8), true, "1:ch1[60 62]"},
      {"header only", good.substr(0, 14), true, "1:ch0[]"},
      {"a chunk missing", SmfBytes().Header(1, 96, 3).Track(Bytes(kMeta))
                              .Track(Bytes(NotesOn({1, 60}))).Bytes(), true, "1:ch1[60] 2:ch0[]"},
      {"length past the end", longer, true, "1:ch1[60 62]"},
      {"no end of track", noEnd, false, "1:ch1[60]"},
      {"bytes after the chunks", good + "trailing", false, "1:ch1[60 62]"},
      {"format 0 counts one chunk",
       SmfBytes().Header(0, 96, 2).Track(Bytes(NotesOn({1, 60}))).Bytes(), false, "1:ch1[60]"},
  };
  const fs::path dir = ScratchDir("midi_truncated");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TMIDIFILE file("in.mid");
    const ReadResult run = ReadFile(file, dir, c.bytes);
    ASSERT_TRUE(run.tracks);
    EXPECT_EQ(c.truncated, file.truncated);
    EXPECT_EQ(c.tracks, Tracks(file));
  }
}

// Every prefix of a small file and of broken variants reads to a clean end.
TEST(TMIDIFILE, TruncatedAndBrokenFilesReadCleanly) {
  std::vector<int> events = kMeta;
  events.insert(events.end(), {0x00, 0xFF, 0x01, 0x81, 0x00});  // a 128-byte text
  events.insert(events.end(), 128, 'x');
  events.insert(events.end(), {0x00, 0xF0, 0x02, 0x43, 0xF7, 0x00, 0xB0, 0x07, 0x64});
  const std::vector<int> notes = NotesOn({1, 60, 2, 62});
  events.insert(events.end(), notes.begin(), notes.end());
  const std::string good0 = SmfBytes().Header(0, 96).Track(Bytes(events)).Bytes();
  const std::string good1 =
      SmfBytes().Header(1, 96).Track(Bytes(kMeta)).Track(Bytes(events)).Bytes();

  // The two well-formed files must stay at indexes 0 and 1, because the loop below checks the
  // truncated flag for v < 2 only.
  std::vector<std::string> variants = {good0, good1};
  std::string longChunk = good1;
  longChunk[25] = '\x7F';  // first chunk claims far more bytes than there are
  variants.push_back(longChunk);
  std::string shortChunk = good1;
  // Index 21 is the low byte of the first chunk's length. With 3 the next chunk is looked for at
  // 14 + 8 + 3 = 25.
  shortChunk[21] = 3;  // first chunk length too small: the next offset lands inside it
  variants.push_back(shortChunk);
  std::string noTrack = good1;
  noTrack[14] = 'X';
  variants.push_back(noTrack);
  variants.push_back(SmfBytes().Header(1, 96, 255).Track(Bytes(kMeta)).Bytes());
  // A PPQ of 0, and a meta event that claims 33554431 bytes but has one.
  variants.push_back(SmfBytes().Header(0, 0).Track(
      Bytes({0x00, 0xFF, 0x7F, 0x8F, 0xFF, 0xFF, 0x7F, 0x01}, false)).Bytes());
  variants.push_back(SmfBytes().Header(2, 96).Track(Bytes({0x3C, 0x40, 0x00, 0xFF, 0x51, 0x01,
                                                             0x00, 0xFF, 0x58, 0x00}))
                         .Track(Bytes(notes)).Bytes());

  const fs::path dir = ScratchDir("midi_prefixes");
  for (size_t v = 0; v < variants.size(); ++v) {
    // n runs up to and including the full size, so the uncut variant is read as well.
    for (size_t n = 0; n <= variants[v].size(); ++n) {
      SCOPED_TRACE(testing::Message() << "variant " << v << " prefix " << n);
      MetaFile file("in.mid");
      const ReadResult run = ReadFile(file, dir, variants[v].substr(0, n));
      // The header takes 14 bytes; once they are there, both calls succeed whatever follows.
      EXPECT_EQ(n >= 14, run.header);
      EXPECT_EQ(n >= 14, run.tracks);
      if (v < 2 && run.tracks) {
        EXPECT_EQ(n < variants[v].size(), file.truncated);
      }
      if (run.tracks) {
        ASSERT_NE(nullptr, file.controlTrack);
        EXPECT_TRUE(file.controlTrack->CheckList());
        // Called for the list checks inside it; the text is not used.
        Tracks(file);
      }
    }
  }
}

// Thousands of seeded random mutations (bytes changed, inserted, cut out) of a
// small file read to a clean end with intact lists.
TEST(TMIDIFILE, RandomlyMutatedFilesReadCleanly) {
  std::vector<int> events = kMeta;
  const std::vector<int> notes = NotesOn({1, 60, 2, 62, 10, 36});
  events.insert(events.end(), notes.begin(), notes.end());
  const std::string good =
      SmfBytes().Header(1, 96).Track(Bytes(kMeta)).Track(Bytes(events)).Bytes();
  const fs::path dir = ScratchDir("midi_mutations");
  // The fixed seed repeats the same mutations on each run, so a failing round number can be
  // reproduced.
  uint32_t state = 12345;
  auto next = [&state]() {
    state = state * 1664525u + 1013904223u;
    // The low bits of such a generator repeat after short periods, so they are shifted out before
    // the modulo.
    return state >> 8;
  };
  for (int round = 0; round < 3000; ++round) {
    std::string bytes = good;
    const int edits = 1 + static_cast<int>(next() % 4);
    // Cuts can use up all bytes; stopping then avoids a modulo by zero.
    for (int e = 0; e < edits && !bytes.empty(); ++e) {
      const size_t at = next() % bytes.size();
      switch (next() % 3) {
        case 0: bytes[at] = static_cast<char>(next() & 0xFF); break;
        case 1: bytes.insert(at, 1, static_cast<char>(next() & 0xFF)); break;
        // Removes 1 to 8 bytes; erase stops at the end of the string when fewer are left.
        default: bytes.erase(at, 1 + next() % 8); break;
      }
    }
    SCOPED_TRACE(testing::Message() << "round " << round);
    MetaFile file("in.mid");
    const ReadResult run = ReadFile(file, dir, bytes);
    // A mutation may hit the header, so a failed read is accepted and only successful ones are
    // checked.
    if (run.tracks) {
      ASSERT_NE(nullptr, file.controlTrack);
      EXPECT_TRUE(file.controlTrack->CheckList());
      Tracks(file);
    }
  }
}
