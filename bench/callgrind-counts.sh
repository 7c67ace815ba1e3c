#!/bin/sh
# Instruction counts from callgrind: stable where times on a shared machine
# are not. For one canonical open (create + delete) and for one 16384-byte
# piece of the payload loop, reports the plug-in's own instructions (all
# under the parser's calls, the libc routines it calls included) apart from
# the host callbacks'.
# Usage: bench/callgrind-counts.sh [BUILD_DIR]
set -eu
build=${1:-build}
out=$(mktemp)
trap 'rm -f "$out" "$out.txt"' EXIT

# count MODE RUNS UNITS_PER_RUN TOGGLES...
count() {
    mode=$1 runs=$2 units=$3
    shift 3
    valgrind --tool=callgrind --callgrind-out-file="$out" "$@" \
        "$build/bench/wav_open_count" "$mode" "$runs" >/dev/null 2>&1
    callgrind_annotate --inclusive=yes "$out" >"$out.txt"
    total=$(awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1 }' "$out.txt")
    # Every MemHost callback, inclusive of what it calls (memcpy, calloc, free).
    host=$(awk '/wavbench::MemHost::/ && !/MemHost::MemHost/ { gsub(",", "", $1); s += $1 } END { print s + 0 }' "$out.txt")
    awk -v t="$total" -v h="$host" -v n="$((runs * units))" -v what="$mode" 'BEGIN {
        printf "%-8s per unit: %6d instructions: plug-in %5d, host callbacks %6d\n", what, t / n, (t - h) / n, h / n
    }'
}

count open 1000 1 --toggle-collect=WAVCreateParser --toggle-collect=WAVDeleteParser
count payload 20 64 --toggle-collect=WAVGetFileNextSample
