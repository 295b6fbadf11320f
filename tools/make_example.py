#!/usr/bin/env python3
"""Writes examples/example.mid: a short two-voice piece in 3/4 played with a
little jitter, made for this project (format 1, PPQ 480, 96 quarters/min)."""
import struct
import sys

from smf import varlen

PPQ = 480


def chunk(events):
    """events: list of (tick, bytes); written in time order with delta times."""
    data = b""
    now = 0
    for tick, payload in sorted(events, key=lambda e: e[0]):
        data += varlen(tick - now) + payload
        now = tick
    data += varlen(0) + b"\xff\x2f\x00"
    return b"MTrk" + struct.pack(">I", len(data)) + data


def notes(channel, plan, jitter):
    """plan: (start quarter, length in quarters, key, velocity[, held share])."""
    events = []
    for i, (start, length, key, velocity, *held) in enumerate(plan):
        on = int(start * PPQ) + jitter[i % len(jitter)]
        off = on + int(length * PPQ * (held[0] if held else 0.92))
        events.append((on, bytes([0x90 | channel, key, velocity])))
        events.append((off, bytes([0x80 | channel, key, 64])))
    return events


def main(path):
    control = [
        (0, b"\xff\x03\x07Example"),
        (0, b"\xff\x51\x03" + struct.pack(">I", 60000000 // 96)[1:]),
        (0, b"\xff\x58\x04\x03\x02\x18\x08"),
    ]
    upper = [(0, 1, 62, 90), (1, 1, 66, 70), (2, 1, 69, 72), (3, 3, 69, 88),
             (6, 1, 71, 86, 0.35), (7, 0.5, 69, 70), (7.5, 0.5, 67, 68), (8, 1, 66, 72),
             (9, 2, 64, 84), (11, 1, 62, 70), (12, 3, 62, 90)]
    lower = [(2, 1, 50, 70), (3, 3, 50, 80), (6, 3, 55, 78), (9, 3, 57, 76),
             (12, 3, 50, 84)]
    data = b"MThd" + struct.pack(">IHHH", 6, 1, 3, PPQ)
    data += chunk(control)
    data += chunk(notes(0, upper, [0, 7, -5, 4, -9, 3]))
    data += chunk(notes(1, lower, [5, -3, 8, -6]))
    with open(path, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "examples/example.mid")
