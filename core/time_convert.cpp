/*
 * Turns tempo and beats into milliseconds; a zero divisor yields zero, which MsPerQuarter returns
 * without a message.
 */
#include "core/time_convert.h"

#include "base/console.h"
#include "core/int_wrap.h"

int32_t DTIMEToMSOfZero(long ppq) {
  if (ppq == 0) {
    Message("Error: DTIMEToMS:: ppq == 0\n");
  } else {
    Message("\nError: Division by tempo == 0!\n");
  }
  return 0;
}

long MsPerQuarter(long tempo) {
  if (tempo == 0) return 0;
  return SafeDiv64(60000, tempo);
}

TFraction BeatsToMs(long tempo, TFraction beats) {
  if (tempo == 0) {
    Message("\nError: Division by tempo == 0!\n");
    return TFraction(0, 1);
  }
  // The quarter is truncated to whole milliseconds before scaling: tempo 90 gives 666, so 3 beats
  // make 1998, not 2000.
  return TFraction(MsPerQuarter(tempo), 1) * beats;
}
