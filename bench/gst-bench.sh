#!/bin/sh
# wavpluginparse against GStreamer's own wavparse, in time: the same 256 MiB
# PCM file through "filesrc ! PARSER ! fakesink" (pull mode) and through
# "pushfilesrc ! PARSER ! fakesink" (push mode), the four pipelines
# interleaved, 11 runs each; prints the median time of each and the ratios,
# and the median of the ratios run by run.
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
    gst-launch-1.0 -q "$1" location="$file" ! "$2" ! fakesink sync=false >/dev/null
    echo $(($(date +%s%N) - start))
}
"$build/wavprobe" "$file" | grep -q "duration         $((size * 1000000 / 176400)) us" ||
    { echo "gst-bench.sh: the generated file does not read as 256 MiB of PCM" >&2; exit 1; }
for i in 1 2 3 4 5 6 7 8 9 10 11; do
    run filesrc wavpluginparse >>"$tmp/ours"
    run filesrc wavparse >>"$tmp/theirs"
    run pushfilesrc wavpluginparse >>"$tmp/ours-push"
    run pushfilesrc wavparse >>"$tmp/theirs-push"
done
median() { sort -n "$1" | sed -n 6p; }
report() {
    awk -v mode="$1" -v a="$(median "$2")" -v b="$(median "$3")" 'BEGIN {
        printf "256 MiB PCM to fakesink, %s: wavpluginparse %.1f ms, wavparse %.1f ms, ratio %.3f (target <= 1.0)\n",
            mode, a / 1e6, b / 1e6, a / b }'
}
# The median of each run's ratio to the run of wavparse beside it, steadier
# than the ratio of the medians when the machine's load drifts.
paired() {
    paste "$1" "$2" | awk '{ printf "%.3f\n", $1 / $2 }' | sort -g | sed -n 6p
}
report "pull mode" "$tmp/ours" "$tmp/theirs"
echo "  run by run: median ratio $(paired "$tmp/ours" "$tmp/theirs")"
report "push mode" "$tmp/ours-push" "$tmp/theirs-push"
echo "  run by run: median ratio $(paired "$tmp/ours-push" "$tmp/theirs-push")"
