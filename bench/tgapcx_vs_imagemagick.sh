#!/bin/bash
# Reading and writing Targa (plain and run-length) and PCX on the 6000x4000
# picture: ornim-convert against ImageMagick doing the same conversion. A
# read converts the file to a BMP, a write converts the BMP to the format.
# ornim-convert should be faster for each.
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
print(f"{sys.argv[2]:<16} ImageMagick {im*1000:7.1f} ms, ornim-convert {ours*1000:7.1f} ms, "
      f"ratio {ours/im:.2f} (target < 1)")
PY
}

compare "read TGA" \
    "/usr/bin/convert $pics/photo.tga -compress None BMP3:$out/im-tga.bmp" \
    "$convert_bin --quiet $pics/photo.tga $out/ours-tga.bmp"
compare "read TGA RLE" \
    "/usr/bin/convert $pics/photo-rle.tga -compress None BMP3:$out/im-rle.bmp" \
    "$convert_bin --quiet $pics/photo-rle.tga $out/ours-rle.bmp"
compare "read PCX" \
    "/usr/bin/convert $pics/photo.pcx -compress None BMP3:$out/im-pcx.bmp" \
    "$convert_bin --quiet $pics/photo.pcx $out/ours-pcx.bmp"
compare "write TGA" \
    "/usr/bin/convert $pics/photo.bmp -compress None TGA:$out/im.tga" \
    "$convert_bin --quiet $pics/photo.bmp $out/ours.tga"
compare "write PCX" \
    "/usr/bin/convert $pics/photo.bmp PCX:$out/im.pcx" \
    "$convert_bin --quiet $pics/photo.bmp $out/ours.pcx"
