#!/bin/bash
# Time from starting the viewer with a 6000 x 4000 24-bit BMP until its
# first complete paint, against ornim-convert only reading the same file.
# The viewer runs on Qt's offscreen platform and ends right after that
# paint (ORNIM_EXIT_AFTER_PAINT); both times are whole processes, start to
# exit. Target: the viewer adds at most 30 % to the read.
#
# The machine's speed drifts, so the two are timed in short rounds, one
# after the other; the figure is the median of the rounds' ratios.
# Needs hyperfine and the benchmark pictures
# (shared/bench/make-bench-images.sh, default ~/.cache/ornim-bench).
#   viewer_start_vs_read.sh [PICTURE-DIR] [ROUNDS]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ORNIM_BUILD:-$here/build}
pics=${1:-$HOME/.cache/ornim-bench}
rounds=${2:-10}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
export ORNIM_HOME=$out/home QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$out/run
mkdir -p "$ORNIM_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
for r in $(seq "$rounds"); do
    hyperfine -N --warmup 1 --runs 5 --style none --export-json "$out/r$r.json" \
        "$build/ornim-convert --check $pics/photo.bmp" \
        "env ORNIM_EXIT_AFTER_PAINT=1 $build/ornim $pics/photo.bmp" > /dev/null 2> "$out/log$r"
done
python3 - "$out" "$rounds" <<'PY'
import json, statistics, sys
reads, views, ratios = [], [], []
for r in range(1, int(sys.argv[2]) + 1):
    res = json.load(open(f"{sys.argv[1]}/r{r}.json"))["results"]
    read, view = res[0]["median"], res[1]["median"]
    reads.append(read); views.append(view); ratios.append(view / read)
print(f"read {statistics.median(reads)*1000:.1f} ms, "
      f"viewer to first paint {statistics.median(views)*1000:.1f} ms (medians of "
      f"{len(ratios)} rounds)")
print(f"ratio {statistics.median(ratios):.2f} (rounds {min(ratios):.2f} to {max(ratios):.2f}; "
      f"target <= 1.30)")
PY
