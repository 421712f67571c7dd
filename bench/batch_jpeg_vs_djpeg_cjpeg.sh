#!/bin/bash
# Batch compression of 20 copies of the 6000x4000 photograph:
#   ornim-convert --batch-jpeg (quality 75, optimised entropy coding, its
#   defaults)  vs  a shell loop of  djpeg | cjpeg -quality 75 -optimize,
#   one file after the other.
# Both write NAME.jpg beside each source; the sources are BMP copies named
# .bmp so neither side reads what the other wrote. Prints hyperfine's table
# and the ratio ours / theirs (target <= 0.7).
#
#   bench/batch_jpeg_vs_djpeg_cjpeg.sh [BUILD_DIR] [PICTURE_DIR]
#
# The picture comes from make-bench-images.sh (default ~/.cache/ornim-bench).
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=${1:-$HERE/../build}
PICTURES=${2:-$HOME/.cache/ornim-bench}
CONVERT=$BUILD/ornim-convert
RUNS=${RUNS:-3}
COPIES=${COPIES:-20}

for tool in hyperfine djpeg cjpeg python3; do
  command -v $tool >/dev/null || { echo "$tool is missing" >&2; exit 1; }
done
[ -x "$CONVERT" ] || { echo "no $CONVERT: build ornim-convert first" >&2; exit 1; }
[ -s "$PICTURES/photo.jpg" ] || { echo "no $PICTURES/photo.jpg: run make-bench-images.sh" >&2; exit 1; }

# Other work on the machine takes cores from the workers, which then no
# longer overlap: the ratio is only meaningful on a quiet machine.
LOAD=$(cut -d' ' -f1 /proc/loadavg)
if python3 -c "import sys; sys.exit(0 if float('$LOAD') > 1.5 else 1)"; then
  echo "warning: load average $LOAD; the ratio below is not comparable" >&2
fi

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir "$WORK/ornim" "$WORK/loop"
# JPEG sources, named .jpeg so that the output NAME.jpg is a new file.
for i in $(seq -w 1 "$COPIES"); do
  cp "$PICTURES/photo.jpg" "$WORK/ornim/p$i.jpeg"
  cp "$PICTURES/photo.jpg" "$WORK/loop/p$i.jpeg"
done

cat > "$WORK/loop.sh" <<'SH'
for f in "$1"/*.jpeg; do
  djpeg "$f" | cjpeg -quality 75 -optimize > "${f%.jpeg}.jpg"
done
SH

hyperfine --warmup 1 --runs "$RUNS" --export-json "$WORK/result.json" \
  -n "ornim --batch-jpeg" "$CONVERT --quiet --batch-jpeg $WORK/ornim/*.jpeg" \
  -n "djpeg | cjpeg loop" "bash $WORK/loop.sh $WORK/loop"

# Both sides wrote the same files.
cmp -s "$WORK/ornim/p01.jpg" "$WORK/loop/p01.jpg" || echo "warning: the written files differ" >&2

python3 - "$WORK/result.json" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
o, t = r["ornim --batch-jpeg"], r["djpeg | cjpeg loop"]
print(f"ornim --batch-jpeg / djpeg | cjpeg loop: {o['mean'] / t['mean']:.3f}x (mean), "
      f"{o['median'] / t['median']:.3f}x (median); target <= 0.7")
PY
