#!/bin/bash
# BMP to BMP through ornim-convert against a plain copy of the same file:
# reading and writing uncompressed 24-bit rows should cost at most twice a
# copy. Needs hyperfine and the benchmark pictures
# (shared/bench/make-bench-images.sh, default ~/.cache/ornim-bench).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
convert_bin=${ORNIM_CONVERT:-$here/build/ornim-convert}
pics=${1:-$HOME/.cache/ornim-bench}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
hyperfine -N --warmup 2 --runs 10 --export-json "$out/r.json" \
    "cp $pics/photo.bmp $out/copy.bmp" \
    "$convert_bin --quiet $pics/photo.bmp $out/out.bmp"
python3 - "$out/r.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
cp, conv = r[0]["median"], r[1]["median"]
print(f"cp {cp*1000:.1f} ms, ornim-convert {conv*1000:.1f} ms, ratio {conv/cp:.2f} (target <= 2)")
PY
