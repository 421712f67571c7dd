#!/bin/bash
# Time from starting the viewer with a picture until its first complete
# paint, against ornim-convert only reading the same file, for the
# 6000 x 4000 JPEG and the 6000 x 4000 24-bit BMP (72 MB). The viewer runs
# on Qt's offscreen platform and ends right after that paint
# (ORNIM_EXIT_AFTER_PAINT); both times are whole processes, start to exit.
# Targets: the JPEG viewer at most 1.10 times its read; the BMP viewer at
# most 30 ms more than its read (the read is short: the toolkit's start
# is what the read has to hide).
#
# The machine's speed drifts, so the two are timed in short rounds, one
# after the other; the figures are the medians of the rounds' ratios and
# differences. Run it on a quiet machine (see uptime): the viewer uses
# more threads than the read, so a busy machine slows it more.
# Needs hyperfine and the benchmark pictures
# (shared/bench/make-bench-images.sh, default ~/.cache/ornim-bench).
#   viewer_start_vs_read.sh [PICTURE-DIR] [ROUNDS]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ORNIM_BUILD:-$here/build}
pics=${1:-$HOME/.cache/ornim-bench}
rounds=${2:-10}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# The variable that ends the viewer after its paint is set for both commands
# (the converter does not look at it), so that no wrapper process is timed.
export ORNIM_HOME=$out/home QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$out/run ORNIM_EXIT_AFTER_PAINT=1
mkdir -p "$ORNIM_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
echo "load: $(uptime | sed 's/.*load average: //')"
for picture in photo.jpg photo.bmp; do
    for r in $(seq "$rounds"); do
        hyperfine -N --warmup 1 --runs 5 --style none --export-json "$out/$picture.$r.json" \
            "$build/ornim-convert --check $pics/$picture" \
            "$build/ornim $pics/$picture" > /dev/null 2> "$out/log" || { cat "$out/log" >&2; exit 1; }
    done
done
python3 - "$out" "$rounds" <<'PY'
import json, statistics, sys
for picture, target in (("photo.jpg", "ratio <= 1.10"), ("photo.bmp", "difference <= 30 ms")):
    reads, views, ratios, diffs = [], [], [], []
    for r in range(1, int(sys.argv[2]) + 1):
        res = json.load(open(f"{sys.argv[1]}/{picture}.{r}.json"))["results"]
        read, view = res[0]["median"], res[1]["median"]
        reads.append(read); views.append(view)
        ratios.append(view / read); diffs.append((view - read) * 1000)
    print(f"{picture}: read {statistics.median(reads)*1000:.1f} ms, viewer to first paint "
          f"{statistics.median(views)*1000:.1f} ms (medians of {len(ratios)} rounds)")
    print(f"  ratio {statistics.median(ratios):.2f} (rounds {min(ratios):.2f} to {max(ratios):.2f}), "
          f"difference {statistics.median(diffs):.1f} ms (rounds {min(diffs):.1f} to "
          f"{max(diffs):.1f}); target {target}")
PY
