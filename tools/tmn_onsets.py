#!/usr/bin/env python3
"""Reads a TMN score as a reader does: along each voice it adds up the written
durations of notes, rests and chords (tags, slurs, ornament brackets and
comments take no time) and lists every note's onset and key. Scores those
onsets against a truth file of "position key" lines (gen_pieces.py).

usage: tmn_onsets.py SCORE.tmn [TRUTH]
  prints "onset key" per note, or with TRUTH the notes matched exactly and
  the notes of the truth: "matched total"
"""
import collections
import re
import sys
from fractions import Fraction as F

NAMES = {"c": 0, "c#": 1, "d": 2, "e&": 3, "e": 4, "f": 5, "f#": 6, "g": 7, "a&": 8,
         "a": 9, "b&": 10, "b": 11}
TOKEN = re.compile(r"""
    (?P<comment>\(\*.*?\*\))
  | (?P<tag>\\[A-Za-z]+(?:<[^>]*>)?\(?)
  | (?P<note>(?P<name>[a-g][#&]?)(?P<octave>-?\d+)(?:\*(?P<num>-?\d+))?/(?P<den>\d+))
  | (?P<rest>_(?:\*(?P<rnum>-?\d+))?/(?P<rden>\d+))
  | (?P<open>\[) | (?P<close>\]) | (?P<chord>\{) | (?P<endchord>\}) | (?P<comma>,)
  | (?P<paren>\)) | (?P<space>\s+)
""", re.VERBOSE | re.DOTALL)


def onsets(text):
    """(onset, key) of every note written, in score order per voice."""
    # The outer braces frame the file; voices are the bracketed runs.
    body = text.strip()
    if body.startswith("{") and body.endswith("}"):
        body = body[1:-1]
    found = []
    pos = F(0)
    in_chord = False
    chord_length = None
    for m in TOKEN.finditer(body):
        kind = m.lastgroup
        if kind == "open":
            pos = F(0)
        elif kind == "note" or m.group("note"):
            key = NAMES[m.group("name")] + 12 * (int(m.group("octave")) + 4)
            length = F(int(m.group("num") or 1), int(m.group("den")))
            found.append((pos, key))
            if in_chord:
                if chord_length is None:
                    chord_length = length
            else:
                pos += length
        elif m.group("rest"):
            pos += F(int(m.group("rnum") or 1), int(m.group("rden")))
        elif kind == "chord":
            in_chord = True
            chord_length = None
        elif kind == "endchord":
            in_chord = False
            pos += chord_length or 0
    return found


def score(text, truth_text):
    written = collections.Counter(onsets(text))
    truth = []
    for line in truth_text.split("\n"):
        if line.strip():
            position, key = line.split()
            truth.append((F(position), int(key)))
    matched = 0
    for item in truth:
        if written[item] > 0:
            written[item] -= 1
            matched += 1
    return matched, len(truth)


def main():
    if len(sys.argv) < 2:
        sys.stderr.write(__doc__)
        sys.exit(2)
    text = open(sys.argv[1]).read()
    if len(sys.argv) > 2:
        matched, total = score(text, open(sys.argv[2]).read())
        print(matched, total)
    else:
        for onset, key in onsets(text):
            print(f"{onset} {key}")


if __name__ == "__main__":
    main()
