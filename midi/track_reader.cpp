#include "midi/track_reader.h"

#include <cmath>
#include <cstring>
#include <new>

#include "base/console.h"
#include "core/meta_object.h"
#include "core/musical_object.h"
#include "core/text_writer.h"
#include "midi/event_listing.h"
#include "midi/midi_file.h"
#include "midi/midi_stream.h"
#include "midi/track.h"

namespace {

bool IsChannelStatus(uint8_t status) { return (status & 0x80) != 0; }

// Program change and channel pressure carry one data byte, the rest two.
size_t ChannelDataLength(uint8_t status) {
  const uint8_t kind = status & 0xF0;
  return (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
}

// Reads a meta or system-exclusive body: the length, then that many bytes. A
// length beyond the data that is left is a truncated file: nothing is
// allocated for it.
bool ReadBody(TMidiStream& stream, TEVENT& event) {
  if (!stream.ReadVarLen(event.length)) return false;
  if (event.length > stream.Left()) return false;
  event.data.resize(event.length);
  return stream.ReadBytes(event.data.data(), event.length);
}

// The data of a channel event, read into the bytes the event keeps from the
// one before (a chunk is mostly channel events of one length): what is not
// read stays 0, as in a fresh buffer.
bool ReadChannelData(TMidiStream& stream, std::vector<uint8_t>& data, size_t from) {
  if (stream.ReadBytes(data.data() + from, data.size() - from)) return true;
  for (size_t i = from; i < data.size(); ++i) data[i] = 0;
  return false;
}

}  // namespace

// Layout of one event:
//   delta (var-len) | FF type len(var-len) data...     meta
//                   | F0/F7 len(var-len) data...       system exclusive
//                   | status d1 [d2]                   channel message
//                   | d1 [d2]                          running status
bool TEVENT::Read(TMidiStream& stream, uint8_t& status) {
  deltaTime = 0;
  isMeta = false;
  type = 0;
  length = 0;

  uint8_t b = 0;
  if (!stream.ReadVarLen(deltaTime) || !stream.ReadByte(b)) {
    data.clear();
    return false;
  }
  if (b == 0xFF) {
    isMeta = true;
    data.clear();
    if (!stream.ReadByte(type)) return false;
    return ReadBody(stream, *this);
  }
  if (b == 0xF0 || b == 0xF7) {
    isMeta = true;
    type = b;
    data.clear();
    return ReadBody(stream, *this);
  }
  if (IsChannelStatus(b)) {
    status = b;
    type = b;
    length = static_cast<uint32_t>(ChannelDataLength(b));
    if (data.size() != length) data.resize(length);
    return ReadChannelData(stream, data, 0);
  }
  type = status;
  if (!IsChannelStatus(status)) {
    // A data byte where no running status is in effect: kept as a one-byte
    // event without status, which is listed as undefined and makes nothing.
    length = 1;
    data.assign(1, b);
    return true;
  }
  length = static_cast<uint32_t>(ChannelDataLength(status));
  if (data.size() != length) data.resize(length);
  data[0] = b;
  return ReadChannelData(stream, data, 1);
}


int16_t TEVENT::Tempo() const {
  if (!IsTempo()) return -1;
  uint32_t m = 0;
  for (size_t i = 0; i < 3; ++i) {
    const int b = DataByte(i);
    m = (m << 8) | static_cast<uint32_t>(b < 0 ? 0 : b);
  }
  const uint32_t tempo = m == 0 ? 0 : 60000000u / m;
  if (tempo == 0) {
    Message("No TempoSet == 0, Using DEFAULT_TEMPO\n");
    return 100;
  }
  // Below 1832 microseconds per quarter the tempo no longer fits: it is held
  // at the largest value instead of wrapping round to a slow or negative one.
  return static_cast<int16_t>(tempo > 32767 ? 32767 : tempo);
}

std::string TEVENT::DataText() const {
  std::string text;
  for (uint8_t b : data) {
    if (b == 0) break;
    text.push_back(static_cast<char>(b));
  }
  return text;
}

long AddTicks(long time, uint32_t delta) {
  constexpr long kLastTick = 2147483647;
  const long sum = time + static_cast<long>(delta);
  return sum > kLastTick ? kLastTick : sum;
}

long ReadTrackHeader(TTRACK* track, TMidiStream& stream) {
  if (!track || !stream.IsOpen()) return 0;
  stream.Seek(track->fileOffset);
  uint8_t id[4] = {0, 0, 0, 0};
  if (!stream.ReadBytes(id, 4) || std::memcmp(id, "MTrk", 4) != 0) {
    Message("No Trackstart Event at Track %d", track->number);
    PrintError(20);
  }
  uint32_t length = 0;  // 0 when not even the length is left
  stream.ReadU32(length);
  return track->fileOffset + 8 + static_cast<long>(length);
}

namespace {

struct PendingNote {
  long start = 0;
  TNOTE* note = nullptr;  // borrowed: the track owns it
};

// Stretches a held duration to the notated one.
long PlayedDuration(long d, int16_t playDuration) {
  if (playDuration == 1) return d + 1;
  // A percentage of 0 would divide by zero: the duration is then kept as played.
  if (playDuration == 0) return d;
  const long long stretched = static_cast<long long>(d) * 100 / playDuration;
  return static_cast<int32_t>(static_cast<uint32_t>(stretched));
}

// Inserts objects of non-decreasing times as Insert does: of equal times the
// newest comes first. Into a list that starts empty each is linked directly,
// behind the last one or before the run of its time, without a walk; into
// one that does not the walk begins behind the last object inserted at an
// earlier time, which is what Insert from the head would pass over anyway.
class TimeOrderedInserter {
 public:
  explicit TimeOrderedInserter(TTRACK* track) : track(track), linked(!track->firstObject) {}
  void Insert(TMusicalObject* object, long time) {
    if (!linked) {
      if (last && lastTime < time) start = last;
      track->InsertFrom(object, start);
    } else if (!tail) {
      Link(object, nullptr, nullptr);
      tail = object;
    } else if (lastTime < time) {
      start = tail;
      Link(object, tail, nullptr);
      tail = object;
    } else {
      Link(object, start, start ? start->next : track->firstObject);
    }
    last = object;
    lastTime = time;
  }

 private:
  // As InsertFrom links and counts it.
  void Link(TMusicalObject* object, TMusicalObject* before, TMusicalObject* after) {
    object->prev = before;
    object->next = after;
    if (before) {
      before->next = object;
    } else {
      track->firstObject = object;
    }
    if (after) after->prev = object;
    track->lastInserted = object;
    track->ListChanged();
  }

  TTRACK* track;
  bool linked;                      // the list started empty
  TMusicalObject* start = nullptr;  // the last object before the run of lastTime
  TMusicalObject* last = nullptr;
  TMusicalObject* tail = nullptr;  // of the list, when linked
  long lastTime = 0;
};

}  // namespace

namespace {

// What the reading of one chunk carries from event to event.
struct TReadState {
  TReadState(TTRACK* track, ReadMode mode, std::FILE* log, int16_t ppq, TTRACK* tempoTrack,
             int16_t trackNumber, int16_t playDuration, TMIDIFILE* file)
      : track(track),
        mode(mode),
        log(log),
        ppq(ppq),
        tempoTrack(tempoTrack),
        trackNumber(trackNumber),
        playDuration(playDuration),
        file(file),
        listing(log, ppq, trackNumber),
        inserter(track) {
    listing.SetFirstTempo(tempoTrack ? tempoTrack->FirstTempo() : nullptr);
    // A track read beside the tempo track starts at its first tempo.
    if (listing.FirstTempo() && tempoTrack != track) {
      listing.currentTempo = listing.FirstTempo()->tempo;
    }
  }

  TTRACK* track;
  ReadMode mode;
  std::FILE* log;  // may be null
  int16_t ppq;
  TTRACK* tempoTrack;  // the tempo objects the listing reads, may be null
  int16_t trackNumber;
  int16_t playDuration;
  TMIDIFILE* file;  // asked whether to use meter and key events, may be null
  TChunkListing listing;     // the log's text of the chunk, flushed before ReadTrack returns
  PendingNote pending[128];  // the sounding note of each key
  TimeOrderedInserter inserter;
  ChannelUsage usage;
};

// An exit for want of memory leaves the log with all of the listing before it.
void CheckOrExitListed(TReadState& state, bool ok) {
  if (!ok) state.listing.Flush();
  CheckOrExit(ok);
}

// key 0..127. Inline: nearly every other event is a note-on.
[[gnu::always_inline]] inline void TakeNoteOn(TReadState& state, int key, uint8_t velocity, long time) {
  if (state.mode == ModeControl) return;
  TNOTE* note = state.track->NewNote(TFraction(time, 1), TFraction(0, 1), static_cast<uint8_t>(key),
                                     velocity);
  if (!note) CheckOrExitListed(state, false);
  state.pending[key].start = time;
  state.pending[key].note = note;
  state.inserter.Insert(note, time);
}

void TakeNoteOff(TReadState& state, int key, long time) {
  if (state.mode == ModeControl) return;
  PendingNote& p = state.pending[key];
  if (!p.note) {
    Message("TTRACK::READ: NoteOff is missing!\n");
    return;
  }
  const long d = PlayedDuration(time - p.start, state.playDuration);
  if (d <= 0) Message("ReadTrack: Duration == 0!\n");
  p.note->SetDuration(TFraction(d, 1));
  p.note = nullptr;
}

void TakeKeySignature(TReadState& state, const TEVENT& event, long time) {
  if (!state.file || state.file->UseFileKey() != 1) return;
  int sf = event.DataByte(0);
  if (sf >= 129 && sf <= 255) sf -= 256;
  const int16_t major = event.DataByte(1) == 0 ? 1 : 0;
  TMetaKey* key = new (std::nothrow) TMetaKey(TFraction(time, 1), static_cast<int16_t>(sf), major);
  CheckOrExitListed(state, key != nullptr);
  state.inserter.Insert(key, time);
}

void TakeTimeSignature(TReadState& state, const TEVENT& event, long time) {
  // A time signature short of its two bytes, or with a denominator beyond
  // 16 bits, has no meter to give.
  const int exponent = event.DataByte(1);
  if (!state.file || state.file->UseFileMeter() != 1 || exponent < 0 || exponent > 14) return;
  const int16_t denominator = static_cast<int16_t>(std::pow(2.0, exponent));
  TMetaMeter* meter = new (std::nothrow)
      TMetaMeter(TFraction(time, 1), static_cast<int16_t>(event.DataByte(0)), denominator);
  CheckOrExitListed(state, meter != nullptr);
  state.inserter.Insert(meter, time);
}

// Turns an event of the track's channel into what it makes: a note, its end,
// a meta object or the track's name.
void TakeEvent(TReadState& state, const TEVENT& event, long time) {
  if (event.IsNoteOn()) {
    TakeNoteOn(state, event.Pitch(), static_cast<uint8_t>(event.DataByte(1)), time);
  } else if (event.IsNoteOff()) {
    TakeNoteOff(state, event.Pitch(), time);
  } else if (event.IsTempo()) {
    if (state.mode != ModeChannel) {
      TMetaTempo* tempo = new (std::nothrow) TMetaTempo(TFraction(time, 1), event.Tempo(), 1, 4);
      CheckOrExitListed(state, tempo != nullptr);
      state.inserter.Insert(tempo, time);
      // The tempo track read itself: its listing follows its own changes.
      if (state.tempoTrack == state.track) state.listing.SetFirstTempo(state.track->FirstTempo());
    }
  } else if (event.isMeta && event.type == 0x59) {
    TakeKeySignature(state, event, time);
  } else if (event.isMeta && event.type == 0x03) {
    if (state.track->name.empty()) state.track->name = event.DataText();
  } else if (event.isMeta && event.type == 0x58) {
    TakeTimeSignature(state, event, time);
  }
}

// TMidiStream::ReadVarLen on bytes from at up to end: at moves behind the
// quantity; false when the bytes end first. Unchecked, the caller knows that
// four bytes are there: nearly every event's delta is read so.
template <bool kChecked = true>
inline bool ReadVarLenAt(const uint8_t*& at, const uint8_t* end, uint32_t& value) {
  value = 0;
  for (int i = 0; i < 4; ++i) {
    if (kChecked && at == end) return false;
    const uint8_t b = *at++;
    value = (value << 7) | (b & 0x7F);
    if ((b & 0x80) == 0) break;
  }
  return true;
}

}  // namespace

// The records of the events as TEVENT::Read reads them one after the other
// (ending where it would fail), without copying the data of each event: read
// straight from the bytes, which every step checks against their end.
void TChunkEvents::Decode(TMidiStream& stream, long chunkOffset) {
  records.clear();
  endOfTrack = false;
  offset = chunkOffset;
  stream.Seek(chunkOffset + 8);
  if (stream.Left() == 0) return;
  const uint8_t* const base = stream.Bytes(0);
  const uint8_t* const end = base + stream.Size();
  const uint8_t* at = base + stream.Tell();
  // Room for as many events as the chunk's length holds of the shortest
  // usual ones (a delta and two data bytes), instead of growing step by step.
  if (chunkOffset >= 0 && stream.Size() >= static_cast<size_t>(chunkOffset) + 8) {
    const uint8_t* length = base + chunkOffset + 4;
    const size_t declared = static_cast<size_t>(length[0]) << 24 | length[1] << 16 |
                            length[2] << 8 | length[3];
    const size_t left = static_cast<size_t>(end - at);
    records.reserve((declared < left ? declared : left) / 3 + 1);
  }
  uint8_t status = 0;
  for (;;) {
    TRecord r{};
    // Nearly every event: a channel event, by its status or the running one,
    // with all its bytes there (at most four of delta, the status, two data).
    if (end - at >= 7) {
      const uint8_t* p = at;
      uint32_t delta = 0;
      ReadVarLenAt<false>(p, end, delta);
      const uint8_t b = *p;
      if (b < 0xF0 && (b >= 0x80 || status >= 0x80)) {
        r.deltaTime = delta;
        if (b >= 0x80) status = b;
        r.type = status;
        r.channel = static_cast<uint8_t>(ChannelOfStatus(status));
        r.length = static_cast<uint32_t>(ChannelDataLength(status));
        at = p + (b >= 0x80 ? 1 + r.length : r.length);
        r.dataOffset = static_cast<uint32_t>(at - base) - r.length;
        records.push_back(r);
        continue;
      }
    }
    if (!ReadVarLenAt(at, end, r.deltaTime) || at == end) break;
    const uint8_t b = *at++;
    size_t skip = 0;  // data bytes after the cursor
    if (b == 0xFF || b == 0xF0 || b == 0xF7) {
      r.isMeta = true;
      r.type = b;
      if (b == 0xFF) {
        if (at == end) break;
        r.type = *at++;
      }
      if (!ReadVarLenAt(at, end, r.length)) break;
      skip = r.length;
    } else if (IsChannelStatus(b)) {
      status = b;
      r.type = b;
      r.length = static_cast<uint32_t>(ChannelDataLength(b));
      skip = r.length;
    } else {
      // Running status: b is the first data byte. Without a status it is an
      // event of its own, one byte long.
      r.type = status;
      r.length = IsChannelStatus(status) ? static_cast<uint32_t>(ChannelDataLength(status)) : 1;
      skip = r.length - 1;
    }
    if (skip > static_cast<size_t>(end - at)) break;
    at += skip;
    if (!r.isMeta && IsChannelStatus(r.type)) {
      r.channel = static_cast<uint8_t>(ChannelOfStatus(r.type));
    }
    r.dataOffset = static_cast<uint32_t>(at - base) - r.length;
    records.push_back(r);
    if (r.isMeta && r.type == 0x2F) {
      endOfTrack = true;
      break;
    }
  }
  stream.Seek(static_cast<long>(at - base));
}

void TChunkEvents::Fill(const TMidiStream& stream, size_t i, TEVENT& event) const {
  const TRecord& r = records[i];
  event.deltaTime = r.deltaTime;
  event.isMeta = r.isMeta;
  event.type = r.type;
  event.length = r.length;
  const uint8_t* data = stream.Bytes(r.dataOffset);
  // Mostly two bytes, as many as the event before: copied in place.
  if (event.data.size() != r.length) event.data.resize(r.length);
  if (r.length == 2) {
    event.data[0] = data[0];
    event.data[1] = data[1];
    return;
  }
  for (uint32_t k = 0; k < r.length; ++k) event.data[k] = data[k];
}

bool TChunkEvents::HasSignatures() const {
  for (const TRecord& r : records) {
    if (r.isMeta && (r.type == 0x58 || r.type == 0x59)) return true;
  }
  return false;
}

void TChunkEvents::Release() {
  std::vector<TRecord>().swap(records);
  endOfTrack = false;
}

std::vector<int16_t> SplitChannels(const TChunkEvents& chunk) {
  int first = 0;
  bool used[17] = {};
  for (const TChunkEvents::TRecord& r : chunk.records) {
    const int channel = TChunkEvents::Channel(r);
    if (channel == 0) continue;
    if (first == 0) first = channel;
    used[channel] = true;
  }
  std::vector<int16_t> channels;
  if (first == 0) return channels;
  channels.push_back(static_cast<int16_t>(first));
  for (int ch = 1; ch <= 16; ++ch) {
    if (used[ch] && ch != first) channels.push_back(static_cast<int16_t>(ch));
  }
  return channels;
}

ChannelUsage ReadTrack(TTRACK* track, TMidiStream& stream, int16_t playDuration, ReadMode mode,
                       std::FILE* log, int16_t ppq, TTRACK* tempoTrack, int16_t trackNumber,
                       int16_t channelFilter, TMIDIFILE* file) {
  if (!track) return ChannelUsage();
  TChunkEvents chunk;
  chunk.Decode(stream, track->fileOffset);
  return ReadTrack(track, chunk, stream, playDuration, mode, log, ppq, tempoTrack, trackNumber,
                   channelFilter, file);
}

ChannelUsage ReadTrack(TTRACK* track, const TChunkEvents& chunk, const TMidiStream& stream,
                       int16_t playDuration, ReadMode mode, std::FILE* log, int16_t ppq,
                       TTRACK* tempoTrack, int16_t trackNumber, int16_t channelFilter,
                       TMIDIFILE* file) {
  if (!track) return ChannelUsage();
  track->number = trackNumber;
  if (channelFilter >= 1) {
    Message("Reading track: %d, channel: %d\n", trackNumber, channelFilter);
    track->channel = channelFilter;
  } else {
    Message("Reading track: %d\n", trackNumber);
  }
  TReadState state(track, mode, log, ppq, tempoTrack, trackNumber, playDuration, file);

  if (log) std::fprintf(log, "[%% Start of Track %d\n", trackNumber);

  TEVENT event;
  long time = 0;  // ticks of the current event
  const bool endOfTrack = chunk.endOfTrack;
  const size_t events = chunk.records.size() - (endOfTrack ? 1 : 0);
  // The reading ends at the end-of-track event or where no further event
  // could be read; an event that ends exactly at the end of the data is used.
  for (size_t i = 0; i < events; ++i) {
    const TChunkEvents::TRecord& r = chunk.records[i];
    // The first channel event fixes the channel of a chunk read whole.
    const int channel = TChunkEvents::Channel(r);
    if (channel >= 1 && channelFilter <= 0) {
      channelFilter = static_cast<int16_t>(channel);
      track->channel = channelFilter;
    }
    const long before = time;
    time = AddTicks(time, r.deltaTime);
    if (channelFilter >= 1 && channel >= 1 && channel != channelFilter) {
      ++state.usage.otherEvents;
      ++state.usage.perChannel[channel - 1];
      continue;
    }
    // Nearly every event is a note (a channel status of 0x8n or 0x9n, whose two
    // data bytes a record always has): read from the chunk's bytes directly.
    if (channel != 0 && (r.type & 0xE0) == 0x80) {
      const uint8_t* data = stream.Bytes(r.dataOffset);
      if (log) state.listing.Note(r.deltaTime, r.type, data[0], data[1], before);
      const int key = data[0] & 0x7F;
      if ((r.type & 0xF0) == 0x90 && data[1] > 0) {
        TakeNoteOn(state, key, data[1], time);
      } else {
        TakeNoteOff(state, key, time);
      }
      continue;
    }
    chunk.Fill(stream, i, event);
    if (log) state.listing.Event(event, before);
    TakeEvent(state, event, time);
  }
  if (!endOfTrack) {
    if (log) state.listing.Writer().Text("\nError: Unexpected end of file!\n");
    Message("\nError: Unexpected end of file!\n");
  } else {
    chunk.Fill(stream, events, event);
  }

  if (!endOfTrack) {
    if (log) {
      state.listing.Writer().Printf("\n%% !!! Error: In track %d event<\"End of track\">  is missing !!!\n",
                           trackNumber);
    }
    Message("\n!!! Error: In track %d event<\"End of track\"> is missing !!!", trackNumber);
  } else if (log) {
    state.listing.Event(event, time);
  }
  // Once a track, not once an event or a line: a flush is a write to the
  // disk, and the listing has several lines for every note.
  state.listing.Flush();
  if (log) std::fflush(log);
  return state.usage;
}
