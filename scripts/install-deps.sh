#!/bin/sh
# Installs the Debian packages the build and tests need, when any is
# missing. With --all, also those of the optional test legs (valgrind, the
# fuzzer, the benchmarks, the ARM cross build and its emulator, the release
# packages' tools, GStreamer's tools and plug-ins for the element's tests)
# and the armel sysroot of the element's cross build
# (scripts/make-armel-sysroot.sh).
set -eu
here=$(cd "$(dirname "$0")" && pwd)

packages="build-essential cmake pkg-config libgtest-dev googletest nlohmann-json3-dev
          libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev"
if [ "${1:-}" = "--all" ]; then
    packages="$packages valgrind clang libclang-rt-dev libc6-dbg libbenchmark-dev libsndfile1-dev
              g++-arm-linux-gnueabi qemu-user dpkg-dev lintian git
              gstreamer1.0-tools
              gstreamer1.0-plugins-base gstreamer1.0-plugins-base-apps gstreamer1.0-plugins-good
              gstreamer1.0-libav python3"
fi

missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
        missing="$missing $p"
done
if [ -n "$missing" ]; then
    echo "installing:$missing"
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    # shellcheck disable=SC2086
    $sudo apt-get install -y -qq --no-install-recommends $missing >/dev/null
fi
if [ "${1:-}" = "--all" ]; then
    "$here/make-armel-sysroot.sh"
fi
