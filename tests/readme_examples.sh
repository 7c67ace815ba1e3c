#!/bin/sh
# The README's examples run as shown: each "$ COMMAND" line of its plain
# ``` blocks runs from the source's root, with this build as build/, and
# prints the lines below it (standard output and error together). The build
# date in wavprobe's report is that of the last commit, so it is not compared.
# Usage: readme_examples.sh SOURCE BUILD [LAUNCHER...]
set -eu
source=$1 build=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A root like the source's, whose build/wavprobe is this build's, run
# through the launcher (an emulator in a cross build).
mkdir "$work/root" "$work/root/build"
for f in "$source"/*; do [ "${f##*/}" = build ] || ln -s "$f" "$work/root/"; done
cat >"$work/root/build/wavprobe" <<END
#!/bin/sh
exec $* "$build/wavprobe" "\$@"
END
chmod +x "$work/root/build/wavprobe"

# Each example as two files, NNN.cmd and NNN.out.
awk -v dir="$work" '
    /^```/ { block = block != "" ? "" : $0 == "```" ? "plain" : "other"; n_in = 0; next }
    block == "plain" && /^\$ / {
        n++; n_in = 1; file = sprintf("%s/%03d", dir, n)
        print substr($0, 3) >(file ".cmd"); printf "" >(file ".out"); next
    }
    block == "plain" && n_in { print >>(file ".out") }
' "$source/README.md"
set -- "$work"/*.cmd
[ -f "$1" ] || { echo "README.md shows no example"; exit 1; }

undated() { sed 's/  build on .*$//'; }
failed=0
for cmd in "$@"; do
    want=${cmd%.cmd}.out
    # An example's last line before the next one, or the block's end, is blank.
    sed -e '${/^$/d;}' "$want" | undated >"$want.trimmed"
    (cd "$work/root" && sh -c "$(cat "$cmd")" 2>&1) | undated >"$want.got" || true
    if ! cmp -s "$want.trimmed" "$want.got"; then
        echo "README.md: \$ $(cat "$cmd")"
        diff -u "$want.trimmed" "$want.got" | sed -n '3,$p'
        failed=$((failed + 1))
    fi
done
[ "$failed" -eq 0 ] || { echo "$failed of $# README examples print other than shown"; exit 1; }
echo "$# README examples print as shown"
