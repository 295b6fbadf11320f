#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class TMidiStream;
class TTRACK;
class TMIDIFILE;

// The channel, 1..16, of a channel status byte (0x80 to 0xEF).
inline int ChannelOfStatus(uint8_t status) { return (status & 0x0F) + 1; }

// One decoded event of a track chunk (reused for every event).
class TEVENT {
 public:
  // Reads one event at the stream's cursor. Returns false only when no event
  // could be read (end of the data). status is the running status passed in
  // and receives the status of a channel event (meta and system-exclusive
  // events leave it unchanged). A data byte where no running status is in
  // effect (status < 0x80) becomes a one-byte event of type 0 and no channel.
  bool Read(TMidiStream& stream, uint8_t& status);

  // Inline, as the rest below: the reading and the listing ask them of every
  // event.
  bool IsEndOfTrack() const { return isMeta && type == 0x2F; }
  bool IsTempo() const { return isMeta && type == 0x51; }
  // Quarter notes per minute of a tempo event (100 for 0, at most 32767), -1
  // for other events.
  int16_t Tempo() const;
  bool IsNoteOn() const { return !isMeta && (type & 0xF0) == 0x90 && DataByte(1) > 0; }
  bool IsNoteOff() const {
    return !isMeta && ((type & 0xF0) == 0x80 || ((type & 0xF0) == 0x90 && DataByte(1) == 0));
  }
  int Pitch() const {
    if (isMeta || ((type & 0xF0) != 0x80 && (type & 0xF0) != 0x90)) return -1;
    return DataByte(0) & 0x7F;
  }
  // 0 for meta, system-exclusive and status-less events, else 1..16.
  int Channel() const { return isMeta || (type & 0x80) == 0 ? 0 : ChannelOfStatus(type); }
  // Data byte i as 0..255, -1 past the data.
  int DataByte(size_t i) const { return i >= length || i >= data.size() ? -1 : data[i]; }
  // The data bytes up to the first zero byte.
  std::string DataText() const;

  uint32_t deltaTime = 0;
  bool isMeta = false;
  uint8_t type = 0;
  uint32_t length = 0;
  std::vector<uint8_t> data;
};

struct ChannelUsage {
  int32_t otherEvents = 0;
  int32_t perChannel[16] = {};  // index channel - 1
};

enum ReadMode { ModeAll, ModeControl, ModeChannel };

// The events of one chunk as TEVENT::Read decodes them from its start on, up
// to the end-of-track event or the first event that cannot be read: decoded
// once, then read for every channel the chunk is split into. The data of each
// event is a range of the stream's bytes, which must stay open.
struct TChunkEvents {
  struct TRecord {
    uint32_t deltaTime;
    uint32_t length;
    uint32_t dataOffset;  // in the stream
    bool isMeta;
    uint8_t type;
    // As Channel() gives it, kept from the decoding: the split and every
    // read of the chunk ask it of each event.
    uint8_t channel;
  };
  // Decodes the chunk whose header is at offset.
  void Decode(TMidiStream& stream, long offset);
  // Fills event with record i (its data from stream).
  void Fill(const TMidiStream& stream, size_t i, TEVENT& event) const;
  // 0 for meta, system-exclusive and status-less events, else 1..16.
  static int Channel(const TRecord& r) { return r.channel; }
  // The chunk has a time or key signature (whose use may be asked about).
  bool HasSignatures() const;
  // Frees the records; offset stays.
  void Release();

  std::vector<TRecord> records;
  bool endOfTrack = false;  // the last record is the end-of-track event
  long offset = -1;         // of the chunk header; -1: nothing decoded
};

// The channels a chunk read whole is split into, in the order of their
// tracks: the first channel event's channel, then the others upward.
std::vector<int16_t> SplitChannels(const TChunkEvents& chunk);

// The absolute tick time delta ticks after time. Times are 32-bit ticks: one
// past the largest stays at the largest, so a track keeps its time order
// instead of wrapping round to negative times.
long AddTicks(long time, uint32_t delta);

// Offset of the chunk after the track's chunk; 0 when the stream is not open.
long ReadTrackHeader(TTRACK* track, TMidiStream& stream);

ChannelUsage ReadTrack(TTRACK* track, TMidiStream& stream, int16_t playDuration, ReadMode mode,
                       std::FILE* log, int16_t ppq, TTRACK* tempoTrack, int16_t trackNumber,
                       int16_t channelFilter, TMIDIFILE* file);
// The same from the chunk's decoded events (chunk.offset is track's chunk).
ChannelUsage ReadTrack(TTRACK* track, const TChunkEvents& chunk, const TMidiStream& stream,
                       int16_t playDuration, ReadMode mode, std::FILE* log, int16_t ppq,
                       TTRACK* tempoTrack, int16_t trackNumber, int16_t channelFilter,
                       TMIDIFILE* file);
