#!/usr/bin/env python3
"""Generates a long performance of our own making as a Standard MIDI File:
six note tracks (melody with grace notes and trills, block chords, bass, a
running middle voice, a counter-melody, sustained pads), timing jitter,
velocity accents on the bar lines, controllers, and a tempo change every 32
bars. The same NOTES and SEED always give the same bytes.

usage: gen_performance.py NOTES OUT.mid [SEED] [--format0] [--click] [--drift] [--triplets]
  --format0  one track chunk holding every channel (SMF format 0)
  --click    adds a click track (one note per quarter, channel 10) as the last
             track, for tempo detection by click track
  --drift    plays the notes with a tempo that wanders smoothly within +-10 %
             (a period of 24 bars), for tempo detection by beat tracking
  --triplets the melody plays its beats as triplet eighths, dotted eighths with
             a sixteenth, or quarters, and the chords dotted quarters and
             eighths, for masks of dotted and triplet values
"""
import math
import random
import struct
import sys

from smf import chunk, varlen

PPQ = 480
BAR = 4 * PPQ


def meta(kind, data):
    return b"\xff" + bytes([kind]) + varlen(len(data)) + data


# Performed tick of a notated tick; identity unless --drift is given.
WARP = [lambda tick: tick]


def drift(tick, period=24 * 4 * 480):
    # The slope 1 + 0.1 cos(...) is the tempo ratio: within +-10 %.
    return int(round(tick + 0.1 * period / (2 * math.pi) * math.sin(2 * math.pi * tick / period)))


class Track:
    def __init__(self, channel, name, program):
        self.channel = channel
        self.events = [(0, 0, meta(0x03, name.encode())),
                       (0, 0, bytes([0xC0 | channel, program]))]
        self.notes = 0

    def note(self, on, length, key, velocity):
        key = max(0, min(127, key))
        off = WARP[0](on + max(1, length))
        on = WARP[0](on)
        self.events.append((on, 2, bytes([0x90 | self.channel, key, velocity])))
        self.events.append((max(on + 1, off), 1, bytes([0x80 | self.channel, key, 64])))
        self.notes += 1


def jitter(rng, tick, amount=12):
    return max(0, tick + rng.randrange(-amount, amount + 1))


def velocity(rng, tick):
    return 96 if tick % BAR == 0 else rng.randrange(50, 80)


SCALE = [0, 2, 4, 5, 7, 9, 11]


def pitch(rng, base):
    degree = rng.randrange(14)
    return base + 12 * (degree // 7) + SCALE[degree % 7]


def melody(track, rng, count):
    tick = 0
    while track.notes < count:
        key = pitch(rng, 72)
        on = jitter(rng, tick)
        ornament = rng.random()
        if ornament < 0.05 and on >= 60:
            # A grace note just before the beat.
            track.note(on - 50, 45, key + 2, 60)
        elif ornament < 0.08:
            # A trill of short alternating notes leading into the note.
            for i in range(6):
                track.note(on + 30 * i, 32, key + (i % 2), 70)
            on += 180
        track.note(on, int(PPQ // 2 * rng.choice([0.5, 0.8, 0.95, 1.0])), key,
                   velocity(rng, tick))
        tick += PPQ // 2


def triplet_melody(track, rng, count):
    # Beat by beat: three triplet eighths, a dotted eighth and a sixteenth, or a quarter.
    tick = 0
    while track.notes < count:
        shape = rng.random()
        if shape < 0.45:
            steps = [PPQ // 3] * 3
        elif shape < 0.8:
            steps = [PPQ * 3 // 4, PPQ // 4]
        else:
            steps = [PPQ]
        for step in steps:
            track.note(jitter(rng, tick), int(step * rng.choice([0.8, 0.95, 1.0])),
                       pitch(rng, 72), velocity(rng, tick))
            tick += step


def dotted_chords(track, rng, count):
    # A dotted quarter and an eighth to each half bar.
    tick = 0
    while track.notes < count:
        for step in (PPQ * 3 // 2, PPQ // 2):
            key = pitch(rng, 60)
            on = jitter(rng, tick)
            length = int(step * rng.choice([0.8, 0.95, 1.0]))
            v = velocity(rng, tick)
            for k in (key, key + 4, key + 7):
                track.note(on, length, k, v)
            tick += step


def chords(track, rng, count):
    tick = 0
    while track.notes < count:
        key = pitch(rng, 60)
        on = jitter(rng, tick)
        length = int(PPQ * rng.choice([0.5, 0.8, 0.95, 1.0]))
        v = velocity(rng, tick)
        for k in (key, key + 4, key + 7):
            track.note(on, length, k, v)
        tick += PPQ


def line(track, rng, count, base, step, choices):
    tick = 0
    while track.notes < count:
        track.note(jitter(rng, tick), int(step * rng.choice(choices)), pitch(rng, base),
                   velocity(rng, tick))
        tick += step


def controllers(track, rng, length):
    # A volume swell and a little pitch bend every few bars, for the log.
    for tick in range(0, length, 4 * BAR):
        track.events.append((tick, 0, bytes([0xB0 | track.channel, 7, rng.randrange(80, 120)])))
        track.events.append((tick + PPQ, 0, bytes([0xE0 | track.channel, 0, 64 + rng.randrange(8)])))


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    flags = {a for a in sys.argv[1:] if a.startswith("--")}
    total = int(args[0])
    out = args[1]
    rng = random.Random(int(args[2]) if len(args) > 2 else 7)
    if "--drift" in flags:
        WARP[0] = drift

    # Shares of the notes: melody, chords (3 notes each), bass, middle, counter, pads.
    shares = [0.25, 0.25, 0.08, 0.25, 0.12, 0.05]
    tracks = [Track(0, "Melody", 73), Track(1, "Chords", 0), Track(2, "Bass", 32),
              Track(3, "Middle", 24), Track(4, "Counter", 42), Track(5, "Pads", 89)]
    counts = [max(1, int(total * s)) for s in shares]
    if "--triplets" in flags:
        triplet_melody(tracks[0], rng, counts[0])
        dotted_chords(tracks[1], rng, counts[1])
    else:
        melody(tracks[0], rng, counts[0])
        chords(tracks[1], rng, counts[1])
    line(tracks[2], rng, counts[2], 36, 2 * PPQ, [0.5, 0.8, 0.95, 1.0])
    line(tracks[3], rng, counts[3], 55, PPQ // 4, [0.5, 0.8, 0.95, 1.0])
    line(tracks[4], rng, counts[4], 62, PPQ, [0.6, 0.9, 1.0, 1.05])
    line(tracks[5], rng, counts[5], 48, BAR, [1.0, 1.02])
    length = max(e[0] for t in tracks for e in t.events)
    controllers(tracks[3], rng, length)

    control = [(0, 0, meta(0x03, b"Performance")),
               (0, 0, meta(0x58, b"\x04\x02\x18\x08")),
               (0, 0, meta(0x59, b"\x01\x00"))]
    tempi = [120, 112, 126, 100, 132]
    tick = 0
    i = 0
    while tick <= length:
        mpq = 60000000 // tempi[i % len(tempi)]
        control.append((tick, 1, meta(0x51, struct.pack(">I", mpq)[1:])))
        tick += 32 * BAR
        i += 1

    if "--click" in flags:
        click = Track(9, "Click", 115)
        for beat in range(0, length + PPQ, PPQ):
            click.note(jitter(rng, beat, 20), 60, 76, 110 if beat % BAR == 0 else 70)
        tracks.append(click)

    if "--format0" in flags:
        events = list(control)
        for t in tracks:
            events.extend(t.events)
        data = b"MThd" + struct.pack(">IHHH", 6, 0, 1, PPQ) + chunk(events)
    else:
        data = b"MThd" + struct.pack(">IHHH", 6, 1, len(tracks) + 1, PPQ)
        data += chunk(control)
        for t in tracks:
            data += chunk(t.events)
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
