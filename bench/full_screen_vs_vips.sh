#!/bin/bash
# The full-screen view of the 6000 x 4000 photograph on a 1600 x 1000
# screen: the time from the command to the end of the view's first paint,
# measured in the viewer (ORNIM_TIME_FULL_SCREEN), against a smooth
# `vips resize` of the same picture to the size shown (from vips's own
# uncompressed format, so that neither side decodes JPEG). Target: at most
# 1.5 times the resize. The viewer runs on an Xvfb screen of that size.
# Needs Xvfb, libvips-tools and the benchmark pictures
# (shared/bench/make-bench-images.sh, default ~/.cache/ornim-bench).
#   full_screen_vs_vips.sh [PICTURE-DIR] [RUNS]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ORNIM_BUILD:-$here/build}
pics=${1:-$HOME/.cache/ornim-bench}
runs=${2:-7}
out=$(mktemp -d)
xvfb=
trap '[ -n "$xvfb" ] && kill "$xvfb"; rm -rf "$out"' EXIT
export ORNIM_HOME=$out/home XDG_RUNTIME_DIR=$out/run
mkdir -p "$ORNIM_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

exec 3<> "$out/displayfd" 
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp > /dev/null 2>&1 &
xvfb=$!
for _ in $(seq 50); do [ -s "$out/displayfd" ] && break; sleep 0.1; done
export DISPLAY=:$(head -1 "$out/displayfd") QT_QPA_PLATFORM=xcb

# 6000 x 4000 into 1600 x 1000: a quarter, 1500 x 1000.
vips copy "$pics/photo.jpg" "$out/photo.v"
views=()
for _ in $(seq "$runs"); do
    ms=$(ORNIM_TIME_FULL_SCREEN=1 "$build/ornim" "$pics/photo.jpg" 2>&1 |
         sed -n 's/^full screen first paint: \([0-9.]*\) ms.*/\1/p')
    views+=("$ms")
done
hyperfine -N --warmup 1 --runs "$runs" --style none --export-json "$out/vips.json" \
    "vips resize $out/photo.v $out/small.v 0.25" > /dev/null
python3 - "$out/vips.json" "${views[@]}" <<'PY'
import json, statistics, sys
vips = json.load(open(sys.argv[1]))["results"][0]["median"] * 1000
views = [float(v) for v in sys.argv[2:] if v]
view = statistics.median(views)
print(f"full screen to first paint {view:.1f} ms (median of {len(views)}), "
      f"vips resize {vips:.1f} ms")
print(f"ratio {view / vips:.2f} (target <= 1.50)")
PY
