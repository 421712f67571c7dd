#!/bin/bash
# Geometry on the 6000x4000 picture, whole process, PPM in and PPM out:
# ornim-convert against Debian's vips (libvips-tools) doing the same
# operation. Targets: each ratio at most 1.0.
# Needs hyperfine, vips and the benchmark pictures
# (shared/bench/make-bench-images.sh, default ~/.cache/ornim-bench).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
convert_bin=${ORNIM_CONVERT:-$here/build/ornim-convert}
pics=${1:-$HOME/.cache/ornim-bench}
runs=${RUNS:-7}
in=$pics/photo.ppm
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

compare() { # name, vips command, ornim-convert command
    hyperfine -N --warmup 1 --runs "$runs" --export-json "$out/r.json" "$2" "$3" > /dev/null
    python3 - "$out/r.json" "$1" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
vips, ours = r[0]["median"], r[1]["median"]
cpu = [x["user"] + x["system"] for x in r]  # steadier than wall time on a busy machine
print(f"{sys.argv[2]:<16} wall: vips {vips*1000:7.1f} ms, ornim-convert {ours*1000:7.1f} ms, "
      f"ratio {ours/vips:.2f} (target <= 1); cpu: {cpu[0]*1000:7.1f} ms vs {cpu[1]*1000:7.1f} ms")
PY
}

compare "rotation" \
    "vips rot $in $out/v.ppm d90" \
    "$convert_bin --quiet --rotate right $in $out/o.ppm"
compare "flip" \
    "vips flip $in $out/v.ppm horizontal" \
    "$convert_bin --quiet --flip h $in $out/o.ppm"
compare "nearest halving" \
    "vips resize $in $out/v.ppm 0.5 --kernel nearest" \
    "$convert_bin --quiet --resize 3000x2000 $in $out/o.ppm"
compare "smooth halving" \
    "vips resize $in $out/v.ppm 0.5" \
    "$convert_bin --quiet --resize 3000x2000 --smooth $in $out/o.ppm"
