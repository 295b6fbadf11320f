#include "analysis/click_track.h"

#include <cstdint>
#include <new>
#include <vector>

#include "analysis/h_midi.h"
#include "base/console.h"
#include "base/delete_linked.h"
#include "base/file_ptr.h"
#include "core/int_wrap.h"
#include "core/musical_object.h"
#include "core/text_writer.h"
#include "core/time_convert.h"
#include "midi/event_listing.h"
#include "midi/midi_stream.h"
#include "midi/track.h"
#include "midi/track_reader.h"

namespace {

// Note times are whole ticks while tempo detection runs.
int64_t OnsetTicks(const TNOTE* note) { return note->GetPosition().IntegerPart(); }
int64_t DurationTicks(const TNOTE* note) { return note->duration.IntegerPart(); }

// The reference-tick time of a score position.
double Ref(TFraction p, int16_t rppq) { return p.AsDouble() * rppq * 4.0; }

// The musical length of a click interval in reference ticks.
TFraction ReferenceLength(TFraction from, TFraction to, int16_t rppq) {
  TFraction delta = to - from;
  delta *= 4.0 * rppq;
  return delta;
}

double Ratio(TFraction delta, int64_t span) {
  return span > 0 ? delta.AsDouble() / static_cast<double>(span) : 0.0;
}

// Where a walk over the clicks stands: the first click played after the
// time walked to (its index in the list), and the click before it.
struct ClickWalk {
  const TCLICKNOTE* k = nullptr;
  size_t index = 0;
  int64_t nextTime = 0;
  int64_t lastTime = 0;
  TFraction lastPos;
  int64_t walkedTo = 0;

  void Start(const TCLICKNOTE* first) {
    k = first;
    index = 0;
    nextTime = first->PlayTime;
    lastTime = 0;
    lastPos = TFraction(0, 1);
  }
  void To(int64_t time) {
    while (nextTime <= time && k) {
      lastTime = nextTime;
      lastPos = k->RealTime;
      k = k->next;
      ++index;
      if (k) nextTime = k->PlayTime;
    }
    walkedTo = time;
  }
};

// What the fit takes from the click interval that ends at each click, by the
// click's index (the first one's begins at tick 0 and position 0/1): the
// ratio of its reference length to its ticks, and the reference time of its
// beginning. They depend on the two clicks alone, so they are worked out once
// for all notes of all tracks.
struct ClickIntervals {
  std::vector<double> ratio;
  std::vector<double> from;

  explicit ClickIntervals(const TCLICKTRACK* ct) {
    size_t clicks = 0;
    for (const TCLICKNOTE* k = ct->first; k; k = k->next) ++clicks;
    ratio.reserve(clicks);
    from.reserve(clicks);
    int64_t lastTime = 0;
    TFraction lastPos(0, 1);
    for (const TCLICKNOTE* k = ct->first; k; k = k->next) {
      const TFraction delta = ReferenceLength(lastPos, k->RealTime, ct->RPPQ);
      ratio.push_back(Ratio(delta, k->PlayTime - lastTime));
      from.push_back(Ref(lastPos, ct->RPPQ));
      lastTime = k->PlayTime;
      lastPos = k->RealTime;
    }
  }
};

// FitTrack with the intervals of ct's clicks.
bool FitTrackTo(TCLICKTRACK* ct, TTRACK* track, const ClickIntervals& intervals);

}  // namespace

TCLICKNOTE::TCLICKNOTE(int32_t playTime, TFraction realTime, uint8_t intens, double weight)
    : PlayTime(playTime), RealTime(realTime), Weight(weight), Intens(intens) {}

TCLICKTRACK::TCLICKTRACK(TTRACK* track) : chunkOffset(track ? track->fileOffset : 0) {}

TCLICKTRACK::TCLICKTRACK(long chunkOffset) : chunkOffset(chunkOffset) {}

TCLICKTRACK::~TCLICKTRACK() {
  DeleteLinked(first, &TCLICKNOTE::next);
  first = nullptr;
  cursor = nullptr;
}

bool IsClickEvent(const TEVENT& event) {
  return !event.isMeta && (event.type & 0xF0) == 0x90 && event.DataByte(1) > 0;
}

TCLICKNOTE* AppendClick(TCLICKTRACK* ct, TCLICKNOTE* tail, int32_t playTime, TFraction realTime,
                        uint8_t intensity) {
  TCLICKNOTE* click = new (std::nothrow) TCLICKNOTE(playTime, realTime, intensity, 1.0);
  CheckOrExit(click != nullptr);
  if (tail) {
    tail->next = click;
  } else {
    ct->first = click;
  }
  return click;
}

bool ReadClickTrack(TCLICKTRACK* ct, TMidiStream& stream, int16_t ppq, TFraction tactus,
                    int16_t channel, std::FILE* log) {
  if (!ct) return true;
  int32_t lastTime = -1;
  TFraction position(0, 1);
  uint8_t status = 0;
  ct->tactus = tactus;
  TCLICKNOTE* tail = ct->first;
  while (tail && tail->next) tail = tail->next;

  stream.Seek(ct->chunkOffset + 8);
  TEVENT event;
  bool read = event.Read(stream, status);
  // Held at the largest 32-bit tick, as the track reader holds the notes' times.
  long time = AddTicks(0, event.deltaTime);
  uint8_t lastChannel = 17;
  if (read) ListEvent(event, log, time, ppq, lastChannel, nullptr, 100, 0);

  while (read && !stream.AtEnd() && !event.IsEndOfTrack()) {
    const int32_t now = static_cast<int32_t>(time);
    if (IsClickEvent(event) && now != lastTime && (channel == 0 || channel == event.Channel())) {
      tail = AppendClick(ct, tail, now, position, static_cast<uint8_t>(event.DataByte(1)));
      position += tactus;
      lastTime = now;
    }
    read = event.Read(stream, status);
    time = AddTicks(time, event.deltaTime);
  }
  ct->RPPQ = ppq;
  return true;
}

void THMIDIFILE::FitToClick(TFraction meter, bool fromFile) {
  Message("Start<FitToClick>\n");
  if (clickTrack) {
    FilePtr trace(std::fopen("fitclick.txt", "w"));
    if (trace) PrintClickTrack(clickTrack, trace.get());
    trace.reset();
    if (fromFile) {
      for (TTRACK* track = firstTrack; track; track = track->nextTrack) {
        if (CheckUpbeat(clickTrack, track, meter)) break;
      }
    }
    const ClickIntervals intervals(clickTrack);
    for (TTRACK* track = firstTrack; track; track = track->nextTrack) {
      FitTrackTo(clickTrack, track, intervals);
    }
  }
  Message("End<FitToClick>\n");
}

bool CheckUpbeat(TCLICKTRACK* ct, TTRACK* track, TFraction meter) {
  if (!ct || !track) return false;
  TNOTE* n = track->FirstNote(-1);
  if (!n) return false;
  TCLICKNOTE* k = ct->first;
  ct->cursor = k;
  if (!k) return false;
  int64_t d = OnsetTicks(n) - k->PlayTime;
  bool upbeat = false;
  while (d < 0) {
    const int32_t ms = DTIMEToMS(ct->RPPQ, ct->RTempo, static_cast<long>(d));
    if (ms > -180 && ms < 0 && !upbeat) {
      k->PlayTime = Wrap32(OnsetTicks(n));
    } else {
      upbeat = true;
    }
    n = n->NextNote(-1);
    if (!n) break;
    d = OnsetTicks(n) - k->PlayTime;
  }
  if (!upbeat) return false;
  ShiftClicks(ct, ct->first, nullptr, meter);
  return true;
}

void ShiftClicks(TCLICKTRACK* ct, TCLICKNOTE* from, TCLICKNOTE* until, TFraction shift) {
  if (!ct || !from) return;
  if (from->RealTime + shift >= TFraction(0, 1)) {
    for (TCLICKNOTE* c = from; c && c != until; c = c->next) c->RealTime += shift;
  }
}

bool FitTrack(TCLICKTRACK* ct, TTRACK* track) {
  if (!ct || !track) return true;
  return FitTrackTo(ct, track, ClickIntervals(ct));
}

namespace {

bool FitTrackTo(TCLICKTRACK* ct, TTRACK* track, const ClickIntervals& intervals) {
  TNOTE* n = track->FirstNote(-1);
  if (!n) return true;
  const TCLICKNOTE* first = ct->first;
  ct->cursor = ct->first;
  // Without clicks there is nothing to fit to: the notes keep their times.
  if (!first) return true;
  const int16_t rppq = ct->RPPQ;

  int64_t d = OnsetTicks(n) - first->PlayTime;
  bool upbeat = false;
  while (d < 0 && n) {
    upbeat = true;
    n = n->NextNote(-1);
    if (n) d = OnsetTicks(n) - first->PlayTime;
  }
  TNOTE* start = nullptr;
  if (upbeat) {
    start = n;
  } else {
    n = track->FirstNote(-1);
  }

  // The ratio of the interval computed last: a time after the last click
  // keeps it (0 before any).
  double ratio = 0.0;
  // Onsets hardly ever go back, so each walk goes on from where the last one
  // stood; the state reached for a time does not depend on where the walk
  // began, as long as it began at or before that time.
  ClickWalk walk;
  walk.Start(first);
  for (; n; n = n->NextNote(-1)) {
    const int64_t on = OnsetTicks(n);
    const int64_t end = on + DurationTicks(n);

    if (on < walk.walkedTo) walk.Start(first);
    walk.To(on);
    if (walk.k) ratio = intervals.ratio[walk.index];
    const double onFrom = walk.k ? intervals.from[walk.index] : Ref(walk.lastPos, rppq);
    const int32_t newOn =
        ClampToInt32(onFrom + static_cast<double>(on - walk.lastTime) * ratio);

    // The end walk goes on from the onset, as a single walk would.
    ClickWalk endWalk = walk;
    endWalk.To(end);
    if (endWalk.k) ratio = intervals.ratio[endWalk.index];
    const double endFrom =
        endWalk.k ? intervals.from[endWalk.index] : Ref(endWalk.lastPos, rppq);
    const int32_t newEnd =
        ClampToInt32(endFrom + static_cast<double>(end - endWalk.lastTime) * ratio);

    n->SetPosition(TFraction(newOn, 1));
    n->SetDuration(TFraction(int64_t{newEnd} - newOn, 1));  // exact: the difference may need 33 bits
  }

  if (upbeat) {
    const TCLICKNOTE* k = first;
    const TCLICKNOTE* k2 = k->next;
    if (!k2) {
      PrintError(27);
      return true;
    }
    const int64_t firstSpan = static_cast<int64_t>(k2->PlayTime) - k->PlayTime;
    const TFraction firstDelta = ReferenceLength(k->RealTime, k2->RealTime, rppq);
    // Two first clicks at one tick give no tempo to extend backwards.
    const double ratio =
        firstSpan != 0 ? firstDelta.AsDouble() / static_cast<double>(firstSpan) : 0.0;
    for (TNOTE* u = track->FirstNote(-1); u && u != start; u = u->NextNote(-1)) {
      const int64_t before = k->PlayTime - OnsetTicks(u);
      int32_t newOn = ClampToInt32(Ref(k->RealTime, rppq) - static_cast<double>(before) * ratio);
      if (newOn < 0) newOn = 0;
      u->SetPosition(TFraction(newOn, 1));
      const int32_t newDur = ClampToInt32(static_cast<double>(DurationTicks(u)) * ratio);
      u->SetDuration(TFraction(newDur, 1));
    }
  }
  return true;
}

// One click's line of the trace; the score position as the fraction prints it.
void WriteClick(TTextWriter& out, const TCLICKNOTE* click) {
  constexpr std::size_t kRoom = 64 + 4 * kIntegerRoom + 2 * kFixedRoom;
  char* at = out.Reserve(kRoom);
  at = AppendText(at, "PlayTime: ");
  at = AppendInteger(at, click->PlayTime);
  at = AppendText(at, ", RealTime: ");
  at = AppendInteger(at, click->RealTime.numerator);
  *at++ = '/';
  at = AppendInteger(at, click->RealTime.denominator);
  *at++ = '(';
  at = AppendFixed(at, click->RealTime.AsDouble(), 2);
  at = AppendText(at, ") Intens: ");
  at = AppendInteger(at, click->Intens);
  at = AppendText(at, " Weight: ");
  at = AppendFixed(at, click->Weight, 6);
  *at++ = '\n';
  out.Commit(at);
}

}  // namespace

void PrintClickTrack(const TCLICKTRACK* ct, std::FILE* out) {
  if (!ct || !out) return;
  TTextWriter writer(out);
  writer.Text("ClickTrack\nRTempo: ");
  writer.Integer(ct->RTempo);
  writer.Text(", RPPQ ");
  writer.Integer(ct->RPPQ);
  writer.Text("\n");
  for (const TCLICKNOTE* click = ct->first; click; click = click->next) WriteClick(writer, click);
}

void PrintClick(const TCLICKNOTE* click, std::FILE* out) {
  if (!click || !out) return;
  TTextWriter writer(out);
  WriteClick(writer, click);
}
