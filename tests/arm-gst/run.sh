#!/usr/bin/env bash
# The GStreamer element on the target, from an ARM11 cross build made with
# the armel sysroot (scripts/make-armel-sysroot.sh), under qemu-arm -cpu
# arm1176 with the sysroot's GStreamer:
#   - gst-inspect-1.0 finds it, and the device tests drive it (ctest -L
#     arm-gst): the whole corpus through it and through wavparse, timestamps,
#     the duration query, an accurate and a key-unit seek, a refused file;
#   - the packaged element, unpacked from its .deb with the packaged plug-in
#     into a scratch root, plays the sample: exactly its data chunk;
#   - its instructions per second of audio within budget (bench/gst-count.sh).
# Usage: tests/arm-gst/run.sh CROSS_BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:?usage: tests/arm-gst/run.sh CROSS_BUILD_DIR}
sysroot=${WAV_ARMEL_SYSROOT:-/var/cache/wav-parser/armel-sysroot}
fail() { echo "ARM11 GStreamer element: $*" >&2; exit 1; }

ctest --test-dir "$build" -j 2 --output-on-failure -L arm-gst
grep -E '^  (recorded: |[0-9]+ files handed)' "$build/Testing/Temporary/LastTest.log" || true

cmake --build "$build" --target package >"$build/package.log" 2>&1 || { tail -n 20 "$build/package.log"; fail "packaging failed"; }
version=$(sed -n 's/^project(wav_parser VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
root=$build/packaged-root
rm -rf "$root"
mkdir -p "$root"
for p in wav-parser gstreamer1.0-wavplugin; do
    deb=$build/packages/${p}_${version}_armel.deb
    [ -f "$deb" ] || fail "$(basename "$deb") was not made"
    dpkg-deb -x "$deb" "$root"
done
GST_REGISTRY_FORK=no GST_REGISTRY=$root/registry.bin GST_PLUGIN_PATH=$root/usr/lib/arm-linux-gnueabi/gstreamer-1.0 \
    GST_PLUGIN_SYSTEM_PATH=$sysroot/usr/lib/arm-linux-gnueabi/gstreamer-1.0 \
    qemu-arm -cpu arm1176 -L "$sysroot" "$sysroot/usr/bin/gst-launch-1.0" -q \
    filesrc location=samples/tone.wav ! wavpluginparse ! filesink location="$root/tone.raw" ||
    fail "the packaged element cannot play the sample"
cmp -s "$root/tone.raw" <(tail -c +101 samples/tone.wav | head -c 132300) ||
    fail "the packaged element hands out other bytes than the sample's data chunk"
echo "the packaged element plays the sample: its 132300 bytes of audio"

bench/gst-count.sh "$build" --check
