#!/bin/sh
# Instructions of one canonical open (create + delete), counted by callgrind:
# stable where times are not. Reports the total per open, the host
# callbacks' share, and the plug-in's own (everything else under the two
# calls, including the libc routines the plug-in calls).
# Usage: bench/callgrind-open.sh BUILD_DIR [OPENS]
set -eu
build=${1:-build}
opens=${2:-1000}
out=$(mktemp)
trap 'rm -f "$out" "$out.txt"' EXIT

valgrind --tool=callgrind --callgrind-out-file="$out" \
    --toggle-collect=WAVCreateParser --toggle-collect=WAVDeleteParser \
    "$build/bench/wav_open_count" "$opens" >/dev/null 2>&1
callgrind_annotate --inclusive=yes "$out" >"$out.txt"

total=$(awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1 }' "$out.txt")
# The host: every MemHost callback, inclusive of what it calls (memcpy,
# calloc, free).
host=$(awk '/wavbench::MemHost::/ && !/MemHost::MemHost/ { gsub(",", "", $1); s += $1 } END { print s + 0 }' "$out.txt")
awk -v t="$total" -v h="$host" -v n="$opens" 'BEGIN {
    printf "instructions per open: %d (plug-in %d, host callbacks %d)\n", t / n, (t - h) / n, h / n
}'
