#!/usr/bin/env bash
# The GStreamer element under valgrind's memcheck, over representative
# pipelines: playing, seeks, a refused file, a coding without caps, pushed
# streams (a pipe into fdsrc among them). GLib's suppressions and our own
# for GStreamer's one-time allocations; 0 errors and 0 definite leaks, or
# the exit status is 1.
# Usage: gst/tests/valgrind.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: valgrind.sh BUILD_DIR}
here=$(cd "$(dirname "$0")" && pwd)
tests=${build}/gst/wav_gst_tests
[ -x "${tests}" ] || { echo "valgrind.sh: ${tests} is not built" >&2; exit 2; }

supp=(--suppressions="${here}/valgrind.supp")
[ -f /usr/share/glib-2.0/valgrind/glib.supp ] && supp+=(--suppressions=/usr/share/glib-2.0/valgrind/glib.supp)
memcheck=(valgrind --quiet --error-exitcode=1 --leak-check=full --show-leak-kinds=definite
          --errors-for-leak-kinds=definite --num-callers=40 "${supp[@]}")
# The registries, refreshed before memcheck runs, as the scan is
# GStreamer's, not the element's: the tests' own (they choose it
# themselves), and one for gst-launch-1.0 with the tests' plug-ins alone.
export GST_REGISTRY_1_0=${build}/gst/registry-valgrind.bin GST_PLUGIN_PATH_1_0=${build}/gst \
    GST_PLUGIN_SYSTEM_PATH_1_0=${build}/gst/test-plugins
"${tests}" --gtest_filter=Gst.TheElementIsRegisteredLow >/dev/null
if command -v gst-inspect-1.0 >/dev/null; then
    gst-inspect-1.0 wavpluginparse >/dev/null
fi

filter=(
    Gst.TimestampsAreContiguousAndEndAtTheDuration    # playing
    Gst.SeeksAccuratelyAndByKeyUnit                   # seeks
    Gst.SegmentSeeksAndStopsAreHonoured
    Gst.ErrorsReachTheBus                             # refused files
    Media.ACodingWithoutCapsIsCodecNotFoundOnTheBus   # a coding without caps
    GstPush.EOSInTheMiddleOfAReadEndsTheAudioThere    # pushed streams
    GstPush.StoppingWhileDownstreamHoldsUpstreamBackIsPrompt
    GstPush.UpstreamBuffersOfAnySizeMakeTheSamePieces # pieces of many buffers or parts of one, small buffers gathered
)
"${memcheck[@]}" "${tests}" --gtest_brief=1 --gtest_filter="$(IFS=:; echo "${filter[*]}")"

# A pipe into fdsrc, through gst-launch-1.0 as an application runs it.
if command -v gst-launch-1.0 >/dev/null; then
    cat "${here}/../../samples/tone.wav" |
        "${memcheck[@]}" gst-launch-1.0 -q fdsrc fd=0 ! wavpluginparse ! fakesink
fi
echo "valgrind: the element's pipelines with no errors and no definite leaks"
