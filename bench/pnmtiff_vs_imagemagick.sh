#!/bin/bash
# Reading and writing PPM, uncompressed TIFF and LZW TIFF on the 6000x4000
# picture: ornim-convert against ImageMagick doing the same conversion
# (same format in and out). ornim-convert should be faster for each.
# Needs hyperfine, ImageMagick (/usr/bin/convert) and the benchmark pictures
# (shared/bench/make-bench-images.sh, default ~/.cache/ornim-bench).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
convert_bin=${ORNIM_CONVERT:-$here/build/ornim-convert}
pics=${1:-$HOME/.cache/ornim-bench}
runs=${RUNS:-5}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

compare() { # name, ImageMagick command, ornim-convert command
    hyperfine -N --warmup 1 --runs "$runs" --export-json "$out/r.json" "$2" "$3" > /dev/null
    python3 - "$out/r.json" "$1" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
im, ours = r[0]["median"], r[1]["median"]
cpu = [x["user"] + x["system"] for x in r]  # steadier than wall time on a busy machine
print(f"{sys.argv[2]:<9} wall: ImageMagick {im*1000:7.1f} ms, ornim-convert {ours*1000:7.1f} ms, "
      f"ratio {ours/im:.2f} (target < 1); cpu: {cpu[0]*1000:7.1f} ms vs {cpu[1]*1000:7.1f} ms")
PY
}

compare "PPM" \
    "/usr/bin/convert $pics/photo.ppm PPM:$out/im.ppm" \
    "$convert_bin --quiet $pics/photo.ppm $out/ours.ppm"
compare "TIFF" \
    "/usr/bin/convert $pics/photo.tif -compress None TIFF:$out/im.tif" \
    "$convert_bin --quiet $pics/photo.tif $out/ours.tif"
compare "TIFF LZW" \
    "/usr/bin/convert $pics/photo-lzw.tif -compress LZW TIFF:$out/im-lzw.tif" \
    "$convert_bin --quiet --lzw $pics/photo-lzw.tif $out/ours-lzw.tif"
