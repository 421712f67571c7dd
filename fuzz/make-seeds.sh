#!/bin/bash
# Writes seed files for the WebP, HEIF and JPEG XL harnesses, made by
# Debian's own encoders from small pictures: make-seeds.sh DIR puts them in
# DIR/webp, DIR/heif and DIR/jxl.
#   fuzz_webp -max_len=65536 DIR/webp    (and likewise for the others)
set -euo pipefail
out=${1:?usage: make-seeds.sh DIR}
mkdir -p "$out/webp" "$out/heif" "$out/jxl"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
convert -size 33x17 gradient:red-blue -fill green -draw "circle 10,8 14,12" "$tmp/a.png"
convert -size 16x24 plasma:fractal -seed 3 "$tmp/b.png" 2>/dev/null ||
    convert -size 16x24 gradient:yellow-black "$tmp/b.png"
convert "$tmp/a.png" -alpha set -channel A -fx "i/w" +channel "$tmp/alpha.png"
convert -size 20x20 xc:white -fill black -draw "rectangle 5,5 14,14" "$tmp/gray.png"
convert -delay 10 "$tmp/a.png" "$tmp/alpha.png" -loop 0 "$tmp/anim.gif"

cwebp -quiet -q 75 "$tmp/a.png" -o "$out/webp/lossy.webp"
cwebp -quiet -q 40 -sharp_yuv "$tmp/b.png" -o "$out/webp/lossy-sharp.webp"
cwebp -quiet -lossless "$tmp/a.png" -o "$out/webp/lossless.webp"
cwebp -quiet -q 60 "$tmp/alpha.png" -o "$out/webp/lossy-alpha.webp"
cwebp -quiet -lossless -exact "$tmp/alpha.png" -o "$out/webp/lossless-alpha.webp"
cwebp -quiet -q 75 -metadata all "$tmp/gray.png" -o "$out/webp/gray.webp"
img2webp -loop 0 "$tmp/a.png" -lossy -d 50 "$tmp/alpha.png" -o "$out/webp/anim.webp" > /dev/null 2>&1
# With EXIF and ICCP chunks, where exiftool and a profile are at hand.
icc=/usr/share/color/icc/ghostscript/srgb.icc
if command -v exiftool > /dev/null && [ -s "$icc" ]; then
    cwebp -quiet -q 75 "$tmp/a.png" -o "$out/webp/meta.webp"
    exiftool -q -overwrite_original -Make=Seed "-ICC_Profile<=$icc" "$out/webp/meta.webp"
fi
gif2webp "$tmp/anim.gif" -o "$out/webp/anim-gif.webp" > /dev/null 2>&1

heif-enc -q 50 "$tmp/a.png" -o "$out/heif/a.heic" > /dev/null
heif-enc -q 50 "$tmp/alpha.png" -o "$out/heif/alpha.heic" > /dev/null
avifenc --min 20 --max 40 "$tmp/a.png" "$out/heif/a.avif" > /dev/null
avifenc -d 10 "$tmp/alpha.png" "$out/heif/alpha10.avif" > /dev/null
avifenc -d 12 -y 444 "$tmp/b.png" "$out/heif/b12.avif" > /dev/null
avifenc --irot 1 "$tmp/b.png" "$out/heif/turned.avif" > /dev/null
avifenc -y 400 "$tmp/gray.png" "$out/heif/gray.avif" > /dev/null
avifenc -d 10 -y 420 --irot 1 --imir 0 "$tmp/b.png" "$out/heif/turned-mirrored10.avif" > /dev/null
# heif-enc tiles pictures this small; one of 130x90 is a single coded item.
convert "$tmp/b.png" -resize 130x90! "$tmp/c.png"
heif-enc -q 50 "$tmp/c.png" -o "$out/heif/single.heic" > /dev/null

cjxl -q 80 "$tmp/a.png" "$out/jxl/lossy.jxl" 2> /dev/null
cjxl -d 0 "$tmp/alpha.png" "$out/jxl/lossless-alpha.jxl" 2> /dev/null
cjxl -d 0 "$tmp/gray.png" "$out/jxl/gray.jxl" 2> /dev/null
cjxl -q 60 --container=1 "$tmp/b.png" "$out/jxl/container.jxl" 2> /dev/null
cjxl -d 0 "$tmp/anim.gif" "$out/jxl/anim.jxl" 2> /dev/null
