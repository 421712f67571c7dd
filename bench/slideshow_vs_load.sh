#!/bin/bash
# A slideshow of 6000 x 4000 JPEG slides with a 1-second delay: the time
# from the end of each delay to the end of the next slide's first paint,
# measured in the viewer (ORNIM_TIME_SLIDESHOW), against one load of the
# same file (`ornim-convert --check`, timed with hyperfine). Target: the
# median at most 0.1 times the load. Each slide is a file of its own (a
# copy of the photograph); the show runs full screen (or in the main window
# with "window" as the third argument), does not cycle, and the viewer ends
# after the last slide. It runs on an Xvfb screen of 1600 x 1000.
# Needs Xvfb, hyperfine and the benchmark pictures
# (shared/bench/make-bench-images.sh, default ~/.cache/ornim-bench).
#   slideshow_vs_load.sh [PICTURE-DIR] [SHOWS] [full|window]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ORNIM_BUILD:-$here/build}
pics=${1:-$HOME/.cache/ornim-bench}
shows=${2:-3}
mode=${3:-full}
slides=6
out=$(mktemp -d)
xvfb=
trap '[ -n "$xvfb" ] && kill "$xvfb"; rm -rf "$out"' EXIT
export ORNIM_HOME=$out/home XDG_RUNTIME_DIR=$out/run
mkdir -p "$ORNIM_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

load=$(cut -d' ' -f1 /proc/loadavg)
if python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) < 1.5 else 1)" "$load"; then :; else
    echo "warning: load average $load; the figures are not those of a quiet machine" >&2
fi

exec 3<> "$out/displayfd"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp > /dev/null 2>&1 &
xvfb=$!
for _ in $(seq 50); do [ -s "$out/displayfd" ] && break; sleep 0.1; done
export DISPLAY=:$(head -1 "$out/displayfd") QT_QPA_PLATFORM=xcb

# The first start writes the settings file with the defaults; the show's
# options are then set in it.
printf 'P6\n1 1\n255\n\0\0\0' > "$out/dot.ppm"
ORNIM_EXIT_AFTER_PAINT=1 "$build/ornim" "$out/dot.ppm" 2> /dev/null
ini=$ORNIM_HOME/ornim.ini
[ -s "$ini" ] || { echo "no settings file was written" >&2; exit 1; }
full=1
[ "$mode" = window ] && full=0
sed -i -e 's/^SSCycle=.*/SSCycle=0/' -e "s/^SSFullScreen=.*/SSFullScreen=$full/" \
       -e 's/^SSAuto=.*/SSAuto=1/' -e 's/^SSNSecondsDelay=.*/SSNSecondsDelay=1/' "$ini"
for key in SSCycle=0 SSFullScreen=$full SSAuto=1 SSNSecondsDelay=1; do
    grep -qx "$key" "$ini" || { echo "$key not set in $ini" >&2; exit 1; }
done

names=()
for i in $(seq "$slides"); do
    cp "$pics/photo.jpg" "$out/slide$i.jpg"
    names+=("$out/slide$i.jpg")
done

: > "$out/slides.log"
for _ in $(seq "$shows"); do
    ORNIM_TIME_SLIDESHOW=1 "$build/ornim" "${names[@]}" 2>> "$out/slides.log"
done
hyperfine -N --warmup 1 --runs 7 --style none --export-json "$out/load.json" \
    "$build/ornim-convert --check $out/slide1.jpg" > /dev/null
python3 - "$out/load.json" "$out/slides.log" "$shows" "$mode" <<'PY'
import json, re, statistics, sys
load = json.load(open(sys.argv[1]))["results"][0]["median"] * 1000
pat = re.compile(r"^slide \d+: ([0-9.]+) ms .*timer ([-+0-9.]+) ms")
times, late = [], []
for line in open(sys.argv[2]):
    m = pat.match(line)
    if m:
        times.append(float(m.group(1)))
        late.append(float(m.group(2)))
if not times:
    sys.exit("no slide was timed")
show = statistics.median(times)
print(f"{sys.argv[4]}: delay's end to the slide's first paint {show:.1f} ms (median of "
      f"{len(times)} slides in {sys.argv[3]} shows, {min(times):.1f} to {max(times):.1f}); "
      f"one load {load:.1f} ms; the timer came {statistics.median(late):+.1f} ms from "
      f"the delay (median)")
print(f"ratio {show / load:.3f} (target <= 0.100)")
PY
