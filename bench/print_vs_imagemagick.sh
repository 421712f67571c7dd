#!/bin/bash
# Printing the 6000x4000 benchmark photograph fitted on an A4 page of a
# cups-pdf queue at 600 dpi, a whole process each:
#   ornim   ornim-convert --print-dpi 600 --fit-page --print QUEUE photo.jpg:
#           read, laid out, drawn and handed to CUPS (the queue's own work
#           after that is not timed)
#   convert ImageMagick resizing the photograph to the same printed size
#           (4958 x 3305 pixels) and writing it as a PDF page at 600 dpi
#           (its EPDF writer: Debian's policy forbids the name PDF)
# Reports the mean times, the ratio ornim / convert (target at most 1.0),
# and the size of the PDF the queue writes against the JPEG's (target at
# most 1.5).
#
#   bench/print_vs_imagemagick.sh [path/to/ornim-convert]
#
# Needs root (cups-pdf runs only under a cupsd started as root; this script
# starts one of its own in a temporary folder and stops it at the end),
# cups, printer-driver-cups-pdf, ghostscript, hyperfine and ImageMagick.
# RUNS (default 5) sets the timed runs per side; BENCH_DIR the picture
# directory (default ~/.cache/ornim-bench).
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
BIN=${1:-$HERE/../build/ornim-convert}
RUNS=${RUNS:-5}
BENCH_DIR=${BENCH_DIR:-$HOME/.cache/ornim-bench}

[ -x "$BIN" ] || { echo "no $BIN: build ornim-convert first" >&2; exit 1; }
[ "$(id -u)" = 0 ] || { echo "run as root: cups-pdf needs a cupsd started as root" >&2; exit 1; }
for tool in hyperfine convert cupsd lpadmin lpstat; do
  command -v $tool >/dev/null || { echo "$tool missing" >&2; exit 1; }
done
if [ ! -s "$BENCH_DIR/photo.jpg" ]; then
  "$HERE/../../shared/bench/make-bench-images.sh" "$BENCH_DIR"
fi
PHOTO=$BENCH_DIR/photo.jpg

WORK=$(mktemp -d)
INSTANCE=ornimbench$$
CUPSD_PID=
cleanup() {
  [ -n "$CUPSD_PID" ] && kill "$CUPSD_PID" 2>/dev/null && wait "$CUPSD_PID" 2>/dev/null || true
  rm -f "/etc/cups/cups-pdf-$INSTANCE.conf"
  rm -rf "$WORK"
}
trap cleanup EXIT
mkdir -p "$WORK"/{spool/tmp,cache,state,log,out}
chmod 755 "$WORK"; chmod 1777 "$WORK/spool/tmp" "$WORK/out"
cat > "$WORK/cupsd.conf" <<EOF
Listen $WORK/cups.sock
LogLevel warn
Browsing No
WebInterface No
DefaultAuthType None
<Location />
Order allow,deny
Allow all
</Location>
<Policy default>
<Limit All>
Order allow,deny
Allow all
</Limit>
</Policy>
EOF
cat > "$WORK/cups-files.conf" <<EOF
ServerRoot $WORK
RequestRoot $WORK/spool
TempDir $WORK/spool/tmp
CacheDir $WORK/cache
StateDir $WORK/state
AccessLog $WORK/log/access_log
ErrorLog $WORK/log/error_log
PageLog $WORK/log/page_log
EOF
printf 'Out %s\nAnonDirName %s\nLabel 0\n' "$WORK/out" "$WORK/out" > "/etc/cups/cups-pdf-$INSTANCE.conf"
cupsd -f -c "$WORK/cupsd.conf" -s "$WORK/cups-files.conf" &
CUPSD_PID=$!
export CUPS_SERVER=$WORK/cups.sock
for _ in $(seq 100); do [ -S "$CUPS_SERVER" ] && break; sleep 0.05; done
lpadmin -p PDF600 -E -v "cups-pdf:/$INSTANCE" -P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd 2>/dev/null

# A4 (595 x 842 points) at 600 dpi is 4958 x 7016 pixels: the 6000 x 4000
# photograph fitted is 4958 x 3305.
W=4958 H=3305

hyperfine --warmup 1 --runs "$RUNS" --export-json "$WORK/times.json" \
  -n ornim "$BIN --print-dpi 600 --fit-page --center-page --print PDF600 $PHOTO" \
  -n convert "convert $PHOTO -resize ${W}x${H}! -density 600 -units PixelsPerInch EPDF:$WORK/photo.pdf"

# Every job handed over, then the PDF of the last one.
for _ in $(seq 1200); do [ -z "$(lpstat -o 2>/dev/null)" ] && break; sleep 0.1; done
LAST=$(ls -t "$WORK"/out/*.pdf | head -1)
python3 - "$WORK/times.json" "$PHOTO" "$LAST" "$WORK/photo.pdf" <<'PY'
import json, os, sys
times = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
o, c = times["ornim"]["mean"], times["convert"]["mean"]
jpeg, queue, im = (os.path.getsize(p) for p in sys.argv[2:5])
print(f"ornim   {o:.3f} s   convert {c:.3f} s   ornim / convert = {o / c:.2f} (target <= 1.0)")
print(f"PDF the queue wrote {queue / 1e6:.2f} MB, JPEG {jpeg / 1e6:.2f} MB: "
      f"{queue / jpeg:.2f} x (target <= 1.5); ImageMagick's PDF {im / 1e6:.2f} MB")
PY
