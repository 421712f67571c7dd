#!/bin/bash
# Peak memory of reading TIFF files of the 6000x4000 picture stored as one
# strip (LZW, uncompressed, LZW in separate planes) and in 16-row strips,
# against the picture's own size (72 MB); the ratio should stay below 1.2.
# Needs libtiff-tools (tiffcp), /usr/bin/time and the benchmark pictures
# (shared/bench/make-bench-images.sh, default ~/.cache/ornim-bench).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
convert_bin=${ORNIM_CONVERT:-$here/build/ornim-convert}
pics=${1:-$HOME/.cache/ornim-bench}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

picture_kb=$(( 6000 * 4000 * 3 / 1024 ))
measure() { # name, tiffcp options
    tiffcp $2 "$pics/photo.tif" "$out/t.tif"
    kb=$(/usr/bin/time -f %M "$convert_bin" --check "$out/t.tif" 2>&1 >/dev/null | tail -1)
    python3 -c "import sys; print(f'{sys.argv[1]:<22} peak {int(sys.argv[2])/1024:7.1f} MB, "\
"ratio to the picture {int(sys.argv[2])/int(sys.argv[3]):.2f} (target <= 1.2)')" "$1" "$kb" "$picture_kb"
}

measure "one LZW strip" "-c lzw -r 4000"
measure "one raw strip" "-c none -r 4000"
measure "one strip, planes" "-c lzw -p separate -r 4000"
measure "16-row LZW strips" "-c lzw -r 16"
measure "LZW tiles" "-c lzw -t -w 256 -l 256"
