#!/usr/bin/env python3
"""Checks the MusicXML export against a real notation program: converts the
example, a short piece of ornaments and meters, and a few generated
performances with `quaverix --musicxml`, lets
MuseScore 3 (mscore3, offscreen) read each export and write it out again as
MusicXML, and compares the notes it wrote (pitch, onset and duration in whole
notes; grace notes aside) one for one with the notes of the TMN score, read
voice by voice. Our own export is compared with the score as well, so that a
difference shows on which side it lies.

usage: musicxml_check.py QUAVERIX SOURCE_DIR WORK_DIR [MSCORE]

Exit code 0 when every case matches, 1 otherwise.
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET
from fractions import Fraction

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from smf import varlen  # noqa: E402

PITCH_CLASSES = {"c": 0, "c#": 1, "d": 2, "e&": 3, "e": 4, "f": 5, "f#": 6, "g": 7,
                 "a&": 8, "a": 9, "b&": 10, "b": 11}
STEPS = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}

TOKEN = re.compile(r"""
    (?P<comment>\(\*.*?\*\))
  | (?P<tag>\\[A-Za-z]+(?:<(?:"[^"]*"|[^>])*>)?)
  | (?P<note>(?P<name>[a-g][#&]?)(?P<octave>-?\d+)(?:\*(?P<num>-?\d+))?/(?P<den>\d+))
  | (?P<rest>_(?:\*(?P<rnum>-?\d+))?/(?P<rden>\d+))
  | (?P<punct>[\[\]{},()])
  | (?P<space>\s+)
""", re.VERBOSE | re.DOTALL)


def tmn_notes(text):
    """(onset, pitch, duration) of every note of a TMN score with a length,
    each voice read from its start: rests and notes follow each other, the
    notes of a chord start together and the chord lasts as its first note."""
    notes = []
    depth = 0          # 1 inside the score's braces, 2 inside a voice
    time = Fraction(0)
    chord = None       # duration of the chord being read, or None
    pos = 0
    while pos < len(text):
        m = TOKEN.match(text, pos)
        if not m:
            raise ValueError("cannot read the score at %r" % text[pos:pos + 40])
        pos = m.end()
        if m.group("punct"):
            p = m.group("punct")
            if p == "[":
                depth, time = 2, Fraction(0)
            elif p == "]":
                depth = 1
            elif p == "{" and depth == 2:
                chord = False
            elif p == "}" and depth == 2 and chord is not None:
                time += chord or 0
                chord = None
        elif m.group("rest") and depth == 2:
            time += Fraction(int(m.group("rnum") or 1), int(m.group("rden")))
        elif m.group("note") and depth == 2:
            length = Fraction(int(m.group("num") or 1), int(m.group("den")))
            pitch = (int(m.group("octave")) + 4) * 12 + PITCH_CLASSES[m.group("name")]
            if length > 0:
                notes.append((time, pitch, length))
            if chord is None:
                time += length
            elif chord is False:
                chord = length
    return sorted(notes)


def musicxml_notes(path):
    """(onset, pitch, duration) of every note of a partwise MusicXML file with
    a duration, tied notes joined, grace notes left out."""
    root = ET.parse(path).getroot()
    notes = []
    for part in root.iter("part"):
        divisions = 1
        start = Fraction(0)
        open_ties = {}  # (pitch, voice, staff) -> index in notes
        for measure in part.iter("measure"):
            cursor = Fraction(0)
            longest = Fraction(0)
            last_onset = Fraction(0)
            for e in measure:
                if e.tag == "attributes" and e.findtext("divisions"):
                    divisions = int(e.findtext("divisions"))
                elif e.tag in ("backup", "forward"):
                    d = Fraction(int(e.findtext("duration")), 4 * divisions)
                    cursor += -d if e.tag == "backup" else d
                elif e.tag == "note":
                    if e.find("grace") is not None:
                        continue
                    d = Fraction(int(e.findtext("duration") or 0), 4 * divisions)
                    onset = last_onset if e.find("chord") is not None else cursor
                    if e.find("chord") is None:
                        last_onset = cursor
                        cursor += d
                    longest = max(longest, cursor)
                    p = e.find("pitch")
                    if p is None:
                        continue
                    pitch = ((int(p.findtext("octave")) + 1) * 12 + STEPS[p.findtext("step")]
                             + int(float(p.findtext("alter") or 0)))
                    types = {t.get("type") for t in e.findall("tie")}
                    key = (pitch, e.findtext("voice"), e.findtext("staff"))
                    at = start + onset
                    if "stop" in types and key in open_ties:
                        i = open_ties.pop(key)
                        o, pp, length = notes[i]
                        if o + length == at:
                            notes[i] = (o, pp, length + d)
                            if "start" in types:
                                open_ties[key] = i
                            continue
                    notes.append((at, pitch, d))
                    if "start" in types:
                        open_ties[key] = len(notes) - 1
            start += longest
    return sorted(notes)


def compare(name, expected, actual, what):
    if expected == actual:
        return True
    print("%s: %s differs from the score (%d notes against %d)" %
          (name, what, len(actual), len(expected)))
    missing = sorted(set(expected) - set(actual))[:5]
    extra = sorted(set(actual) - set(expected))[:5]
    for n in missing:
        print("  only in the score:  onset %s pitch %d length %s" % n)
    for n in extra:
        print("  only in %s: onset %s pitch %d length %s" % (what, *n))
    return False


SETTINGS = """MODE=SILENT
PLAYDUDRATION=1
PATTERN=ON
EQUAL_TIME=60
LEGATO_TIME=152
STACCATO_TIME=150
ORNAMENT_TIME=120
DETECTKEY=ON
DETECTMETER=MIDIFILE
DETECTTEMPO={tempo}
CLICKTRACK={click}
CLICKCHANNEL=0
TACTUSLEVEL=1/4
METER=4/4
SLUR=ON
STACC=ON
KEY=ON
ORNAMENT1=(C_SINGLE,0,0,DECRESC,0,META_GRACE_AT_ONSET}}
ORNAMENT2={{C_SINGLE,0,0,CRESC,0,META_GRACE_PRE_ONSET}}
ORNAMENT3={{C_TWO,DIR_UP,DIR_STAY,0,A_SMALL_UP,META_MORDENT_UP}}
ORNAMENT4={{C_TWO,DIR_DOWN,DIR_STAY,0,A_SMALL_DOWN,META_MORDENT_DOWN}}
ORNAMENT5=(C_MANY,0,0,0,A_SMALL_UP,META_TRILL}}
ORNAMENT6={{C_FOUR,0,0,0,A_SMALL_ALTER,META_TURN}}
ORNAMENT7={{C_MANY,DIR_UP,DIR_UP,0,A_BIG_UP,META_GLISSANDO}}
ORNAMENT8={{C_MANY,DIR_DOWN,DIR_DOWN,0,A_BIG_DOWN,META_GLISSANDO}}
"""

TRIPLETS = ("DURATIONS=1/1,1/2,1/3,1/4,1/6,1/8,1/12,1/16\n"
            "ATTACKPOINTS=1/1,1/2,1/4,1/6,1/8,1/12,1/16\n")
QUINTUPLETS = ("DURATIONS=1/1,1/2,1/4,1/5,1/8,1/10,1/16,1/20\n"
               "ATTACKPOINTS=1/1,1/2,1/4,1/5,1/8,1/10,1/16,1/20\n")

# Generated performances: name, notes, seed, arguments of gen_performance.py,
# tempo detection, click track, and a mask of tuplet grids or None. With a
# mask the run answers its questions with yes, interactively, so that the
# tuplets are kept. (MuseScore 3 counts 480 to a quarter note: tuplets whose
# lengths that does not divide, septuplets for one, come back rounded.)
PERFORMANCES = [
    ("perf_300", 300, 11, [], "OFF", 0, None),
    ("perf_600", 600, 12, [], "OFF", 0, None),
    ("perf_format0", 400, 13, ["--format0"], "OFF", 0, None),
    ("perf_click", 300, 14, ["--click"], "CLICKTRACK", 7, None),
    # Tempo detection writes tempo changes all through the piece.
    ("perf_statistics", 300, 15, [], "STATISTICS", 0, None),
    ("perf_drift", 400, 16, ["--drift"], "BEATS", 0, None),
    ("perf_triplets", 300, 21, [], "OFF", 0, TRIPLETS),
    ("perf_quintuplets", 300, 33, [], "OFF", 0, QUINTUPLETS),
]


def write_features(path):
    """A short piece of our own with what the generated performances lack: a
    pickup, a key of two flats, a change to 2/4, a mordent, a grace note, a
    trill and a glissando (format 1, PPQ 480, 100 quarters a minute)."""
    def chunk(events):
        data, now = b"", 0
        for tick, payload in sorted(events, key=lambda e: e[0]):
            data += varlen(tick - now) + payload
            now = tick
        data += b"\x00\xff\x2f\x00"
        return b"MTrk" + struct.pack(">I", len(data)) + data

    def note(channel, on, length, key):
        return [(on, bytes([0x90 | channel, key, 80])), (on + length, bytes([0x80 | channel, key, 0]))]

    control = [(0, b"\xff\x03\x08Features"), (0, b"\xff\x51\x03\x09\x27\xc0"),
               (0, b"\xff\x59\x02\xfe\x00"), (480, b"\xff\x58\x04\x03\x02\x18\x08"),
               (6240, b"\xff\x58\x04\x02\x02\x18\x08")]
    right = [(0, b"\xff\x03\x0aRight hand")] + note(0, 0, 440, 67)
    right += note(0, 480, 40, 70) + note(0, 520, 40, 72) + note(0, 560, 380, 70)
    right += note(0, 960, 440, 72) + note(0, 1440, 440, 74)
    right += note(0, 1880, 40, 77) + note(0, 1920, 1380, 75)
    for i in range(6):
        right += note(0, 3360 + 40 * i, 40, 72 + 2 * (i % 2))
    right += note(0, 3600, 1140, 72)
    for i, key in enumerate([60, 62, 64, 65, 67]):
        right += note(0, 4800 + 40 * i, 40, key)
    right += note(0, 5000, 1180, 79)
    right += note(0, 6240, 440, 74) + note(0, 6720, 440, 72) + note(0, 7200, 900, 70)
    left = []
    for i, tick in enumerate(range(480, 7680, 480)):
        for key in ((46, 50, 53) if tick == 2400 else ([46, 53, 50, 55][i % 4],)):
            left += note(1, tick, 400, key)
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 1, 3, 480) + chunk(control) + chunk(right)
                + chunk(left))


def run_case(name, directory, quaverix, mscore, answers=""):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    run = subprocess.run([quaverix, "-csettings.ini", "--musicxml", name + ".mid"], cwd=directory,
                         input=answers, capture_output=True, text=True, errors="replace")
    if run.returncode != 0:
        print("%s: quaverix exited with %d\n%s%s" % (name, run.returncode, run.stdout[-2000:],
                                                     run.stderr))
        return False
    back = os.path.join(directory, name + ".mscore.musicxml")
    # Settings of its own: no other run of MuseScore on the machine is touched.
    settings = os.path.join(directory, "mscore-settings")
    read = subprocess.run([mscore, "-c", settings, "-o", back, name + ".musicxml"],
                          cwd=directory, env=env,
                          stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          errors="replace", timeout=600)
    complaints = [line for line in (read.stdout + read.stderr).splitlines()
                  if "rror" in line or "not a valid" in line or "incomplete" in line]
    if read.returncode != 0 or not os.path.exists(back) or complaints:
        print("%s: MuseScore could not read the export cleanly (exit %d)\n  %s" %
              (name, read.returncode, "\n  ".join(complaints[:10])))
        return False
    with open(os.path.join(directory, name + ".tmn"), encoding="latin-1") as f:
        score = tmn_notes(f.read())
    ours = musicxml_notes(os.path.join(directory, name + ".musicxml"))
    theirs = musicxml_notes(back)
    ok = compare(name, score, ours, "our export")
    ok = compare(name, score, theirs, "MuseScore's reading") and ok
    if ok:
        print("%s: %d notes, MuseScore reads them all as the score has them" % (name, len(score)))
    return ok


def main():
    if len(sys.argv) < 4:
        print(__doc__)
        return 2
    quaverix, source, work = (os.path.abspath(a) for a in sys.argv[1:4])
    mscore = sys.argv[4] if len(sys.argv) > 4 else "mscore3"
    if not shutil.which(mscore):
        print("%s is missing: apt-get install -y musescore3" % mscore)
        return 1
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    examples = os.path.join(source, "examples")
    cases = []

    example = os.path.join(work, "example")
    os.makedirs(example)
    for f in ("example.mid", "default.msk", "default.pat"):
        shutil.copy(os.path.join(examples, f), example)
    shutil.copy(os.path.join(examples, "example.ini"), os.path.join(example, "settings.ini"))
    cases.append(("example", example, ""))

    features = os.path.join(work, "features")
    os.makedirs(features)
    write_features(os.path.join(features, "features.mid"))
    for f in ("default.msk", "default.pat"):
        shutil.copy(os.path.join(examples, f), features)
    shutil.copy(os.path.join(examples, "example.ini"), os.path.join(features, "settings.ini"))
    cases.append(("features", features, ""))

    for name, notes, seed, extra, tempo, click, mask in PERFORMANCES:
        directory = os.path.join(work, name)
        os.makedirs(directory)
        subprocess.run([sys.executable, os.path.join(source, "tools", "gen_performance.py"),
                        str(notes), os.path.join(directory, name + ".mid"), str(seed)] + extra,
                       check=True)
        shutil.copy(os.path.join(examples, "default.pat"), directory)
        if mask:
            with open(os.path.join(directory, "default.msk"), "w") as f:
                f.write(mask)
        else:
            shutil.copy(os.path.join(examples, "default.msk"), directory)
        settings = SETTINGS.format(tempo=tempo, click=click)
        with open(os.path.join(directory, "settings.ini"), "w") as f:
            f.write(settings.replace("MODE=SILENT\n", "") if mask else settings)
        cases.append((name, directory, "y\n" * 100 if mask else ""))

    ok = True
    for name, directory, answers in cases:
        ok = run_case(name, directory, quaverix, mscore, answers) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
