#!/usr/bin/env bash
# Configures, builds and runs every test from a fresh clone: the plain build,
# then the same suite under AddressSanitizer and UndefinedBehaviorSanitizer.
# Warnings are errors.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)

leg() {
    local name=$1 dir=$2
    shift 2
    echo "== ${name}"
    cmake -S . -B "${dir}" -DWAV_WERROR=ON "$@" >/dev/null
    cmake --build "${dir}" -j "${jobs}"
    ctest --test-dir "${dir}" -j "${jobs}" --output-on-failure
}

leg "plain build" build/check
leg "ASan + UBSan" build/check-sanitize -DWAV_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
