#include "analysis/onset_stats.h"

#include <cstdint>
#include <memory>
#include <new>

#include "analysis/click_track.h"
#include "analysis/h_midi.h"
#include "analysis/tempo_track.h"
#include "base/console.h"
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

TLISTE::~TLISTE() {
  while (first) {
    TELEMENT* rest = first->next;
    delete first;
    first = rest;
  }
}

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

void THMIDIFILE::CreateClickTrack(TFraction meter) {
  Message("Start<CreateClickTrack>\n");
  const TFraction zero(0, 1);
  if (meter == zero) {
    Message("Error: Create ClickTrack::barlength == 0!\n");
    return;
  }
  auto list = std::make_unique<TLISTE>(142, 75);
  Statistics(this, list.get());
  TCLICKTRACK* ct = clickTrack;
  bool upbeat = false;

  const int16_t threshold = AccentThreshold(ct);
  TCLICKNOTE* a1 = nullptr;
  TCLICKNOTE* a2 = nullptr;
  for (TCLICKNOTE* k = ct->first; k && !a2; k = k->next) {
    if (k->Intens > threshold) {
      if (!a1) {
        a1 = k;
      } else {
        a2 = k;
      }
    } else if (k == ct->first) {
      upbeat = true;
    }
  }
  if (!a2) {
    PrintError(29);
    return;
  }

  const double barLength = meter.AsDouble();
  const int32_t bar = TickDistance(a1, a2);
  list->FindQuarter(bar / barLength / 4.0);

  int32_t ioi = bar;
  TFraction step = meter;
  TFraction prevStep;
  int32_t prevIOI = 1;
  TFraction lastPos(-1, 1);
  TFraction P(0, 1);
  list->Mult = 1.0;
  TCLICKNOTE* lastAccent = nullptr;
  TCLICKNOTE* segStart = ct->first;

  for (TCLICKNOTE* k = ct->first; k; k = k->next) {
    TCLICKNOTE* kn = k->next;
    if (k->Intens > threshold) {
      const TFraction R = P % meter;
      const TFraction D = meter - R;
      TFraction S;
      if (D > R) {
        S = (P - R <= lastPos) ? D : zero - R;
      } else {
        S = D;
      }
      if (upbeat) S = D;
      if (upbeat || (S > zero && S < TFraction(1, 8))) {
        ShiftClicks(ct, upbeat ? ct->first : segStart, k, S);
        P += S;
        upbeat = false;
        segStart = kn;
      } else if (lastAccent && S > zero) {
        // The accent came too early for a small correction: spread the bar
        // since the last accent over whole quarters of its own length.
        const double qb = TickDistance(lastAccent, k) / barLength / 4.0;
        CheckOrExit(qb != 0.0);
        const int32_t quarter = ClampToInt32(qb);
        P = lastAccent->RealTime;
        for (TCLICKNOTE* x = lastAccent->next; x && x != k; x = x->next) {
          // A quarter shorter than a tick counts every click as quarter 0.
          const int32_t n = SafeDiv32(TickDistance(lastAccent, x), quarter);
          x->RealTime = P + TFraction(n, 4);
        }
        P = P + meter;
        segStart = kn;
      }
      lastAccent = k;
    }

    const long n = k->RealTime.IntegerPart();
    k->RealTime = P;
    const TELEMENT* e = list->FindByNumber(n);
    prevIOI = ioi;
    prevStep = step;
    lastPos = P;
    step = e ? e->PPN : zero;

    if (kn) {
      ioi = TickDistance(k, kn);
      if (step == zero) {
        segStart = kn;
        int32_t ratio = 0;
        if (ioi == 0) {
          Message("THMIDI::CreateClickTrack PlayDiff == 0\n");
        } else {
          ratio = SafeDiv32(prevIOI, ioi);
        }
        step = ratio != 0 ? prevStep * (1.0 / ratio) : prevStep;
      }
    }
    P += step;
  }

  CreateTempoTrack(ct, controlTrack);
  list.reset();
  FilePtr trace(std::fopen("ctrack2.txt", "w"));
  if (trace) PrintClickTrack(ct, trace.get());
  trace.reset();
  Message("End<CreateClickTrack>\n");
}
