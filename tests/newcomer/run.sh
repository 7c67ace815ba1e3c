#!/usr/bin/env bash
# A newcomer's machine. The README's two commands, exactly as its first sh
# block shows them, run as root in a fresh Debian root: debootstrap's minbase
# with git and ca-certificates, apt set up as on this machine, and a clone of
# this checkout (so only committed work is tested). The test command must run
# every leg: one it skips fails here. The amd64 packages it made, even when a
# leg failed, are then installed with apt into a second fresh root and used
# as installed (tests/newcomer/packages.sh).
#
# The base root is cached in /var/cache/wav-parser/fresh-root and made again
# when this machine's apt sources or settings change; each root of a run is an
# overlay of it, thrown away afterwards. This machine's /var/cache/apt/archives
# is lent to the roots: it only saves downloads.
# Usage: tests/newcomer/run.sh   (as root)
#   WAV_FUZZ_SECONDS, WAV_GST_FUZZ_SECONDS, WAV_JOBS  passed on to the README's commands
set -euo pipefail
fail() { echo "newcomer: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || fail "needs root (debootstrap, chroot, mounts)"

# Every mount lives in a mount namespace of the run's own, so none outlives
# the run, even when it is killed.
if [ "$(readlink /proc/self/ns/mnt)" = "$(readlink "/proc/$PPID/ns/mnt")" ]; then
    exec unshare --mount --propagation private -- "$0" "$@"
fi

here=$(cd "$(dirname "$0")" && pwd)
source=$(git -C "$here" rev-parse --show-toplevel)
commit=$(git -C "$source" rev-parse HEAD)
cache=/var/cache/wav-parser/fresh-root
base=$cache/root
partial=$cache/root.partial
run=/var/tmp/wav-parser-newcomer
archives=/var/cache/apt/archives
# The README's commands run with a clean environment: these alone go through.
passed_env=()
for v in WAV_FUZZ_SECONDS WAV_GST_FUZZ_SECONDS WAV_JOBS; do
    if [ -n "${!v:-}" ]; then
        [[ ${!v} =~ ^[0-9]+$ ]] || fail "$v is not a number: ${!v}"
        passed_env+=("$v=${!v}")
    fi
done

# This machine's apt sources, one line per suite: "TYPE URI SUITE SIGNED-BY",
# SIGNED-BY "-" where no key file is named. One-line and deb822 files alike.
apt_sources() {
    local f
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        awk '$1 ~ /^deb(-src)?$/ {
                key = "-"; i = 2
                if ($2 ~ /^\[/) {
                    for (; i <= NF; i++) {
                        opt = $i; gsub(/[][]/, "", opt)
                        if (opt ~ /^signed-by=\//) key = substr(opt, 11)
                        if ($i ~ /\]$/) { i++; break }
                    }
                }
                print $1, $i, $(i + 1), key
            }' "$f"
    done
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        awk 'function flush(  nt, t, ns, s, i, j) {
                 nt = split(types, t, " "); ns = split(suites, s, " ")
                 if (enabled != "no" && uri != "")
                     for (i = 1; i <= nt; i++) for (j = 1; j <= ns; j++) print t[i], uri, s[j], key
                 types = suites = uri = enabled = ""; key = "-"
             }
             BEGIN { key = "-" }
             /^#/ { next }
             /^[ \t]*$/ { flush(); next }
             /^[ \t]/ { next }  # a continued field: an inline key
             {
                 colon = index($0, ":")
                 name = tolower(substr($0, 1, colon - 1)); value = substr($0, colon + 1)
                 gsub(/^[ \t]+|[ \t]+$/, "", value)
                 if (name == "types") types = value
                 else if (name == "uris") { split(value, u, " "); uri = u[1] }
                 else if (name == "suites") suites = value
                 else if (name == "signed-by" && value ~ /^\/[^ ]*$/) key = value
                 else if (name == "enabled") enabled = tolower(value)
             }
             END { flush() }' "$f"
    done
}

# The files of this machine's apt sources and settings, and the keyrings
# they trust, one per line
apt_settings() {
    local f
    {
        for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources \
            /etc/apt/apt.conf.d/* /etc/apt/preferences.d/* /etc/apt/trusted.gpg /etc/apt/trusted.gpg.d/*; do
            echo "$f"
        done
        apt_sources | awk '$4 != "-" { print $4 }'
    } | sort -u | while IFS= read -r f; do
        if [ -f "$f" ]; then echo "$f"; fi
    done
}

# end_processes: ends every process whose root is in this run's roots
end_processes() {
    local signal p r found
    for signal in TERM KILL; do
        found=0
        for p in /proc/[0-9]*; do
            r=$(readlink "$p/root" 2>/dev/null) || continue
            case $r in
            "$run"/* | "$partial") kill "-$signal" "${p#/proc/}" 2>/dev/null && found=1 ;;
            esac
        done
        [ "$found" -eq 1 ] || return 0
        sleep 2
    done
}

# unmount_under DIR: unmounts DIR and everything mounted below it, deepest first
unmount_under() {
    local m
    findmnt -rn -o TARGET | awk -v d="$1" '$0 == d || index($0, d "/") == 1' | sort -r |
        while IFS= read -r m; do
            umount "$m" 2>/dev/null || umount -l "$m"
        done
}

# clear_dir DIR: removes DIR, never through a mount
clear_dir() {
    unmount_under "$1"
    rm -rf --one-file-system "$1"
}

# One line of the times, whatever the outcome ("-": not reached)
summary() {
    echo "newcomer: base root ${base_made:+$base_made }${base_seconds:--} s, first command ${took[0]:--} s," \
        "second command ${took[1]:--} s, packages ${packages_seconds:--} s;" \
        "$(seconds_since "$all_start") s in all"
}

cleanup() {
    local status=$?
    trap - EXIT INT TERM
    set +e  # the teardown goes on, whatever fails in it
    [ -z "${all_start:-}" ] || summary
    end_processes
    unmount_under "$run"
    unmount_under "$partial"
    if [ "$status" -eq 0 ]; then
        rm -rf --one-file-system "$run"
    elif [ -d "$run" ]; then
        echo "newcomer: the roots' own files are kept in $run/*/upper until the next run" >&2
    fi
    exit "$status"
}

# in_root ROOT DIR [NAME=VALUE...] COMMAND...: COMMAND as root in ROOT, in
# DIR, with a clean environment. In the background, so that a signal ends
# the run at once rather than after it.
in_root() {
    local root=$1 dir=$2
    shift 2
    chroot "$root" /usr/bin/env -i -C "$dir" HOME=/root \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        TERM="${TERM:-dumb}" LANG=C.UTF-8 "$@" </dev/null 9>&- &
    wait "$!"
}

# new_root NAME: a throw-away root in $run/NAME/root, an overlay of the base
# whose writes go to $run/NAME/upper; with /proc, /sys, /dev, this machine's
# name service settings and its apt download cache
new_root() {
    local dir=$run/$1 root=$run/$1/root
    mkdir -p "$dir/upper" "$dir/work" "$root"
    mount -t overlay overlay -o "lowerdir=$base,upperdir=$dir/upper,workdir=$dir/work" "$root"
    mount -t proc proc "$root/proc"
    mount --bind -o ro /sys "$root/sys"
    mount --bind /dev "$root/dev"
    mount --bind /dev/pts "$root/dev/pts"
    mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
    mount --bind "$archives" "$root$archives"
    cp /etc/resolv.conf /etc/hosts "$root/etc/"
}

seconds_since() { echo $(($(date +%s) - $1)); }

mkdir -p "$cache"
exec 9>"$cache.lock"
flock -n 9 || fail "another run holds $cache.lock"
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
# What a killed run left: its files, and processes still running in its
# roots (they do not hold the lock, so that they cannot keep it from us).
end_processes
clear_dir "$run"
all_start=$(date +%s)

# The base root, made again whenever what it was made from changes.
read -r mirror suite keyring < <(apt_sources | awk '$1 == "deb" && $3 ~ /^[a-z]+$/ { print $2, $3, $4; exit }') ||
    fail "no release suite among this machine's apt sources"
base_options=(--variant=minbase "--include=git,ca-certificates")
recipe="debootstrap ${base_options[*]} $suite $mirror"
# Raised whenever the steps below that make the base change, to make it again.
base_revision=2
key=$({
    echo "$base_revision $recipe"
    while IFS= read -r f; do
        echo "$f"
        sha256sum <"$f"
    done < <(apt_settings)
} | sha256sum | cut -c 1-16)
start=$(date +%s)
if [ -d "$base" ] && [ "$(cat "$cache/stamp" 2>/dev/null)" = "$key" ]; then
    base_made=reused
else
    echo "== the base root: $recipe"
    rm -f "$cache/stamp"
    clear_dir "$base"
    clear_dir "$partial"
    if ! command -v debootstrap >/dev/null; then
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap >/dev/null
    fi
    keyring_option=()
    [ "$keyring" = "-" ] || keyring_option=(--keyring="$keyring")
    debootstrap "${base_options[@]}" "${keyring_option[@]}" \
        --cache-dir="$archives" "$suite" "$partial" "$mirror" >"$cache/debootstrap.log" 2>&1 ||
        { tail -n 20 "$cache/debootstrap.log"; fail "debootstrap failed"; }
    # apt as on this machine: its sources alone, its settings, its keys; and
    # an empty download cache, as after an installation.
    rm -f "$partial/etc/apt/sources.list" "$partial$archives"/*.deb
    while IFS= read -r f; do
        cp -p --parents "$f" "$partial"
    done < <(apt_settings)
    mv "$partial" "$base"
    echo "$key" >"$cache/stamp"
    base_made=made
fi
base_seconds=$(seconds_since "$start")
echo "newcomer: base root $base_made in $base_seconds s ($base)"

# The README's two commands, in a clone of this checkout.
new_root build
build_root=$run/build/root
clone=$build_root/root/wav-parser
git clone -q --no-hardlinks "$source" "$clone"
[ "$(git -C "$clone" rev-parse HEAD)" = "$commit" ] || fail "the clone is not at $commit"
[ -z "$(git -C "$source" status --porcelain)" ] || echo "newcomer: uncommitted changes are not tested"
mapfile -t commands < <(awk '/^```sh$/ { inside = 1; next } inside && /^```/ { exit } inside' "$clone/README.md" |
    head -n 2)
if [ "${#commands[@]}" -ne 2 ] || [ -z "${commands[0]}" ] || [ -z "${commands[1]}" ]; then
    fail "README.md: its first sh block does not start with two commands"
fi
# The first command must pass for the second to mean anything; the packages
# are checked whenever the second made them, so that one run shows all that
# fails.
took=()
failures=()
for i in 0 1; do
    echo "== the README's $([ "$i" -eq 0 ] && echo first || echo second) command, in a fresh root"
    echo "\$ ${commands[i]}"
    start=$(date +%s)
    status=0
    (in_root "$build_root" /root/wav-parser "${passed_env[@]}" sh -c "${commands[i]}" 2>&1 |
        tee "$run/command-$i.log") 9>&- &
    wait "$!" || status=$?
    took+=("$(seconds_since "$start")")
    echo "newcomer: the README's command $((i + 1)) took ${took[i]} s, exit status $status"
    if [ "$status" -ne 0 ]; then
        [ "$i" -eq 1 ] || fail "the README's command 1 failed: ${commands[i]}"
        failures+=("the README's command 2 failed: ${commands[i]}")
    fi
done
if grep -q SKIPPED "$run/command-1.log"; then
    failures+=("the README's test command skipped legs:")
    while IFS= read -r line; do failures+=("    $line"); done < <(grep SKIPPED "$run/command-1.log")
fi
grep -qE '^legs: [0-9]+ passed, [0-9]+ failed, [0-9]+ skipped' "$run/command-1.log" ||
    failures+=("the README's test command did not come to its legs' summary")

# The packages it made, installed into a root that has never seen a build.
debs=("$clone"/build/check-release/amd64-a/packages/*.deb)
if [ -f "${debs[0]}" ]; then
    echo "== the amd64 packages, installed with apt into a second fresh root"
    start=$(date +%s)
    new_root packages
    packages_root=$run/packages/root
    mkdir "$packages_root/root/newcomer"
    cp "${debs[@]}" "$clone/samples/tone.wav" "$here/packages.sh" "$packages_root/root/newcomer/"
    status=0
    in_root "$packages_root" /root/newcomer bash packages.sh || status=$?
    packages_seconds=$(seconds_since "$start")
    echo "newcomer: the packages' checks took $packages_seconds s, exit status $status"
    [ "$status" -eq 0 ] || failures+=("the installed packages failed their checks")
else
    failures+=("no amd64 packages were made in build/check-release/amd64-a/packages")
fi

if [ "${#failures[@]}" -gt 0 ]; then
    printf 'newcomer: %s\n' "${failures[@]}" >&2
    exit 1
fi
