#!/usr/bin/env python3
"""Generates short pieces of our own making with known score positions and
renders them as performances: a Standard MIDI File and a truth file that
lists every note's score position (whole notes, lowest terms) and key.

A piece is a melody in 4/4, 3/4 or 6/8, with mixed note values and
syncopations, sometimes a pickup, alone or over an accompaniment: bass and
chords, broken chords, chords off the beat, or a second, slower melody. A
performance keeps the file's tempo as the sequencer's (PPQ 480, the piece's
nominal tempo) and plays the piece:
  steady    deadpan: every note on its tick
  jittered  the nominal tempo, onsets off by about 10 ms, some articulation
  drifting  a tempo that wanders smoothly within +-10 % over the piece
  combined  drift, phrase rubato, a closing ritardando, articulation,
            melody played a little ahead of the chords, 10 ms jitter
  accel     an accelerando from 90 to 130 quarters a minute (or back, as a
            ritardando), nothing else
The same category and seed always give the same bytes.

usage: gen_pieces.py CATEGORY SEED OUT.mid OUT.truth [--meter 4/4|3/4|6/8] [--pickup]
"""
import math
import random
import struct
import sys
from fractions import Fraction as F

from smf import chunk

PPQ = 480
CATEGORIES = ("steady", "jittered", "drifting", "combined", "accel")


# --- composition ---------------------------------------------------------------

# Rhythm cells of one beat, as note values (negative: a rest).
SIMPLE_CELLS = [
    [F(1, 4)], [F(1, 4)], [F(1, 8), F(1, 8)], [F(1, 8), F(1, 8)],
    [F(3, 16), F(1, 16)], [F(1, 16), F(1, 16), F(1, 8)], [F(1, 8), F(1, 16), F(1, 16)],
    [F(1, 16)] * 4, [F(-1, 8), F(1, 8)],
]
# Cells of two beats.
SIMPLE_LONG = [[F(1, 2)], [F(3, 8), F(1, 8)], [F(1, 4), F(1, 4)], [F(-1, 4), F(1, 4)]]
# Cells of one dotted quarter (6/8).
COMPOUND_CELLS = [
    [F(1, 4), F(1, 8)], [F(1, 4), F(1, 8)], [F(1, 8)] * 3, [F(3, 8)],
    [F(1, 8), F(1, 16), F(1, 16), F(1, 8)], [F(3, 16), F(1, 16), F(1, 8)],
    [F(-1, 8), F(1, 8), F(1, 8)],
]
SCALE = [0, 2, 4, 5, 7, 9, 11]


def meter_of(text):
    num, den = (int(x) for x in text.split("/"))
    return num, den


TEXTURES = ("chords", "broken", "solo", "offbeat", "duet")


def compose(rng, meter, pickup, fast, texture):
    """Returns (notes, bar length); notes are (position, length, key,
    velocity, part) with positions from 0 (a pickup starts at 0)."""
    num, den = meter_of(meter)
    compound = den == 8 and num % 3 == 0
    beat = F(3, 8) if compound else F(1, den)
    beats = num // 3 if compound else num
    bar = beat * beats
    bars = rng.randrange(16, 33)
    start = F(0)
    if pickup:
        start = rng.choice([beat, F(1, 8)] if not compound else [F(1, 8), F(3, 8)])
    notes = []
    degree = 7

    def add(pos, length, key, vel, part):
        notes.append((pos, length, key, vel, part))

    def step_pitch(base=72):
        nonlocal degree
        degree = max(0, min(13, degree + rng.choice([-2, -1, -1, 1, 1, 2, 0, 3, -3])))
        return base + 12 * (degree // 7) + SCALE[degree % 7] - 12

    # Pickup: before the first downbeat, from 0.
    if pickup:
        if start == F(1, 8):
            add(F(0), F(1, 8), step_pitch(), 70, "m")
        elif compound:
            for k in range(3):
                add(k * F(1, 8), F(1, 8), step_pitch(), 70, "m")
        else:
            add(F(0), F(1, 8), step_pitch(), 70, "m")
            add(F(1, 8), F(1, 8), step_pitch(), 66, "m")

    def short_enough(cell):
        return not fast or min(abs(v) for v in cell) >= F(1, 8)

    simple = [c for c in SIMPLE_CELLS if short_enough(c)]
    long_cells = SIMPLE_LONG + [[F(1, 8), F(1, 4), F(1, 8)], [F(-1, 8), F(1, 4), F(1, 8)]]
    compound_cells = [c for c in COMPOUND_CELLS if short_enough(c)]

    def melody_bar(bar_start, part, base, last_bar, sparse):
        pos = bar_start
        i = 0
        while i < beats:
            accent = 96 if i == 0 else 80
            if last_bar and i == 0:
                add(pos, bar, step_pitch(base), accent, part)
                return
            if sparse or (not compound and i + 1 < beats and rng.random() < 0.3):
                if compound:
                    cell, span = [F(3, 8)], 1
                elif i + 1 < beats:
                    cell, span = rng.choice(long_cells), 2
                else:
                    cell, span = [F(1, 4)], 1
            else:
                cell, span = rng.choice(compound_cells if compound else simple), 1
            for j, value in enumerate(cell):
                if value > 0:
                    add(pos, value, step_pitch(base), accent if j == 0 else rng.randrange(58, 74), part)
                pos += abs(value)
            i += span

    for b in range(bars):
        bar_start = start + b * bar
        last_bar = b == bars - 1
        melody_bar(bar_start, "m", 72, last_bar, False)
        root = 36 + rng.choice([0, 5, 7, 9, 2])
        if texture == "solo":
            continue
        if texture == "duet":
            melody_bar(bar_start, "c", 60, last_bar, True)
            continue
        if last_bar:
            add(bar_start, bar, root, 90, "b")
            for k in (12, 16, 19):
                add(bar_start, bar, root + k, 76, "c")
            continue
        if compound:
            for h in range(beats):
                add(bar_start + h * beat, F(1, 4), root, 88 if h == 0 else 76, "b")
                add(bar_start + h * beat + F(1, 4), F(1, 8), root + 12 + rng.choice([4, 7]), 60, "c")
        elif texture == "broken" and not fast:
            figure = [0, 7, 12, 16, 12, 7, 0, 7]
            for h in range(beats * 2):
                add(bar_start + h * beat / 2, beat / 2, root + figure[h % 8],
                    84 if h == 0 else 60, "b")
        elif texture == "offbeat":
            for h in range(beats):
                add(bar_start + h * beat, beat / 2, root + (7 if h % 2 else 0), 86 if h == 0 else 74, "b")
                for k in (16, 19):
                    add(bar_start + h * beat + beat / 2, beat / 2, root + k, 58, "c")
        else:
            add(bar_start, beat * (2 if beats % 2 == 0 else 1), root, 90, "b")
            for h in range(1 if beats % 2 else 0, beats):
                if beats % 2 == 0 and h == 0:
                    continue
                for k in (16, 19):
                    add(bar_start + h * beat, beat, root + k, 62, "c")
            if beats % 2 == 0:
                add(bar_start + 2 * beat, beat * 2, root + 7, 84, "b")
    return notes, bar


# --- performance ----------------------------------------------------------------


def smooth_curve(rng, length):
    """A smooth function of the score position in [-1, 1]."""
    parts = [(rng.uniform(0.6, 1.8), rng.uniform(0, 2 * math.pi), rng.uniform(0.4, 1.0))
             for _ in range(3)]
    samples = [sum(a * math.sin(2 * math.pi * f * i / 200 + p) for f, p, a in parts)
               for i in range(201)]
    peak = max(abs(s) for s in samples) or 1.0

    def curve(pos):
        x = float(pos / length) if length else 0.0
        return sum(a * math.sin(2 * math.pi * f * x + p) for f, p, a in parts) / peak
    return curve


def tempo_function(rng, category, nominal, length, bar):
    """Quarter notes a minute as a function of the score position."""
    if category in ("steady", "jittered"):
        return lambda pos: nominal
    if category == "accel":
        up = rng.random() < 0.5
        a, b = (90.0, 130.0) if up else (130.0, 90.0)
        return lambda pos: a + (b - a) * float(pos / length)
    drift = smooth_curve(rng, length)
    if category == "drifting":
        return lambda pos: nominal * (1 + 0.1 * drift(pos))
    # Combined: drift, a breath at the end of every fourth bar, a closing ritardando.
    phrase = 4 * bar

    def tempo(pos):
        t = nominal * (1 + 0.08 * drift(pos))
        into = float((pos % phrase) / phrase)
        if into > 0.85:
            t *= 1 - 0.12 * (into - 0.85) / 0.15
        left = float((length - pos) / bar)
        if left < 2:
            t *= 1 - 0.25 * (2 - left) / 2
        return t
    return tempo


def render(rng, category, notes, nominal, bar):
    """Performed (on tick, off tick, key, velocity, part) for every note."""
    length = max(p + l for p, l, *_ in notes)
    tempo = tempo_function(rng, category, nominal, length, bar)
    # Seconds at every 1/64 of a whole note, by integrating the tempo.
    step = F(1, 64)
    steps = int(length / step) + 2
    seconds = [0.0]
    for i in range(steps):
        mid = (i + F(1, 2)) * step
        seconds.append(seconds[-1] + float(step) * 4 * 60.0 / tempo(mid))

    def at(pos):
        i = int(pos / step)
        frac = float(pos / step - i)
        return seconds[i] + (seconds[i + 1] - seconds[i]) * frac

    ticks_per_second = PPQ * nominal / 60.0
    jitter = category in ("jittered", "combined")
    articulate = category in ("jittered", "combined")
    out = []
    phrase_style = {}
    for pos, value, key, velocity, part in notes:
        on = at(pos)
        off = at(pos + value)
        if jitter:
            on += max(-0.03, min(0.03, rng.gauss(0, 0.010)))
        if category == "combined" and part == "m":
            on -= 0.008
        held = 0.92
        if articulate:
            phrase = int(pos / (2 * bar))
            style = phrase_style.setdefault((phrase, part), rng.choice([0.6, 0.85, 0.95, 1.02]))
            held = style
        off = on + max(0.14, (off - on if off > on else 0.0) * held)
        if category == "steady":
            on_tick = int(round(float(pos) * 4 * PPQ))
            off_tick = on_tick + int(round(float(value) * 4 * PPQ * 0.92))
        else:
            on_tick = max(0, int(round(on * ticks_per_second)))
            off_tick = max(on_tick + 1, int(round(off * ticks_per_second)))
        vel = max(1, min(127, velocity + (rng.randrange(-6, 7) if category != "steady" else 0)))
        out.append((on_tick, off_tick, key, vel, part))
    return out


# --- files ----------------------------------------------------------------------


def midi_bytes(performed, meter, nominal):
    num, den = meter_of(meter)
    power = {2: 1, 4: 2, 8: 3}[den]
    control = [(0, 0, b"\xff\x03\x05Piece"),
               (0, 0, b"\xff\x51\x03" + struct.pack(">I", int(60000000 // nominal))[1:]),
               (0, 0, bytes([0xFF, 0x58, 0x04, num, power, 0x18, 0x08]))]
    tracks = {"m": (0, 73), "b": (1, 32), "c": (2, 0)}
    data = b"MThd" + struct.pack(">IHHH", 6, 1, len(tracks) + 1, PPQ) + chunk(control)
    for part, (channel, program) in tracks.items():
        events = [(0, 0, bytes([0xC0 | channel, program]))]
        for on, off, key, vel, p in performed:
            if p != part:
                continue
            events.append((on, 2, bytes([0x90 | channel, key, vel])))
            events.append((off, 1, bytes([0x80 | channel, key, 64])))
        data += chunk(events)
    return data


def make(category, seed, meter=None, pickup=None):
    """(midi bytes, truth text, description) of one piece and performance."""
    rng = random.Random(f"{category}:{seed}")
    piece = random.Random(f"piece:{seed}")
    if meter is None:
        meter = piece.choice(["4/4", "4/4", "3/4", "6/8"])
    if pickup is None:
        pickup = piece.random() < 0.35
    nominal = piece.choice([72, 84, 96, 108, 120, 132])
    if meter == "6/8":
        nominal = piece.choice([90, 108, 120, 144])  # quarters: dotted quarter 60..96
    fast = nominal > 100
    texture = piece.choice(TEXTURES)
    notes, bar = compose(piece, meter, pickup, fast, texture)
    if category == "accel":
        nominal = 110
    performed = render(rng, category, notes, nominal, bar)
    truth = "".join(f"{p.numerator}/{p.denominator} {key}\n"
                    for p, _l, key, _v, _part in sorted(notes, key=lambda n: (n[0], n[2])))
    description = (f"{category} seed {seed}: {meter}, {nominal}/min, {texture},"
                   f" pickup {'yes' if pickup else 'no'}")
    return midi_bytes(performed, meter, nominal), truth, description


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    options = sys.argv[1:]
    if len(args) < 4 or args[0] not in CATEGORIES:
        sys.stderr.write(__doc__)
        sys.exit(2)
    meter = None
    if "--meter" in options:
        meter = options[options.index("--meter") + 1]
        args = [a for a in args if a != meter]
    pickup = True if "--pickup" in options else None
    midi, truth, _ = make(args[0], int(args[1]), meter, pickup)
    with open(args[2], "wb") as f:
        f.write(midi)
    with open(args[3], "w") as f:
        f.write(truth)


if __name__ == "__main__":
    main()
