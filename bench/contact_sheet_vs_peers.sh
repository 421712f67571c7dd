#!/bin/bash
# A contact sheet of 64 copies of the 6000x4000 benchmark JPEG at 1280 x 1024
# (8 x 8 thumbnails of 154 pixels across), a whole process each:
#   ornim    ornim-convert --sheet-size 3 --contact-sheet (captions included)
#   montage  ImageMagick in its fastest form: the JPEG decoder told the
#            thumbnail size (-define jpeg:size=), no labels, same grid
#   vips     a vipsthumbnail loop, then vips arrayjoin of the thumbnails
# Reports the mean and user times, the ratios ornim / montage (target at
# most 0.5) and ornim / vips (target at most 1.0), and the converter's peak
# memory (/usr/bin/time; target at most 300 MB).
#
#   bench/contact_sheet_vs_peers.sh [path/to/ornim-convert]
#
# RUNS (default 3) sets the timed runs per side; BENCH_DIR the picture
# directory (default ~/.cache/ornim-bench).
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
BIN=${1:-$HERE/../build/ornim-convert}
RUNS=${RUNS:-3}
BENCH_DIR=${BENCH_DIR:-$HOME/.cache/ornim-bench}

[ -x "$BIN" ] || { echo "no $BIN: build ornim-convert first" >&2; exit 1; }
for tool in hyperfine montage vipsthumbnail vips; do
  command -v $tool >/dev/null || { echo "$tool missing" >&2; exit 1; }
done
if [ ! -s "$BENCH_DIR/photo.jpg" ]; then
  "$HERE/../../shared/bench/make-bench-images.sh" "$BENCH_DIR"
fi

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir "$WORK/in" "$WORK/thumbs"
for i in $(seq -w 1 64); do cp "$BENCH_DIR/photo.jpg" "$WORK/in/photo$i.jpg"; done
FILES=$(ls "$WORK"/in/*.jpg | tr '\n' ' ')

# The thumbnail size ornim's layout gives 64 files on 1280 x 1024.
TW=154 TH=103

cat > "$WORK/vips.sh" <<VIPS
#!/bin/bash
set -e
rm -f "$WORK"/thumbs/*
for f in $FILES; do
  vipsthumbnail "\$f" --size ${TW}x${TH} -o "$WORK/thumbs/%s.v"
done
vips arrayjoin "\$(ls "$WORK"/thumbs/*.v | tr '\n' ' ')" "$WORK/vips.ppm" --across 8 --shim 5
VIPS
chmod +x "$WORK/vips.sh"

hyperfine --warmup 1 --runs "$RUNS" --export-json "$WORK/times.json" \
  -n ornim "$BIN --quiet --sheet-size 3 --contact-sheet $WORK/ornim.bmp $FILES" \
  -n montage "montage -define jpeg:size=${TW}x${TH} $FILES -tile 8x8 -geometry ${TW}x${TH}+5+5 BMP3:$WORK/montage.bmp" \
  -n vips "$WORK/vips.sh"

python3 - "$WORK/times.json" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
print()
print("%-8s %10s %10s" % ("program", "mean s", "user s"))
for name in ("ornim", "montage", "vips"):
    print("%-8s %10.3f %10.3f" % (name, r[name]["mean"], r[name]["user"]))
o = r["ornim"]["mean"]
print("ratio ornim / montage (mean): %.2f (target <= 0.5)" % (o / r["montage"]["mean"]))
print("ratio ornim / vips (mean):    %.2f (target <= 1.0)" % (o / r["vips"]["mean"]))
PY

/usr/bin/time -f '%M' -o "$WORK/peak.txt" $BIN --quiet --sheet-size 3 --contact-sheet "$WORK/ornim.bmp" $FILES
echo "peak memory of ornim-convert: $(( $(cat "$WORK/peak.txt") / 1024 )) MB (target <= 300 MB)"
