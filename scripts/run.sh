#!/bin/bash
# Installs what is missing, builds Ornim and starts the viewer with the
# files given.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/install-deps.sh"
cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORNIM_TESTS=OFF > /dev/null
ninja -C "$here/build" ornim ornim-convert
exec "$here/build/ornim" "$@"
