#!/bin/bash
# Decoding the 6000x4000 JPEG into memory: `ornim-convert --check` (reads
# the picture into its block and stops) against libjpeg-turbo's own
# `djpeg -ppm -outfile /dev/null`, in one hyperfine run. Prints the ratio of
# the medians (target <= 1.05).
#
#   bench/jpeg_check_vs_djpeg.sh [BUILD_DIR] [PICTURE_DIR]
#
# The picture comes from make-bench-images.sh (default ~/.cache/ornim-bench).
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=${1:-$HERE/../build}
PICTURES=${2:-$HOME/.cache/ornim-bench}
CONVERT=$BUILD/ornim-convert
RUNS=${RUNS:-15}

for tool in hyperfine djpeg python3; do
  command -v $tool >/dev/null || { echo "$tool is missing" >&2; exit 1; }
done
[ -x "$CONVERT" ] || { echo "no $CONVERT: build ornim-convert first" >&2; exit 1; }
[ -s "$PICTURES/photo.jpg" ] || { echo "no $PICTURES/photo.jpg: run make-bench-images.sh" >&2; exit 1; }

OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT

hyperfine -N --warmup 2 --runs "$RUNS" --export-json "$OUT/result.json" \
  -n "ornim-convert --check" "$CONVERT --quiet --check $PICTURES/photo.jpg" \
  -n "djpeg -ppm" "djpeg -ppm -outfile /dev/null $PICTURES/photo.jpg"

python3 - "$OUT/result.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
ours, theirs = r[0]["median"], r[1]["median"]
print(f"ornim-convert --check {ours*1000:.1f} ms, djpeg {theirs*1000:.1f} ms, "
      f"ratio {ours/theirs:.3f} (target <= 1.05)")
PY
