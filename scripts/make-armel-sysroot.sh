#!/bin/sh
# Makes the armel sysroot that the ARM11 cross build links the GStreamer
# element against and its tests run under qemu-arm with: Debian's own armel
# packages of GStreamer's development files, its tools and the base and good
# plug-ins (wavparse), with their dependency closure, unpacked side by side.
# The packages are downloaded and unpacked with dpkg -x rather than installed
# as :armel next to the build machine's, which can fail on version skew
# between the architectures. Nothing is done when the sysroot is already
# there.
# Usage: scripts/make-armel-sysroot.sh   (as root, or with sudo)
#   WAV_ARMEL_SYSROOT  where it goes (default /var/cache/wav-parser/armel-sysroot)
set -eu
sysroot=${WAV_ARMEL_SYSROOT:-/var/cache/wav-parser/armel-sysroot}
stamp=$sysroot/.wav-parser-sysroot
[ -f "$stamp" ] && exit 0

roots="libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-tools
       gstreamer1.0-plugins-base gstreamer1.0-plugins-good libstdc++6"

sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
start=$(date +%s)
if ! dpkg --print-foreign-architectures | grep -qx armel; then
    $sudo dpkg --add-architecture armel
    $sudo apt-get update -qq
elif [ -z "$(apt-cache policy libgstreamer1.0-0:armel 2>/dev/null)" ]; then
    $sudo apt-get update -qq
fi

work=$sysroot.partial
$sudo rm -rf "$work"
$sudo mkdir -p "$work/debs"
$sudo chmod 777 "$work/debs"  # apt's download user writes there
# The closure without recommendations; names that resolve to armel packages
# only: arch-independent data (fonts, schemas) is not needed to link or play.
# shellcheck disable=SC2086,SC2046
names=$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts \
            --no-breaks --no-replaces --no-enhances $(for p in $roots; do echo "$p:armel"; done) |
        grep -E '^[a-z0-9][^ ]*:armel$' | sort -u)
echo "armel sysroot: downloading $(echo "$names" | wc -l) packages into $sysroot"
# shellcheck disable=SC2086
(cd "$work/debs" && $sudo apt-get download -qq $names)
# Each library package's shlibs file where dpkg keeps them, named as dpkg
# names them: the release packages' Depends are computed from them, as no
# armel package is installed on the build machine.
$sudo mkdir -p "$work/var/lib/dpkg/info" "$work/control"
for deb in "$work"/debs/*.deb; do
    $sudo dpkg -x "$deb" "$work"
    $sudo rm -rf "$work/control"
    $sudo dpkg-deb -e "$deb" "$work/control"
    if [ -f "$work/control/shlibs" ]; then
        $sudo cp "$work/control/shlibs" \
            "$work/var/lib/dpkg/info/$(dpkg-deb -f "$deb" Package):armel.shlibs"
    fi
done
$sudo rm -rf "$work/control"
# The package list, for the record; its presence marks the sysroot complete.
(cd "$work/debs" && ls) | $sudo tee "$work/.wav-parser-sysroot" >/dev/null
$sudo rm -rf "$work/debs"
$sudo rm -rf "$sysroot"
$sudo mv "$work" "$sysroot"
echo "armel sysroot: made in $(($(date +%s) - start)) s, $(du -sm "$sysroot" | cut -f1) MiB"
