#!/usr/bin/env bash
# Remakes examples/example.png, the picture in README: the example converted
# with --musicxml and the export rendered by MuseScore 3 (mscore3, Debian
# package musescore3), offscreen.
#
# usage: tools/render_example.sh [BUILD_DIR]    (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
exe="$(cd "${1:-build}" && pwd)/quaverix"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp examples/example.mid examples/example.ini examples/default.msk examples/default.pat "$work"
(cd "$work" && "$exe" -cexample.ini --musicxml example.mid > /dev/null)
# Settings of its own, so that no other run of MuseScore is touched; the
# picture is trimmed to 20 pixels around the music. MuseScore numbers the
# pages of a PNG export: the example has one.
QT_QPA_PLATFORM=offscreen mscore3 -c "$work/settings" -T 20 -r 110 \
  -o "$work/example.png" "$work/example.musicxml"
cp "$work/example-1.png" examples/example.png
echo "examples/example.png remade"
