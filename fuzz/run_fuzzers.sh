#!/usr/bin/env bash
# Runs the three fuzz targets at the same time, each for a bounded time on its
# seeds (fuzz/corpus/<target>) and on what it grows in a scratch folder outside
# the repository. Fails when a target finds anything: a crash, undefined
# behaviour, a leak, a hang (-timeout), an input that takes over 10 s (a slow
# unit), an allocation larger than the input can justify (-malloc_limit_mb),
# too much memory (-rss_limit_mb) or an exit of the program.
#
# usage: fuzz/run_fuzzers.sh BUILD_DIR SECONDS [JOBS]
#   JOBS > 1 runs each target as that many parallel jobs (-jobs, -workers),
#   which share the grown corpus. QX_FUZZ_WORK names the folder for corpora,
#   logs and findings (default: a new folder below /tmp, removed when nothing
#   was found); a run there continues the corpora of the runs before it.
#   QX_FUZZ_TARGETS picks targets.
set -uo pipefail

# All in one function, which bash reads whole before running it, so the script
# can be edited while a long campaign runs (see the last line).
main() {
  build=$(cd "$1" && pwd)
  seconds=$2
  jobs=${3:-1}
  root=$(cd "$(dirname "$0")/.." && pwd)
  keep=${QX_FUZZ_WORK:+yes}
  work=${QX_FUZZ_WORK:-$(mktemp -d /tmp/qx-fuzz-run-XXXXXX)}
  targets=${QX_FUZZ_TARGETS:-"midi_reader conversion text_parsers"}

  declare -A dict=([midi_reader]=midi.dict [conversion]=midi.dict [text_parsers]=text.dict)
  declare -A pids
  for target in $targets; do
    dir="$work/$target"
    mkdir -p "$dir/corpus" "$dir/findings"
    rm -f "$dir"/log.txt "$dir"/fuzz-*.log  # the figures below are this run's
    args=(-max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048
          -malloc_limit_mb=16 -print_final_stats=1 -print_funcs=0
          -dict="$root/fuzz/${dict[$target]}" -artifact_prefix="$dir/findings/")
    # Jobs pick up each other's finds every 30 s (rescanning each second costs).
    if [ "$jobs" -gt 1 ]; then args+=(-jobs="$jobs" -workers="$jobs" -reload=30); fi
    (cd "$dir" && exec "$build/quaverix_fuzz_$target" "${args[@]}" \
        "$dir/corpus" "$root/fuzz/corpus/$target" >"$dir/log.txt" 2>&1) &
    pids[$target]=$!
  done

  status=0
  for target in $targets; do
    dir="$work/$target"
    result=ok
    wait "${pids[$target]}" || result=FAILED
    # Jobs write their own logs (fuzz-<n>.log), which the parent's log repeats:
    # the figures come from one or the other. A finding always leaves a file.
    if [ -n "$(ls -A "$dir/findings")" ]; then result=FAILED; fi
    logs=("$dir"/log.txt)
    if [ "$jobs" -gt 1 ]; then logs=("$dir"/fuzz-*.log); fi
    runs=$(cat "${logs[@]}" 2>/dev/null | awk '/stat::number_of_executed_units/ {s += $2} END {print s + 0}')
    cov=$(cat "${logs[@]}" 2>/dev/null | grep -Eo "cov: [0-9]+" | awk '$2 > m {m = $2} END {print m + 0}')
    echo "fuzz $target: $result, $runs runs, cov $cov, in $dir"
    if [ "$result" = FAILED ]; then
      status=1
      cat "${logs[@]}" 2>/dev/null | grep -E "ERROR|SUMMARY|qxfuzz|Test unit written" | head -20
    fi
  done
  # A scratch folder of our own goes when nothing was found; findings stay.
  if [ -z "$keep" ] && [ "$status" -eq 0 ]; then rm -rf "$work"; fi
  return $status
}

# One line: bash has read it whole before main runs, so an edit of the file
# during a run cannot shift what it reads next.
main "$@"; exit $?
