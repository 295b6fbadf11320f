#!/usr/bin/env bash
# Builds and runs every test twice: a release build with warnings as errors,
# optimised with the counts of a training run (tools/pgo_build.sh), and a
# debug build with AddressSanitizer and UBSan. Then builds the fuzz targets
# (clang) and runs each for QUAVERIX_FUZZ_SECONDS (default 60) on its
# seeds, all at the same time; a finding fails the run (0 skips this step).
set -euo pipefail
cd "$(dirname "$0")"
jobs=$(nproc)
# One test lets MuseScore 3 read the MusicXML export back: it is installed
# here when it is missing (Debian package musescore3), so that the test runs.
if ! command -v mscore3 > /dev/null 2>&1; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  apt_get() { $sudo env DEBIAN_FRONTEND=noninteractive apt-get "$@"; }
  apt_get install -y musescore3 || { apt_get update && apt_get install -y musescore3; }
fi
# The release build is the trained one that README's first command makes.
tools/pgo_build.sh build -DQUAVERIX_WERROR=ON
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DQUAVERIX_SANITIZE=ON -DQUAVERIX_WERROR=ON
cmake --build build-sanitize -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure -j"$jobs"
fuzz_seconds=${QUAVERIX_FUZZ_SECONDS:-60}
if [ "$fuzz_seconds" -gt 0 ]; then
  cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DQUAVERIX_FUZZ=ON -DQUAVERIX_WERROR=ON \
    -DBUILD_TESTING=OFF
  cmake --build build-fuzz -j"$jobs"
  fuzz/run_fuzzers.sh build-fuzz "$fuzz_seconds"
fi
