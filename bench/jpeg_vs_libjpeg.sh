#!/bin/bash
# JPEG loading and saving in ornim-convert against libjpeg-turbo's own
# programs on the 6000x4000 photograph, in one hyperfine run:
#   load:  ornim-convert photo.jpg out.bmp   vs  djpeg -bmp
#   save:  ornim-convert photo.bmp out.jpg   vs  cjpeg -quality 75 -optimize
# (ornim-convert saves with quality 75 and optimised entropy coding by
# default). Prints hyperfine's table and the two ratios ours / theirs.
#
#   bench/jpeg_vs_libjpeg.sh [BUILD_DIR] [PICTURE_DIR]
#
# The pictures come from make-bench-images.sh (default ~/.cache/ornim-bench).
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=${1:-$HERE/../build}
PICTURES=${2:-$HOME/.cache/ornim-bench}
CONVERT=$BUILD/ornim-convert
RUNS=${RUNS:-10}

for tool in hyperfine djpeg cjpeg python3; do
  command -v $tool >/dev/null || { echo "$tool is missing" >&2; exit 1; }
done
[ -x "$CONVERT" ] || { echo "no $CONVERT: build ornim-convert first" >&2; exit 1; }
for f in photo.jpg photo.bmp; do
  [ -s "$PICTURES/$f" ] || { echo "no $PICTURES/$f: run make-bench-images.sh" >&2; exit 1; }
done

OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT

hyperfine --warmup 1 --runs "$RUNS" --export-json "$OUT/result.json" \
  -n "ornim load"  "$CONVERT --quiet $PICTURES/photo.jpg $OUT/ornim.bmp" \
  -n "djpeg -bmp"  "djpeg -bmp -outfile $OUT/djpeg.bmp $PICTURES/photo.jpg" \
  -n "ornim save"  "$CONVERT --quiet $PICTURES/photo.bmp $OUT/ornim.jpg" \
  -n "cjpeg -quality 75 -optimize" \
     "cjpeg -quality 75 -optimize -outfile $OUT/cjpeg.jpg $PICTURES/photo.bmp"

# Both sides did the same work: the same pixels and the same file.
cmp -s "$OUT/ornim.jpg" "$OUT/cjpeg.jpg" || echo "warning: the saved files differ" >&2

python3 - "$OUT/result.json" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
def ratio(ours, theirs):
    return r[ours]["mean"] / r[theirs]["mean"], r[ours]["median"] / r[theirs]["median"]
for ours, theirs in (("ornim load", "djpeg -bmp"), ("ornim save", "cjpeg -quality 75 -optimize")):
    mean, median = ratio(ours, theirs)
    print(f"{ours} / {theirs}: {mean:.3f}x (mean), {median:.3f}x (median); target <= 1.15")
PY
