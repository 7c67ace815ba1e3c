# Sourced by tests/run.sh: how a leg runs, says what it did and fails.
# Each leg's whole output goes to a log of its own under build/logs; the
# console gets one line when it starts, the lines the leg sends to fd 3
# (its figures), and its end: passed, or failed with the output of what
# failed, bounded, and the log's name. A leg whose tools are missing is
# skipped as a whole with one line naming the packages that bring them.

logs=build/logs
mkdir -p "${logs}"
passed=0
failed=0
skipped=0
failed_legs=""
exec 3>&1

# leg NAME COMMAND...: runs one leg; its status is 0 when it passed.
leg() {
    local name=$1 log status start
    shift
    log=${logs}/$(tr -c 'A-Za-z0-9\n' - <<<"${name}" | tr -s - | tr 'A-Z' 'a-z').log
    echo "== ${name}"
    start=$(date +%s)
    status=0
    "$@" >"${log}" 2>&1 || status=$?
    if [ "${status}" -eq 0 ]; then
        echo "${name}: passed in $(($(date +%s) - start)) s"
        passed=$((passed + 1))
        return 0
    fi
    echo "${name}: FAILED (exit ${status}) after $(($(date +%s) - start)) s; what failed:"
    failure_excerpt "${log}"
    echo "${name}: the whole output is in ${log}"
    failed=$((failed + 1))
    failed_legs="${failed_legs}${failed_legs:+, }${name}"
    return 1
}

# skip NAME PACKAGES: a leg whose tools are not installed.
skip() {
    echo "== $1: SKIPPED (needs $2; scripts/install-deps.sh --all installs them)"
    skipped=$((skipped + 1))
}

# The output of the tests that failed (ctest --output-on-failure prints it
# after each one's result line) and the summary of a test run, or else the
# end of the log; at most 300 lines of at most 400 characters.
failure_excerpt() {
    awk '
        /^ *[0-9]+\/[0-9]+ Test +#/ { inside = ($0 ~ /\*\*\*|Failed|Timeout|Exception/) }
        /^ +Start +[0-9]+:/ { inside = 0 }
        /^[0-9]+% tests passed/ { inside = 1 }
        inside { print; found = 1 }
        END { exit found ? 0 : 1 }
    ' "$1" >"$1.excerpt" || tail -n 60 "$1" >"$1.excerpt"
    local lines
    lines=$(wc -l <"$1.excerpt")
    head -n 300 "$1.excerpt" | cut -c 1-400
    [ "${lines}" -le 300 ] || echo "... $((lines - 300)) more lines of failures in $1"
    rm -f "$1.excerpt"
}

# show COMMAND...: the command's output to the log and to the console (its
# figures), its status kept.
show() {
    local out status=0
    out=$("$@" 2>&1) || status=$?
    printf '%s\n' "${out}"
    printf '%s\n' "${out}" >&3
    return "${status}"
}

# has_packages PACKAGE...: every one is installed.
has_packages() {
    local p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "${p}" 2>/dev/null | grep -q "install ok installed" || return 1
    done
}

# The end of the run: one line, and the exit status.
finish() {
    echo "legs: ${passed} passed, ${failed} failed, ${skipped} skipped${failed_legs:+ (failed: ${failed_legs})}"
    [ "${failed}" -eq 0 ]
}
