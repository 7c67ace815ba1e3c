#!/usr/bin/env bash
# Runs in a fresh Debian root (tests/newcomer/run.sh) beside the amd64
# packages and a copy of samples/tone.wav: installs the packages with apt, as
# a user would, and uses them as installed, with no GST_* or WAV_* variable
# set: wavprobe reads the sample, gst-inspect-1.0 finds the element, and
# filesrc ! wavpluginparse ! filesink hands out exactly the sample's audio.
# Each failed check is one line (with the start of what the tool said).
set -uo pipefail
cd "$(dirname "$0")" || exit 1
export DEBIAN_FRONTEND=noninteractive
failed=0

# check_failed WHAT [OUTPUT]
check_failed() {
    echo "packages: $1"
    if [ -n "${2:-}" ]; then head -n 5 <<<"$2" | sed 's/^/    /'; fi
    failed=$((failed + 1))
}

# The sample's data chunk: 132300 bytes from byte 100 to the end.
if [ "$(head -c 96 tone.wav | tail -c 4)" != data ] || [ "$(stat -c %s tone.wav)" -ne 132400 ]; then
    echo "packages: tone.wav is not the sample these checks know"
    exit 1
fi

debs=()
for p in wav-parser wav-parser-dev wavprobe gstreamer1.0-wavplugin; do
    deb=$(echo ./"${p}"_*_amd64.deb)
    [ -f "$deb" ] || { echo "packages: no $p package was made"; exit 1; }
    debs+=("$deb")
done
# Without recommendations: what the packages need must be in their Depends,
# and a recommended package could hide one missing there.
echo "packages: apt-get install --no-install-recommends ${debs[*]}"
{ apt-get update -qq && apt-get install -y -qq --no-install-recommends "${debs[@]}"; } >apt.log 2>&1 ||
    { tail -n 20 apt.log; echo "packages: apt-get cannot install the packages"; exit 1; }

element=$(dpkg -L gstreamer1.0-wavplugin | grep '\.so$' | head -n 1)
if [ -z "$element" ]; then
    check_failed "gstreamer1.0-wavplugin holds no element"
elif missing=$(ldd "$element" 2>&1 | grep 'not found'); then
    check_failed "the element needs libraries that its package's Depends do not bring" "$missing"
fi

if ! report=$(wavprobe tone.wav 2>&1); then
    check_failed "wavprobe cannot read the sample" "$report"
elif ! grep -q 'PCM 16-bit' <<<"$report"; then
    check_failed "wavprobe does not find PCM 16-bit in the sample" "$report"
fi

# The checks' own tools, not something the packages need.
apt-get install -y -qq --no-install-recommends gstreamer1.0-tools >>apt.log 2>&1 ||
    { tail -n 20 apt.log; echo "packages: apt-get cannot install gstreamer1.0-tools"; exit 1; }
if ! out=$(gst-inspect-1.0 wavpluginparse 2>&1); then
    check_failed "gst-inspect-1.0 does not find wavpluginparse" "$out"
fi
# Its default plug-in is the packaged one, by the path the build compiled in.
plugin=$(dpkg -L wav-parser | grep '/lib_wav_parser_arm11_elinux\.' | head -n 1)
if ! grep -q "Default: \"$plugin\"" <<<"$out"; then
    check_failed "wavpluginparse's default plugin-path is not the packaged $plugin" "$(grep -A3 plugin-path <<<"$out")"
fi
# The fields codec installers read, as Debian's GStreamer plug-ins carry them.
fields=$(dpkg-query -W -f='${Multi-Arch} ${Gstreamer-Elements} ${Gstreamer-Decoders}' gstreamer1.0-wavplugin)
[ "$fields" = "same wavpluginparse audio/x-wav" ] || check_failed "the element's package fields are: $fields"
rm -f tone.raw
if ! out=$(gst-launch-1.0 -q filesrc location=tone.wav ! wavpluginparse ! filesink location=tone.raw 2>&1); then
    check_failed "filesrc ! wavpluginparse ! filesink fails on the sample" "$out"
elif ! cmp -s tone.raw <(tail -c +101 tone.wav); then
    check_failed "filesrc ! wavpluginparse ! filesink hands out $(stat -c %s tone.raw) bytes that are not the sample's 132300 bytes of audio"
fi

# A C host and a CMake project find the header and the plug-in as installed.
apt-get install -y -qq --no-install-recommends pkgconf >>apt.log 2>&1 ||
    { tail -n 20 apt.log; echo "packages: apt-get cannot install pkgconf"; exit 1; }
flags=$(pkg-config --cflags --libs wav-parser 2>&1)
[ "$(echo $flags)" = "-ldl" ] || [ "$(echo $flags)" = "-I/usr/include -ldl" ] ||
    check_failed "pkg-config --cflags --libs wav-parser says: $flags"
[ "$(pkg-config --variable=plugin wav-parser)" = "$plugin" ] ||
    check_failed "pkg-config's plugin is $(pkg-config --variable=plugin wav-parser), not $plugin"
[ -f "$(dirname "$plugin")/cmake/wav-parser/wav-parser-config.cmake" ] ||
    check_failed "no CMake package beside the plug-in"
[ "$failed" -eq 0 ] || exit 1
echo "packages: installed with apt; wavprobe reads the sample, GStreamer finds the element and it hands out the sample's audio, with no variable set"
