#!/bin/sh
# wavpluginparse against GStreamer's own wavparse, in time: the same 256 MiB
# PCM file through "filesrc ! PARSER ! fakesink", the two pipelines
# interleaved, 7 runs each; prints the median time of each and their ratio.
# Usage: bench/gst-bench.sh [BUILD_DIR]
set -eu
build=${1:-build}
export GST_PLUGIN_PATH="$build/gst"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
file=$tmp/big.wav
# 256 MiB of 16-bit stereo at 44.1 kHz after a canonical header.
size=$((256 * 1024 * 1024))
le32() {
    printf "\\$(printf %03o $(($1 & 255)))\\$(printf %03o $(($1 >> 8 & 255)))"
    printf "\\$(printf %03o $(($1 >> 16 & 255)))\\$(printf %03o $(($1 >> 24 & 255)))"
}
{
    printf 'RIFF'
    le32 $((size + 36))
    printf 'WAVEfmt \020\000\000\000\001\000\002\000\104\254\000\000\020\261\002\000\004\000\020\000data'
    le32 $size
    head -c $size /dev/urandom
} >"$file"
run() {
    start=$(date +%s%N)
    gst-launch-1.0 -q filesrc location="$file" ! "$1" ! fakesink sync=false >/dev/null
    echo $(($(date +%s%N) - start))
}
"$build/wavprobe" "$file" | grep -q "duration         $((size * 1000000 / 176400)) us" ||
    { echo "gst-bench.sh: the generated file does not read as 256 MiB of PCM" >&2; exit 1; }
for i in 1 2 3 4 5 6 7; do
    run wavpluginparse >>"$tmp/ours"
    run wavparse >>"$tmp/theirs"
done
median() { sort -n "$1" | sed -n 4p; }
ours=$(median "$tmp/ours")
theirs=$(median "$tmp/theirs")
awk -v a="$ours" -v b="$theirs" 'BEGIN {
    printf "256 MiB PCM to fakesink: wavpluginparse %.1f ms, wavparse %.1f ms, ratio %.3f (target <= 1.0)\n",
        a / 1e6, b / 1e6, a / b }'
