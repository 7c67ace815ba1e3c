#!/bin/sh
# Exact instruction counts of the plug-in on the build's instruction set:
# per canonical open, per 16384-byte piece and per scan window. On 32-bit
# ARM they come from qemu-arm run one instruction per block with its exec
# trace; on x86-64 from callgrind. "own" is what runs inside the plug-in's
# code (libgcc helpers linked into it included), "total" everything the
# process runs. Each figure is the difference of two runs of N and 2N
# operations divided by N, so start-up cancels out.
# Usage: bench/count.sh BUILD_DIR [--check]
#   --check  compare with bench/budgets.txt and fail on any figure over it
set -eu
build=${1:?usage: bench/count.sh BUILD_DIR [--check]}
check=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
prog=$build/bench/wav_op_count
sysroot=${WAV_CROSS_SYSROOT:-/usr/arm-linux-gnueabi}
n=${WAV_COUNT_N:-20}

case $(readelf -h "$prog" | awk -F: '/Machine:/ { print $2 }') in
*ARM*) arch=armv6 ;;
*X86-64*) arch=x86-64 ;;
*) echo "count.sh: no counter for the instruction set of $prog" >&2; exit 2 ;;
esac

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# hex address of the plug-in's code, 8 digits or 16, so that addresses
# compare as strings
pad() { awk -v w="$2" '{ s = substr($0, 3); while (length(s) < w) s = "0" s; print s }' <<EOT
$1
EOT
}

# run MODE COUNT: prints "own total" for one run
run() {
    if [ "$arch" = armv6 ]; then
        qemu-arm -L "$sysroot" -singlestep -d exec,nochain -D "$tmp/trace" \
            "$prog" "$1" "$2" "$((2 * n))" >"$tmp/range"
        # Each trace line is one instruction: "Trace 0: host [flags/pc/...]".
        awk '{ split($4, f, "/"); pc[f[2]]++ } END { for (p in pc) print p, pc[p] }' \
            "$tmp/trace" >"$tmp/hist"
        rm -f "$tmp/trace"
        set -- $(cat "$tmp/range")
        lo=$(pad "$2" 8) hi=$(pad "$3" 8)
        awk -v lo="$lo" -v hi="$hi" '{ t += $2; if ($1 >= lo && $1 < hi) o += $2 }
            END { print o + 0, t + 0 }' "$tmp/hist"
    else
        valgrind --tool=callgrind --compress-strings=no --compress-pos=no \
            --callgrind-out-file="$tmp/cg" "$prog" "$1" "$2" "$((2 * n))" >/dev/null 2>&1
        # Self cost per object: cost lines under each ob=, except the
        # inclusive cost that follows each calls= line.
        awk '/^ob=/ { ob = substr($0, 4); next }
            /^calls=/ { skip = 1; next }
            /^[0-9]/ { if (skip) { skip = 0; next } t += $2; if (ob ~ /lib_wav_parser/) o += $2 }
            END { print o + 0, t + 0 }' "$tmp/cg"
    fi
}

# per MODE: prints "own total" per operation
per() {
    set -- "$1" $(run "$1" "$n") $(run "$1" "$((2 * n))")
    awk -v o1="$2" -v t1="$3" -v o2="$4" -v t2="$5" -v n="$n" \
        'BEGIN { printf "%g %g\n", (o2 - o1) / n, (t2 - t1) / n }'
}

set -- $(per open) $(per piece) $(per window) $(per calls)
open_own=$1 open_total=$2 piece_own=$3 piece_total=$4
window_own=$5 window_total=$6 calls_total=$8
window_beyond=$(awk -v a="$window_total" -v b="$calls_total" 'BEGIN { printf "%g", a - b }')

echo "instructions on $arch              own    total"
printf '  per canonical open       %8s %8s\n' "$open_own" "$open_total"
printf '  per 16384-byte piece     %8s %8s\n' "$piece_own" "$piece_total"
printf '  per scan window          %8s %8s   beyond its host calls %s (the calls alone %s)\n' \
    "$window_own" "$window_total" "$window_beyond" "$calls_total"

[ "$check" = --check ] || exit 0
status=0
while read -r figure farch budget; do
    case $figure in '' | \#*) continue ;; esac
    [ "$farch" = "$arch" ] || continue
    case $figure in
    open-own) count=$open_own ;;
    piece-own) count=$piece_own ;;
    window-beyond) count=$window_beyond ;;
    *) echo "count.sh: unknown figure $figure in budgets.txt" >&2; exit 2 ;;
    esac
    if awk -v c="$count" -v b="$budget" 'BEGIN { exit !(c > b) }'; then
        echo "OVER BUDGET: $figure on $arch is $count instructions, budget $budget"
        status=1
    else
        echo "within budget: $figure on $arch is $count instructions, budget $budget"
    fi
done <"$here/budgets.txt"
exit $status
