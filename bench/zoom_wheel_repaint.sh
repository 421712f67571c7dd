#!/bin/bash
# Ctrl+wheel on the 6000 x 4000 photograph in a 1600 x 1000 screen: every
# step of the zoom, out to the smallest and in to the largest and back,
# with the time from the step to the end of the window's repaint as the
# viewer measures it (ORNIM_ZOOM_TIMING). Target: every step within 16 ms.
# The viewer runs on an Xvfb screen; xdotool turns the wheel with Ctrl held
# over the middle of the window.
# Needs Xvfb, xdotool and the benchmark pictures
# (shared/bench/make-bench-images.sh, default ~/.cache/ornim-bench).
#   zoom_wheel_repaint.sh [PICTURE-DIR] [ROUNDS]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ORNIM_BUILD:-$here/build}
pics=${1:-$HOME/.cache/ornim-bench}
rounds=${2:-2}
out=$(mktemp -d)
xvfb= viewer=
trap '[ -n "$viewer" ] && kill "$viewer" 2> /dev/null; [ -n "$xvfb" ] && kill "$xvfb"; rm -rf "$out"' EXIT
export ORNIM_HOME=$out/home XDG_RUNTIME_DIR=$out/run
mkdir -p "$ORNIM_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

exec 3<> "$out/displayfd"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp > /dev/null 2>&1 &
xvfb=$!
for _ in $(seq 50); do [ -s "$out/displayfd" ] && break; sleep 0.1; done
export DISPLAY=:$(head -1 "$out/displayfd") QT_QPA_PLATFORM=xcb

ORNIM_ZOOM_TIMING=1 "$build/ornim" "$pics/photo.jpg" 2> "$out/times" &
viewer=$!
# The picture is up once the title names it.
for _ in $(seq 200); do
    xdotool search --name 'photo.jpg \(' > /dev/null 2>&1 && break
    sleep 0.1
done
window=$(xdotool search --name 'photo.jpg \(' | head -1)
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))

wheel() { # button (4 in, 5 out), steps
    for _ in $(seq "$2"); do
        xdotool keydown ctrl click "$1" keyup ctrl
        sleep 0.15
    done
}
for _ in $(seq "$rounds"); do
    wheel 5 10 # out to 1/32
    wheel 4 20 # in to 3200 %
    wheel 5 10 # back to 100 %
done
sleep 0.5
kill "$viewer"
wait "$viewer" 2> /dev/null || true
viewer=

python3 - "$out/times" <<'PY'
import re, statistics, sys
steps = {}
for line in open(sys.argv[1]):
    m = re.match(r"ornim: zoom ([0-9.]+)% repainted in ([0-9.]+) ms", line)
    if m:
        steps.setdefault(float(m.group(1)), []).append(float(m.group(2)))
if not steps:
    sys.exit("no zoom steps were measured")
print("Ctrl+wheel step on the 6000 x 4000 photograph, 1600 x 1000 screen:")
print("  zoom      steps  median ms  max ms")
worst = 0.0
for zoom in sorted(steps):
    t = steps[zoom]
    worst = max(worst, max(t))
    print(f"  {zoom:7.2f}%  {len(t):5d}  {statistics.median(t):9.2f}  {max(t):6.2f}")
print(f"  slowest step {worst:.2f} ms (target <= 16)")
PY
