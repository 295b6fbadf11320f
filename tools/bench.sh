#!/usr/bin/env bash
# Times whole conversions of generated performances of growing size, and the
# plain ABC quantizer midi2abc on the same files when it is installed
# (apt-get install abcmidi).
#
# usage: tools/bench.sh [-b QUAVERIX] [-w WORKDIR] [-r RUNS] [-t DETECTTEMPO] [-d] [-j N] [NOTES...]
#   -b  the program to time (default: build/quaverix of this repository)
#   -w  where the performances are generated and converted (default: /tmp/quaverix-bench)
#   -r  runs per size; the fastest counts (default: 3)
#   -t  DETECTTEMPO of the settings (default: OFF, as examples/example.ini has it)
#   -d  performances whose tempo drifts (gen_performance.py --drift)
#   -j  threads of the program (--threads=N; default: as many as there are cores)
#   NOTES  sizes to run (default: 100000 200000 400000 800000 1600000)
#
# Every conversion runs silently with settings that give every key (those of
# examples/example.ini, plus METER and TACTUSLEVEL for tempo detection) and the example's
# default.msk and default.pat. Columns: threads, seconds and peak memory (resident set,
# /usr/bin/time), microseconds per note, the time ratio to the size before
# (a doubling; 2 is linear), and midi2abc's seconds and memory with the ratios
# of ours to them.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
program="$root/build/quaverix"
work="/tmp/quaverix-bench"
runs=3
tempo="OFF"
drift=""
threads=""
while getopts "b:w:r:t:dj:" option; do
  case "$option" in
    b) program="$OPTARG" ;;
    w) work="$OPTARG" ;;
    r) runs="$OPTARG" ;;
    t) tempo="$OPTARG" ;;
    d) drift="--drift" ;;
    j) threads="$OPTARG" ;;
    *) sed -n '2,12p' "$0"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(100000 200000 400000 800000 1600000)

[ -x "$program" ] || { echo "no program at $program (build it, or give -b)" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is needed (apt-get install time)" >&2; exit 2; }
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

thread_args=()
[ -n "$threads" ] && thread_args=("--threads=$threads")
printf "%9s %7s %8s %8s %8s %8s" "notes" "threads" "seconds" "peak MB" "us/note" "doubling"
[ -n "$abc" ] && printf " %10s %9s %7s %7s" "midi2abc s" "MB" "time x" "mem x"
printf "\n"
previous=""
for notes in "${sizes[@]}"; do
  midi="p$notes${drift:+d}.mid"
  [ -f "$midi" ] || python3 "$root/tools/gen_performance.py" "$notes" "$midi" 7 $drift
  read -r seconds kb < <(best "$program" ${thread_args[@]+"${thread_args[@]}"} -cbench.ini "$midi")
  line=$(awk -v n="$notes" -v t="${threads:-$(nproc)}" -v s="$seconds" -v kb="$kb" -v p="$previous" 'BEGIN {
    printf "%9d %7s %8.3f %8.1f %8.2f %8s", n, t, s, kb / 1024, s * 1e6 / n,
           (p == "" || p == 0) ? "-" : sprintf("%.2f", s / p) }')
  if [ -n "$abc" ]; then
    read -r abc_s abc_kb < <(best "$abc" -f "$midi" -o "p$notes.abc")
    line+=$(awk -v s="$seconds" -v kb="$kb" -v as="$abc_s" -v akb="$abc_kb" 'BEGIN {
      printf " %10.3f %9.1f %7s %7.2f", as, akb / 1024,
             (as > 0) ? sprintf("%.2f", s / as) : "-", kb / akb }')
  fi
  echo "$line"
  previous="$seconds"
done
