#!/bin/bash
# Installs what is missing, builds Ornim and runs the whole test suite
# headless: once in a normal build, once under AddressSanitizer and
# UndefinedBehaviorSanitizer; then builds the fuzz harnesses with clang and
# gives each a short run.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/install-deps.sh" --test
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

run_suite() { # build directory, extra cmake options...
    local dir=$1; shift
    cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" > /dev/null
    ninja -C "$dir" -j "$jobs"
    (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 600)
}

run_suite "$here/build-test"
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_suite "$here/build-asan" -DORNIM_SANITIZE=ON

# Each harness on a few thousand inputs of its own making: they must build,
# and a reader that falls over at once shows here.
fuzz_dir="$here/build-fuzz-ci"
CC=clang CXX=clang++ cmake -S "$here" -B "$fuzz_dir" -G Ninja -DORNIM_FUZZ=ON -DORNIM_GUI=OFF \
    -DORNIM_TESTS=OFF > /dev/null
ninja -C "$fuzz_dir" -j "$jobs"
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
for harness in "$fuzz_dir"/fuzz_*; do
    [ -x "$harness" ] || continue
    mkdir -p "$corpus/${harness##*/}"
    echo "fuzz smoke run: ${harness##*/}"
    ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$harness" -runs=3000 -max_total_time=20 -max_len=4096 \
        "$corpus/${harness##*/}" > "$corpus/log" 2>&1 || { cat "$corpus/log"; exit 1; }
done
