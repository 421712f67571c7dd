#!/bin/bash
# WebP, AVIF, HEIC and JPEG XL on the 6000x4000 photograph, whole processes:
# ornim-convert against Debian's own tools. Decoding: each program reads the
# file and writes raw pixels (dwebp -ppm, djxl to PPM, heif-convert to Y4M,
# which skips the colour conversion to RGB that ornim-convert's PPM needs);
# ornim-convert should take at most as long. Encoding: cwebp and
# ornim-convert write a lossy WebP of photo.ppm at quality 75; the sizes and
# the error of each (PSNR against photo.ppm) are printed.
# The photographs in each format are made from photo.ppm by cwebp,
# avifenc, heif-enc and cjxl the first time and kept beside it.
# Needs hyperfine, webp, libavif-bin, libheif-examples, libjxl-tools,
# imagemagick and the benchmark pictures (shared/bench/make-bench-images.sh,
# default ~/.cache/ornim-bench).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
convert_bin=${ORNIM_CONVERT:-$here/build/ornim-convert}
pics=${1:-$HOME/.cache/ornim-bench}
runs=${RUNS:-5}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

[ -s "$pics/photo.webp" ] || cwebp -quiet -q 75 "$pics/photo.ppm" -o "$pics/photo.webp"
[ -s "$pics/photo.png" ] || pnmtopng "$pics/photo.ppm" > "$pics/photo.png"
[ -s "$pics/photo.avif" ] || avifenc -s 8 -j all "$pics/photo.png" "$pics/photo.avif" > /dev/null
[ -s "$pics/photo.heic" ] || heif-enc -q 60 "$pics/photo.png" -o "$pics/photo.heic" > /dev/null
[ -s "$pics/photo.jxl" ] || cjxl -q 85 "$pics/photo.ppm" "$pics/photo.jxl" 2> /dev/null

compare() { # name, the peer's command, then ours
    local name=$1
    hyperfine -N --warmup 1 --runs "$runs" --export-json "$out/r.json" "$2" "$3" > /dev/null
    python3 - "$out/r.json" "$name" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
wall = [x["median"] for x in r]
cpu = [x["user"] + x["system"] for x in r]
print(f"{sys.argv[2]}:")
for n, w, c in zip(["peer", "ornim-convert"], wall, cpu):
    print(f"  {n:<14} wall {w*1000:7.1f} ms  cpu {c*1000:7.1f} ms")
print(f"  ratio to the peer: {wall[1]/wall[0]:.2f} (target <= 1)")
PY
}

compare "WebP decode (dwebp -ppm)" \
    "dwebp -quiet $pics/photo.webp -ppm -o $out/peer.ppm" \
    "$convert_bin --quiet $pics/photo.webp $out/ours.ppm"
compare "AVIF decode (heif-convert to Y4M)" \
    "heif-convert $pics/photo.avif $out/peer.y4m" \
    "$convert_bin --quiet $pics/photo.avif $out/ours.ppm"
compare "HEIC decode (heif-convert to Y4M)" \
    "heif-convert $pics/photo.heic $out/peer.y4m" \
    "$convert_bin --quiet $pics/photo.heic $out/ours.ppm"
compare "JPEG XL decode (djxl to PPM)" \
    "djxl $pics/photo.jxl $out/peer.ppm" \
    "$convert_bin --quiet $pics/photo.jxl $out/ours.ppm"
compare "WebP encode, quality 75 (cwebp)" \
    "cwebp -quiet -q 75 $pics/photo.ppm -o $out/peer.webp" \
    "$convert_bin --quiet --quality 75 $pics/photo.ppm $out/ours.webp"

echo "written WebP files (bytes, PSNR against photo.ppm):"
for f in peer ours; do
    dwebp -quiet "$out/$f.webp" -ppm -o "$out/$f-back.ppm"
    psnr=$(/usr/bin/compare -metric PSNR "$pics/photo.ppm" "$out/$f-back.ppm" null: 2>&1 || true)
    printf '  %-5s %10d  %s dB\n' "$f" "$(stat -c %s "$out/$f.webp")" "$psnr"
done
