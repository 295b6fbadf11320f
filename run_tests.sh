#!/usr/bin/env bash
# Builds and runs every test twice: a release build with warnings as errors,
# optimised with the counts of a training run (tools/pgo_build.sh), and a
# debug build with AddressSanitizer and UBSan. Then builds the fuzz targets
# (clang) and runs each for QUAVERIX_FUZZ_SECONDS (default 60) on its
# seeds, all at the same time; a finding fails the run (0 skips this step).
# QUAVERIX_JOBS sets the parallel jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")"
jobs=${QUAVERIX_JOBS:-$(nproc)}
export QUAVERIX_JOBS=$jobs
# Tests that need outside programs get them installed when they are missing,
# so that they run: the manual page's test renders it with man and groff, and
# one test lets MuseScore 3 read the MusicXML export back.
missing=()
command -v man >/dev/null 2>&1 || missing+=(man-db)
command -v groff >/dev/null 2>&1 || missing+=(groff-base)
command -v mscore3 >/dev/null 2>&1 || missing+=(musescore3)
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  apt_get() { $sudo env DEBIAN_FRONTEND=noninteractive apt-get "$@"; }
  apt_get install -y "${missing[@]}" || { apt_get update && apt_get install -y "${missing[@]}"; }
fi
# The release build is the trained one that README's first command makes.
# Tests are asked for explicitly: an earlier configure may have left them off.
tools/pgo_build.sh build -DQUAVERIX_WERROR=ON -DBUILD_TESTING=ON
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure --no-tests=error -j"$jobs"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DQUAVERIX_SANITIZE=ON -DQUAVERIX_WERROR=ON \
  -DBUILD_TESTING=ON
cmake --build build-sanitize -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure --no-tests=error -j"$jobs"
fuzz_seconds=${QUAVERIX_FUZZ_SECONDS:-60}
if [ "$fuzz_seconds" -gt 0 ]; then
  cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DQUAVERIX_FUZZ=ON -DQUAVERIX_WERROR=ON \
    -DBUILD_TESTING=OFF
  cmake --build build-fuzz -j"$jobs"
  fuzz/run_fuzzers.sh build-fuzz "$fuzz_seconds"
fi
