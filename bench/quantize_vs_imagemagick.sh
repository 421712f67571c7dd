#!/bin/bash
# Quantizes the 6000x4000 benchmark photograph to 256 colours with
# Floyd-Steinberg dithering, once with Ornim's quantizer and once with
# ImageMagick (convert -dither FloydSteinberg -colors 256), and reports for
# both the time of a whole run (read, quantize, write a PPM; wall-clock mean
# and user CPU time, the steadier figure on a busy machine) and the mean
# squared error against the original in 8-bit units (0..65025).
#
#   bench/quantize_vs_imagemagick.sh [path/to/quantize_bench]
#
# quantize_bench is built with -DORNIM_BENCH=ON; the default path is
# build-bench/quantize_bench. RUNS (default 3) sets the timed runs per side;
# BENCH_DIR the picture directory (default ~/.cache/ornim-bench).
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
BIN=${1:-$HERE/../build-bench/quantize_bench}
RUNS=${RUNS:-3}
BENCH_DIR=${BENCH_DIR:-$HOME/.cache/ornim-bench}
IM=/usr/bin/convert
CMP=/usr/bin/compare

[ -x "$BIN" ] || { echo "no $BIN: build with -DORNIM_BENCH=ON" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "hyperfine missing" >&2; exit 1; }
if [ ! -s "$BENCH_DIR/photo.ppm" ]; then
  "$HERE/../../shared/bench/make-bench-images.sh" "$BENCH_DIR"
fi
PHOTO=$BENCH_DIR/photo.ppm

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

hyperfine --runs "$RUNS" --export-json "$WORK/times.json" \
  -n ornim "$BIN --quantize $PHOTO $WORK/ornim.ppm" \
  -n imagemagick "$IM $PHOTO -dither FloydSteinberg -colors 256 $WORK/im.ppm"

# compare prints "absolute (normalised)"; the normalised MSE times 255^2
# is the MSE of 8-bit channel values.
mse() {
  local out
  out=$("$CMP" -metric MSE "$PHOTO" "$1" null: 2>&1 || true)
  python3 -c 'import re, sys; print("%.2f" % (float(re.search(r"\(([^)]*)\)", sys.argv[1]).group(1)) * 65025))' "$out"
}
colours() { "$IM" "$1" -format %k info:; }

echo
printf "%-12s %12s %12s %10s %8s\n" program "mean s" "user s" MSE colours
for name in ornim imagemagick; do
  file=$WORK/$([ $name = ornim ] && echo ornim.ppm || echo im.ppm)
  read -r mean user < <(python3 -c '
import json, sys
for r in json.load(open(sys.argv[1]))["results"]:
    if r["command"] == sys.argv[2]:
        print("%.3f %.3f" % (r["mean"], r["user"]))' "$WORK/times.json" "$name")
  printf "%-12s %12s %12s %10s %8s\n" "$name" "$mean" "$user" "$(mse "$file")" "$(colours "$file")"
done
