#!/usr/bin/env bash
# Times whole conversions of generated performances of growing size, and the
# plain ABC quantizer midi2abc on the same files when it is installed
# (apt-get install abcmidi).
#
# usage: tools/bench.sh [-b QUAVERIX] [-w WORKDIR] [-r RUNS] [-t DETECTTEMPO] [-d] [-i]
#                       [-j THREADS] [-f FILE]... [NOTES...]
#   -b  the program to time (default: build/quaverix of this repository)
#   -w  where the performances are generated and converted (default: /tmp/quaverix-bench)
#   -r  runs per size; the fastest counts (default: 3)
#   -t  DETECTTEMPO of the settings (default: OFF, as examples/example.ini has it)
#   -d  performances whose tempo drifts (gen_performance.py --drift)
#   -i  also count the instructions of one run under callgrind (slow; needs valgrind)
#   -j  pass --threads=THREADS to the program (default: no option, shown as "all")
#   -f  a MIDI file of one's own, converted as it is (a row of its own; may repeat)
#   NOTES  sizes to run (default, when no -f is given: 100000 200000 400000 800000 1600000)
#
# Every conversion runs silently with settings that give every key (those of
# examples/example.ini, plus METER and TACTUSLEVEL for tempo detection) and the example's
# default.msk and default.pat. Columns: seconds and peak memory (resident set,
# /usr/bin/time), microseconds per note, the time ratio to the size before
# (a doubling; 2 is linear), the threads asked for, with -i the instructions
# per note (callgrind's count of one run divided by the notes), and midi2abc's
# seconds and memory with the ratios of ours to them. A file given with -f
# counts its note-on events (tools/count_notes.py) and is named at the end of
# its row.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
program="$root/build/quaverix"
work="/tmp/quaverix-bench"
runs=3
tempo="OFF"
drift=""
instructions=""
threads=""
files=()
while getopts "b:w:r:t:dij:f:" option; do
  case "$option" in
    b) program="$OPTARG" ;;
    w) work="$OPTARG" ;;
    r) runs="$OPTARG" ;;
    t) tempo="$OPTARG" ;;
    d) drift="--drift" ;;
    i) instructions=1 ;;
    j) threads="$OPTARG" ;;
    f) files+=("$(cd "$(dirname "$OPTARG")" && pwd)/$(basename "$OPTARG")") ;;
    *) sed -n '2,14p' "$0"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || [ ${#files[@]} -gt 0 ] || sizes=(100000 200000 400000 800000 1600000)

[ -x "$program" ] || { echo "no program at $program (build it, or give -b)" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is needed (apt-get install time)" >&2; exit 2; }
if [ -n "$instructions" ] && ! command -v valgrind > /dev/null; then
  echo "-i needs valgrind (apt-get install valgrind)" >&2
  exit 2
fi
options=()
[ -n "$threads" ] && options=("--threads=$threads")
abc=""
command -v midi2abc > /dev/null && abc="$(command -v midi2abc)"
program="$(cd "$(dirname "$program")" && pwd)/$(basename "$program")"

mkdir -p "$work"
cd "$work"
cp "$root/examples/default.msk" "$root/examples/default.pat" .
sed "s/^DETECTTEMPO=.*/DETECTTEMPO=$tempo\nMETER=4\/4\nTACTUSLEVEL=1\/4/" "$root/examples/example.ini" > bench.ini

# Prints "seconds kilobytes" of the fastest of the runs of a command: the
# wall time to the millisecond (the clock around it), the peak from time.
best() {
  local best_s="" best_kb=""
  for _ in $(seq "$runs"); do
    local start end s kb
    start=$(date +%s%N)
    /usr/bin/time -f "%M" -o time.txt "$@" < /dev/null > /dev/null 2> stderr.txt || true
    end=$(date +%s%N)
    s=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')
    kb=$(tail -n 1 time.txt)
    if [ -z "$best_s" ] || awk -v a="$s" -v b="$best_s" 'BEGIN { exit !(a < b) }'; then
      best_s="$s"
      best_kb="$kb"
    fi
  done
  echo "$best_s $best_kb"
}

# Prints callgrind's count of the instructions of one run of a command.
instructions_of() {
  valgrind --tool=callgrind --callgrind-out-file=callgrind.out "$@" < /dev/null > /dev/null 2> callgrind.txt || true
  rm -f callgrind.out
  sed -n 's/.*Collected : *\([0-9]*\).*/\1/p' callgrind.txt | tail -n 1
}

printf "%9s %8s %8s %8s %8s %7s" "notes" "seconds" "peak MB" "us/note" "doubling" "threads"
[ -n "$instructions" ] && printf " %10s" "instr/note"
[ -n "$abc" ] && printf " %10s %9s %7s %7s" "midi2abc s" "MB" "time x" "mem x"
printf "\n"

# One row: the MIDI file, its notes, the seconds of the row before (empty for
# none) and a name to show at the end (empty for none).
row() {
  local midi="$1" notes="$2" before="$3" name="$4"
  read -r seconds kb < <(best "$program" "${options[@]}" -cbench.ini "$midi")
  line=$(awk -v n="$notes" -v s="$seconds" -v kb="$kb" -v p="$before" -v t="${threads:-all}" 'BEGIN {
    printf "%9d %8.3f %8.1f %8.2f %8s %7s", n, s, kb / 1024, s * 1e6 / n,
           (p == "" || p == 0) ? "-" : sprintf("%.2f", s / p), t }')
  if [ -n "$instructions" ]; then
    count=$(instructions_of "$program" "${options[@]}" -cbench.ini "$midi")
    line+=$(awk -v c="$count" -v n="$notes" 'BEGIN { printf " %10s", (c == "") ? "-" : sprintf("%.0f", c / n) }')
  fi
  if [ -n "$abc" ]; then
    read -r abc_s abc_kb < <(best "$abc" -f "$midi" -o "$(basename "$midi" .mid).abc")
    line+=$(awk -v s="$seconds" -v kb="$kb" -v as="$abc_s" -v akb="$abc_kb" 'BEGIN {
      printf " %10.3f %9.1f %7s %7.2f", as, akb / 1024,
             (as > 0) ? sprintf("%.2f", s / as) : "-", kb / akb }')
  fi
  [ -n "$name" ] && line+="  $name"
  echo "$line"
}

previous=""
for notes in "${sizes[@]}"; do
  midi="p$notes${drift:+d}.mid"
  [ -f "$midi" ] || python3 "$root/tools/gen_performance.py" "$notes" "$midi" 7 $drift
  row "$midi" "$notes" "$previous" ""
  previous="$seconds"
done
for file in "${files[@]}"; do
  # A copy, so that the score and the log are written here and not beside the file.
  midi="f_$(basename "$file")"
  cp "$file" "$midi"
  row "$midi" "$(python3 "$root/tools/count_notes.py" "$midi")" "" "$(basename "$file")"
done
