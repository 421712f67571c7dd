#!/bin/bash
# Time from starting the viewer with a 6000 x 4000 24-bit BMP until its
# first complete paint, against ornim-convert only reading the same file.
# The viewer runs on Qt's offscreen platform and ends after that paint
# (ORNIM_EXIT_AFTER_PAINT). Target: the viewer adds at most 30 % to the read.
# Needs hyperfine and the benchmark pictures
# (shared/bench/make-bench-images.sh, default ~/.cache/ornim-bench).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ORNIM_BUILD:-$here/build}
pics=${1:-$HOME/.cache/ornim-bench}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
export ORNIM_HOME=$out/home QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$out/run
mkdir -p "$ORNIM_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
hyperfine -N --warmup 3 --runs 20 --export-json "$out/r.json" \
    "$build/ornim-convert --check $pics/photo.bmp" \
    "env ORNIM_EXIT_AFTER_PAINT=1 $build/ornim $pics/photo.bmp"
python3 - "$out/r.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
read, view = r[0]["median"], r[1]["median"]
print(f"read {read*1000:.1f} ms, viewer to first paint {view*1000:.1f} ms, "
      f"ratio {view/read:.2f} (target <= 1.30)")
PY
