#!/usr/bin/env bash
# Exact instruction counts of the GStreamer element on ARMv6 against
# wavparse, under qemu-arm -cpu arm1176 with the armel sysroot's GStreamer
# (scripts/make-armel-sysroot.sh): per second of 44.1 kHz 16-bit stereo played
# through "filesrc ! PARSER ! fakesink", as the difference of a 20 s and a
# 10 s file divided by 10, so that start-up cancels out.
#   own    instructions inside the parser's own code: the element's module
#          and the plug-in it loads, against wavparse's module. Counted with
#          the exec trace limited to their text (-dfilter), whose addresses
#          a run without the trace gives first; exact, and checked to be.
#   whole  every instruction of the process, all threads: a full exec trace
#          run one instruction per block, as bench/count.sh counts. The
#          threads' interleaving makes it vary a little from run to run.
# Then both again in push mode, "pushfilesrc ! PARSER ! fakesink" (4 KiB
# buffers), held to one processor as on the device; the element's work runs
# on upstream's thread there, so its own count is as exact as in pull mode.
# Last, the whole process of "pushfilesrc ! fakesink" alone, upstream's own
# cost, which every parser in push mode adds to.
# Usage: bench/gst-count.sh CROSS_BUILD_DIR [--check]
#   --check  own-code counts only: fails when the element's is over its
#            budget in bench/budgets.txt or above 0.5 x wavparse's
#   WAV_GST_COUNT_RUNS  whole-process runs per parser and file (default 3)
set -euo pipefail
build=${1:?usage: bench/gst-count.sh CROSS_BUILD_DIR [--check]}
check=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
sysroot=${WAV_ARMEL_SYSROOT:-/var/cache/wav-parser/armel-sysroot}
runs=${WAV_GST_COUNT_RUNS:-3}
prog=$build/tests/arm-gst/wav_gst_play_count
[ -x "$prog" ] || { echo "gst-count.sh: $prog is not built (an ARM11 build with the armel sysroot)" >&2; exit 2; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export GST_REGISTRY_FORK=no GST_REGISTRY=$tmp/registry.bin
export GST_PLUGIN_SYSTEM_PATH=$sysroot/usr/lib/arm-linux-gnueabi/gstreamer-1.0 GST_PLUGIN_PATH=$build/gst
launch=(qemu-arm -cpu arm1176 -L "$sysroot")

# wav FILE SECONDS: 44.1 kHz 16-bit stereo PCM, a canonical 44-byte header
le() { local i; for ((i = 0; i < $2; i++)); do printf "\\$(printf %03o $((($1 >> (8 * i)) & 255)))"; done; }
wav() {
    local bytes=$(($2 * 176400))
    { printf RIFF; le $((36 + bytes)) 4; printf 'WAVEfmt '; le 16 4; le 1 2; le 2 2; le 44100 4; le 176400 4
      le 4 2; le 16 2; printf data; le "$bytes" 4; head -c "$bytes" /dev/zero; } >"$1"
}
wav "$tmp/10s.wav" 10
wav "$tmp/20s.wav" 20

# own PARSER FILE [SOURCE]: instructions run inside the parser's own code
own() {
    local filter
    "${launch[@]}" "$prog" "$@" >"$tmp/ranges"
    # The end of each range, inclusive, in hex: awk's numbers hold 32 bits.
    filter=$(while read -r lo hi _; do printf '%s..0x%x,' "$lo" $((hi - 1)); done <"$tmp/ranges")
    "${launch[@]}" -singlestep -d exec,nochain -dfilter "${filter%,}" -D "$tmp/trace" \
        "$prog" "$@" >"$tmp/ranges-traced"
    # The modules must lie where the first run found them.
    cmp -s "$tmp/ranges" "$tmp/ranges-traced" ||
        { echo "gst-count.sh: $1's modules moved between runs" >&2; return 1; }
    grep -c '^Trace ' "$tmp/trace"
    rm -f "$tmp/trace"
}

# whole PARSER FILE [SOURCE]: every instruction the process runs
whole() {
    rm -f "$tmp/fifo"
    mkfifo "$tmp/fifo"
    grep -c '^Trace ' <"$tmp/fifo" >"$tmp/count" &
    "${launch[@]}" -singlestep -d exec,nochain -D "$tmp/fifo" "$prog" "$@" >/dev/null
    wait
    cat "$tmp/count"
}

per_second() { echo $((($2 - $1) / 10)); }

# The registry is made once, by a run that loads every plug-in; then each
# run loads the same modules in the same order, at the same addresses.
for parser in wavpluginparse wavparse; do
    "${launch[@]}" "$prog" "$parser" "$tmp/10s.wav" >/dev/null
done

declare -A own_ps
for parser in wavpluginparse wavparse; do
    a=$(own "$parser" "$tmp/10s.wav")
    b=$(own "$parser" "$tmp/20s.wav")
    a2=$(own "$parser" "$tmp/10s.wav")
    b2=$(own "$parser" "$tmp/20s.wav")
    [ "$a" = "$a2" ] && [ "$b" = "$b2" ] ||
        { echo "gst-count.sh: $parser's own-code count differs between runs ($a/$a2, $b/$b2)" >&2; exit 1; }
    own_ps[$parser]=$(per_second "$a" "$b")
done
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
own_ratio=$(ratio "${own_ps[wavpluginparse]}" "${own_ps[wavparse]}")
echo "instructions on armv6 per second of 44.1 kHz 16-bit stereo, filesrc ! PARSER ! fakesink"
printf '  own code      wavpluginparse + plug-in %9d   wavparse %9d   ratio %s (exact: the same in two runs)\n' \
    "${own_ps[wavpluginparse]}" "${own_ps[wavparse]}" "$own_ratio"

if [ "$check" = --check ]; then
    status=0
    while read -r figure farch budget; do
        [ "$figure" = element-own-per-second ] && [ "$farch" = gst-armv6 ] || continue
        count=${own_ps[wavpluginparse]}
        if [ "$count" -gt "$budget" ]; then
            echo "OVER BUDGET: $figure on $farch is $count instructions, budget $budget"
            status=1
        else
            echo "within budget: $figure on $farch is $count instructions, budget $budget"
        fi
    done <"$here/budgets.txt"
    if awk -v r="$own_ratio" 'BEGIN { exit !(r > 0.5) }'; then
        echo "OVER TARGET: the element's own code is $own_ratio x wavparse's, target 0.5"
        status=1
    fi
    exit $status
fi

# median, min and max of a list of numbers
stats() { tr ' ' '\n' <<<"$1" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)], v[1], v[NR] }'; }

# print_runs WHAT ELEMENT-RUNS WAVPARSE-RUNS: the runs of each and their ratio
print_runs() {
    local em elo ehi wm wlo whi
    read -r em elo ehi <<<"$(stats "$2")"
    read -r wm wlo whi <<<"$(stats "$3")"
    printf '  %s wavpluginparse %s (median %d, %d..%d)   wavparse %s (median %d, %d..%d)\n' \
        "$1" "$2" "$em" "$elo" "$ehi" "$3" "$wm" "$wlo" "$whi"
    printf '  %s ratio of medians %s (%s..%s over the extremes)\n' "$1" "$(ratio "$em" "$wm")" \
        "$(ratio "$elo" "$whi")" "$(ratio "$ehi" "$wlo")"
}

# runs_of COUNTER PARSER [SOURCE]: the per-second figure of $runs runs
runs_of() {
    local list="" r a b
    for ((r = 0; r < runs; r++)); do
        a=$("$1" "$2" "$tmp/10s.wav" "${@:3}")
        b=$("$1" "$2" "$tmp/20s.wav" "${@:3}")
        list="$list $(per_second "$a" "$b")"
    done
    echo "${list# }"
}

print_runs "whole process" "$(runs_of whole wavpluginparse)" "$(runs_of whole wavparse)"

# The device has one processor.
cpu=$(taskset -cp $$ | sed 's/.*: //; s/[,-].*//')
launch=(taskset -c "$cpu" "${launch[@]}")
echo "the same in push mode, pushfilesrc ! PARSER ! fakesink, on one processor"
print_runs "own code     " "$(runs_of own wavpluginparse pushfilesrc)" "$(runs_of own wavparse pushfilesrc)"
ours=$(runs_of whole wavpluginparse pushfilesrc)
theirs=$(runs_of whole wavparse pushfilesrc)
print_runs "whole process" "$ours" "$theirs"
# Upstream alone, pushfilesrc ! fakesink: what a parser in push mode adds to.
floor=$(runs_of whole none pushfilesrc)
read -r fm flo fhi <<<"$(stats "$floor")"
read -r om _ _ <<<"$(stats "$ours")"
read -r tm _ _ <<<"$(stats "$theirs")"
printf '  upstream alone %s (median %d, %d..%d): wavpluginparse %s of it, wavparse %s\n' "$floor" "$fm" "$flo" "$fhi" \
    "$(ratio "$om" "$fm")" "$(ratio "$tm" "$fm")"
