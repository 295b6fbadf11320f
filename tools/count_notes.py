#!/usr/bin/env python3
"""Prints how many notes a Standard MIDI File holds: its note-on events of a
velocity above 0, in every track chunk. tools/bench.sh divides by it.

usage: count_notes.py FILE
"""
import sys


def varlen(data, at):
    value = 0
    for _ in range(4):
        if at >= len(data):
            break
        byte = data[at]
        at += 1
        value = (value << 7) | (byte & 0x7F)
        if byte < 0x80:
            break
    return value, at


def count_chunk(data):
    notes = 0
    at = 0
    status = 0
    while at < len(data):
        _, at = varlen(data, at)
        if at >= len(data):
            break
        if data[at] >= 0x80:
            status = data[at]
            at += 1
        if status == 0xFF:
            at += 1  # the meta type
            length, at = varlen(data, at)
            at += length
        elif status in (0xF0, 0xF7):
            length, at = varlen(data, at)
            at += length
        elif status & 0xF0 in (0xC0, 0xD0):
            at += 1
        else:
            if status & 0xF0 == 0x90 and at + 1 < len(data) and data[at + 1] > 0:
                notes += 1
            at += 2
    return notes


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip())
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    notes = 0
    at = 0
    while at + 8 <= len(data):
        kind = data[at:at + 4]
        length = int.from_bytes(data[at + 4:at + 8], "big")
        if kind == b"MTrk":
            notes += count_chunk(data[at + 8:at + 8 + length])
        at += 8 + length
    print(notes)


if __name__ == "__main__":
    main()
