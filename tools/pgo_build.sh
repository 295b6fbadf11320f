#!/usr/bin/env bash
# Builds an optimised quaverix trained on its own test performances: a first
# build counts what the conversions of tests/golden and of the example do, a
# second one is optimised with those counts. Output is the same byte for byte;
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

cmake -S "$root" -B "$build" -DQUAVERIX_PGO=USE "$@"
cmake --build "$build" -j"$jobs" --target quaverix
