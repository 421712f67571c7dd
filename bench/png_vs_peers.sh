#!/bin/bash
# PNG decoding and encoding of the 6000x4000 picture, whole processes:
# ornim-convert against ImageMagick (convert), GraphicsMagick (gm) and vips
# (libvips-tools). ornim-convert should be at least as fast as the fastest
# of them for each. Decoding reads photo.png and keeps nothing (--check,
# null:, vips avg); encoding reads photo.ppm and writes a PNG with each
# program's default settings. The sizes of the written files are printed.
# Needs hyperfine, imagemagick, graphicsmagick, libvips-tools and the
# benchmark pictures (shared/bench/make-bench-images.sh, default
# ~/.cache/ornim-bench).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
convert_bin=${ORNIM_CONVERT:-$here/build/ornim-convert}
pics=${1:-$HOME/.cache/ornim-bench}
runs=${RUNS:-5}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

png=$pics/photo.png
if [ ! -s "$png" ]; then # older picture sets: make it with netpbm
    png=$out/photo.png
    pnmtopng "$pics/photo.ppm" > "$png"
fi

compare() { # name, then the peers' commands and ours last
    local name=$1
    shift
    hyperfine -N --warmup 1 --runs "$runs" --export-json "$out/r.json" "$@" > /dev/null
    python3 - "$out/r.json" "$name" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
names = ["ImageMagick", "GraphicsMagick", "vips", "ornim-convert"]
wall = [x["median"] for x in r]
cpu = [x["user"] + x["system"] for x in r]  # steadier than wall time on a busy machine
best = min(range(3), key=lambda i: wall[i])
print(f"{sys.argv[2]}:")
for n, w, c in zip(names, wall, cpu):
    print(f"  {n:<15} wall {w*1000:7.1f} ms  cpu {c*1000:7.1f} ms")
print(f"  ratio to the fastest peer ({names[best]}): {wall[3]/wall[best]:.2f} (target <= 1)")
PY
}

compare "PNG decode" \
    "/usr/bin/convert $png null:" \
    "gm convert $png null:" \
    "vips avg $png" \
    "$convert_bin --quiet --check $png"

compare "PNG encode" \
    "/usr/bin/convert $pics/photo.ppm $out/im.png" \
    "gm convert $pics/photo.ppm $out/gm.png" \
    "vips copy $pics/photo.ppm $out/vips.png" \
    "$convert_bin --quiet $pics/photo.ppm $out/ours.png"

echo "written sizes (bytes):"
for f in im gm vips ours; do
    printf '  %-5s %12d\n' "$f" "$(stat -c %s "$out/$f.png")"
done
