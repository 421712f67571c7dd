#!/bin/bash
# Renders the PNG sizes of Ornim's icon from its SVG drawing into
# data/icons/hicolor/SIZExSIZE/apps (run after changing the drawing; the
# PNG files are kept in the tree so that the build needs no SVG renderer).
# Needs rsvg-convert (librsvg2-bin).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
svg="$here/data/icons/hicolor/scalable/apps/org.ornim.Ornim.svg"
for size in 16 22 24 32 48 64 128 256; do
    dir="$here/data/icons/hicolor/${size}x${size}/apps"
    mkdir -p "$dir"
    rsvg-convert -w "$size" -h "$size" "$svg" -o "$dir/org.ornim.Ornim.png"
done
