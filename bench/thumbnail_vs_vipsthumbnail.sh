#!/bin/bash
# The desktop's thumbnail of the 6000x4000 JPEG photograph, whole process,
# PNG out: ornim-convert --thumbnail 256 against Debian's vipsthumbnail
# (libvips-tools) -s 256, both reading the JPEG at a reduced scale.
# Target: ratio at most 1.0. Also the formats the desktop cannot thumbnail
# itself (Targa, PCX, PPM), which are read whole, for the record.
# Needs hyperfine, vipsthumbnail and the benchmark pictures
# (shared/bench/make-bench-images.sh, default ~/.cache/ornim-bench).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
convert_bin=${ORNIM_CONVERT:-$here/build/ornim-convert}
pics=${1:-$HOME/.cache/ornim-bench}
runs=${RUNS:-15}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

compare() { # name, vipsthumbnail command, ornim-convert command
    hyperfine -N --warmup 2 --runs "$runs" --export-json "$out/r.json" "$2" "$3" > /dev/null
    python3 - "$out/r.json" "$1" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
vips, ours = r[0]["median"], r[1]["median"]
cpu = [x["user"] + x["system"] for x in r]  # steadier than wall time on a busy machine
print(f"{sys.argv[2]:<12} wall: vipsthumbnail {vips*1000:7.1f} ms, ornim-convert {ours*1000:7.1f} ms, "
      f"ratio {ours/vips:.2f} (target <= 1); cpu: {cpu[0]*1000:7.1f} ms vs {cpu[1]*1000:7.1f} ms")
PY
}

for f in photo.jpg photo.tga photo.pcx photo.ppm; do
    compare "$f" \
        "vipsthumbnail -s 256 $pics/$f -o $out/v.png" \
        "$convert_bin --thumbnail 256 $pics/$f $out/o.png"
done
