#include "analysis/onset_stats.h"

#include <cstdint>
#include <memory>
#include <new>

#include "analysis/click_track.h"
#include "analysis/h_midi.h"
#include "analysis/tempo_track.h"
#include "base/console.h"
#include "base/delete_linked.h"
#include "base/file_ptr.h"
#include "core/int_wrap.h"
#include "core/musical_object.h"
#include "core/time_convert.h"
#include "midi/track.h"

namespace {

int16_t Inc16(int16_t v) { return static_cast<int16_t>(v + 1); }

// Tick distance of two clicks; 32 bits as the click times are.
int32_t TickDistance(const TCLICKNOTE* from, const TCLICKNOTE* to) {
  return Wrap32(static_cast<int64_t>(to->PlayTime) - from->PlayTime);
}

}  // namespace

TELEMENT::TELEMENT(double first, int16_t number) : First(first), Number(number) {}

TELEMENT::~TELEMENT() = default;

double TELEMENT::CountUp(double v) {
  Count = Inc16(Count);
  if (First == 0.0) {
    Message("TELEMENT::CountUp First VI == 0!\n");
    return 0.0;
  }
  if (v == 0.0) {
    Message("TELEMENT::CountUp newvalue == 0!\n");
    Message("Warning: ClickTrack may be not correct!\n");
    return 1.0;
  }
  return v / First;
}

void TELEMENT::MakeTempo(int ppq, int tempo) {
  if (First == 0.0) {
    Message("TELEMENT::MakeTempo FirstVI == 0!\n");
    T = 32767;
    return;
  }
  T = static_cast<int16_t>(ClampToInt32(ppq / First * tempo));
}

TLISTE::TLISTE(int16_t upper, int16_t lower) : UpperPercent(upper), LowerPercent(lower) {}

TLISTE::~TLISTE() { DeleteLinked(first, &TELEMENT::next); }

int TLISTE::CompareToClass(double x, const TELEMENT* e) const {
  if (x < LowerPercent * e->First / 100.0) return -1;
  if (x > UpperPercent * e->First / 100.0) return 1;
  return 0;
}

int16_t TLISTE::Add(int32_t x) {
  if (x == 0) {
    Message("Warning TLISTE::Add duration == 0!\n");
    Message("ClickTrack may be not correct!\n");
    return -1;
  }
  if (!first) {
    Mult = 1.0;
    first = new (std::nothrow) TELEMENT(x, 0);
    CheckOrExit(first != nullptr);
    Count = 1;
    return 0;
  }
  if (Mult == 0.0) {
    Message("TListe::Add Mult == 0!\n");
    Mult = 1.0;
  }
  const double y = x / Mult;
  TELEMENT* previous = nullptr;
  for (TELEMENT* e = first; e; previous = e, e = e->next) {
    const int side = CompareToClass(y, e);
    if (side == 0) {
      Mult = e->CountUp(y * Mult);
      return e->Number;
    }
    if (side < 0) {
      TELEMENT* created = new (std::nothrow) TELEMENT(y, Count);
      CheckOrExit(created != nullptr);
      Count = Inc16(Count);
      created->next = e;
      if (previous) {
        previous->next = created;
      } else {
        first = created;
      }
      return created->Number;
    }
  }
  TELEMENT* created = new (std::nothrow) TELEMENT(y, Count);
  CheckOrExit(created != nullptr);
  Count = Inc16(Count);
  previous->next = created;
  return created->Number;
}

void TLISTE::FindQuarter(double q) {
  struct Window {
    double low, high;
    long num, den;
  };
  // ±20 % around 25, 50, 100, 200 and 400; -20 %..+12 % for the whole note and
  // ±15 % for the thirty-second.
  static const Window windows[] = {{20, 28, 1, 1},    {40, 60, 1, 2},   {80, 120, 1, 4},
                                   {160, 240, 1, 8},  {320, 480, 1, 16}, {680, 920, 1, 32}};
  for (TELEMENT* e = first; e; e = e->next) {
    double s;
    if (e->First == 0.0) {
      Message("TListe::FindQuarter Temp->Value()== 0");
      s = 100 * 32767.0;
    } else {
      s = 100 * q / e->First;
    }
    e->PPN = TFraction(0, 1);
    for (const Window& w : windows) {
      if (s > w.low && s < w.high) {
        e->PPN = TFraction(w.num, w.den);
        break;
      }
    }
  }
}

void TLISTE::MakeTempos(int ppq, int tempo) {
  for (TELEMENT* e = first; e; e = e->next) e->MakeTempo(ppq, tempo);
}

TELEMENT* TLISTE::FindByNumber(long n) const {
  for (TELEMENT* e = first; e; e = e->next) {
    if (e->Number == n) return e;
  }
  return nullptr;
}

void TLISTE::PrintList(std::FILE* out) const {
  if (!out) return;
  std::fputs("Start<List>\n", out);
  std::fprintf(out, "#%d\n", Count);
  for (const TELEMENT* e = first; e; e = e->next) {
    std::fprintf(out, "Number:%d, ", e->Number);
    std::fprintf(out, "First :%f, ", e->First);
    std::fprintf(out, "#:%d, ", e->Count);
    std::fprintf(out, "T:%d, ", e->T);
    std::fprintf(out, "PPN:%ld/%ld \n", static_cast<long>(e->PPN.numerator),
                 static_cast<long>(e->PPN.denominator));
  }
  std::fputs("End<List>\n", out);
}

int16_t AccentThreshold(const TCLICKTRACK* ct) {
  int64_t sum = 0;
  int64_t count = 0;
  int maximum = 0;
  for (const TCLICKNOTE* k = ct ? ct->first : nullptr; k; k = k->next) {
    sum += k->Intens;
    count += 1;
    if (k->Intens > maximum) maximum = k->Intens;
  }
  const int average = count > 0 ? static_cast<int>(sum / count) : 100;
  return static_cast<int16_t>(average + (maximum - average) / 3);
}

void MergeClose(TCLICKNOTE* k, int16_t rppq, int16_t rtempo) {
  if (!k || !k->next) return;
  TCLICKNOTE* m = k->next;
  if (DTIMEToMS(rppq, rtempo, TickDistance(k, m)) >= 50) return;
  if (k->Weight < m->Weight) {
    k->PlayTime = m->PlayTime;
    k->Weight = m->Weight;
  }
  if (m->Intens > k->Intens) k->Intens = m->Intens;
  k->next = m->next;
  delete m;
}

void InsertClick(TCLICKTRACK* ct, TCLICKNOTE* k) { InsertClickFrom(ct, nullptr, k); }

TCLICKNOTE* InsertClickFrom(TCLICKTRACK* ct, TCLICKNOTE* hint, TCLICKNOTE* k) {
  if (!ct || !k) {
    delete k;
    return hint;
  }
  if (!ct->first) {
    ct->first = k;
    return k;
  }
  if (k->PlayTime < ct->first->PlayTime) {
    k->next = ct->first;
    ct->first = k;
    MergeClose(k, ct->RPPQ, ct->RTempo);
    return k;
  }
  // Insertion keeps the times strictly increasing, so no pair of clicks up
  // to the hint can be the place of a click that is not earlier than it.
  TCLICKNOTE* prev = hint && hint->PlayTime <= k->PlayTime ? hint : ct->first;
  for (TCLICKNOTE* cur = prev->next; cur; prev = cur, cur = cur->next) {
    if (prev->PlayTime == k->PlayTime) {
      if (k->Intens > prev->Intens) prev->Intens = k->Intens;
      delete k;
      return prev;
    }
    if (prev->PlayTime < k->PlayTime && k->PlayTime < cur->PlayTime) {
      k->next = cur;
      prev->next = k;
      MergeClose(k, ct->RPPQ, ct->RTempo);
      MergeClose(prev, ct->RPPQ, ct->RTempo);
      return prev;
    }
  }
  prev->next = k;
  MergeClose(prev, ct->RPPQ, ct->RTempo);
  return prev;
}

void Statistics(THMIDIFILE* file, TLISTE* list) {
  Message("Start<Statistics>\n");
  delete file->clickTrack;
  file->clickTrack = new (std::nothrow) TCLICKTRACK(0L);
  CheckOrExit(file->clickTrack != nullptr);
  TCLICKTRACK* ct = file->clickTrack;
  ct->RTempo = file->initialTempo;
  ct->RPPQ = file->ppq;
  list->Mult = 1.0;

  FilePtr trace(std::fopen("cclick.txt", "w"));
  if (trace) std::fputs("insert into clickTrack\n", trace.get());

  TCLICKNOTE* hint = nullptr;  // onsets of a track come in order
  for (TTRACK* track = file->firstTrack; track; track = track->nextTrack) {
    for (TNOTE* n = track->FirstNote(-1); n; n = n->NextNote(-1)) {
      TCLICKNOTE* click = new (std::nothrow)
          TCLICKNOTE(Wrap32(n->GetPosition().IntegerPart()), TFraction(0, 1), n->velocity,
                     n->duration.AsDouble());
      CheckOrExit(click != nullptr);
      if (trace) PrintClick(click, trace.get());
      hint = InsertClickFrom(ct, hint, click);
    }
  }

  for (TCLICKNOTE* k = ct->first; k && k->next; k = k->next) {
    const int16_t n = list->Add(TickDistance(k, k->next));
    k->RealTime = TFraction(n, 1);
  }
  list->MakeTempos(file->ppq, file->initialTempo);
  list->PrintList(gTraceStream ? gTraceStream : stderr);
  trace.reset();
  Message("End<Statistics\n");
}

namespace {

// The first two accented clicks (second is null when there are fewer), and
// whether the very first click is unaccented: an upbeat.
struct TFirstAccents {
  TCLICKNOTE* first = nullptr;
  TCLICKNOTE* second = nullptr;
  bool upbeat = false;
};

TFirstAccents FindFirstAccents(const TCLICKTRACK* ct, int16_t threshold) {
  TFirstAccents accents;
  for (TCLICKNOTE* k = ct->first; k && !accents.second; k = k->next) {
    if (k->Intens > threshold) {
      if (!accents.first) {
        accents.first = k;
      } else {
        accents.second = k;
      }
    } else if (k == ct->first) {
      accents.upbeat = true;
    }
  }
  return accents;
}

// Gives the clicks their score positions, in list order: each click's
// position is the sum of the note values of the intervals before it, pulled
// onto a bar line at an accent. Until then a click's RealTime holds the class
// number of its interval.
class TClickPositions {
 public:
  // barTicks: the ticks between the first two accents, the first interval
  // length the steps are compared with.
  TClickPositions(TCLICKTRACK* clicks, TFraction meter, int32_t barTicks, bool upbeat)
      : clicks(clicks),
        meter(meter),
        step(meter),
        interval(barTicks),
        upbeat(upbeat),
        segmentStart(clicks->first) {}

  // An accented click: the clicks before it move onto the bar line it stands
  // for, or, for an accent that came too early, the bar since the last accent
  // is spread over whole quarters.
  void AtAccent(TCLICKNOTE* accent) {
    const TFraction zero(0, 1);
    const TFraction shift = ShiftToBarLine();
    if (upbeat || (shift > zero && shift < TFraction(1, 8))) {
      ShiftClicks(clicks, upbeat ? clicks->first : segmentStart, accent, shift);
      position += shift;
      upbeat = false;
      segmentStart = accent->next;
    } else if (lastAccent && shift > zero) {
      RetimeBarUpTo(accent);
      segmentStart = accent->next;
    }
    lastAccent = accent;
  }

  // Gives click the current position and steps on by the note value of its
  // interval's class; a class without one steps by the previous step scaled
  // by the ratio of the interval to the one before.
  void Place(TCLICKNOTE* click, const TLISTE& list) {
    const TFraction zero(0, 1);
    const long classNumber = click->RealTime.IntegerPart();
    click->RealTime = position;
    const TELEMENT* intervalClass = list.FindByNumber(classNumber);
    previousInterval = interval;
    previousStep = step;
    lastPosition = position;
    step = intervalClass ? intervalClass->PPN : zero;

    if (TCLICKNOTE* following = click->next) {
      interval = TickDistance(click, following);
      if (step == zero) {
        segmentStart = following;
        int32_t ratio = 0;
        if (interval == 0) {
          Message("THMIDI::CreateClickTrack PlayDiff == 0\n");
        } else {
          ratio = SafeDiv32(previousInterval, interval);
        }
        step = ratio != 0 ? previousStep * (1.0 / ratio) : previousStep;
      }
    }
    position += step;
  }

 private:
  // The shift that puts the current position on a bar line: forward to the
  // next one, or back to the last one when it is nearer and no click placed
  // since lies before it. An upbeat always goes forward.
  TFraction ShiftToBarLine() const {
    const TFraction sinceBar = position % meter;
    const TFraction toBar = meter - sinceBar;
    if (upbeat || !(toBar > sinceBar)) return toBar;
    return position - sinceBar <= lastPosition ? toBar : TFraction(0, 1) - sinceBar;
  }

  // The accent gets the last accent's position plus a bar; the clicks between
  // get whole quarters of the bar's own quarter length.
  void RetimeBarUpTo(TCLICKNOTE* accent) {
    const double quarterTicks = TickDistance(lastAccent, accent) / meter.AsDouble() / 4.0;
    CheckOrExit(quarterTicks != 0.0);
    const int32_t quarter = ClampToInt32(quarterTicks);
    position = lastAccent->RealTime;
    for (TCLICKNOTE* x = lastAccent->next; x && x != accent; x = x->next) {
      // A quarter shorter than a tick counts every click as quarter 0.
      const int32_t quarters = SafeDiv32(TickDistance(lastAccent, x), quarter);
      x->RealTime = position + TFraction(quarters, 4);
    }
    position = position + meter;
  }

  TCLICKTRACK* clicks;
  TFraction meter;                  // the bar length in whole notes
  TFraction position{0, 1};         // of the current click
  TFraction lastPosition{-1, 1};    // of the click placed last
  TFraction step;                   // from the current click to the next
  TFraction previousStep;
  int32_t interval;                 // ticks from the current click to the next
  int32_t previousInterval = 1;
  bool upbeat;                      // until the first accent: the clicks before it move
  TCLICKNOTE* lastAccent = nullptr;
  TCLICKNOTE* segmentStart;         // the first click an accent's shift moves
};

}  // namespace

void THMIDIFILE::CreateClickTrack(TFraction meter) {
  Message("Start<CreateClickTrack>\n");
  if (meter == TFraction(0, 1)) {
    Message("Error: Create ClickTrack::barlength == 0!\n");
    return;
  }
  auto list = std::make_unique<TLISTE>(142, 75);
  Statistics(this, list.get());
  TCLICKTRACK* ct = clickTrack;

  const int16_t threshold = AccentThreshold(ct);
  const TFirstAccents accents = FindFirstAccents(ct, threshold);
  if (!accents.second) {
    PrintError(29);
    return;
  }
  // The quarter length in ticks, from the bar the first two accents span.
  const int32_t barTicks = TickDistance(accents.first, accents.second);
  list->FindQuarter(barTicks / meter.AsDouble() / 4.0);

  list->Mult = 1.0;
  TClickPositions positions(ct, meter, barTicks, accents.upbeat);
  for (TCLICKNOTE* click = ct->first; click; click = click->next) {
    if (click->Intens > threshold) positions.AtAccent(click);
    positions.Place(click, *list);
  }

  CreateTempoTrack(ct, controlTrack);
  list.reset();
  FilePtr trace(std::fopen("ctrack2.txt", "w"));
  if (trace) PrintClickTrack(ct, trace.get());
  trace.reset();
  Message("End<CreateClickTrack>\n");
}
