#include "analysis/tempo_track.h"

#include <cstdlib>
#include <new>

#include "analysis/click_track.h"
#include "base/console.h"
#include "core/int_wrap.h"
#include "core/meta_object.h"
#include "core/time_convert.h"
#include "midi/track.h"

namespace {

// Every tempo object from the first one on goes; meter, key and the other
// control objects stay, since a later run must not lose what an earlier one
// put behind its tempo objects.
void RemoveTempoObjects(TTRACK* control) {
  TMusicalObject* object = control->FirstTempo();
  while (object) {
    TMusicalObject* rest = object->next;
    if (HasClassName(object, kTempoClassName)) control->DeleteRange(object, rest);
    object = rest;
  }
}

}  // namespace

void CreateTempoTrack(TCLICKTRACK* clickTrack, TTRACK* control) {
  if (!control) {
    Message("CreateTempoTrack ControlTrack==NULL!\n");
    return;
  }
  RemoveTempoObjects(control);
  if (!clickTrack) return;

  const TCLICKNOTE* prev = clickTrack->first;
  clickTrack->cursor = clickTrack->first;
  const TCLICKNOTE* k = prev ? prev->next : nullptr;
  int lastTempo = 0;
  bool firstInterval = true;
  TFraction pos(0, 1);
  // Positions mostly rise, or stay: each insertion starts from the one before
  // (which, of equal positions, stands first), back past what is not earlier.
  TMusicalObject* hint = nullptr;
  while (k) {
    const double beats = (k->RealTime - prev->RealTime).AsDouble() * 4.0;
    int32_t ms = DTIMEToMS(clickTrack->RPPQ, clickTrack->RTempo,
                           static_cast<long>(static_cast<int64_t>(k->PlayTime) - prev->PlayTime));
    if (beats > 0) {
      ms = ClampToInt32(ms / beats);
    } else {
      Message("Error CreateTempoTrack::Mult== 0");
    }
    int tempo = static_cast<int16_t>(SafeDiv32(60000, ms));
    if (!firstInterval && std::abs(tempo - lastTempo) < 20) {
      // A small change is damped to 40 % of its size.
      tempo = static_cast<int16_t>((tempo * 40 + lastTempo * 60) / 100);
    }
    if (std::abs(tempo - lastTempo) > 5 || firstInterval) {
      TMetaTempo* object = new (std::nothrow) TMetaTempo(pos, static_cast<int16_t>(tempo), 1, 4);
      CheckOrExit(object != nullptr);
      control->InsertNear(object, hint);
      hint = object;
      lastTempo = tempo;
    }
    prev = k;
    pos = k->RealTime;
    k = k->next;
    firstInterval = false;
  }
}
