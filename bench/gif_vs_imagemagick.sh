#!/bin/bash
# Decoding a 4000x3000 256-colour GIF: ornim-convert against ImageMagick,
# each writing a BMP as it does by default. ornim-convert should be at least as
# fast. Needs hyperfine, ImageMagick (/usr/bin/convert) and the benchmark
# pictures (shared/bench/make-bench-images.sh, default ~/.cache/ornim-bench).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
convert_bin=${ORNIM_CONVERT:-$here/build/ornim-convert}
pics=${1:-$HOME/.cache/ornim-bench}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
hyperfine -N --warmup 2 --runs 10 --export-json "$out/r.json" \
    "/usr/bin/convert $pics/photo256.gif $out/im.bmp" \
    "$convert_bin --quiet $pics/photo256.gif $out/ours.bmp"
python3 - "$out/r.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
im, ours = r[0]["median"], r[1]["median"]
print(f"ImageMagick {im*1000:.1f} ms, ornim-convert {ours*1000:.1f} ms, "
      f"ratio {ours/im:.2f} (target <= 1)")
PY
