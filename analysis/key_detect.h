#pragma once

#include <cstdint>

class TMIDIFILE;

// Key number (sharps, negative: flats) from the semitone steps of every voice.
int16_t DetectKey(TMIDIFILE* file);
