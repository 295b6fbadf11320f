#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/:
small MIDI files of our own making (each a few hundred bytes to a few KB)
and configuration, mask and pattern texts.

usage: fuzz/make_corpus.py   (from the repository root or anywhere)
"""
import math
import os
import random
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, 'tools'))
from smf import varlen  # noqa: E402


def chunk(events, end=True):
    """events: (tick, payload bytes), written in time order with delta times."""
    data = b""
    now = 0
    for tick, payload in sorted(events, key=lambda e: e[0]):
        data += varlen(tick - now) + payload
        now = tick
    if end:
        data += b"\x00\xff\x2f\x00"
    return b"MTrk" + struct.pack(">I", len(data)) + data


def header(fmt, tracks, ppq, length=6):
    return b"MThd" + struct.pack(">IHHH", length, fmt, tracks, ppq)


def tempo(tick, bpm):
    return (tick, b"\xff\x51\x03" + struct.pack(">I", 60000000 // bpm)[1:])


def meter(tick, num, power):
    return (tick, bytes([0xFF, 0x58, 0x04, num, power, 0x18, 0x08]))


def key(tick, sf, minor):
    return (tick, bytes([0xFF, 0x59, 0x02, sf & 0xFF, minor]))


def note(channel, on, length, pitch, velocity):
    return [(on, bytes([0x90 | channel, pitch, velocity])),
            (on + length, bytes([0x80 | channel, pitch, 64]))]


def control(bpm=120, num=4, power=2, sf=0, minor=0):
    return [(0, b"\xff\x03\x04Ctrl"), tempo(0, bpm), meter(0, num, power), key(0, sf, minor)]


def melody(rng, channel, count, ppq, step, base, jitter=12, accent_every=4):
    events = []
    scale = [0, 2, 4, 5, 7, 9, 11, 12]
    for i in range(count):
        on = max(0, i * step + rng.randrange(-jitter, jitter + 1))
        velocity = 100 if i % accent_every == 0 else rng.randrange(50, 75)
        length = int(step * rng.choice([0.45, 0.9, 1.0]))
        events += note(channel, on, max(1, length), base + rng.choice(scale), velocity)
    return events


def steady(ppq=480):
    """4/4 at the file's tempo, loud downbeats, a chord per bar in a second track."""
    rng = random.Random(1)
    tunes = melody(rng, 0, 32, ppq, ppq, 67)
    chords = []
    for bar in range(8):
        for pitch in (48, 52, 55):
            chords += note(1, bar * 4 * ppq, 4 * ppq - 20, pitch, 90)
    return (header(1, 3, ppq) + chunk(control()) + chunk(tunes) + chunk(chords))


def ornaments(ppq=480):
    """Grace notes, a mordent, a trill and a glissando before long notes."""
    events = []
    t = 0
    def short(p):
        nonlocal t
        events.extend(note(0, t, 40, p, 70))
        t += 40
    def long(p):
        nonlocal t
        events.extend(note(0, t, ppq, p, 90))
        t += ppq
    short(62); long(64)                      # grace
    short(60); short(62); long(60)           # mordent
    for _ in range(3):                       # trill
        short(67); short(69)
    long(67)
    for p in range(60, 72, 2):               # glissando
        short(p)
    long(72)
    short(71); short(72); short(74); short(72); long(71)   # turn
    return header(1, 2, ppq) + chunk(control(96, 3, 2, 2, 0)) + chunk(events)


def format0(ppq=96):
    """One chunk with channels 1 and 10, running status and zero-velocity offs."""
    data = b""
    events = control(100, 6, 3, -3, 1)
    body = b""
    for i in range(16):
        body += b"\x00\x90" + bytes([60 + i % 5, 80])      # status
        body += b"\x18" + bytes([60 + i % 5, 0])           # running status, velocity 0
        body += b"\x00\x99" + bytes([36, 100]) + b"\x0c\x89" + bytes([36, 0])
    meta = b"".join(varlen(0) + p for _, p in events)
    data = meta + body + b"\x00\xff\x2f\x00"
    return header(0, 1, ppq) + b"MTrk" + struct.pack(">I", len(data)) + data


def mixed_events(ppq=240):
    """Every kind of event once: sysex, texts, controllers, bends, pressure."""
    body = [
        (0, b"\xf0\x05\x7e\x7f\x09\x01\xf7"),
        (0, b"\xff\x01\x05Piano"),
        (0, b"\xff\x06\x03Mrk"),
        (0, b"\xff\x00\x02\x00\x01"),
        (0, b"\xff\x7f\x03abc"),
        (0, b"\xc0\x05"),
        (0, b"\xb0\x07\x64"),
        (0, b"\xb0\x40\x7f"),
        (10, b"\xe0\x00\x40"),
        (20, b"\xd0\x30"),
        (30, b"\xa0\x3c\x20"),
        (40, b"\xf7\x02\x01\x02"),
    ]
    body += note(0, 50, 100, 60, 90) + note(0, 50, 100, 64, 90) + note(0, 150, 0, 62, 90)
    body += [(300, b"\x80\x3c\x40")]                # note-off without note-on
    body += note(2, 320, 200, 72, 50)               # another channel: the chunk is split
    body += [(400, b"\xff\x51\x03\x00\x00\x00")]    # tempo 0
    return header(1, 2, ppq) + chunk(control(140)) + chunk(body)


def clicks(ppq=480):
    """A click track in track 1 (header length 9 selects it) with an upbeat."""
    rng = random.Random(3)
    click = []
    for i in range(16):
        click += note(9, 200 + i * 500, 30, 76, 110 if i % 4 == 0 else 80)
    tune = note(0, 0, 180, 64, 70) + melody(rng, 0, 28, ppq, 250, 60, 20)
    return header(1, 3, ppq, 9) + chunk(control(120)) + chunk(click) + chunk(tune)


def clicks10(ppq=240):
    """Channel-10 clicks inside track 2 (header length 7 selects them), 3/4."""
    rng = random.Random(7)
    mixed = []
    for i in range(12):
        mixed += note(9, 100 + i * 260, 20, 42, 120 if i % 3 == 0 else 70)
    mixed += melody(rng, 1, 20, ppq, 130, 62, 15, 3)
    bass = melody(rng, 2, 8, ppq, 390, 40, 10, 3)
    return (header(1, 3, ppq, 7) + chunk(control(110, 3, 2, -2, 1)) + chunk(bass)
            + chunk(mixed))


def truncated(ppq=480):
    """A file cut inside its second track: no end-of-track event, a half event."""
    rng = random.Random(4)
    whole = header(1, 3, ppq) + chunk(control()) + chunk(melody(rng, 0, 12, ppq, ppq, 60))
    return whole + b"MTrk\x00\x00\x01\x00\x00\x90\x3c\x40\x83\x60"


def format2(ppq=120):
    rng = random.Random(5)
    return (header(2, 2, ppq) + chunk(control(80)) + chunk(melody(rng, 3, 10, ppq, ppq, 55)))


def voices256(ppq=480):
    """Two tracks of 128 notes held together: 256 voices after merging."""
    tracks = []
    for channel in range(2):
        data = b""
        for k in range(128):
            data += varlen(0 if k == 0 else 100) + bytes([0x90 | channel, k, 80])
        for k in range(128):
            data += varlen(480 if k == 0 else 1) + bytes([0x80 | channel, k, 0])
        data += b"\x00\xff\x2f\x00"
        tracks.append(b"MTrk" + struct.pack(">I", len(data)) + data)
    return header(1, 3, ppq) + chunk([tempo(0, 120)]) + b"".join(tracks)


def performance():
    """A denser piece of four voices with rubato, about 3 KB."""
    rng = random.Random(6)
    ppq = 480
    tracks = [melody(rng, c, 40, ppq, step, base, 30, 4)
              for c, (step, base) in enumerate([(240, 72), (480, 60), (960, 40)])]
    ctl = control(112) + [tempo(8 * ppq, 100), tempo(16 * ppq, 126), meter(12 * ppq, 3, 2)]
    return header(1, 4, ppq) + chunk(ctl) + b"".join(chunk(t) for t in tracks)


def drifting(ppq=480):
    """A tune over a bass whose tempo wanders within 10 %, with a pickup
    (header length 8 selects tempo detection by beats)."""
    rng = random.Random(11)
    tune, bass = [], []
    position = 0.0
    for i in range(36):
        length = rng.choice([0.5, 0.5, 1.0, 1.5])
        tune += note(0, drift(position, ppq), max(1, drift(position + length, ppq)
                                                   - drift(position, ppq) - 30),
                     60 + rng.choice([0, 2, 4, 5, 7, 9]), 100 if position % 4 == 0 else 70)
        position += length
    for beat in range(0, int(position), 2):
        bass += note(1, drift(beat, ppq), drift(beat + 1.8, ppq) - drift(beat, ppq), 40, 90)
    return header(1, 3, ppq, 8) + chunk(control(100, 3, 2)) + chunk(tune) + chunk(bass)


def drums(ppq=96):
    """Kick, snare and hi-hat on channel 10 only, slowing down (header length 8)."""
    hits = []
    tick = 0.0
    for i in range(48):
        for key in ([36] if i % 4 == 0 else []) + ([38] if i % 4 == 2 else []) + [42]:
            hits += note(9, int(tick), ppq // 4, key, 110 if key != 42 else 70)
        tick += ppq / 2 * (1 + i / 150)
    return header(0, 1, ppq, 8) + chunk(control(128) + hits)


def drift(quarters, ppq):
    """Tick of a position in quarters, played with a tempo that wanders by 10 %."""
    return int(round(ppq * (quarters + 0.1 * 16 / (2 * math.pi) * math.sin(2 * math.pi * quarters / 16))))


# Text behind this mark is the conversion target's mask and pattern file.
GRIDS_MARK = b"\n--qx--\n"

GRIDS = {
    "grids_triplets.mid": (steady, (
        "DURATIONS=1/4,1/3,1/8,1/6,0/1\n"
        "ATTACKPOINTS=1/3,1/1,1/4,1/9,1/8,1/12,1/16,1/5\n"
        "/4 /4 /4 /4\n*3/4 /4\n/4 /8 /8 /4 /4\n/12 /12 /12 *3/4\n")),
    "grids_lengths.mid": (ornaments, (
        "DURATIONS=1/1,1/2,1/3,1/4,1/5,1/6,1/7,1/8,1/9,1/10,1/11,1/12,1/13,1/14,1/15,1/16,"
        "1/17,1/18,1/19,1/20\n"
        "ATTACKPOINTS=1/0,1/4\n"
        "/4 /4 /4\n/2 /4\n/1\n/2 /2\n")),
    "settings_timing.mid": (steady, (
        "EQUAL_TIME=0\nLEGATO_TIME=-5\nSTACCATO_TIME=32767\nORNAMENT_TIME=500\n"
        "METER=7/8\nKEY=OFF\nPATTERN=ON\nDETECTKEY=DETECT\nDETECTMETER=OFF\n"
        "ORNAMENT1=(9,9,9,9,9,9}\nORNAMENT2={C_MANY\n"
        "/8 /8 /8 /8 /8 /8 /8\n*3/8 /2\n")),
    "settings_clicks.mid": (clicks, (
        "DETECTTEMPO=CLICKTRACK\nCLICKTRACK=1\nCLICKCHANNEL=17\nTACTUSLEVEL=1/0\n"
        "METER=-3/4\nPLAYDUDRATION=0\n")),
    "grids_odd.mid": (format0, (
        "DURATIONS=1/2\nATTACKPOINTS=1/2\n"
        "0/4 0/4\n40000/4\n_/1\n/0\n1/2 1/2\n")),
}

TEXTS = {
    "settings.ini": open(os.path.join(ROOT, "examples", "example.ini")).read(),
    "default.msk": open(os.path.join(ROOT, "examples", "default.msk")).read(),
    "default.pat": open(os.path.join(ROOT, "examples", "default.pat")).read(),
    "odd_settings.ini": (
        "mode=SILENT\n"
        "  KEY =  OFF  trailing words ;and a comment\n"
        "EMPTY=\n"
        ";\n"
        "; a comment line\n"
        "ORNAMENT1=(1,5,3,0,1,64}\n"
        "ORNAMENT2={C_TWO , DIR_ALTERNATE,dir_up}\n"
        "ORNAMENT3=99999999999,-5,3\n"
        "TACTUSLEVEL=1/0\n"
        "METER=6/8\n"
        "=no key\n"
        "no equals sign\n" + "L" * 300 + "=long\n"),
    "odd_mask.msk": (
        "DURATIONS=1/4,1/8,\n"
        "ATTACKPOINTS=1/1, 1/2,1/3 ;triplets\n"
        "DURATIONS=,1/4\n"
        "ATTACKPOINTS=4\n"
        "3/12,2/4\n1/0\n0/0\n-1/2\n2147483647/3\n1/2147483647\n"
        "1/1,1/2,1/3,1/4,1/5,1/6,1/7,1/8,1/9,1/10,1/11,1/12,1/13,1/14,1/15,1/16,1/17,1/18\n"),
    "odd_patterns.pat": (
        "/4 /8 /8 /4 /4\n"
        "1/4 _1/4 1/2\n"
        "3/8 ;comment\n"
        "1/4_1/8\n"
        "1/8;x\n"
        "*3/4 /4\n"
        "_/1\n"
        "1//4\n"
        "1234567890/4\n"
        "/4 x /4\n"
        "7/\n"),
}


def main():
    midi = {
        "example.mid": open(os.path.join(ROOT, "examples", "example.mid"), "rb").read(),
        "steady.mid": steady(),
        "ornaments.mid": ornaments(),
        "format0.mid": format0(),
        "mixed_events.mid": mixed_events(),
        "clicks.mid": clicks(),
        "clicks10.mid": clicks10(),
        "truncated.mid": truncated(),
        "format2.mid": format2(),
        "performance.mid": performance(),
        "voices256.mid": voices256(),
        "drifting.mid": drifting(),
        "drums.mid": drums(),
    }
    for name, (make, text) in GRIDS.items():
        midi[name] = make() + GRIDS_MARK + text.encode()
    for target in ("midi_reader", "conversion"):
        folder = os.path.join(HERE, "corpus", target)
        os.makedirs(folder, exist_ok=True)
        for name, data in midi.items():
            assert len(data) <= 4096, (name, len(data))
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
    folder = os.path.join(HERE, "corpus", "text_parsers")
    os.makedirs(folder, exist_ok=True)
    for name, text in TEXTS.items():
        with open(os.path.join(folder, name), "w") as f:
            f.write(text)


if __name__ == "__main__":
    main()
