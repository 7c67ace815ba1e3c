#!/bin/sh
# Installs into a scratch prefix, then builds a C host against the installed
# header with pkg-config and loads the installed plug-in with it.
set -eu
build=$1 source=$2 cc=$3
shift 3
# Whatever remains runs the target's programs (an emulator in a cross build).
launch="$*"
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
pc=$(find "$prefix" -name wav-parser.pc)
[ -n "$pc" ] || { echo "no wav-parser.pc installed"; exit 1; }
export PKG_CONFIG_PATH=$(dirname "$pc")
plugin=$(pkg-config --variable=plugin wav-parser)
[ -f "$plugin" ] || { echo "pkg-config names $plugin, which is not installed"; exit 1; }
[ -f "$prefix/include/wav_parser.h" ] || { echo "header not installed"; exit 1; }

# shellcheck disable=SC2046
"$cc" -std=c99 -Wall -Werror $(pkg-config --cflags wav-parser) \
    "$source/tests/install/dlopen_host.c" -o "$prefix/host" $(pkg-config --libs wav-parser)
got=$($launch "$prefix/host" "$plugin" "$source/samples/tone.wav")
want="duration 3000000 us, 132300 bytes, ended with 1"
[ "$got" = "$want" ] || { echo "host said: $got"; echo "expected:  $want"; exit 1; }

# The installed wavprobe finds the installed plug-in by itself.
$launch "$prefix/bin/wavprobe" "$source/samples/tone.wav" | grep -q "PCM 16-bit"
echo "installed and loaded: $got"
