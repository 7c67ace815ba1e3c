#!/usr/bin/env bash
# Configures, builds and runs every test from a fresh clone. Legs:
#   plain build       the suite, the export check, wavprobe and the install
#   GStreamer element the element inside real pipelines: the corpus against
#                     wavparse, seeking, playbin, errors on the bus
#   ASan + UBSan      the same suite under the sanitizers; then the element's
#                     tests with the element instrumented, a leg of its own
#   ARM11             the same suite cross-built for ARMv6, run under qemu-arm,
#                     and the instruction budgets counted on ARMv6
#   ARM11 GStreamer element  the element of that build under qemu-arm with
#                     Debian's armel GStreamer: the corpus against wavparse,
#                     seeks, errors, the packaged element, its instruction budget
#   valgrind          the library suite under memcheck and the instruction
#                     budgets counted on x86-64 by callgrind; then the
#                     element's representative pipelines, a leg of its own
#   ThreadSanitizer   wavprobe --check with 8 workers over the corpus, whose
#                     parser handles must share nothing
#   release packages  the Debian packages and tarball of each target, built
#                     twice and compared, inspected, unpacked and run
#   fuzz              a bounded libFuzzer run (WAV_FUZZ_SECONDS, default 30),
#                     then the element's target (WAV_GST_FUZZ_SECONDS, default
#                     60), a leg of its own
# Warnings are errors. Each leg's output is in build/logs; the console shows
# each leg's figures and, for a leg that fails, what failed. A leg whose
# tools are not installed is skipped, and says which packages bring them;
# scripts/install-deps.sh --all installs them all.
# Usage: bash tests/run.sh [-j N]
#   -j N, WAV_JOBS=N  builds and tests N at a time (default: the number of CPUs)
set -uo pipefail
cd "$(dirname "$0")/.."
source tests/legs.sh

jobs=${WAV_JOBS:-$(nproc)}
while [ $# -gt 0 ]; do
    case $1 in
    -j | --jobs) [ $# -ge 2 ] || { echo "tests/run.sh: $1 needs a number" >&2; exit 2; }; jobs=$2; shift 2 ;;
    -j* | --jobs=*) jobs=${1#-j}; jobs=${jobs#--jobs=}; shift ;;
    *) echo "usage: bash tests/run.sh [-j N]" >&2; exit 2 ;;
    esac
done
[[ ${jobs} =~ ^[1-9][0-9]*$ ]] || { echo "tests/run.sh: jobs must be a positive number: ${jobs}" >&2; exit 2; }
export WAV_JOBS=${jobs}  # for the legs' own scripts
echo "(${jobs} jobs at a time)"
fuzz_seconds=${WAV_FUZZ_SECONDS:-30}
gst_fuzz_seconds=${WAV_GST_FUZZ_SECONDS:-60}
armel_sysroot=${WAV_ARMEL_SYSROOT:-/var/cache/wav-parser/armel-sysroot}
gst_packages="libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav"

# configure DIR CMAKE_ARGS...; build_and_test DIR CMAKE_ARGS...: the suite
# but for the GStreamer element's tests (label gst), which are legs of their
# own.
configure() {
    local dir=$1
    shift
    cmake -S . -B "${dir}" -DWAV_WERROR=ON "$@" && cmake --build "${dir}" -j "${jobs}"
}
run_ctest() {
    ctest --test-dir "$1" -j "${jobs}" --output-on-failure --test-output-size-failed 32768 "${@:2}"
}
build_and_test() {
    configure "$@" && run_ctest "$1" -LE gst
}

leg "plain build" build_and_test build/check || true

# The element's tests are built when GStreamer's development files and every
# plug-in they use are there (gst/CMakeLists.txt); they run with its tools.
gst_ready=false
if [ -x build/check/gst/wav_gst_tests ] && command -v gst-inspect-1.0 >/dev/null &&
    command -v gst-launch-1.0 >/dev/null && command -v gst-discoverer-1.0 >/dev/null; then
    gst_ready=true
fi
gst_leg() {
    run_ctest build/check -L gst || return 1
    # The figures of the corpus run, for the console.
    build/check/gst/wav_gst_tests --gtest_filter='Gst.CorpusDecodesAsWithWavparse:Gst.AHeaderCostsAFewPulls' |
        grep -E '^  ' >&3 || true
}
if ${gst_ready}; then
    leg "GStreamer element" gst_leg || gst_ready=false
else
    skip "GStreamer element" "${gst_packages}"
fi

leg "ASan + UBSan" build_and_test build/check-sanitize -DWAV_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug || true
# GLib's leaks by design are suppressed by their frames, which the loader's
# symbols name.
if ${gst_ready} && [ -x build/check-sanitize/gst/wav_gst_tests ] && has_packages libc6-dbg; then
    leg "ASan + UBSan: the GStreamer element" run_ctest build/check-sanitize -L gst || true
else
    skip "ASan + UBSan: the GStreamer element" "${gst_packages} libc6-dbg"
fi

arm_ready=false
arm_leg() {
    build_and_test build/check-arm -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/arm11-linux-gnueabi.cmake &&
        show bench/count.sh build/check-arm --check
}
if command -v arm-linux-gnueabi-g++ >/dev/null && command -v qemu-arm >/dev/null && [ -d /usr/src/googletest ]; then
    leg "ARM11 cross build under qemu-arm" arm_leg && arm_ready=true
else
    skip "ARM11 cross build under qemu-arm" "g++-arm-linux-gnueabi qemu-user googletest"
fi

if ${arm_ready} && [ -d build/check-arm/tests/arm-gst ]; then
    leg "ARM11 GStreamer element under qemu-arm" tests/arm-gst/run.sh build/check-arm || true
else
    skip "ARM11 GStreamer element under qemu-arm" \
        "the ARM11 leg and the armel sysroot in ${armel_sysroot} (scripts/make-armel-sysroot.sh)"
fi

valgrind_leg() {
    valgrind --quiet --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,indirect \
        build/check/tests/wav_parser_tests --gtest_brief=1 &&
        echo "valgrind: no errors, no leaks" >&3 &&
        show bench/count.sh build/check --check
}
if command -v valgrind >/dev/null; then
    leg valgrind valgrind_leg || true
    if ${gst_ready}; then
        leg "valgrind: the GStreamer element" gst/tests/valgrind.sh build/check || true
    else
        skip "valgrind: the GStreamer element" "${gst_packages}"
    fi
else
    skip valgrind "valgrind"
fi

tsan_leg() {
    cmake -S . -B build/check-tsan -DWAV_WERROR=ON -DWAV_TSAN=ON -DWAV_BUILD_TESTS=OFF &&
        cmake --build build/check-tsan -j "${jobs}" --target wavprobe wav_coroutine_tests || return 1
    # The stack push mode runs the plug-in's creation on, switched to and
    # from on one thread and another.
    TSAN_OPTIONS="halt_on_error=1 exitcode=66" build/check-tsan/gst/wav_coroutine_tests --gtest_brief=1 || return 1
    # Exit status 1 is the corpus's own error findings; a race would be 66.
    local status=0
    TSAN_OPTIONS="halt_on_error=1 exitcode=66" build/check-tsan/wavprobe --check --jobs 8 \
        tests/corpus/files samples >build/check-tsan/check.txt 2>build/check-tsan/tsan.txt || status=$?
    if [ "${status}" -ne 1 ] || grep -q ThreadSanitizer build/check-tsan/tsan.txt; then
        head -c 65536 build/check-tsan/tsan.txt
        echo "ThreadSanitizer: wavprobe --check exited with ${status}"
        return 1
    fi
    tail -n 1 build/check-tsan/check.txt >&3
}
leg "ThreadSanitizer: wavprobe --check with 8 workers over the corpus, the coroutine" tsan_leg || true

if command -v dpkg-deb >/dev/null && command -v lintian >/dev/null; then
    leg "release packages" tests/release/check_release.sh build/check-release || true
else
    skip "release packages" "dpkg-dev lintian"
fi

has_libfuzzer() {
    command -v clang++ >/dev/null &&
        echo 'extern "C" int LLVMFuzzerTestOneInput(const char *, unsigned long) { return 0; }' |
        clang++ -fsanitize=fuzzer -x c++ - -o /dev/null 2>/dev/null
}
fuzz_leg() {
    CC=clang CXX=clang++ configure build/check-fuzz -DWAV_FUZZ=ON -DWAV_BUILD_TESTS=OFF || return 1
    mkdir -p build/check-fuzz/seeds build/check-fuzz/corpus
    build/check-fuzz/fuzz/wav_fuzz_seeds build/check-fuzz/seeds samples/*.wav tests/corpus/files/*.wav &&
        build/check-fuzz/fuzz/wav_fuzzer -max_total_time="${fuzz_seconds}" -print_final_stats=1 \
            -artifact_prefix=build/check-fuzz/ build/check-fuzz/corpus build/check-fuzz/seeds 2>&1 |
        tee build/check-fuzz/fuzz.txt | tail -n 12 && grep -E '^stat::number_of_executed_units' build/check-fuzz/fuzz.txt >&3
}
gst_fuzz_leg() {
    mkdir -p build/check-fuzz/gst-corpus
    build/check-fuzz/fuzz/gst_fuzzer -max_total_time="${gst_fuzz_seconds}" -timeout=30 -print_final_stats=1 \
        -artifact_prefix=build/check-fuzz/gst- build/check-fuzz/gst-corpus build/check-fuzz/seeds 2>&1 |
        tee build/check-fuzz/gst-fuzz.txt | tail -n 12 &&
        grep -E '^stat::number_of_executed_units' build/check-fuzz/gst-fuzz.txt >&3
}
if has_libfuzzer; then
    echo "(fuzz: ${fuzz_seconds} s, then the element's target ${gst_fuzz_seconds} s)"
    leg fuzz fuzz_leg || true
    if ${gst_ready} && [ -x build/check-fuzz/fuzz/gst_fuzzer ]; then
        leg "fuzz: the GStreamer element" gst_fuzz_leg || true
    else
        skip "fuzz: the GStreamer element" "${gst_packages} clang libclang-rt-dev"
    fi
else
    skip fuzz "clang libclang-rt-dev"
fi

finish
