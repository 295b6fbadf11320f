#!/usr/bin/env python3
"""Generates a long performance of our own making as a Standard MIDI File:
several tracks (melody, chords, bass, a running middle voice), timing jitter,
velocity accents and a few tempo changes.

usage: gen_performance.py NOTES OUT.mid [SEED]
"""
import random
import struct
import sys

PPQ = 480


def varlen(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, (value & 0x7F) | 0x80)
        value >>= 7
    return bytes(out)


def chunk(events):
    events.sort(key=lambda e: (e[0], e[1]))
    parts = []
    now = 0
    for tick, _order, payload in events:
        parts.append(varlen(tick - now))
        parts.append(payload)
        now = tick
    parts.append(b"\x00\xff\x2f\x00")
    data = b"".join(parts)
    return b"MTrk" + struct.pack(">I", len(data)) + data


def main():
    total = int(sys.argv[1])
    out = sys.argv[2]
    rng = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else 7)
    scale = [0, 2, 4, 5, 7, 9, 11]
    # Share of the notes per track: melody, chords (3 notes each), bass, middle.
    shares = [0.3, 0.3, 0.1, 0.3]
    bar = 4 * PPQ
    tracks = []
    for index, share in enumerate(shares):
        count = max(1, int(total * share))
        channel = index
        events = []
        made = 0
        tick = 0
        step = {0: PPQ // 2, 1: PPQ, 2: 2 * PPQ, 3: PPQ // 4}[index]
        base = {0: 72, 1: 60, 2: 36, 3: 55}[index]
        while made < count:
            degree = rng.randrange(14)
            key = base + 12 * (degree // 7) + scale[degree % 7]
            accent = (tick % bar) == 0
            velocity = 96 if accent else rng.randrange(50, 80)
            on = max(0, tick + rng.randrange(-12, 13))
            length = int(step * rng.choice([0.5, 0.8, 0.95, 1.0]))
            keys = [key, key + 4, key + 7] if index == 1 else [key]
            for k in keys:
                k = min(127, k)
                events.append((on, 1, bytes([0x90 | channel, k, velocity])))
                events.append((on + max(1, length), 0, bytes([0x80 | channel, k, 64])))
                made += 1
            tick += step
        tracks.append(events)
    length = max(e[0] for t in tracks for e in t)
    control = [(0, 0, b"\xff\x58\x04\x04\x02\x18\x08")]
    tick = 0
    tempi = [120, 112, 126, 100, 132]
    i = 0
    while tick <= length:
        mpq = 60000000 // tempi[i % len(tempi)]
        control.append((tick, 1, b"\xff\x51\x03" + struct.pack(">I", mpq)[1:]))
        tick += 32 * bar
        i += 1
    data = b"MThd" + struct.pack(">IHHH", 6, 1, len(tracks) + 1, PPQ)
    data += chunk(control)
    for events in tracks:
        data += chunk(events)
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
