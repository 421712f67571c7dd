#!/bin/bash
# Builds the Debian package of Ornim, checks it with lintian, installs it
# with apt-get into a fresh Debian 12 root made by debootstrap, and runs
# ornim-convert --version, ornim-convert --check on a picture, a thumbnail
# and ornim --version there. Run as root, with network access to the Debian
# mirror; it takes several minutes (mostly debootstrap).
#   test-package.sh              builds in build-package/ (Release, no tests)
#   test-package.sh --build DIR  packages an already built build folder
# The root is made in a temporary folder and removed afterwards; set
# ORNIM_KEEP_ROOT=1 to keep it, ORNIM_MIRROR to use another mirror.
set -euo pipefail
begun=$(date +%s)
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build-package"
if [ "${1:-}" = "--build" ]; then
    build=$(cd "$2" && pwd)
else
    bash "$here/scripts/install-deps.sh"
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORNIM_TESTS=OFF > /dev/null
    ninja -C "$build"
fi
for p in debootstrap lintian dpkg-dev; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" ||
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$p"
done

work=$(mktemp -d /tmp/ornim-package-XXXXXX)
root="$work/root"
cleanup() {
    mountpoint -q "$root/proc" 2>/dev/null && umount "$root/proc"
    [ "${ORNIM_KEEP_ROOT:-0}" = 1 ] && { echo "root kept in $root"; return; }
    rm -rf "$work"
}
trap cleanup EXIT

echo "== cpack -G DEB"
(cd "$build" && cpack -G DEB -B "$work/out" > "$work/cpack.log") || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/out/ornim_*.deb)
dpkg-deb --field "$deb" Package Version Depends
echo "== lintian"
lintian --fail-on error "$deb" || { echo "lintian found errors"; exit 1; }

echo "== debootstrap bookworm"
started=$(date +%s)
debootstrap --variant=minbase bookworm "$root" "${ORNIM_MIRROR:-http://deb.debian.org/debian}" \
    > "$work/debootstrap.log" 2>&1 || { tail -20 "$work/debootstrap.log"; exit 1; }
echo "debootstrap took $(( $(date +%s) - started )) s"
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc" 2>/dev/null || true
cp "$deb" "$root/tmp/"
# A picture to read there: 2 x 2 pixels of netpbm.
printf 'P6\n2 2\n255\n\377\0\0\0\377\0\0\0\377\377\377\377' > "$root/tmp/picture.ppm"

echo "== apt-get install ./$(basename "$deb")"
chroot "$root" /bin/sh -ec "
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    cd /tmp && apt-get install -y -qq --no-install-recommends ./$(basename "$deb") > /tmp/apt.log 2>&1 ||
        { tail -30 /tmp/apt.log; exit 1; }
    ornim-convert --version
    ornim-convert --check /tmp/picture.ppm
    ornim-convert --thumbnail 16 /tmp/picture.ppm /tmp/thumbnail.png
    test -s /tmp/thumbnail.png
    ornim --version
    test -f /usr/share/applications/org.ornim.Ornim.desktop
    test -f /usr/share/man/man1/ornim.1.gz
"
echo "== the package installs and runs in a fresh Debian 12 root ($(( $(date +%s) - begun )) s in all)"
