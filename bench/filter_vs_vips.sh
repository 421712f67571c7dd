#!/bin/bash
# Runs the "Smooth +" 5 x 5 filter over the 6000x4000 benchmark photograph,
# a whole process reading and writing PPM: ornim-convert --filter 1 against
# vips conv with the same integer mask (divisor 100). Reports both times
# (wall-clock mean and user CPU time), their ratio, and the converter's
# peak memory (/usr/bin/time -v) against the picture's 72,000,000 bytes.
#
#   bench/filter_vs_vips.sh [path/to/ornim-convert]
#
# The default path is build/ornim-convert. RUNS (default 5) sets the timed
# runs per side; BENCH_DIR the picture directory (default ~/.cache/ornim-bench).
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
BIN=${1:-$HERE/../build/ornim-convert}
RUNS=${RUNS:-5}
BENCH_DIR=${BENCH_DIR:-$HOME/.cache/ornim-bench}

[ -x "$BIN" ] || { echo "no $BIN: build ornim-convert first" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "hyperfine missing" >&2; exit 1; }
command -v vips >/dev/null || { echo "vips missing (libvips-tools)" >&2; exit 1; }
if [ ! -s "$BENCH_DIR/photo.ppm" ]; then
  "$HERE/../../shared/bench/make-bench-images.sh" "$BENCH_DIR"
fi
PHOTO=$BENCH_DIR/photo.ppm

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# The "Smooth +" matrix as a vips integer mask: width, height, scale, offset.
cat > "$WORK/smooth.mat" <<'EOF'
5 5 100 0
1 1 1 1 1
1 5 5 5 1
1 5 44 5 1
1 5 5 5 1
1 1 1 1 1
EOF

hyperfine --warmup 1 --runs "$RUNS" --export-json "$WORK/times.json" \
  -n ornim "$BIN --quiet --filter 1 $PHOTO $WORK/ornim.ppm" \
  -n vips "vips conv $PHOTO $WORK/vips.ppm $WORK/smooth.mat --precision integer"

python3 - "$WORK/times.json" <<'EOF'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
o, v = r["ornim"], r["vips"]
print()
print("%-8s %10s %10s" % ("program", "mean s", "user s"))
for name in ("ornim", "vips"):
    print("%-8s %10.3f %10.3f" % (name, r[name]["mean"], r[name]["user"]))
print("ratio ornim / vips (mean): %.2f" % (o["mean"] / v["mean"]))
EOF

# Peak resident memory of the converter, against the picture's pixels.
PIXELS=$((6000 * 4000 * 3))
/usr/bin/time -v "$BIN" --quiet --filter 1 "$PHOTO" "$WORK/ornim.ppm" 2> "$WORK/time.txt"
PEAK_KB=$(awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}' "$WORK/time.txt")
python3 -c 'import sys; kb, px = int(sys.argv[1]), int(sys.argv[2]); print("peak memory: %.1f MB = %.2f x the picture" % (kb * 1024 / 1e6, kb * 1024 / px))' "$PEAK_KB" "$PIXELS"
