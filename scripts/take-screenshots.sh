#!/bin/bash
# Takes the screenshots the AppStream metadata shows, on an Xvfb screen of
# 1024 x 768 with openbox: the viewer with the benchmark photograph, and
# the viewer with a contact sheet of the benchmark pictures. Writes
# data/screenshots/viewer.png and contact-sheet.png (to be published at the
# addresses data/org.ornim.Ornim.metainfo.xml gives).
#   take-screenshots.sh [DISPLAY-NUMBER]   (default 64)
# Needs a built tree (build/), xvfb, openbox, imagemagick and the benchmark
# pictures (shared/bench/make-bench-images.sh, default ~/.cache/ornim-bench).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
display=:${1:-64}
pics=${ORNIM_BENCH_PICTURES:-$HOME/.cache/ornim-bench}
shots="$here/data/screenshots"
mkdir -p "$shots"
work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp > /dev/null 2>&1 &
pids+=($!)
sleep 1
DISPLAY=$display openbox --sm-disable > /dev/null 2>&1 &
pids+=($!)
sleep 1

shoot() { # picture, screenshot name
    ORNIM_HOME=$work DISPLAY=$display QT_QPA_PLATFORM=xcb "$here/build/ornim" "$1" > /dev/null 2>&1 &
    local viewer=$!
    local name
    name=$(basename "$1")
    for _ in $(seq 100); do
        DISPLAY=$display xdotool search --name "^$name " > /dev/null 2>&1 && break
        sleep 0.1
    done
    sleep 1
    DISPLAY=$display import -window root "$shots/$2"
    kill "$viewer"
    wait "$viewer" 2>/dev/null || true
}

# The photograph shrunk to a size that fits the screen with its window.
"$here/build/ornim-convert" --quiet --resize 900x600 --smooth "$pics/photo.ppm" "$work/photo.jpg"
shoot "$work/photo.jpg" viewer.png
"$here/build/ornim-convert" --quiet --sheet-size 1 --contact-sheet "$work/sheet.png" \
    "$pics"/photo.jpg "$pics"/photo256.gif "$pics"/photo.tga "$pics"/photo.pcx \
    "$pics"/photo.png "$pics"/photo.bmp
shoot "$work/sheet.png" contact-sheet.png
echo "screenshots in $shots"
