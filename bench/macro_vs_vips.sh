#!/bin/bash
# A macro of eight channel-map steps (gamma, balance, contrast, exp, log,
# SineH, contrast, gamma) run by ornim-convert --macro on the 6000x4000
# benchmark photograph, PPM in and PPM out, against vips gamma of the same
# picture (target: at most 1.0x), with one --gamma step of the converter
# beside it for scale.
#
#   bench/macro_vs_vips.sh [path/to/ornim-convert]
#
# The default converter is build-bench/ornim-convert (-DCMAKE_BUILD_TYPE=Release).
# RUNS (default 5) sets the timed runs per side; BENCH_DIR the picture
# directory (default ~/.cache/ornim-bench).
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
BIN=${1:-$HERE/../build-bench/ornim-convert}
RUNS=${RUNS:-5}
BENCH_DIR=${BENCH_DIR:-$HOME/.cache/ornim-bench}

[ -x "$BIN" ] || { echo "no $BIN" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "hyperfine missing" >&2; exit 1; }
command -v vips >/dev/null || { echo "vips missing (libvips-tools)" >&2; exit 1; }
if [ ! -s "$BENCH_DIR/photo.ppm" ]; then
  "$HERE/../../shared/bench/make-bench-images.sh" "$BENCH_DIR"
fi
PHOTO=$BENCH_DIR/photo.ppm

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# A settings file whose macro 7 holds the eight steps.
SETTINGS=$WORK/ornim.ini
cat > "$SETTINGS" <<'INI'
[Ornim for Windows]
Program=Ornim image viewer and retoucher
Settings=Ornim options, functions, filters and macros
Version=1.B
[One keystroke retouch]
KS7Name=eight maps
KS7Oper0=1
KS7Oper0Param0=40
KS7Oper0Param1=30
KS7Oper0Param2=50
KS7Oper1=2
KS7Oper1Param0=10
KS7Oper1Param1=-5
KS7Oper1Param2=5
KS7Oper2=3
KS7Oper2Param0=10
KS7Oper3=6
KS7Oper3Param0=1
KS7Oper4=7
KS7Oper4Param0=20
KS7Oper5=8
KS7Oper5Param0=30
KS7Oper6=3
KS7Oper6Param0=-5
KS7Oper7=1
KS7Oper7Param0=-20
KS7Oper7Param1=-20
KS7Oper7Param2=-10
INI
"$BIN" --settings "$SETTINGS" --list-macros | grep -A8 "7  eight maps" | grep -c ': ' |
  grep -qx 8 || { echo "the settings file does not give macro 7 eight steps" >&2; exit 1; }

hyperfine --warmup 1 --runs "$RUNS" --export-json "$WORK/macro.json" \
  -n ornim-macro "$BIN --quiet --settings $SETTINGS --macro 7 $PHOTO $WORK/o.ppm" \
  -n vips-gamma "vips gamma $PHOTO $WORK/v.ppm --exponent 2.4" \
  -n ornim-gamma "$BIN --quiet --gamma 140 $PHOTO $WORK/g.ppm" >/dev/null

python3 - "$WORK/macro.json" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
for name, x in r.items():
    print(f"  {name}: mean {x['mean']:.3f} s (min {x['min']:.3f}), user {x['user']:.3f} s")
m, v = r["ornim-macro"], r["vips-gamma"]
print(f"eight-step macro against vips gamma (target: at most 1.0x): "
      f"{m['mean'] / v['mean']:.2f}x wall, "
      f"{(m['user'] + m['system']) / (v['user'] + v['system']):.2f}x user+system")
PY
