#pragma once

#include <cstdint>

#include "core/fraction.h"
#include "core/int_wrap.h"

// The message and 0 of DTIMEToMS when ppq or tempo is 0.
int32_t DTIMEToMSOfZero(long ppq);
// ticks * 60000 / ppq / tempo, truncating; 0 with a message when ppq or tempo
// is 0. Inline: every rest of the listing and every note's alignment asks.
inline int32_t DTIMEToMS(long ppq, long tempo, long ticks) {
  if (ppq == 0 || tempo == 0) return DTIMEToMSOfZero(ppq);
  const int64_t perQuarter = SafeDiv64(WrapMul64(ticks, 60000), ppq);
  return Wrap32(SafeDiv64(perQuarter, tempo));
}
// 60000 / tempo, 0 when the tempo is 0.
long MsPerQuarter(long tempo);
// (60000 / tempo) * beats; 0/1 with a message when the tempo is 0.
TFraction BeatsToMs(long tempo, TFraction beats);
