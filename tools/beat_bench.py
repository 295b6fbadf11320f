#!/usr/bin/env python3
"""Onset exactness of tempo detection: converts a fixed, seeded set of
generated performances (gen_pieces.py) with DETECTTEMPO=OFF and with
DETECTTEMPO=BEATS and prints, per kind of performance, the mean share of
notes whose onset and key the score writes exactly as the truth has them.

usage: tools/beat_bench.py [-b QUAVERIX] [-s SEEDS] [-j JOBS] [-w WORKDIR] [-v]
  -b  the program (default: build/quaverix of this repository)
  -s  pieces per kind (default 20)
  -f  the first seed (default 1: seeds 1..SEEDS)
  -j  conversions at once (default 6)
  -w  where the pieces are written and converted (default: a fresh temporary directory)
  -v  one line per piece as well
"""
import argparse
import concurrent.futures
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import gen_pieces  # noqa: E402
import tmn_onsets  # noqa: E402

ROOT = os.path.dirname(HERE)
MODES = ("OFF", "BEATS")
# Every key the conversion reads, so a silent run asks nothing. No rhythm
# patterns: they are written for one meter.
SETTINGS = """MODE=SILENT
PLAYDUDRATION=1
PATTERN=OFF
EQUAL_TIME=60
LEGATO_TIME=152
STACCATO_TIME=150
ORNAMENT_TIME=120
DETECTKEY=MIDIFILE
DETECTMETER=MIDIFILE
DETECTTEMPO=@MODE@
TACTUSLEVEL=1/4
METER=@METER@
SLUR=ON
STACC=ON
KEY=OFF
ORNAMENT1=(C_SINGLE,0,0,DECRESC,0,META_GRACE_AT_ONSET}
ORNAMENT2={C_SINGLE,0,0,CRESC,0,META_GRACE_PRE_ONSET}
ORNAMENT3={C_TWO,DIR_UP,DIR_STAY,0,A_SMALL_UP,META_MORDENT_UP}
ORNAMENT4={C_TWO,DIR_DOWN,DIR_STAY,0,A_SMALL_DOWN,META_MORDENT_DOWN}
ORNAMENT5=(C_MANY,0,0,0,A_SMALL_UP,META_TRILL}
ORNAMENT6={C_FOUR,0,0,0,A_SMALL_ALTER,META_TURN}
ORNAMENT7={C_MANY,DIR_UP,DIR_UP,0,A_BIG_UP,META_GLISSANDO}
ORNAMENT8={C_MANY,DIR_DOWN,DIR_DOWN,0,A_BIG_DOWN,META_GLISSANDO}
"""
MASK = ("DURATIONS=1/1,3/4,1/2,3/8,1/4,3/16,1/8,1/16\n"
        "ATTACKPOINTS=1/1,1/2,1/4,1/8,1/16\n")


def convert(program, work, category, seed, mode):
    """(matched, total, seconds) of one conversion."""
    midi, truth, meter = piece(category, seed)
    folder = os.path.join(work, f"{category}{seed}-{mode}")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "in.mid"), "wb") as f:
        f.write(midi)
    with open(os.path.join(folder, "tarvolo.ini"), "w") as f:
        f.write(SETTINGS.replace("@MODE@", mode).replace("@METER@", meter))
    with open(os.path.join(folder, "default.msk"), "w") as f:
        f.write(MASK)
    start = time.perf_counter()
    subprocess.run([program, "in.mid"], cwd=folder, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    seconds = time.perf_counter() - start
    try:
        with open(os.path.join(folder, "in.tmn")) as f:
            text = f.read()
    except OSError:
        text = ""
    matched, total = tmn_onsets.score(text, truth)
    return matched, total, seconds


_pieces = {}


def piece(category, seed):
    key = (category, seed)
    if key not in _pieces:
        midi, truth, description = gen_pieces.make(category, seed)
        meter = description.split(": ")[1].split(",")[0]
        _pieces[key] = (midi, truth, meter)
    return _pieces[key]


def main():
    parser = argparse.ArgumentParser(add_help=True)
    parser.add_argument("-b", default=os.path.join(ROOT, "build", "quaverix"))
    parser.add_argument("-s", type=int, default=20)
    parser.add_argument("-f", type=int, default=1)
    parser.add_argument("-j", type=int, default=6)
    parser.add_argument("-w", default=None)
    parser.add_argument("-v", action="store_true")
    args = parser.parse_args()
    program = os.path.abspath(args.b)
    if not os.access(program, os.X_OK):
        sys.exit(f"no program at {program} (build it, or give -b)")
    seeds = range(args.f, args.f + args.s)
    work = args.w or tempfile.mkdtemp(prefix="quaverix-beats-")
    jobs = max(1, min(6, args.j))

    cases = [(c, s, m) for c in gen_pieces.CATEGORIES for s in seeds for m in MODES]
    for c, s, _m in cases:
        piece(c, s)
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        results = dict(zip(cases, pool.map(lambda k: convert(program, work, *k), cases)))

    if args.v:
        for c in gen_pieces.CATEGORIES:
            for s in seeds:
                _, _, description = gen_pieces.make(c, s)
                cells = []
                for m in MODES:
                    matched, total, _ = results[(c, s, m)]
                    cells.append(f"{m} {matched:4d}/{total:<4d}")
                print(f"{description:46s} " + "  ".join(cells))
        print()
    print(f"{'performance':12s} {'pieces':>6s} {'notes':>6s} {'OFF':>7s} {'BEATS':>7s}"
          f" {'OFF s':>7s} {'BEATS s':>7s}")
    for c in gen_pieces.CATEGORIES:
        row = []
        seconds = []
        notes = 0
        for m in MODES:
            shares = [results[(c, s, m)][0] / max(1, results[(c, s, m)][1])
                      for s in seeds]
            row.append(sum(shares) / len(shares))
            seconds.append(sum(results[(c, s, m)][2] for s in seeds))
            notes = sum(results[(c, s, m)][1] for s in seeds)
        print(f"{c:12s} {args.s:6d} {notes:6d} {row[0]:7.3f} {row[1]:7.3f}"
              f" {seconds[0]:7.2f} {seconds[1]:7.2f}")


if __name__ == "__main__":
    main()
