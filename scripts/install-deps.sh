#!/bin/bash
# Installs the Debian 12 packages Ornim needs that are missing.
#   install-deps.sh          what building and running the viewer needs
#   install-deps.sh --test   also the independent decoders the tests compare with,
#                            and clang with libFuzzer for the fuzz harnesses
#   install-deps.sh --bench  also the programs the benchmark scripts compare with
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config qt6-base-dev libqt6printsupport6 libqt6dbus6 qt6-svg-dev
          libjpeg62-turbo-dev libtiff-dev libpng-dev libgtest-dev libbenchmark-dev fonts-dejavu-core libx11-dev libxcb1-dev
          libcups2-dev libwebp-dev libheif-dev libdav1d-dev libde265-dev libjxl-dev)
if [ "${1:-}" = "--test" ]; then
    packages+=(imagemagick graphicsmagick netpbm libtiff-tools giflib-tools libjpeg-turbo-progs
               dbus xvfb xauth xclip openbox xdotool x11-utils clang libclang-rt-14-dev
               desktop-file-utils appstream man-db lintian xdg-utils shared-mime-info file
               cups cups-client printer-driver-cups-pdf ghostscript poppler-utils
               webp libavif-bin libheif-examples libjxl-tools libimage-exiftool-perl)
fi
if [ "${1:-}" = "--bench" ]; then
    packages+=(imagemagick graphicsmagick netpbm libjpeg-turbo-progs hyperfine libvips-tools
               cups cups-client printer-driver-cups-pdf ghostscript poppler-utils
               webp libavif-bin libheif-examples libjxl-tools)
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
