#!/usr/bin/env bash
# Configures, builds and runs every test from a fresh clone. Legs:
#   plain build       the suite, the export check, wavprobe and the install
#   GStreamer         the element inside real pipelines: the corpus against
#                     wavparse, seeking, playbin, errors on the bus
#   ASan + UBSan      the same suite under the sanitizers, and the
#                     GStreamer element's tests with the element instrumented
#   ARM11             the same suite cross-built for ARMv6, run under qemu-arm,
#                     and the instruction budgets counted on ARMv6
#   ARM11 GStreamer element  the element of that build under qemu-arm with
#                     Debian's armel GStreamer: the corpus against wavparse,
#                     seeks, errors, the packaged element, its instruction budget
#   valgrind          the library suite and the element's representative
#                     pipelines under memcheck, and the instruction
#                     budgets counted on x86-64 by callgrind
#   ThreadSanitizer   wavprobe --check with 8 workers over the corpus, whose
#                     parser handles must share nothing
#   release packages  the Debian packages and tarball of each target, built
#                     twice and compared, inspected, unpacked and run
#   fuzz              a bounded libFuzzer run (WAV_FUZZ_SECONDS, default 30),
#                     and of the element's target (WAV_GST_FUZZ_SECONDS, default 60)
# Warnings are errors. A leg whose tools are not installed is skipped, and
# says so; tools/install-deps.sh --all installs them.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
passed=0
skipped=0
fuzz_seconds=${WAV_FUZZ_SECONDS:-30}
gst_fuzz_seconds=${WAV_GST_FUZZ_SECONDS:-60}

# The GStreamer element's tests (label gst) are a leg of their own.
build_and_test() {
    local dir=$1
    shift
    cmake -S . -B "${dir}" -DWAV_WERROR=ON "$@" >/dev/null
    cmake --build "${dir}" -j "${jobs}"
    ctest --test-dir "${dir}" -j "${jobs}" --output-on-failure -LE gst
}

skip() {
    echo "== $1: SKIPPED ($2)"
    skipped=$((skipped + 1))
}

echo "== plain build"
build_and_test build/check
passed=$((passed + 1))

if [ -x build/check/gst/wav_gst_tests ] && command -v gst-inspect-1.0 >/dev/null; then
    echo "== GStreamer element"
    ctest --test-dir build/check -j "${jobs}" --output-on-failure -L gst
    build/check/gst/wav_gst_tests --gtest_filter='Gst.CorpusDecodesAsWithWavparse:Gst.AHeaderCostsAFewPulls' |
        grep -E '^  ' || true
    passed=$((passed + 1))
else
    skip "GStreamer element" "needs libgstreamer1.0-dev, libgstreamer-plugins-base1.0-dev and gstreamer1.0-tools"
fi

echo "== ASan + UBSan"
build_and_test build/check-sanitize -DWAV_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
if [ -x build/check-sanitize/gst/wav_gst_tests ]; then
    echo "== ASan + UBSan: the GStreamer element"
    ctest --test-dir build/check-sanitize -j "${jobs}" --output-on-failure -L gst
else
    echo "ASan + UBSan: no GStreamer element tests (GStreamer or its tools are missing)"
fi
passed=$((passed + 1))

if command -v arm-linux-gnueabi-g++ >/dev/null && command -v qemu-arm >/dev/null &&
    [ -d /usr/src/googletest ]; then
    echo "== ARM11 cross build under qemu-arm"
    start=$(date +%s)
    build_and_test build/check-arm \
        -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/arm11-linux-gnueabi.cmake
    bench/count.sh build/check-arm --check
    echo "ARM leg took $(($(date +%s) - start)) s"
    passed=$((passed + 1))
else
    skip "ARM11 cross build" "needs g++-arm-linux-gnueabi, qemu-user and googletest"
fi

armel_sysroot=${WAV_ARMEL_SYSROOT:-/var/cache/wav-parser/armel-sysroot}
if [ -d build/check-arm/tests/arm-gst ] && command -v qemu-arm >/dev/null; then
    echo "== ARM11 GStreamer element under qemu-arm"
    start=$(date +%s)
    tests/arm-gst/run.sh build/check-arm
    echo "ARM11 GStreamer leg took $(($(date +%s) - start)) s"
    passed=$((passed + 1))
else
    skip "ARM11 GStreamer element" "needs the ARM11 leg and the armel sysroot in ${armel_sysroot} (tools/make-armel-sysroot.sh)"
fi

if command -v valgrind >/dev/null; then
    echo "== valgrind"
    valgrind --quiet --error-exitcode=1 --leak-check=full \
        --errors-for-leak-kinds=definite,indirect \
        build/check/tests/wav_parser_tests --gtest_brief=1
    echo "valgrind: no errors, no leaks"
    if [ -x build/check/gst/wav_gst_tests ]; then
        gst/tests/valgrind.sh build/check
    else
        echo "valgrind: no GStreamer element to check (GStreamer is missing)"
    fi
    bench/count.sh build/check --check
    passed=$((passed + 1))
else
    skip valgrind "valgrind is not installed"
fi

echo "== ThreadSanitizer: wavprobe --check with 8 workers over the corpus"
cmake -S . -B build/check-tsan -DWAV_WERROR=ON -DWAV_TSAN=ON -DWAV_BUILD_TESTS=OFF >/dev/null
cmake --build build/check-tsan -j "${jobs}" --target wavprobe
# Exit status 1 is the corpus's own error findings; a race would be 66.
status=0
TSAN_OPTIONS="halt_on_error=1 exitcode=66" build/check-tsan/wavprobe --check --jobs 8 \
    tests/corpus/files samples >build/check-tsan/check.txt 2>build/check-tsan/tsan.txt || status=$?
if [ "${status}" -ne 1 ] || grep -q ThreadSanitizer build/check-tsan/tsan.txt; then
    cat build/check-tsan/tsan.txt
    echo "ThreadSanitizer: wavprobe --check exited with ${status}"
    exit 1
fi
tail -n 1 build/check-tsan/check.txt
echo "ThreadSanitizer: no reports"
passed=$((passed + 1))

if command -v dpkg-deb >/dev/null; then
    tests/release/check_release.sh build/check-release
    passed=$((passed + 1))
else
    skip "release packages" "dpkg-deb is not installed"
fi

has_libfuzzer() {
    command -v clang++ >/dev/null &&
        echo 'extern "C" int LLVMFuzzerTestOneInput(const char *, unsigned long) { return 0; }' |
        clang++ -fsanitize=fuzzer -x c++ - -o /dev/null 2>/dev/null
}

if has_libfuzzer; then
    echo "== fuzz (${fuzz_seconds} s)"
    CC=clang CXX=clang++ cmake -S . -B build/check-fuzz -DWAV_FUZZ=ON -DWAV_BUILD_TESTS=OFF \
        -DWAV_WERROR=ON >/dev/null
    cmake --build build/check-fuzz -j "${jobs}"
    seeds=build/check-fuzz/seeds
    corpus=build/check-fuzz/corpus
    mkdir -p "${seeds}" "${corpus}"
    build/check-fuzz/fuzz/wav_fuzz_seeds "${seeds}" samples/*.wav tests/corpus/files/*.wav
    build/check-fuzz/fuzz/wav_fuzzer -max_total_time="${fuzz_seconds}" -print_final_stats=1 \
        -artifact_prefix=build/check-fuzz/ "${corpus}" "${seeds}" 2>&1 | tail -n 12
    if [ -x build/check-fuzz/fuzz/gst_fuzzer ]; then
        echo "== fuzz: the GStreamer element (${gst_fuzz_seconds} s)"
        mkdir -p build/check-fuzz/gst-corpus
        build/check-fuzz/fuzz/gst_fuzzer -max_total_time="${gst_fuzz_seconds}" -timeout=30 \
            -print_final_stats=1 -artifact_prefix=build/check-fuzz/gst- build/check-fuzz/gst-corpus \
            "${seeds}" 2>&1 | tail -n 12
    else
        echo "fuzz: no GStreamer element target (GStreamer is missing)"
    fi
    passed=$((passed + 1))
else
    skip fuzz "clang with libFuzzer is not installed"
fi

echo "legs: ${passed} passed, 0 failed, ${skipped} skipped"
