#pragma once

#include <cstdint>

#include "core/fraction.h"

// ticks * 60000 / ppq / tempo, truncating; 0 with a message when ppq or tempo is 0.
int32_t DTIMEToMS(long ppq, long tempo, long ticks);
// 60000 / tempo, 0 when the tempo is 0.
long MsPerQuarter(long tempo);
// (60000 / tempo) * beats; 0/1 with a message when the tempo is 0.
TFraction BeatsToMs(long tempo, TFraction beats);
