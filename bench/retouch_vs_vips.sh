#!/bin/bash
# Whole runs on the 6000x4000 benchmark photograph, PPM in and PPM out:
#   gamma:  ornim-convert --gamma 140 (gamma 2.4)  against  vips gamma (exponent 2.4)
#   HSV:    ornim-convert --hsv 36,30,10           against  convert -modulate 104,112,110
# and the peak memory (maximum resident set) of ornim-convert for each,
# against the size of the picture's pixels (6000 x 4000 x 3 bytes).
#
#   bench/retouch_vs_vips.sh [path/to/ornim-convert]
#
# The default converter is build-bench/ornim-convert (-DCMAKE_BUILD_TYPE=Release).
# RUNS (default 5) sets the timed runs per side; BENCH_DIR the picture
# directory (default ~/.cache/ornim-bench).
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
BIN=${1:-$HERE/../build-bench/ornim-convert}
RUNS=${RUNS:-5}
BENCH_DIR=${BENCH_DIR:-$HOME/.cache/ornim-bench}
IM=/usr/bin/convert

[ -x "$BIN" ] || { echo "no $BIN" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "hyperfine missing" >&2; exit 1; }
command -v vips >/dev/null || { echo "vips missing (libvips-tools)" >&2; exit 1; }
if [ ! -s "$BENCH_DIR/photo.ppm" ]; then
  "$HERE/../../shared/bench/make-bench-images.sh" "$BENCH_DIR"
fi
PHOTO=$BENCH_DIR/photo.ppm
PIXELS=$((6000 * 4000 * 3))

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

ratio() { # name of the faster-is-better pair: ours theirs
  python3 - "$WORK/$1.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
ours, theirs = r[0], r[1]
print(f"  {ours['command']}: mean {ours['mean']:.3f} s, user {ours['user']:.3f} s")
print(f"  {theirs['command']}: mean {theirs['mean']:.3f} s, user {theirs['user']:.3f} s")
print(f"  ratio (wall) {ours['mean'] / theirs['mean']:.2f}, ratio (user+system) "
      f"{(ours['user'] + ours['system']) / (theirs['user'] + theirs['system']):.2f}")
PY
}

hyperfine --warmup 1 --runs "$RUNS" --export-json "$WORK/gamma.json" \
  -n ornim-gamma "$BIN --quiet --gamma 140 $PHOTO $WORK/o.ppm" \
  -n vips-gamma "vips gamma $PHOTO $WORK/v.ppm --exponent 2.4" >/dev/null
hyperfine --warmup 1 --runs "$RUNS" --export-json "$WORK/hsv.json" \
  -n ornim-hsv "$BIN --quiet --hsv 36,30,10 $PHOTO $WORK/o.ppm" \
  -n im-modulate "$IM $PHOTO -modulate 104,112,110 $WORK/i.ppm" >/dev/null

echo "gamma (target: at most 1.0x vips):"
ratio gamma
echo "HSV (target: at most 0.25x ImageMagick -modulate):"
ratio hsv

echo "peak memory of ornim-convert (target: at most 2.2x the picture, $PIXELS bytes):"
for op in "--gamma 140" "--gamma 50,0,-20" "--hsv 36,30,10" "--contrast 20" "--curve x^0.5" "--negative"; do
  kb=$(/usr/bin/time -f %M "$BIN" --quiet $op "$PHOTO" "$WORK/o.ppm" 2>&1 >/dev/null | tail -1)
  python3 -c "import sys; kb=int(sys.argv[1]); print(f'  {sys.argv[2]:<18} {kb/1024:.0f} MiB = {kb*1024/$PIXELS:.2f}x')" "$kb" "$op"
done
