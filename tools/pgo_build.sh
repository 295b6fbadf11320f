#!/usr/bin/env bash
# Builds an optimised quaverix trained on its own test performances: a first
# build counts what the conversions of tests/golden and of the example do
# (and, where python3 is installed, of a drifting performance with tempo
# detection by beats), a second one is optimised with those counts. Output is the same byte for byte;
# long performances take about a sixth less time.
#
# usage: tools/pgo_build.sh [BUILD_DIR [CMAKE_OPTION...]]   (default: build)
#   then every target of BUILD_DIR builds with the counts (cmake --build).
#   QUAVERIX_JOBS sets the parallel jobs (default: every core).
# With a compiler other than GCC both builds are plain optimised ones.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-build}"
[ $# -gt 0 ] && shift
jobs=${QUAVERIX_JOBS:-$(nproc)}

cmake -S "$root" -B "$build" -DQUAVERIX_PGO=GENERATE "$@"
# Counts of an older source would not match it.
find "$build" -name '*.gcda' -delete
cmake --build "$build" -j"$jobs" --target quaverix
program="$(cd "$build" && pwd)/quaverix"

train="$(mktemp -d)"
trap 'rm -rf "$train"' EXIT
for golden in "$root"/tests/golden/perf_*; do
  name="$(basename "$golden")"
  mkdir "$train/$name"
  cp "$golden/$name.mid" "$golden/settings.ini" "$train/$name/"
  for own in default.msk default.pat; do
    if [ -f "$golden/$own" ]; then cp "$golden/$own" "$train/$name/"; else cp "$root/examples/$own" "$train/$name/"; fi
  done
  (cd "$train/$name" && "$program" -csettings.ini "$name.mid" > /dev/null 2>&1)
done
mkdir "$train/example"
cp "$root"/examples/example.{mid,ini} "$root"/examples/default.{msk,pat} "$train/example/"
(cd "$train/example" && "$program" -cexample.ini example.mid > /dev/null 2>&1)
# Tempo detection by beats tracks only performances that are not steady, and
# the test performances are: a drifting one of our own making, where python3
# is there to make it.
if command -v python3 > /dev/null; then
  mkdir "$train/beats"
  python3 "$root/tools/gen_performance.py" 20000 "$train/beats/drift.mid" 7 --drift
  sed 's/^DETECTTEMPO=.*/DETECTTEMPO=BEATS\nMETER=4\/4\nTACTUSLEVEL=1\/4/' \
    "$root/tests/golden/perf_format1/settings.ini" > "$train/beats/settings.ini"
  cp "$root"/examples/default.{msk,pat} "$train/beats/"
  (cd "$train/beats" && "$program" -csettings.ini drift.mid > /dev/null 2>&1)
fi

cmake -S "$root" -B "$build" -DQUAVERIX_PGO=USE "$@"
cmake --build "$build" -j"$jobs" --target quaverix
