#!/bin/sh
# Installs into a scratch prefix, then builds a C host against the installed
# header with pkg-config, and again with find_package(wav-parser), and loads
# the installed plug-in with each.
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

# pkg-config's paths are plain ones, where they were installed.
cflags=$(pkg-config --cflags wav-parser)
[ "${cflags% }" = "-I$prefix/include" ] ||
    { echo "pkg-config --cflags says: $(pkg-config --cflags wav-parser)"; exit 1; }
case $plugin in *//*) echo "pkg-config's plugin has a //: $plugin"; exit 1 ;; esac

# A CMake project finds the same with find_package(wav-parser).
mkdir "$prefix/consumer"
cat >"$prefix/consumer/CMakeLists.txt" <<END
cmake_minimum_required(VERSION 3.18)
project(consumer C)
find_package(wav-parser 3.1 REQUIRED)
add_executable(host "$source/tests/install/dlopen_host.c")
target_link_libraries(host PRIVATE wav-parser::wav-parser)
file(WRITE \${CMAKE_BINARY_DIR}/plugin.txt "\${WAV_PARSER_PLUGIN}")
END
{ cmake -S "$prefix/consumer" -B "$prefix/consumer/build" -DCMAKE_C_COMPILER="$cc" \
    -DCMAKE_PREFIX_PATH="$prefix" && cmake --build "$prefix/consumer/build"; } >"$prefix/consumer.log" 2>&1 ||
    { cat "$prefix/consumer.log"; echo "find_package(wav-parser) failed"; exit 1; }
[ "$(cat "$prefix/consumer/build/plugin.txt")" = "$plugin" ] ||
    { echo "WAV_PARSER_PLUGIN is $(cat "$prefix/consumer/build/plugin.txt"), not $plugin"; exit 1; }
got=$($launch "$prefix/consumer/build/host" "$plugin" "$source/samples/tone.wav")
[ "$got" = "$want" ] || { echo "find_package's host said: $got"; exit 1; }

# Any 3.x host asks for the major version alone, or for the least minor it
# needs: a request of this major version up to this release is met, one of
# a later minor or another major version is not.
version=$(pkg-config --modversion wav-parser)
major=${version%%.*} minor=${version#*.}
minor=${minor%%.*}
config_dir=$(dirname "$(find "$prefix" -name wav-parser-config.cmake)")
mkdir "$prefix/versions"
cat >"$prefix/versions/CMakeLists.txt" <<END
cmake_minimum_required(VERSION 3.18)
project(versions NONE)
find_package(wav-parser \${WANT} QUIET)
file(WRITE \${CMAKE_BINARY_DIR}/found.txt "\${wav-parser_FOUND}")
END
for case in "$major yes" "$major.0 yes" "$major.$minor yes" "$version yes" \
    "$major.$((minor + 1)) no" "$((major + 1)) no" "$((major - 1)) no"; do
    asked=${case% *} expect=${case#* }
    rm -rf "$prefix/versions/build"
    cmake -S "$prefix/versions" -B "$prefix/versions/build" -DWANT="$asked" \
        -Dwav-parser_DIR="$config_dir" >"$prefix/versions.log" 2>&1 ||
        { cat "$prefix/versions.log"; echo "find_package(wav-parser $asked) failed to run"; exit 1; }
    found=no
    [ "$(cat "$prefix/versions/build/found.txt")" = 1 ] && found=yes
    [ "$found" = "$expect" ] ||
        { echo "find_package(wav-parser $asked) of $version: found $found, expected $expect"; exit 1; }
done

# The installed wavprobe finds the installed plug-in by itself.
$launch "$prefix/bin/wavprobe" "$source/samples/tone.wav" | grep -q "PCM 16-bit"
echo "installed and loaded: $got"
