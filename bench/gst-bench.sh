#!/bin/sh
# wavpluginparse against GStreamer's own wavparse, in time: the same 256 MiB
# PCM file through "filesrc ! PARSER ! fakesink" (pull mode) and through
# "pushfilesrc ! PARSER ! fakesink" (push mode), and "pushfilesrc ! fakesink"
# alone, what upstream costs by itself. The five pipelines are interleaved,
# in the opposite order every other round, ROUNDS rounds of each (21 unless
# WAV_GST_BENCH_ROUNDS says); prints the median time of each, the ratios of
# the medians and the median of the ratios round by round, against wavparse
# and, in push mode, against upstream alone.
# With WAV_GST_BENCH_BASE=DIR, another build's element (an earlier commit's)
# runs too, pulled and pushed, interleaved with the rest, and the ratios of
# this build's element to it are printed. The file is 16-bit stereo at
# 44.1 kHz unless WAV_GST_BENCH_RATE and WAV_GST_BENCH_CHANNELS say.
# Usage: bench/gst-bench.sh [BUILD_DIR]
set -eu
build=${1:-build}
base=${WAV_GST_BENCH_BASE:-}
rate=${WAV_GST_BENCH_RATE:-44100}
channels=${WAV_GST_BENCH_CHANNELS:-2}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
file=$tmp/big.wav
# 256 MiB of 16-bit PCM after a canonical header.
size=$((256 * 1024 * 1024))
# The format is the byte's own octal escape.
# shellcheck disable=SC2059
le16() { printf "\\$(printf %03o $(($1 & 255)))\\$(printf %03o $(($1 >> 8 & 255)))"; }
le32() { le16 $(($1 & 65535)); le16 $(($1 >> 16)); }
{
    printf 'RIFF'
    le32 $((size + 36))
    printf 'WAVEfmt '
    le32 16
    le16 1
    le16 "$channels"
    le32 "$rate"
    le32 $((rate * channels * 2))
    le16 $((channels * 2))
    le16 16
    printf 'data'
    le32 $size
    head -c $size /dev/urandom
} >"$file"
# Each build's element from its own directory, with a registry of its own,
# so that no run scans for plug-ins again.
run() {
    dir=$build/gst
    [ "$3" = base ] && dir=$base/gst
    start=$(date +%s%N)
    if [ "$2" = none ]; then
        GST_PLUGIN_PATH=$dir GST_REGISTRY_1_0=$tmp/registry-$3.bin \
            gst-launch-1.0 -q "$1" location="$file" ! fakesink sync=false >/dev/null
    else
        GST_PLUGIN_PATH=$dir GST_REGISTRY_1_0=$tmp/registry-$3.bin \
            gst-launch-1.0 -q "$1" location="$file" ! "$2" ! fakesink sync=false >/dev/null
    fi
    echo $(($(date +%s%N) - start))
}
"$build/wavprobe" "$file" | grep -q "duration         $((size * 1000000 / (rate * channels * 2))) us" ||
    { echo "gst-bench.sh: the generated file does not read as 256 MiB of PCM" >&2; exit 1; }
rounds=${WAV_GST_BENCH_ROUNDS:-21}
pipelines="filesrc:wavpluginparse:ours:this filesrc:wavparse:theirs:this pushfilesrc:wavpluginparse:ours-push:this
pushfilesrc:wavparse:theirs-push:this pushfilesrc:none:upstream-push:this"
if [ -n "$base" ]; then
    pipelines="$pipelines filesrc:wavpluginparse:base:base pushfilesrc:wavpluginparse:base-push:base"
fi
backwards=$(echo "$pipelines" | tr ' ' '\n' | sed -n '1!G;h;$p')
# Each pipeline runs first as often as last: the machine's state after one
# run (its caches, its clock) favours no parser.
i=0
while [ $i -lt "$rounds" ]; do
    order=$pipelines
    [ $((i % 2)) -eq 1 ] && order=$backwards
    for p in $order; do
        run "${p%%:*}" "$(echo "$p" | cut -d: -f2)" "${p##*:}" >>"$tmp/$(echo "$p" | cut -d: -f3)"
    done
    i=$((i + 1))
done
mid=$(((rounds + 1) / 2))
median() { sort -n "$1" | sed -n "${mid}p"; }
report() {
    awk -v mode="$1" -v a="$(median "$2")" -v b="$(median "$3")" 'BEGIN {
        printf "256 MiB PCM to fakesink, %s: wavpluginparse %.1f ms, wavparse %.1f ms, ratio %.3f (target <= 1.0)\n",
            mode, a / 1e6, b / 1e6, a / b }'
}
# The median of each round's ratio to the run of wavparse in the same
# round, steadier than the ratio of the medians when the machine's load
# drifts.
paired() {
    paste "$1" "$2" | awk '{ printf "%.3f\n", $1 / $2 }' | sort -g | sed -n "${mid}p"
}
echo "$rounds rounds, 16-bit PCM, $channels channels at $rate Hz"
report "pull mode" "$tmp/ours" "$tmp/theirs"
echo "  round by round: median ratio $(paired "$tmp/ours" "$tmp/theirs")"
report "push mode" "$tmp/ours-push" "$tmp/theirs-push"
echo "  round by round: median ratio $(paired "$tmp/ours-push" "$tmp/theirs-push")"
awk -v a="$(median "$tmp/upstream-push")" -v b="$(median "$tmp/theirs-push")" 'BEGIN {
    printf "  pushfilesrc ! fakesink alone: %.1f ms, %.3f of wavparse'"'"'s push mode\n", a / 1e6, a / b }'
# What each parser adds to upstream's own cost, the floor of push mode.
awk -v a="$(median "$tmp/ours-push")" -v b="$(median "$tmp/theirs-push")" -v f="$(median "$tmp/upstream-push")" 'BEGIN {
    printf "push mode against pushfilesrc ! fakesink alone: wavpluginparse %.3f (target <= 1.10), wavparse %.3f\n",
        a / f, b / f }'
echo "  round by round: wavpluginparse $(paired "$tmp/ours-push" "$tmp/upstream-push"), wavparse $(paired "$tmp/theirs-push" "$tmp/upstream-push")"
if [ -n "$base" ]; then
    # This build's element against the other's, mode by mode.
    for m in "pull mode::" "push mode::-push"; do
        suffix=${m##*::}
        awk -v mode="${m%%::*}" -v a="$(median "$tmp/ours$suffix")" -v b="$(median "$tmp/base$suffix")" 'BEGIN {
            printf "%s against the element of %s: %.1f ms, %.1f ms, ratio %.3f\n", mode, "'"$base"'", a / 1e6, b / 1e6, a / b }'
        echo "  round by round: median ratio $(paired "$tmp/ours$suffix" "$tmp/base$suffix")"
    done
fi
