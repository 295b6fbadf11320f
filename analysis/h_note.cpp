/*
 * Builds notes entirely through their base classes.
 */
#include "analysis/h_note.h"

// TMusicalObject is a virtual base, so the most derived class must initialize it.
THNOTE::THNOTE(TFraction position, TFraction duration, uint8_t pitch, uint8_t velocity)
    : TMusicalObject(position), TQNOTE(position, duration, pitch, velocity) {}

THNOTE::~THNOTE() = default;
