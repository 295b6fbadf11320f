/*
 * Checks the layers that turn the bytes of one track chunk into objects: TMidiStream supplies
 * bytes and variable-length numbers, TEVENT decodes single events, and ReadTrack builds the notes
 * and meta objects of a TTRACK. ReaderTest wraps a chunk in a one-track file in memory, reads it
 * and leaves track and console output for the test to compare, with Objects as the readable form
 * of the list. TChunkEvents and the log are tested differently: a plain event-by-event loop in the
 * test works out the expected result, which is compared over thousands of generated chunks. Those
 * loops depend on TEVENT::Read, so its own tests come first.
 */
#include "midi/track_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/console.h"
#include "core/meta_object.h"
#include "core/musical_object.h"
#include "midi/event_listing.h"
#include "midi/midi_file.h"
#include "midi/midi_stream.h"
#include "midi/track.h"
#include "tests/support/test_support.h"

namespace {

// Takes the file's time and key signatures, as an answered question would.
class MetaFile : public TMIDIFILE {
 public:
  MetaFile() : TMIDIFILE("memory") {}
  int16_t UseFileMeter() override { return 1; }
  int16_t UseFileKey() override { return 1; }
};

// "n60@0*384 t120@0 m6/8@0 k-3/0@0" in list order.
std::string Objects(const TTRACK& track) {
  std::string text;
  for (TMusicalObject* o = track.firstObject; o; o = o->next) {
    if (!text.empty()) text += " ";
    // Only numerators are printed; in these tests they are tick counts. Other classes than those
    // below add no text of their own.
    const std::string at = "@" + std::to_string(o->position.numerator);
    if (TNOTE* n = o->AsNote()) {
      text += "n" + std::to_string(n->pitch) + at + "*" + std::to_string(n->duration.numerator);
    } else if (TMetaTempo* t = o->AsTempo()) {
      text += "t" + std::to_string(t->tempo) + at;
    } else if (TMetaMeter* m = o->AsMeter()) {
      text += "m" + std::to_string(m->numerator) + "/" + std::to_string(m->denominator) + at;
    } else if (HasClassName(o, kKeyClassName)) {
      const TMetaKey* k = dynamic_cast<const TMetaKey*>(o);
      text += "k" + std::to_string(k->key) + "/" + std::to_string(k->major) + at;
    }
  }
  return text;
}

// Reads one chunk of events (a single-track file in memory) into a track.
class ReaderTest : public testing::Test {
 protected:
  // Objects are added to what track already holds, so a test that reads twice has to empty the
  // list in between.
  ChannelUsage Read(const std::vector<uint8_t>& events, int16_t playDuration = 100,
                    int16_t filter = 0, ReadMode mode = ModeAll) {
    // Kept in a member so that the buffer lives as long as stream, which is given a bare pointer
    // to it.
    bytes = SmfBytes().Header(0, 480).Track(events).Bytes();
    stream.OpenBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    testing::internal::CaptureStdout();
    ChannelUsage usage = ReadTrack(&track, stream, playDuration, mode, nullptr, 480, nullptr, 1,
                                   filter, &file);
    out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(track.CheckList());
    return usage;
  }
  std::string bytes;
  std::string out;
  TMidiStream stream;
  MetaFile file;
  // 14 is the offset of the first chunk, right behind the file header.
  TTRACK track{14};
};

std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// SmfBytes adds no end event to a chunk, so tests that want a complete one append this.
const std::vector<uint8_t> kEnd = {0x00, 0xFF, 0x2F, 0x00};

}  // namespace

TEST(TMidiStream, VariableLengthQuantities) {
  struct Case { std::vector<uint8_t> bytes; uint32_t value; long used; };
  // Each byte gives 7 bits, high ones first, and a set top bit announces another byte: 83 60 is 3
  // * 128 + 96 = 480. In the last case the fourth byte still announces more, but reading stops
  // there.
  const Case cases[] = {
      {{0x00}, 0, 1},
      {{0x7F}, 127, 1},
      {{0x81, 0x00}, 128, 2},
      {{0x83, 0x60}, 480, 2},
      {{0xFF, 0xFF, 0xFF, 0x7F}, 0x0FFFFFFF, 4},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, 0x0FFFFFFF, 4},  // never more than four bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    TMidiStream s;
    s.OpenBytes(c.bytes.data(), c.bytes.size());
    // Starts at 1 so that the case with value 0 shows that v is written.
    uint32_t v = 1;
    EXPECT_TRUE(s.ReadVarLen(v));
    EXPECT_EQ(c.value, v);
    EXPECT_EQ(c.used, s.Tell());
  }
  TMidiStream cut;
  // Both bytes announce a successor, so the number is cut off.
  const uint8_t open[] = {0x81, 0x80};
  cut.OpenBytes(open, sizeof open);
  uint32_t v = 0;
  EXPECT_FALSE(cut.ReadVarLen(v));
  // A negative offset leads to the end of the data, not to its start, just like one past the end.
  cut.Seek(-5);
  EXPECT_TRUE(cut.AtEnd());
  cut.Seek(100);
  EXPECT_TRUE(cut.AtEnd());
  uint8_t b = 9;
  // A failed read still writes its output: b goes from 9 to 0.
  EXPECT_FALSE(cut.ReadByte(b));
  EXPECT_EQ(0, b);
}

// A file is looked at before it is loaded, and only plain files are read.
TEST(TMidiStream, OpensPlainFilesOnlyAndReadsTheRestOnDemand) {
  const std::filesystem::path dir = ScratchDir("midi_stream_open");
  const std::string bytes(100, 'm');
  WriteText(dir / "file.mid", bytes);
  TMidiStream s;
  // The second argument limits how much is loaded at first; a limit above the file size, as
  // further down, loads the whole file.
  ASSERT_TRUE(s.Open((dir / "file.mid").string(), 14));
  EXPECT_EQ(14u, s.Size());
  EXPECT_TRUE(s.ReadRest());
  EXPECT_EQ(100u, s.Size());
  EXPECT_TRUE(s.ReadRest());  // nothing more to read
  ASSERT_TRUE(s.Open((dir / "file.mid").string(), 1000));
  EXPECT_EQ(100u, s.Size());
  // The empty name is joined to dir and so stands for the directory itself. The devices exist and
  // can be opened, but are not plain files.
  for (const char* name : {"/dev/zero", "/dev/null", "missing.mid", ""}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(s.Open(name[0] == '/' ? std::string(name) : (dir / name).string(), 14));
    EXPECT_FALSE(s.IsOpen());
  }
  EXPECT_FALSE(s.Open(dir.string(), 14));
}

TEST(TEVENT, DecodesMetaSysExAndChannelEventsWithRunningStatus) {
  std::vector<uint8_t> text(200, 'x');
  const std::vector<uint8_t> bytes = Cat({
      {0x00, 0xFF, 0x01}, VarLen(200), text,  // a two-byte length
      {0x81, 0x00, 0xF0, 0x03, 0x43, 0x12, 0xF7},
      {0x00, 0xC5, 0x07},                     // one data byte
      {0x10, 0x3C, 0x00, 0x00, 0xFF, 0x00, 0x02, 0x00, 0x05},
      {0x00, 0x40, 0x20},                     // running status survives a meta event
  });
  TMidiStream s;
  s.OpenBytes(bytes.data(), bytes.size());
  TEVENT e;
  // Read takes the running status from here and writes it back, so the caller has to keep it from
  // one event to the next.
  uint8_t status = 0;
  ASSERT_TRUE(e.Read(s, status));
  EXPECT_TRUE(e.isMeta);
  EXPECT_EQ(0x01, e.type);
  EXPECT_EQ(200u, e.length);
  EXPECT_EQ(std::string(200, 'x'), e.DataText());
  EXPECT_EQ(0, e.Channel());
  ASSERT_TRUE(e.Read(s, status));
  // 81 00 is 1 * 128 + 0. The SysEx event that follows is flagged as meta too, with its first byte
  // F0 as type.
  EXPECT_EQ(128u, e.deltaTime);
  EXPECT_TRUE(e.isMeta);
  EXPECT_EQ(0xF0, e.type);
  EXPECT_EQ(0xF7, e.DataByte(2));
  // An index past the data gives -1, which no data byte can be.
  EXPECT_EQ(-1, e.DataByte(3));
  // Neither the text nor the SysEx event sets a running status.
  EXPECT_EQ(0, status);
  ASSERT_TRUE(e.Read(s, status));
  EXPECT_EQ(0xC5, status);
  EXPECT_EQ(6, e.Channel());
  EXPECT_EQ(1u, e.length);
  EXPECT_EQ(7, e.DataByte(0));
  EXPECT_EQ(-1, e.Pitch());
  // A data byte without any channel status so far is a one-byte event of no
  // channel; after a channel status it continues that status.
  status = 0x92;
  // The bytes are 10 3C 00: a delta of 16, then key 60 with velocity 0 under status 0x92. A
  // note-on of velocity 0 counts as a note-off.
  ASSERT_TRUE(e.Read(s, status));
  EXPECT_EQ(0x92, e.type);
  EXPECT_EQ(3, e.Channel());
  EXPECT_TRUE(e.IsNoteOff());
  EXPECT_FALSE(e.IsNoteOn());
  EXPECT_EQ(60, e.Pitch());
  ASSERT_TRUE(e.Read(s, status));
  EXPECT_EQ(0x00, e.type);  // sequence number
  EXPECT_TRUE(e.isMeta);
  ASSERT_TRUE(e.Read(s, status));
  EXPECT_EQ(0x92, e.type);
  EXPECT_TRUE(e.IsNoteOn());
  EXPECT_EQ(64, e.Pitch());
  EXPECT_FALSE(e.Read(s, status));

  const uint8_t stray[] = {0x00, 0x3C, 0x00, 0x90, 0x3C, 0x40};
  TMidiStream s2;
  s2.OpenBytes(stray, sizeof stray);
  status = 0;
  ASSERT_TRUE(e.Read(s2, status));
  EXPECT_EQ(0, e.type);
  EXPECT_EQ(0, e.Channel());
  EXPECT_FALSE(e.IsNoteOn());
  EXPECT_FALSE(e.IsNoteOff());
  // Only the delta and the stray byte are consumed, so the next event starts properly at the 00
  // before 0x90.
  EXPECT_EQ(2, s2.Tell());
}

TEST(TEVENT, LengthsBeyondTheDataFailWithoutAllocating) {
  const std::vector<uint8_t> huge = Cat({{0x00, 0xFF, 0x01}, VarLen(0x0FFFFFFF), {'a', 'b'}});
  TMidiStream s;
  s.OpenBytes(huge.data(), huge.size());
  TEVENT e;
  uint8_t status = 0;
  EXPECT_FALSE(e.Read(s, status));
  // The claimed 268435455 bytes must be compared with the two that are left before the buffer is
  // sized.
  EXPECT_TRUE(e.data.empty());
  // The velocity is missing.
  const uint8_t cutNote[] = {0x00, 0x90, 0x3C};
  s.OpenBytes(cutNote, sizeof cutNote);
  EXPECT_FALSE(e.Read(s, status));
}

TEST(TEVENT, TempoFromMicrosecondsPerQuarter) {
  struct Case { std::vector<uint8_t> data; int tempo; const char* out; };
  // The tempo is 60000000 divided by the microseconds per quarter: 60000000 / 600000 = 100. A
  // value of 0 cannot be divided by and gives 100 with a message; a value of 1 would give
  // 60000000, far above the 16-bit limit.
  const Case cases[] = {
      {{0x07, 0xA1, 0x20}, 120, ""},  // 500000
      {{0x09, 0x27, 0xC0}, 100, ""},  // 600000
      {{0x0F, 0x42, 0x40}, 60, ""},   // 1000000
      {{0x00, 0x00, 0x00}, 100, "No TempoSet == 0, Using DEFAULT_TEMPO\n"},
      {{0x00, 0x00, 0x01}, 32767, ""},  // too fast for 16 bits: held at the largest tempo
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tempo);
    TEVENT e;
    e.isMeta = true;
    e.type = 0x51;
    e.data = c.data;
    e.length = 3;
    testing::internal::CaptureStdout();
    EXPECT_EQ(c.tempo, e.Tempo());
    EXPECT_EQ(c.out, testing::internal::GetCapturedStdout());
  }
  TEVENT note;
  note.type = 0x90;
  // -1 marks an event that is not a tempo event.
  EXPECT_EQ(-1, note.Tempo());
}

TEST_F(ReaderTest, RunningStatusNoteOffEndsTheNote) {
  // 83 00 is 384 ticks. The pair 3C 00 after it has no status byte, so it repeats 0x90 and ends
  // the note by its velocity of 0.
  Read({0x00, 0x90, 0x3C, 0x40, 0x83, 0x00, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00});
  EXPECT_EQ("n60@0*384", Objects(track));
  EXPECT_EQ(1, track.channel);
  EXPECT_EQ(1, track.number);
  EXPECT_EQ("Reading track: 1\n", out);
}

TEST_F(ReaderTest, PlayDurationStretchesHeldNotes) {
  struct Case { int16_t playDuration; long duration; };
  // The held time is taken as a percentage of the written one: at 80, 384 * 100 / 80 = 480. At 1
  // that quotient would be 38400, but the expected duration is just 385, and 0 leaves the held 384
  // unchanged.
  const Case cases[] = {{100, 384}, {80, 480}, {1, 385}, {0, 384}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.playDuration);
    track.DeleteFrom(track.firstObject, nullptr);
    Read({0x00, 0x90, 0x3C, 0x40, 0x83, 0x00, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00},
         c.playDuration);
    EXPECT_EQ("n60@0*" + std::to_string(c.duration), Objects(track));
  }
}

TEST_F(ReaderTest, SecondNoteOnOfAKeyLeavesTheFirstAtZero) {
  // Key 60 starts at tick 0 and again at 96, and the note-off at 192 belongs to the later note.
  // The note-off for key 62, which never started, adds no object.
  Read({0x00, 0x90, 0x3C, 0x40, 0x60, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x00,
        0x00, 0x80, 0x3E, 0x00, 0x00, 0xFF, 0x2F, 0x00});
  EXPECT_EQ("n60@0*0 n60@96*96", Objects(track));
  EXPECT_EQ("Reading track: 1\nTTRACK::READ: NoteOff is missing!\n", out);
}

TEST_F(ReaderTest, ZeroLengthNoteIsKeptAndReported) {
  Read({0x00, 0x90, 0x3C, 0x40, 0x00, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00});
  EXPECT_EQ("n60@0*0", Objects(track));
  EXPECT_EQ("Reading track: 1\nReadTrack: Duration == 0!\n", out);
}

TEST_F(ReaderTest, FirstChannelFixesTheTrackAndOthersAreCounted) {
  // The track name comes first but belongs to no channel, so the note on channel 2 decides.
  ChannelUsage usage = Read({0x00, 0xFF, 0x03, 0x01, 'A',
                             0x10, 0x91, 0x40, 0x40,   // channel 2 first
                             0x10, 0x90, 0x3C, 0x40,   // channel 1: skipped, time counted
                             0x10, 0x81, 0x40, 0x00,
                             0x10, 0xC0, 0x05,
                             0x10, 0x91, 0x41, 0x40, 0x10, 0x41, 0x00, kEnd[0], kEnd[1], kEnd[2],
                             kEnd[3]});
  EXPECT_EQ(2, track.channel);
  // Skipped events still move the time: key 64 runs from 16 to 48 across an event at 32, and key
  // 65 starts at 80 behind the skipped one at 64.
  EXPECT_EQ("n64@16*32 n65@80*16", Objects(track));
  EXPECT_EQ(2, usage.otherEvents);
  // perChannel is indexed by channel - 1, and the track's own channel is not counted in it.
  EXPECT_EQ(2, usage.perChannel[0]);
  EXPECT_EQ(0, usage.perChannel[1]);

  track.DeleteFrom(track.firstObject, nullptr);
  // A filter of 1 fixes the channel in advance, so the earlier event on channel 2 is now the one
  // that is counted and skipped.
  usage = Read({0x10, 0x91, 0x40, 0x40, 0x10, 0x90, 0x3C, 0x40, 0x10, 0x80, 0x3C, 0x00,
                0x00, 0xFF, 0x2F, 0x00},
               100, 1);
  EXPECT_EQ("Reading track: 1, channel: 1\n", out);
  EXPECT_EQ(1, track.channel);
  EXPECT_EQ("n60@32*16", Objects(track));
  EXPECT_EQ(1, usage.perChannel[1]);
}

TEST_F(ReaderTest, MetaEventsBecomeTempoMeterAndKeyObjects) {
  Read({0x00, 0xFF, 0x00, 0x02, 0x00, 0x01,              // sequence number
        0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,        // 120
        0x00, 0xFF, 0x58, 0x04, 0x06, 0x03, 0x18, 0x08,  // 6/8
        0x00, 0xFF, 0x59, 0x02, 0xFD, 0x01,              // 3 flats, minor
        0x60, 0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0,        // 100
        0x00, 0xFF, 0x58, 0x01, 0x03,                    // too short: no meter
        0x00, 0xFF, 0x58, 0x02, 0x03, 0x20,              // 2^32: no meter
        0x00, 0xFF, 0x59, 0x02, 0x02, 0x00,
        0x00, 0xFF, 0x2F, 0x00});
  // Objects at the same tick stand in reverse file order, since a later one is inserted before its
  // equals. The key byte 0xFD is signed, -3, and the denominator of 6/8 is 2^3.
  EXPECT_EQ("k-3/0@0 m6/8@0 t120@0 k2/1@96 t100@96", Objects(track));
  EXPECT_EQ(-1, track.firstObject->voice);
  EXPECT_EQ("Reading track: 1\n", out);

  track.DeleteFrom(track.firstObject, nullptr);
  // ModeChannel drops the tempo but keeps meter and note; ModeControl, further down, keeps the
  // tempo and drops the note.
  Read({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x58, 0x04, 0x06, 0x03, 0x18,
        0x08, 0x00, 0x90, 0x3C, 0x40, 0x10, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00},
       100, 0, ModeChannel);
  EXPECT_EQ("n60@0*16 m6/8@0", Objects(track));
  track.DeleteFrom(track.firstObject, nullptr);
  Read({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0x90, 0x3C, 0x40, 0x10, 0x3C, 0x00,
        0x00, 0xFF, 0x2F, 0x00},
       100, 0, ModeControl);
  EXPECT_EQ("t120@0", Objects(track));
}

TEST_F(ReaderTest, TheFirstTrackNameNamesTheTrack) {
  Read({0x00, 0xFF, 0x03, 0x05, 'F', 'l', 0x00, 'u', 't',  // cut at the zero byte
        0x00, 0xFF, 0x03, 0x04, 'O', 'b', 'o', 'e',
        0x00, 0xFF, 0x2F, 0x00}, 100, 0, ModeControl);
  // The second name does not replace the first, and names add no object to the list.
  EXPECT_EQ("Fl", track.name);
  EXPECT_EQ("", Objects(track));
}

TEST_F(ReaderTest, WithoutAFileNoMeterOrKeyIsMade) {
  bytes = SmfBytes().Header(0, 480).Track({0x00, 0xFF, 0x58, 0x04, 0x06, 0x03, 0x18, 0x08,
                                          0x00, 0xFF, 0x59, 0x02, 0xFD, 0x01, 0x00, 0xFF, 0x2F,
                                          0x00}).Bytes();
  stream.OpenBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  testing::internal::CaptureStdout();
  // Without a file there is nobody to ask about meter and key, so the null pointer must count as a
  // refusal.
  ReadTrack(&track, stream, 100, ModeAll, nullptr, 480, nullptr, 1, 0, nullptr);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ("", Objects(track));
  TMIDIFILE plain("x");  // the base class keeps neither
  testing::internal::CaptureStdout();
  ReadTrack(&track, stream, 100, ModeAll, nullptr, 480, nullptr, 1, 0, &plain);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ("", Objects(track));
}

TEST_F(ReaderTest, ChunkWithoutEndOfTrackReportsTheUnexpectedEnd) {
  Read({0x00, 0x90, 0x3C, 0x40, 0x10, 0x80, 0x3C, 0x00});
  EXPECT_EQ("n60@0*16", Objects(track));  // the last event of the data still counts
  EXPECT_EQ(
      "Reading track: 1\n\nError: Unexpected end of file!\n"
      "\n!!! Error: In track 1 event<\"End of track\"> is missing !!!",
      out);
}

// Eight of the longest delta times reach 2147483640 ticks; later times would
// wrap round to negative positions and put the list out of order.
TEST_F(ReaderTest, TimesPastTheLargestTickStayThere) {
  std::vector<uint8_t> events = {0x00, 0x90, 0x3C, 0x40};
  // Each round adds an empty text event, which carries its delta of 268435455 ticks but makes no
  // object.
  for (int i = 0; i < 8; ++i) events = Cat({events, {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x01, 0x00}});
  events = Cat({events, {0x00, 0x90, 0x3E, 0x40, 0xFF, 0xFF, 0xFF, 0x7F, 0x80, 0x3C, 0x00,
                         0x00, 0x90, 0x40, 0x40, 0x10, 0x80, 0x40, 0x00}, kEnd});
  Read(events);
  // Note 62 starts 7 ticks below the limit. The next delta would pass it, so the end of 60 and
  // both ends of 64 are held at 2147483647, which leaves 64 with no duration.
  EXPECT_EQ("n60@0*2147483647 n62@2147483640*0 n64@2147483647*0", Objects(track));
}

TEST(ReadTrackHeader, FollowsTheChunkLength) {
  const std::string bytes = SmfBytes().Header(1, 96).Track({0x00, 0xFF, 0x2F, 0x00})
                                .Raw({'M', 'T', 'r', 'x', 0, 0, 0, 2, 0, 0}).Bytes();
  TMidiStream stream;
  TTRACK track(14);
  EXPECT_EQ(0, ReadTrackHeader(&track, stream));  // nothing open
  stream.OpenBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  // The result is the offset of the next chunk: 14 + 8 + 4 = 26.
  EXPECT_EQ(26, ReadTrackHeader(&track, stream));
  track.fileOffset = 26;
  track.number = 2;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // The wrong tag is reported but its length still counts: 26 + 8 + 2 = 36. A caller can therefore
  // step over an unknown chunk.
  EXPECT_EQ(36, ReadTrackHeader(&track, stream));  // goes on with the length read there
  EXPECT_EQ("No Trackstart Event at Track 2", testing::internal::GetCapturedStdout());
  EXPECT_EQ("Error: \nnot trackstart !\n", testing::internal::GetCapturedStderr());
  track.fileOffset = 1000;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // 1000 plus the 8 bytes of a chunk head, so the offset moves forward even where nothing can be
  // read.
  EXPECT_EQ(1008, ReadTrackHeader(&track, stream));  // past the end: length 0
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
}

// A chunk is decoded once and split into the channels its readings take: the
// first channel met, then the others upward; status-less bytes and meta
// events belong to no channel.
TEST(TChunkEvents, SplitsIntoTheFirstChannelThenTheOthersUpward) {
  struct Case {
    std::vector<uint8_t> events;
    std::vector<int16_t> channels;
    bool endOfTrack;
  };
  // Channels are the low four bits of the status plus one: 0x94, 0x91 and 0x98 give 5, 2, 9. In
  // the last case the stray 0x40 has no channel, and 0x9F comes before 0x90, so 16 stays ahead of
  // 1.
  const Case cases[] = {
      {{0, 0x94, 60, 90, 0, 0x91, 62, 90, 0, 0x98, 64, 90, 0, 0x84, 60, 0, 0, 0xFF, 0x2F, 0},
       {5, 2, 9},
       true},
      {{0, 0xFF, 0x51, 3, 7, 0xA1, 0x20, 0, 0xFF, 0x2F, 0}, {}, true},
      {{0, 0x40, 0, 0x9F, 60, 90, 0, 70, 90, 0, 0x90, 61, 90}, {16, 1}, false},  // cut short
  };
  for (const Case& c : cases) {
    const std::string bytes = SmfBytes().Header(0, 480).Track(c.events).Bytes();
    TMidiStream stream;
    stream.OpenBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    TChunkEvents chunk;
    chunk.Decode(stream, 14);
    EXPECT_EQ(c.channels, SplitChannels(chunk));
    EXPECT_EQ(c.endOfTrack, chunk.endOfTrack);
    // Each record's data is where the stream has it.
    TEVENT event;
    for (size_t i = 0; i < chunk.records.size(); ++i) {
      // Records hold offsets instead of data; Fill fetches the bytes from the same stream, which
      // must still be open.
      chunk.Fill(stream, i, event);
      EXPECT_EQ(event.length, event.data.size());
    }
  }
}

// Decoding a chunk gives the records that reading it event by event gives,
// and ends where that reading ends: on well-formed chunks and on bytes of
// every kind, cut off anywhere.
TEST(TChunkEvents, DecodeGivesWhatReadingEventByEventGives) {
  const auto readOneByOne = [](TMidiStream& stream, long offset, bool& endOfTrack) {
    std::vector<TChunkEvents::TRecord> records;
    endOfTrack = false;
    // Skips the tag and the length of the chunk, 4 bytes each.
    stream.Seek(offset + 8);
    uint8_t status = 0;
    TEVENT event;
    while (event.Read(stream, status)) {
      // After Read the stream stands right behind the event's data, so the data starts at end -
      // length.
      const uint32_t end = static_cast<uint32_t>(stream.Tell());
      records.push_back(
          {event.deltaTime, event.length, end - event.length, event.isMeta, event.type,
           static_cast<uint8_t>(event.Channel())});
      // The end event is recorded before the loop stops. Bytes behind it, like the 1, 2 in the
      // first chunk below, must give no records.
      if (event.IsEndOfTrack()) {
        endOfTrack = true;
        break;
      }
    }
    return records;
  };
  std::vector<std::vector<uint8_t>> chunks = {
      {0, 0x90, 60, 90, 0x83, 0x60, 60, 0, 0, 0xC0, 5, 0, 0xD0, 7, 0, 0xFF, 0x2F, 0, 1, 2},
      {0, 0x40, 0x41, 0, 0xF0, 2, 1, 2, 0, 0xF7, 0, 0, 0xF8, 1, 2, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F},
      {0, 0xFF, 0x03, 0x85, 0x00, 'x'},  // a length beyond the data
      {0x81, 0x82},                      // a delta cut short
  };
  // Bytes drawn mostly from those that change how an event is read.
  const uint8_t kinds[] = {0x00, 0x01, 0x2F, 0x3C, 0x7F, 0x80, 0x81, 0x90, 0x9F, 0xB0,
                           0xC3, 0xD0, 0xE0, 0xF0, 0xF7, 0xF8, 0xFE, 0xFF, 0x51, 0x03};
  uint32_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  for (int k = 0; k < 3000; ++k) {
    std::vector<uint8_t> bytes(next() % 40);
    // Two bytes in three come from kinds, the others are arbitrary. sizeof gives the number of
    // entries because each is one byte.
    for (uint8_t& b : bytes) b = next() % 3 ? kinds[next() % sizeof kinds] : next() & 0xFF;
    chunks.push_back(bytes);
  }
  for (size_t k = 0; k < chunks.size(); ++k) {
    SCOPED_TRACE(k);
    const std::string bytes = SmfBytes().Header(0, 480).Track(chunks[k]).Bytes();
    TMidiStream stream;
    stream.OpenBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    bool endOfTrack = false;
    const std::vector<TChunkEvents::TRecord> expected = readOneByOne(stream, 14, endOfTrack);
    TChunkEvents chunk;
    chunk.Decode(stream, 14);
    // Must stop the test on a mismatch, since the loop below indexes both lists by the expected
    // size.
    ASSERT_EQ(expected.size(), chunk.records.size());
    EXPECT_EQ(endOfTrack, chunk.endOfTrack);
    for (size_t i = 0; i < expected.size(); ++i) {
      const TChunkEvents::TRecord& a = expected[i];
      const TChunkEvents::TRecord& b = chunk.records[i];
      EXPECT_EQ(a.deltaTime, b.deltaTime) << i;
      EXPECT_EQ(a.length, b.length) << i;
      EXPECT_EQ(a.dataOffset, b.dataOffset) << i;
      EXPECT_EQ(a.isMeta, b.isMeta) << i;
      EXPECT_EQ(a.type, b.type) << i;
      EXPECT_EQ(a.channel, b.channel) << i;
    }
  }
}

// The log of a chunk read whole is the listing of its events read one by one
// (TEVENT::Read, ListEvent, three a line), and its objects are those a walk
// through the list inserts: notes under running status, notes of other
// channels, equal times, rests across the tempo track's changes, other
// events, chunks cut off anywhere.
TEST(ReadTrack, LogListsTheEventsAsReadOneByOne) {
  TTRACK tempoTrack(0);
  const long tempoTimes[] = {0, 100, 101, 900};
  // Tempo 0 holds for a single tick, from 100 to 101, so rests are also compared across a tempo
  // that cannot be divided by.
  const int16_t tempos[] = {120, 0, 77, 200};
  for (int i = 3; i >= 0; --i) {
    tempoTrack.Insert(new TMetaTempo(TFraction(tempoTimes[i], 1), tempos[i], 1, 4));
  }
  const auto listOneByOne = [](TMidiStream& stream, TTRACK* tempo, int16_t filter) {
    return Written([&](std::FILE* log) {
      std::fprintf(log, "[%% Start of Track %d\n", 3);
      stream.Seek(14 + 8);
      uint8_t status = 0;
      // Channels run from 1 to 16, so 17 matches none and the first channel event counts as a
      // change.
      uint8_t lastChannel = 17;
      const TMetaTempo* first = tempo ? tempo->FirstTempo() : nullptr;
      // 100 is the tempo in force when there is no tempo track or no tempo in it.
      int16_t current = first ? first->tempo : 100;
      long time = 0;
      int onLine = 0;
      TEVENT event;
      while (event.Read(stream, status)) {
        // ListEvent gets the time before the event's delta, so that it can work out the rest
        // leading up to it.
        const long before = time;
        if (!event.IsEndOfTrack()) {
          const int channel = event.Channel();
          // Without a filter the first channel met becomes the filter, the same rule that fixes
          // the channel of a track in ReadTrack.
          if (channel >= 1 && filter <= 0) filter = static_cast<int16_t>(channel);
          time = AddTicks(time, event.deltaTime);
          // Comes after the time is advanced: events of other channels are not listed, but their
          // deltas still count.
          if (filter >= 1 && channel >= 1 && channel != filter) continue;
        }
        // The line is broken before the fourth event, not after the third, so a listing that ends
        // on a full line gets no extra newline.
        if (onLine == 3) {
          std::fputs("\n", log);
          onLine = 0;
        }
        current = ListEvent(event, log, before, 480, lastChannel, tempo, current, 3);
        ++onLine;
        if (event.IsEndOfTrack()) return;
      }
      // Reached only when Read fails before an end-of-track event has returned from the loop.
      std::fputs("\nError: Unexpected end of file!\n", log);
      std::fprintf(log, "\n%% !!! Error: In track %d event<\"End of track\">  is missing !!!\n",
                   3);
    });
  };
  // Note events most of all, then bytes that change how the others are read.
  const std::vector<std::vector<uint8_t>> parts = {
      {0, 0x90, 60, 90},       {0x10, 0x90, 62, 0},        {0x83, 0x60, 0x80, 60, 5},
      {0x20, 64, 70},          {0, 0x91, 60, 1},           {0x81, 0x00, 0x9F, 0x7F, 0xFF},
      {0x30, 0xFF, 0x50},      {0, 0xC2, 9},               {0x05, 0xB0, 7, 100},
      {0, 0xE0, 0, 64},        {0x40, 0xD3, 0x30},         {0, 0xFF, 0x51, 3, 7, 0xA1, 0x20},
      {0, 0xFF, 0x01, 2, 'h', 'i'}, {0, 0xF0, 2, 1, 0xF7}, {0x07, 0x81, 70, 0},
      {0x87, 0x68, 0x95, 72, 30},  {0x05, 0x90, 200, 64},
  };
  uint32_t seed = 4711;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  for (int k = 0; k < 600; ++k) {
    SCOPED_TRACE(k);
    std::vector<uint8_t> events;
    const size_t count = next() % 30;
    for (size_t i = 0; i < count; ++i) {
      // Two picks in three come from the first six parts, the note events; the rest are spread
      // over all parts.
      const std::vector<uint8_t>& part = parts[next() % 3 ? next() % 6 : next() % parts.size()];
      events.insert(events.end(), part.begin(), part.end());
    }
    events.insert(events.end(), kEnd.begin(), kEnd.end());
    // The new size lies between 0 and the full length, so the cut can fall inside an event, remove
    // everything or remove nothing.
    if (k % 4 == 3) events.resize(next() % (events.size() + 1));  // cut short
    const std::string bytes = SmfBytes().Header(0, 480).Track(events).Bytes();
    TMidiStream stream;
    stream.OpenBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    // Tempo track, filter, mode and cut depend on different remainders of k, so they occur in many
    // combinations.
    TTRACK* tempo = k % 3 == 0 ? nullptr : &tempoTrack;
    const int16_t filter = k % 5 == 4 ? 1 : 0;
    testing::internal::CaptureStdout();
    const std::string expected = listOneByOne(stream, tempo, filter);
    const ReadMode mode = k % 2 ? ModeAll : ModeChannel;
    TTRACK track(14);
    const std::string listed = Written([&](std::FILE* log) {
      // The listing above has already moved the stream, so ReadTrack has to find the start of the
      // chunk by itself.
      ReadTrack(&track, stream, 100, mode, log, 480, tempo, 3, filter, nullptr);
    });
    // A list that is not empty at first is walked instead of linked to: the
    // same objects in the same order behind what it held.
    TTRACK walked(14);
    // Position -1 lies before any event time, so this object stays first and can be removed again
    // below.
    walked.Insert(new TMetaTempo(TFraction(-1, 1), 60, 1, 4));
    ReadTrack(&walked, stream, 100, mode, nullptr, 480, tempo, 3, filter, nullptr);
    // The range excludes its end, so just the object put in beforehand goes.
    walked.DeleteRange(walked.firstObject, walked.firstObject->next);
    // Ends the capture before the assertions, as an ASSERT that fails leaves the test at once.
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(expected, listed);
    EXPECT_TRUE(track.CheckList());
    ASSERT_EQ(Objects(walked), Objects(track));
  }
}
