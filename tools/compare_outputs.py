#!/usr/bin/env python3
"""Runs two builds of the program on the same inputs and reports every output
that differs: the score, the log, the trace files, the settings file as it is
left, standard output, standard error and the exit code.

usage: compare_outputs.py OLD NEW [--sizes N,N,...] [--seeds S,S,...] [--show K]
                          [--old-args ARGS] [--new-args ARGS]
  OLD, NEW  the two programs (for instance build-old/quaverix build/quaverix)
  --old-args, --new-args  options put before the arguments of each run of OLD
            or NEW, separated by blanks: compare_outputs.py build/quaverix
            build/quaverix --old-args --threads=1 compares one thread with all
  --sizes   note counts of the generated performances (default 2000,10000,40000)
  --seeds   their seeds (default 1,7,42)
  --show    lines of each differing text shown from its first difference (default 6)

Inputs: every golden case of tests/golden (the example with examples/example.ini,
the others with their settings.ini, and their own mask and patterns where they
have them), generated performances of every size and
seed in formats 0 and 1 with tempo detection off, by statistics and by beats,
in format 1 with a click track and DETECTTEMPO=CLICKTRACK, and drifting (with
and without a click track) with each of the four, the first pieces of every
kind of the beat benchmark (gen_pieces.py) with DETECTTEMPO=OFF and BEATS, and
every seed of fuzz/corpus/conversion with the settings, mask and patterns the
conversion fuzzer gives it. The exit code is 1 when anything differs.
"""
import difflib
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
EXAMPLES = os.path.join(ROOT, "examples")
GOLDEN = os.path.join(ROOT, "tests", "golden")

# The settings of fuzz/conversion_run.cpp, by the low two bits of byte 7.
FUZZ_COMMON = (
    "FILENAME=in.mid\nEQUAL_TIME=60\nLEGATO_TIME=152\nSTACCATO_TIME=150\nORNAMENT_TIME=120\n"
    "ORNAMENT1=(C_SINGLE,0,0,DECRESC,0,META_GRACE_AT_ONSET}\n"
    "ORNAMENT2={C_SINGLE,0,0,CRESC,0,META_GRACE_PRE_ONSET}\n"
    "ORNAMENT3={C_TWO,DIR_UP,DIR_STAY,0,A_SMALL_UP,META_MORDENT_UP}\n"
    "ORNAMENT4={C_TWO,DIR_DOWN,DIR_STAY,0,A_SMALL_DOWN,META_MORDENT_DOWN}\n"
    "ORNAMENT5=(C_MANY,0,0,0,A_SMALL_UP,META_TRILL}\n"
    "ORNAMENT6={C_FOUR,0,0,0,A_SMALL_ALTER,META_TURN}\n"
    "ORNAMENT7={C_MANY,DIR_UP,DIR_UP,0,A_BIG_UP,META_GLISSANDO}\n"
    "ORNAMENT8={C_MANY,DIR_DOWN,DIR_DOWN,0,A_BIG_DOWN,META_GLISSANDO}\n")
FUZZ_STATISTICS = (
    "PLAYDUDRATION=0.9\nPATTERN=ON\nDETECTKEY=ON\nDETECTMETER=ON\nSLUR=ON\nSTACC=ON\n"
    "KEY=ON\nMETER=0/0\nDETECTTEMPO=STATISTICS\nCLICKTRACK=0\nCLICKCHANNEL=0\nTACTUSLEVEL=1/4\n")
FUZZ_SETS = [
    FUZZ_STATISTICS,
    "PLAYDUDRATION=0.9\nPATTERN=ON\nDETECTKEY=ON\nDETECTMETER=ON\nSLUR=ON\nSTACC=ON\n"
    "KEY=ON\nMETER=0/0\nDETECTTEMPO=CLICKTRACK\nCLICKTRACK=1\nCLICKCHANNEL=0\nTACTUSLEVEL=1/4\n",
    FUZZ_STATISTICS,
    "PLAYDUDRATION=1\nPATTERN=ON\nDETECTKEY=MIDIFILE\nDETECTMETER=MIDIFILE\nSLUR=OFF\n"
    "STACC=OFF\nKEY=OFF\nMETER=3/4\nDETECTTEMPO=CLICKTRACK\nCLICKTRACK=2\n"
    "CLICKCHANNEL=10\nTACTUSLEVEL=1/8\n",
]
FUZZ_MASK = ("DURATIONS=1/1,1/2,1/3,3/4,1/4,3/8,1/8,1/12,1/16\n"
             "ATTACKPOINTS=1/1,1/2,1/3,1/4,1/6,1/8,1/12,1/16\n")
FUZZ_PATTERNS = "/4 /4 /4 /4\n/2 /2\n/4 /8 /8 /4 /4\n*3/4 /4\n_/4 /4 /2\n_/1\n/1\n"
FUZZ_MARK = b"\n--qx--\n"


def write(path, data):
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


def read(path):
    with open(path, "rb") as f:
        return f.read()


def golden_cases():
    for name in sorted(os.listdir(GOLDEN)):
        folder = os.path.join(GOLDEN, name)
        if name == "example":
            files = {n: read(os.path.join(EXAMPLES, n))
                     for n in ("example.mid", "example.ini", "default.msk", "default.pat")}
            yield "golden/example", files, ["-cexample.ini", "example.mid"]
            continue
        midi = name + ".mid"
        files = {midi: read(os.path.join(folder, midi)),
                 "settings.ini": read(os.path.join(folder, "settings.ini"))}
        for n in ("default.msk", "default.pat"):
            own = os.path.join(folder, n)
            files[n] = read(own if os.path.exists(own) else os.path.join(EXAMPLES, n))
        yield "golden/" + name, files, ["-csettings.ini", midi]


def generated_cases(sizes, seeds, scratch):
    base = read(os.path.join(GOLDEN, "perf_format0", "settings.ini")).decode()
    tempo = {
        "off": "DETECTTEMPO=OFF\n",
        "statistics": "DETECTTEMPO=STATISTICS\nMETER=4/4\n",
        "clicktrack": "DETECTTEMPO=CLICKTRACK\nCLICKTRACK=7\nCLICKCHANNEL=10\n"
                      "TACTUSLEVEL=1/4\nMETER=4/4\n",
        "beats": "DETECTTEMPO=BEATS\nTACTUSLEVEL=1/4\nMETER=4/4\n",
    }
    variants = [("f1", [], "off"), ("f0", ["--format0"], "off"), ("f1", [], "statistics"),
                ("f0", ["--format0"], "statistics"), ("f1-click", ["--click"], "clicktrack"),
                ("f1", [], "beats"), ("f0", ["--format0"], "beats"),
                ("f1-drift", ["--drift"], "off"), ("f1-drift", ["--drift"], "statistics"),
                ("f1-drift", ["--drift"], "beats"), ("f0-drift", ["--format0", "--drift"], "beats"),
                ("f1-click-drift", ["--click", "--drift"], "clicktrack")]
    masks = {n: read(os.path.join(EXAMPLES, n)) for n in ("default.msk", "default.pat")}
    for size in sizes:
        for seed in seeds:
            for form, flags, detect in variants:
                midi = os.path.join(scratch, "gen-%d-%d-%s.mid" % (size, seed, form))
                if not os.path.exists(midi):
                    subprocess.run([sys.executable, os.path.join(ROOT, "tools", "gen_performance.py"),
                                    str(size), midi, str(seed)] + flags, check=True)
                settings = base.replace("DETECTTEMPO=OFF\n", tempo[detect])
                files = dict(masks, **{"p.mid": read(midi), "settings.ini": settings.encode()})
                yield ("generated/%d-seed%d-%s-%s" % (size, seed, form, detect), files,
                       ["-csettings.ini", "p.mid"])


def piece_cases():
    sys.path.insert(0, os.path.join(ROOT, "tools"))
    import beat_bench
    import gen_pieces
    for category in gen_pieces.CATEGORIES:
        for seed in range(1, 5):
            midi, _truth, description = gen_pieces.make(category, seed)
            meter = description.split(": ")[1].split(",")[0]
            for mode in beat_bench.MODES:
                settings = beat_bench.SETTINGS.replace("@MODE@", mode).replace("@METER@", meter)
                files = {"in.mid": midi, "tarvolo.ini": settings.encode(),
                         "default.msk": beat_bench.MASK.encode()}
                yield "pieces/%s%d-%s" % (category, seed, mode), files, ["in.mid"]


def fuzz_cases():
    folder = os.path.join(ROOT, "fuzz", "corpus", "conversion")
    for name in sorted(os.listdir(folder)):
        data = read(os.path.join(folder, name))
        chosen = data[7] & 3 if len(data) >= 8 else 0
        mark = data.find(FUZZ_MARK)
        extra = data[mark + len(FUZZ_MARK):] if mark >= 0 else b""
        settings = b"MODE=SILENT\n" + extra + b"\n" + (FUZZ_COMMON + FUZZ_SETS[chosen]).encode()
        files = {"in.mid": data, "settings.ini": settings,
                 "default.msk": extra if mark >= 0 else FUZZ_MASK.encode(),
                 "default.pat": extra if mark >= 0 else FUZZ_PATTERNS.encode()}
        yield "fuzz/" + name, files, ["-csettings.ini", "in.mid"]


def run(program, files, args, scratch):
    work = tempfile.mkdtemp(dir=scratch)
    for name, data in files.items():
        write(os.path.join(work, name), data)
    try:
        done = subprocess.run([program] + args, cwd=work, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=600)
        result = {"exit code": str(done.returncode).encode(), "stdout": done.stdout,
                  "stderr": done.stderr}
    except subprocess.TimeoutExpired:
        result = {"exit code": b"timeout"}
    for name in sorted(os.listdir(work)):
        if name not in files or read(os.path.join(work, name)) != files[name]:
            result[name] = read(os.path.join(work, name))
    shutil.rmtree(work)
    return result


def show(name, old, new, lines):
    a = old.decode(errors="replace").splitlines()
    b = new.decode(errors="replace").splitlines()
    diff = list(difflib.unified_diff(a, b, "old/" + name, "new/" + name, n=0, lineterm=""))
    for line in diff[:lines + 2]:
        print("    " + line[:400])


def main():
    args = sys.argv[1:]
    options = {"--sizes": "2000,10000,40000", "--seeds": "1,7,42", "--show": "6",
               "--old-args": "", "--new-args": ""}
    plain = []
    while args:
        a = args.pop(0)
        if a in options and args:
            options[a] = args.pop(0)
        else:
            plain.append(a)
    if len(plain) != 2:
        print(__doc__.split("\n\n")[1])
        return 2
    old, new = (os.path.abspath(p) for p in plain)
    sizes = [int(s) for s in options["--sizes"].split(",") if s]
    seeds = [int(s) for s in options["--seeds"].split(",") if s]
    lines = int(options["--show"])
    old_args = options["--old-args"].split()
    new_args = options["--new-args"].split()
    scratch = tempfile.mkdtemp(prefix="quaverix-compare-")
    cases = differing = 0
    try:
        for label, files, argv in list(golden_cases()) + list(
                generated_cases(sizes, seeds, scratch)) + list(piece_cases()) + list(fuzz_cases()):
            cases += 1
            a = run(old, files, old_args + argv, scratch)
            b = run(new, files, new_args + argv, scratch)
            changed = sorted(k for k in set(a) | set(b) if a.get(k) != b.get(k))
            if not changed:
                print("same     " + label)
                continue
            differing += 1
            print("DIFFERS  %s: %s" % (label, ", ".join(changed)))
            for k in changed:
                show(k, a.get(k, b""), b.get(k, b""), lines)
    finally:
        shutil.rmtree(scratch)
    print("%d of %d cases differ" % (differing, cases))
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main())
