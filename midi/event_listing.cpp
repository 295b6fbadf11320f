#include "midi/event_listing.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/caches.h"
#include "core/meta_object.h"
#include "core/text_writer.h"
#include "core/time_convert.h"
#include "midi/track.h"
#include "midi/track_reader.h"

namespace {

const char* const kPitchClassNames[12] = {"c", "c#", "d", "e&", "e", "f",
                                          "f#", "g", "a&", "a", "b&", "b"};

// A key number as its pitch name, "%s%d" of the class name and the octave:
// key 60 is c1.
struct TPitchName {
  explicit TPitchName(int key) : name(kPitchClassNames[key < 0 ? 0 : key % 12]),
                                 octave((key < 0 ? 0 : key) / 12 - 4) {}
  const char* name;
  int octave;
};

// A rest of ticks at the current tempo.
void WriteRest(TTextWriter& log, int16_t ppq, int16_t tempo, long ticks) {
  log.Printf("\\empty*%ldms ", static_cast<long>(DTIMEToMS(ppq, tempo, ticks)));
}

// Kind 0 a note-on, 1 a note-off as 0x9n with velocity 0, 2 a note-off 0x8n:
// "\\noteOn<%s%d,%d> ", "\\noteOff<%s%d> " or "\\noteOff<%s%d,%d> ", at most
// kNoteRoom characters for any key and value.
char* AppendNote(char* at, int kind, int key, int value) {
  const TPitchName pitch(key);
  at = AppendText(at, kind == 0 ? "\\noteOn<" : "\\noteOff<");
  at = AppendText(at, pitch.name);
  at = AppendInteger(at, pitch.octave);
  if (kind != 1) {
    *at++ = ',';
    at = AppendInteger(at, value);
  }
  return AppendText(at, "> ");
}
constexpr size_t kNoteRoom = 16 + 2 * kIntegerRoom;

// "\\empty*%ldms ": at most 10 + kIntegerRoom characters.
char* AppendRest(char* at, long ms) {
  at = AppendText(at, "\\empty*");
  at = AppendInteger(at, ms);
  return AppendText(at, "ms ");
}
constexpr size_t kRestRoom = 10 + kIntegerRoom;

// A kept text copied whole (a fixed size, so no call) and the end of its
// characters; the room behind them is written over by what follows.
char* AppendKept(char* at, const TListedText& kept) {
  std::memcpy(at, kept.text, sizeof kept.text);
  return at + kept.length;
}

// Keeps the text from text to end in slot when it fits.
bool KeepText(const char* text, const char* end, TListedText& slot) {
  const size_t n = static_cast<size_t>(end - text);
  if (n > sizeof slot.text) return false;
  std::memcpy(slot.text, text, n);
  slot.length = static_cast<uint8_t>(n);
  return true;
}

// The text of a note event (kinds as AppendNote's) at at, formatted once for
// a key and value and kept.
[[gnu::always_inline]] inline char* AppendNoteText(char* at, int kind, int key, int value) {
  if (key < 0 || key > 127 || value < 0 || value > 255) return AppendNote(at, kind, key, value);
  const uint32_t tag = static_cast<uint32_t>(kind) << 16 | static_cast<uint32_t>(key) << 8 |
                       static_cast<uint32_t>(value);
  // The text is made from the tag alone: a lambda without captures sets
  // nothing up for the lookups that find it.
  const TListedText* kept =
      gListedNoteTexts.Get(tag, tag * 2654435761u, [](uint32_t t, TListedText& slot) {
        char text[kNoteRoom];
        const int k = static_cast<int>(t >> 16);
        const int key = static_cast<int>((t >> 8) & 0xFF);
        return KeepText(text, AppendNote(text, k, key, static_cast<int>(t & 0xFF)), slot);
      });
  return kept ? AppendKept(at, *kept) : AppendNote(at, kind, key, value);
}

// "\\empty*%ldms " of a rest at at, formatted once for a value and kept.
[[gnu::always_inline]] inline char* AppendRestText(char* at, long ms) {
  if (ms < 0 || ms >= (1L << 24)) return AppendRest(at, ms);
  const uint32_t tag = static_cast<uint32_t>(ms);
  const TListedText* kept =
      gListedRestTexts.Get(tag, tag * 2654435761u, [](uint32_t t, TListedText& slot) {
        char text[kRestRoom];
        return KeepText(text, AppendRest(text, static_cast<long>(t)), slot);
      });
  return kept ? AppendKept(at, *kept) : AppendRest(at, ms);
}

// A note event as the reading makes them, a status of 0x8n or 0x9n with its
// two data bytes: listed without asking the event what it is.
bool IsPlainNote(const TEVENT& event) {
  return !event.isMeta && (event.type & 0xE0) == 0x80 && event.length == 2 &&
         event.data.size() == 2;
}

int16_t AbsTempo(int16_t tempo) { return static_cast<int16_t>(std::abs(static_cast<int>(tempo))); }

void WriteMeta(const TEVENT& event, TTextWriter& log) {
  switch (event.type) {
    case 0x00:
      log.Printf("(*Meta: SequenceNr: %d*) \n", event.DataByte(0));
      return;
    case 0x01:
      log.Printf("\\text<\"%s\"> ", event.DataText().c_str());
      return;
    case 0x03:
      log.Printf("\\text<\"%s\">(*TrackName*) ", event.DataText().c_str());
      return;
    case 0x04:
      log.Printf("\\text<\"%s\">(*TrackName2*) ", event.DataText().c_str());
      return;
    case 0x06:
      log.Printf("\\text<\"%s\">(*Marker*) ", event.DataText().c_str());
      return;
    case 0x58: {
      // Unsigned doubling: an absurd exponent wraps instead of overflowing.
      uint32_t denominator = 1;
      for (int i = 0; i < event.DataByte(1); ++i) denominator *= 2;
      log.Printf("\\meter<\"%d/%d\"> ", event.DataByte(0), static_cast<int>(denominator));
      return;
    }
    case 0x59: {
      int sf = event.DataByte(0);
      if (sf >= 129 && sf <= 255) sf -= 256;
      if (event.DataByte(1) == 0) {
        log.Printf("\\key<%d (*major*)> ", sf);
      } else {
        log.Printf("\\key<%d (*minor*)> ", sf);
      }
      return;
    }
    case 0xF0:
      log.Text("\\sysEx<");
      for (size_t i = 0; i + 1 < event.data.size(); ++i) {
        if (i > 0) log.Text(",");
        log.Printf("%x", event.data[i]);
      }
      log.Text("> (*end sysEx*) \n");
      return;
    case 0xF7:
      log.Text("> (*end sysEx*) \n");
      return;
    default:
      log.Printf("\n(* --- Meta<%x>%s --- *) \n", event.type, event.DataText().c_str());
      return;
  }
}

// before, first and "> " ("%d> " of the format), or with between and second
// ("%d,%d> "): controllers and pitch bends come by the thousand.
void WriteValues(TTextWriter& log, const char* before, int first, const char* between = nullptr,
                 int second = 0) {
  char* at = log.Reserve(32 + 2 * kIntegerRoom);
  at = AppendText(at, before);
  at = AppendInteger(at, first);
  if (between) {
    at = AppendText(at, between);
    at = AppendInteger(at, second);
  }
  log.Commit(AppendText(at, "> "));
}

void WriteChannelEvent(const TEVENT& event, TTextWriter& log) {
  switch (event.type & 0xF0) {
    case 0xC0:
      WriteValues(log, "\\prgChange<", event.DataByte(0));
      return;
    case 0xD0:
      // One data byte: the pressure, shown with the channel it applies to.
      WriteValues(log, "\\keyAT<key=", event.DataByte(0), ",", event.Channel());
      return;
    case 0xE0:
      WriteValues(log, "\\pitchBend<", event.DataByte(0), ",", event.DataByte(1));
      return;
    case 0xA0:
      WriteValues(log, "\\polyAT<keyno=", event.DataByte(0), ",vel=", event.DataByte(1));
      return;
    case 0xB0:
      if (event.DataByte(0) == 7) {
        WriteValues(log, "\\GMvolume<", event.DataByte(1));
      } else {
        WriteValues(log, "\\controller<", event.DataByte(0), ",", event.DataByte(1));
      }
      return;
    default:
      log.Printf("(* Undefined type <%x> *) \n", event.type & 0xF0);
      return;
  }
}

}  // namespace

namespace {

// Copies the tempo changes of the tempo track that fall into the gap before
// an event into the listing; returns the tempo after them and sets gapTicks
// to what is left of the gap behind the last one.
[[gnu::noinline]] int16_t ListTempoChanges(TTextWriter* log, long time, uint32_t delta,
                                           int16_t ppq, const TMetaTempo* firstTempo,
                                           int16_t currentTempo, long& gapTicks) {
  const long e = time + static_cast<long>(delta);
  TFraction gap(static_cast<long>(delta), 1);
  const TFraction from(time, 1);
  const TFraction until(e, 1);
  TFraction spanStart = from;
  for (const TMetaTempo* tempo = firstTempo;
       tempo && !(tempo->position < from) && !(tempo->position > until);
       tempo = tempo->NextTempo(-1)) {
    gap = until - tempo->position;
    const TFraction span = tempo->position - spanStart;
    if (log && span > TFraction(0, 1)) {
      if (currentTempo != 0) {
        WriteRest(*log, ppq, currentTempo, span.IntegerPart());
      } else {
        log->Printf("\nempty*%ldticks (*SetTempo is missing*)\n ", span.IntegerPart());
      }
    }
    currentTempo = AbsTempo(tempo->tempo);
    if (log) log->Printf(" \\tempo<\"1/4=%d\">(*copy*) ", currentTempo);
    spanStart = tempo->position;
  }
  gapTicks = gap.IntegerPart();
  return currentTempo;
}

// "\\staff<%d,%d> " or "\\staff<%d> "
[[gnu::noinline]] void ListStaff(TTextWriter& log, int16_t trackNumber, int channel) {
  char* at = log.Reserve(16 + 2 * kIntegerRoom);
  at = AppendText(at, "\\staff<");
  at = AppendInteger(at, trackNumber + 1);
  if (channel != 0) {
    *at++ = ',';
    at = AppendInteger(at, channel);
  }
  at = AppendText(at, "> ");
  log.Commit(at);
}

// Every event but the notes that ListEventInto writes itself, after its rest
// of gapTicks ticks.
[[gnu::noinline]] int16_t ListOtherEvent(const TEVENT& event, TTextWriter* log, int16_t ppq,
                                         int16_t currentTempo, long gapTicks) {
  // A rest in milliseconds before a note goes out with the note's own text.
  bool restPending = false;
  long restMs = 0;
  if (event.deltaTime != 0 && log) {
    if (currentTempo != 0) {
      restPending = true;
      restMs = static_cast<long>(DTIMEToMS(ppq, currentTempo, gapTicks));
    } else {
      log->Printf("\n\\emtpy*%ldticks (*SetTempo is missing *)\n", gapTicks);
    }
  }
  const bool isNote = event.IsNoteOn() || event.IsNoteOff();
  if (restPending && !isNote) log->Commit(AppendRestText(log->Reserve(kRestRoom), restMs));

  if (event.IsTempo()) {
    const int16_t tempo = event.Tempo();
    if (log) log->Printf("\\tempo<\"1/4=%d\"> ", tempo);
    return AbsTempo(tempo);
  }
  if (!log) return currentTempo;

  if (isNote) {
    const int kind = event.IsNoteOn() ? 0 : ((event.type & 0xF0) == 0x90 ? 1 : 2);
    const int key = event.Pitch();
    const int value = kind == 1 ? 0 : event.DataByte(1);
    char* at = log->Reserve(kRestRoom + kNoteRoom);
    if (restPending) at = AppendRestText(at, restMs);
    log->Commit(AppendNoteText(at, kind, key, value));
  } else if (event.IsEndOfTrack()) {
    log->Text("]");
  } else if (event.isMeta) {
    WriteMeta(event, *log);
  } else {
    WriteChannelEvent(event, *log);
  }
  return currentTempo;
}

// position < time, time a tick count of 32 bits: as against time/1.
bool Before(const TFraction& position, long time) {
  if (position.denominator == 1) return position.numerator < time;
  return position < TFraction(time, 1);
}

}  // namespace

namespace {

// ListEventInto of a note event, status 0x8n or 0x9n with the data bytes key
// and value: nearly every event, so its rest and text go out in one piece.
[[gnu::always_inline]] inline int16_t ListNote(TTextWriter* log, uint32_t delta, uint8_t status,
                                               uint8_t key, uint8_t value, long time,
                                               int16_t ppq, uint8_t& lastChannel,
                                               const TMetaTempo* firstTempo,
                                               int16_t currentTempo, int16_t trackNumber) {
  // The ticks of the rest before the event: the delta, or what is left of it
  // behind the last tempo change copied into it.
  long gapTicks = static_cast<long>(delta);
  // The walk over the tempo changes starts at the first one every time, so it
  // copies nothing once the first one lies behind time (nearly every event).
  if (firstTempo && !Before(firstTempo->position, time)) {
    currentTempo = ListTempoChanges(log, time, delta, ppq, firstTempo, currentTempo, gapTicks);
  }
  const int c = ChannelOfStatus(status);
  if (c != lastChannel) {
    if (log) ListStaff(*log, trackNumber, c);
    lastChannel = static_cast<uint8_t>(c);
  }
  if (!log) return currentTempo;
  const int kind = (status & 0xF0) == 0x80 ? 2 : (value > 0 ? 0 : 1);
  if (delta != 0 && currentTempo == 0) {
    log->Printf("\n\\emtpy*%ldticks (*SetTempo is missing *)\n", gapTicks);
    delta = 0;
  }
  char* at = log->Reserve(kRestRoom + kNoteRoom);
  if (delta != 0) at = AppendRestText(at, static_cast<long>(DTIMEToMS(ppq, currentTempo, gapTicks)));
  log->Commit(AppendNoteText(at, kind, key & 0x7F, kind == 1 ? 0 : value));
  return currentTempo;
}

}  // namespace

int16_t ListEventInto(const TEVENT& event, TTextWriter* log, long time, int16_t ppq,
                      uint8_t& lastChannel, const TMetaTempo* firstTempo, int16_t currentTempo,
                      int16_t trackNumber) {
  if (IsPlainNote(event)) {
    return ListNote(log, event.deltaTime, event.type, event.data[0], event.data[1], time, ppq,
                    lastChannel, firstTempo, currentTempo, trackNumber);
  }
  long gapTicks = static_cast<long>(event.deltaTime);
  if (firstTempo && !Before(firstTempo->position, time)) {
    currentTempo = ListTempoChanges(log, time, event.deltaTime, ppq, firstTempo, currentTempo,
                                    gapTicks);
  }
  const int c = event.Channel();
  if (c != lastChannel) {
    if (log) ListStaff(*log, trackNumber, c);
    lastChannel = static_cast<uint8_t>(c);
  }
  return ListOtherEvent(event, log, ppq, currentTempo, gapTicks);
}

const TMetaTempo* TChunkListing::FirstTempoNotBefore(long before) {
  if (!Before(firstTempo->position, before)) return firstTempo;
  tempoBehind = true;
  return nullptr;
}

void TChunkListing::Event(const TEVENT& event, long before) {
  LineBreak();
  currentTempo = ListEventInto(event, &writer, before, ppq, lastChannel, TempoToWalk(before),
                               currentTempo, trackNumber);
}

void TChunkListing::Note(uint32_t delta, uint8_t status, uint8_t key, uint8_t value, long before) {
  LineBreak();
  currentTempo = ListNote(&writer, delta, status, key, value, before, ppq, lastChannel,
                          TempoToWalk(before), currentTempo, trackNumber);
}

int16_t ListEvent(const TEVENT& event, std::FILE* log, long time, int16_t ppq,
                  uint8_t& lastChannel, TTRACK* tempoTrack, int16_t currentTempo,
                  int16_t trackNumber) {
  TTextWriter writer(log);
  const TMetaTempo* firstTempo = tempoTrack ? tempoTrack->FirstTempo() : nullptr;
  return ListEventInto(event, log ? &writer : nullptr, time, ppq, lastChannel, firstTempo,
                       currentTempo, trackNumber);
}
