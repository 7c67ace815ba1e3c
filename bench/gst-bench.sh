#!/bin/sh
# wavpluginparse against GStreamer's own wavparse, in time: the same 256 MiB
# PCM file through "filesrc ! PARSER ! fakesink" (pull mode) and through
# "pushfilesrc ! PARSER ! fakesink" (push mode), and "pushfilesrc ! fakesink"
# alone, what upstream costs by itself. The five pipelines are interleaved,
# in the opposite order every other round, ROUNDS rounds of each (21 unless
# WAV_GST_BENCH_ROUNDS says); prints the median time of each, the ratios of
# the medians and the median of the ratios round by round, against wavparse
# and, in push mode, against upstream alone.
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
    if [ "$2" = none ]; then
        gst-launch-1.0 -q "$1" location="$file" ! fakesink sync=false >/dev/null
    else
        gst-launch-1.0 -q "$1" location="$file" ! "$2" ! fakesink sync=false >/dev/null
    fi
    echo $(($(date +%s%N) - start))
}
"$build/wavprobe" "$file" | grep -q "duration         $((size * 1000000 / 176400)) us" ||
    { echo "gst-bench.sh: the generated file does not read as 256 MiB of PCM" >&2; exit 1; }
rounds=${WAV_GST_BENCH_ROUNDS:-21}
pipelines="filesrc:wavpluginparse:ours filesrc:wavparse:theirs pushfilesrc:wavpluginparse:ours-push
pushfilesrc:wavparse:theirs-push pushfilesrc:none:upstream-push"
backwards=$(echo "$pipelines" | tr ' ' '\n' | sed -n '1!G;h;$p')
# Each pipeline runs first as often as last: the machine's state after one
# run (its caches, its clock) favours no parser.
i=0
while [ $i -lt "$rounds" ]; do
    order=$pipelines
    [ $((i % 2)) -eq 1 ] && order=$backwards
    for p in $order; do
        run "${p%%:*}" "$(echo "$p" | cut -d: -f2)" >>"$tmp/${p##*:}"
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
echo "$rounds rounds"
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
