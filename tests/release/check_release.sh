#!/usr/bin/env bash
# The release artefacts, as an integrator gets them: for each target this
# machine can build (amd64 natively; armel with the ARM11 cross toolchain
# and qemu-arm), builds the packages twice from clean build directories and
# checks that
#   - both builds give byte-identical artefacts (SHA256SUMS compared);
#   - each Debian package has the expected architecture, Depends and files;
#   - wavprobe's manual page documents exactly the options of its --help
#     and the codes of its --list-codes;
#   - the packaged plug-in has the right SONAME, exports and NEEDED entries;
#   - unpacked into a scratch root, the packaged wavprobe reads the sample
#     through the packaged plug-in (under qemu-arm for armel), and the
#     packaged GStreamer element plays it (armel: with the GStreamer of the
#     armel sysroot, scripts/make-armel-sysroot.sh, when it is there);
#   - the tarball holds exactly the files of the packages;
#   - lintian finds no errors in the packages.
# Usage: tests/release/check_release.sh [WORK_DIR]
set -euo pipefail
cd "$(dirname "$0")/../.."
source=$(pwd)
work=${1:-build/release-check}
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
version=$(sed -n 's/^project(wav_parser VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
plugin=lib_wav_parser_arm11_elinux.3.0.so.${version%.*}
fail() { echo "release check: $*" >&2; exit 1; }
armel_sysroot=${WAV_ARMEL_SYSROOT:-/var/cache/wav-parser/armel-sysroot}

# help_vs_man HELP_TEXT MAN_PAGE_GZ: every option of --help is in the manual
# page with its description, and the page names no other option.
help_vs_man() {
    local man
    man=$(zcat "$2" | sed -e 's/\\-/-/g' -e 's/\\f[BIR]//g' -e "s/\\\\(aq/'/g" -e '/^\.TP/d' \
        -e 's/^\.BR* //' -e 's/" *, *"/, /g' -e 's/"//g' | tr '\n' ' ' | tr -s ' ')
    diff <(grep -oE -- '--[a-z][a-z-]*' <<<"$1" | sort -u) <(grep -oE -- '--[a-z][a-z-]*' <<<"$man" | sort -u) ||
        fail "the manual page and --help name different options"
    local line desc
    while IFS= read -r line; do
        desc=$(sed -E 's/^ +(-[a-zA-Z], )?--[a-z-]+(=[A-Z]+)? +//' <<<"$line")
        grep -qF -- "$desc" <<<"$man" || fail "the manual page lacks: $desc"
    done < <(grep -E '^  +(-[a-zA-Z], )?--' <<<"$1")
}

# codes_in_man LIST_CODES MAN_PAGE_GZ: the manual page has an entry for every
# code --list-codes prints, and for no other.
codes_in_man() {
    diff <(awk '{ print $1 }' <<<"$1" | sort) \
        <(zcat "$2" | sed -n '/^\.SH FINDING CODES/,/^\.SH /{s/^\.B //p}' | sed 's/\\-/-/g' | sort) ||
        fail "the manual page and --list-codes name different codes"
}

# build ARCH DIR CMAKE_ARGS...: configures, builds and packages
build() {
    local dir=$2
    shift 2
    mkdir -p "$dir"
    { cmake -S "$source" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DWAV_BUILD_TESTS=OFF -DWAV_WERROR=ON \
        -DCMAKE_INSTALL_PREFIX=/usr "$@" &&
        cmake --build "$dir" -j "${WAV_JOBS:-$(nproc)}" && cmake --build "$dir" --target package; } \
        >"$dir/build.log" 2>&1 || { tail -n 30 "$dir/build.log"; fail "building $dir failed"; }
}

# the data files of a package, one per line, without directories
files_of() { dpkg-deb --contents "$1" | awk '$1 !~ /^d/ { sub("^\\./", "", $6); print $6 }' | sort; }

check_target() {
    local arch=$1
    shift
    local launch=() multiarch=x86_64-linux-gnu
    [ "$arch" = armel ] && launch=(qemu-arm -L /usr/arm-linux-gnueabi) multiarch=arm-linux-gnueabi
    # Where the target's GStreamer looks for plug-ins, and the element must be.
    local pluginsdir=/usr/lib/$multiarch/gstreamer-1.0
    if [ "$arch" = armel ] && [ -d "$armel_sysroot" ]; then
        pluginsdir=$(PKG_CONFIG_LIBDIR="$armel_sysroot/usr/lib/$multiarch/pkgconfig" \
            pkg-config --variable=pluginsdir gstreamer-1.0)
    elif [ "$arch" = amd64 ] && pkg-config --exists gstreamer-1.0; then
        pluginsdir=$(pkg-config --variable=pluginsdir gstreamer-1.0)
    fi
    echo "== release packages for $arch"
    build "$arch" "$work/$arch-a" "$@"
    sleep 1  # a second build, at another time, in another directory
    build "$arch" "$work/$arch-b" "$@"
    local out=$work/$arch-a/packages
    cmp -s "$out/SHA256SUMS" "$work/$arch-b/packages/SHA256SUMS" ||
        fail "$arch: two builds differ: $(diff "$out/SHA256SUMS" "$work/$arch-b/packages/SHA256SUMS")"
    (cd "$out" && sha256sum --quiet -c SHA256SUMS) || fail "$arch: SHA256SUMS does not match"

    local runtime=$out/wav-parser_${version}_$arch.deb
    local dev=$out/wav-parser-dev_${version}_$arch.deb
    local tools=$out/wavprobe_${version}_$arch.deb
    local tarball=$out/wav-parser-$version-$arch.tar.gz
    for f in "$runtime" "$dev" "$tools" "$tarball"; do
        [ -f "$f" ] || fail "$arch: $(basename "$f") was not made"
    done
    for deb in "$runtime" "$dev" "$tools"; do
        [ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "$deb: architecture is not $arch"
        [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$deb: version is not $version"
    done
    dpkg-deb -f "$runtime" Depends | grep -Eqx 'libc6 \(>= [0-9.]+\)' ||
        fail "runtime Depends is not libc alone: $(dpkg-deb -f "$runtime" Depends)"
    [ "$(dpkg-deb -f "$dev" Depends)" = "wav-parser (= $version)" ] || fail "dev Depends is wrong"
    dpkg-deb -f "$tools" Depends | grep -q "^wav-parser (= $version), libc6 (>= " ||
        fail "wavprobe Depends is wrong: $(dpkg-deb -f "$tools" Depends)"

    diff <(files_of "$runtime") <(printf '%s\n' "usr/lib/$multiarch/$plugin" usr/share/lintian/overrides/wav-parser \
        usr/share/doc/wav-parser/changelog.gz usr/share/doc/wav-parser/copyright | sort) ||
        fail "runtime package holds other files"
    diff <(files_of "$dev") <(printf '%s\n' usr/include/wav_parser.h usr/lib/$multiarch/pkgconfig/wav-parser.pc \
        usr/lib/$multiarch/cmake/wav-parser/wav-parser-config.cmake \
        usr/lib/$multiarch/cmake/wav-parser/wav-parser-config-version.cmake \
        usr/share/doc/wav-parser-dev/changelog.gz usr/share/doc/wav-parser-dev/copyright | sort) ||
        fail "dev package holds other files"
    diff <(files_of "$tools") <(printf '%s\n' usr/bin/wavprobe usr/share/man/man1/wavprobe.1.gz \
        usr/share/doc/wavprobe/changelog.gz usr/share/doc/wavprobe/copyright | sort) ||
        fail "wavprobe package holds other files"
    # The fields Debian's tools read: side by side on every architecture,
    # and the element found by codec installers.
    for deb in "$runtime" "$dev"; do
        [ "$(dpkg-deb -f "$deb" Multi-Arch)" = same ] || fail "$deb: not Multi-Arch: same"
    done
    # The .pc and the CMake package name plain /usr paths.
    local pc
    pc=$(dpkg-deb --fsys-tarfile "$dev" | tar -xO "./usr/lib/$multiarch/pkgconfig/wav-parser.pc")
    grep -qx 'prefix=/usr' <<<"$pc" || fail "$arch: wav-parser.pc's prefix is not /usr: $pc"
    ! grep -q '//\|\.\./' <<<"$pc" || fail "$arch: wav-parser.pc has a // or a ../: $pc"
    local debs=("$runtime" "$dev" "$tools")
    local element=$out/gstreamer1.0-wavplugin_${version}_$arch.deb
    if [ "$arch" = armel ] && [ -d "$armel_sysroot" ] && [ ! -f "$work/$arch-a/gst/libgstwavplugin.so" ]; then
        fail "armel: the sysroot is there but the GStreamer element was not built"
    fi
    if [ -f "$work/$arch-a/gst/libgstwavplugin.so" ]; then
        [ -f "$element" ] || fail "$arch: the GStreamer element was built but not packaged"
        [ "$(dpkg-deb -f "$element" Multi-Arch)" = same ] || fail "$element: not Multi-Arch: same"
        [ "$(dpkg-deb -f "$element" Gstreamer-Elements)" = wavpluginparse ] &&
            [ "$(dpkg-deb -f "$element" Gstreamer-Decoders)" = audio/x-wav ] &&
            dpkg-deb -f "$element" Gstreamer-Version | grep -Eqx '1\.[0-9]+' ||
            fail "$element: its Gstreamer-* fields: $(dpkg-deb -f "$element" | grep ^Gstreamer)"
        # The tools a user tries it with are in another package: it says which.
        [ "$(dpkg-deb -f "$element" Suggests)" = gstreamer1.0-tools ] &&
            dpkg-deb -f "$element" Description | tr '\n' ' ' | grep -q 'gst-inspect-1.0 .*gstreamer1.0-tools' ||
            fail "$element: does not say that gst-inspect-1.0 is in gstreamer1.0-tools"
        debs+=("$element")
        diff <(files_of "$element") <(printf '%s\n' "${pluginsdir#/}/libgstwavplugin.so" \
            usr/share/doc/gstreamer1.0-wavplugin/changelog.gz usr/share/doc/gstreamer1.0-wavplugin/copyright |
            sort) || fail "GStreamer package holds other files"
        # Every library it needs, by the package of the target's that holds it.
        local depends
        depends=$(dpkg-deb -f "$element" Depends)
        for p in "wav-parser (= $version)" "libc6 (>= " "libstdc++6 (>= " "libglib2.0-0 (>= " \
            "libgstreamer1.0-0 (>= " "libgstreamer-plugins-base1.0-0 (>= "; do
            grep -qF "$p" <<<"$depends" || fail "$arch: GStreamer package Depends lacks $p: $depends"
        done
        ! grep -q -- "-cross" <<<"$depends" || fail "$arch: GStreamer package depends on the build machine's: $depends"
    fi
    diff <(tar -tzf "$tarball" | grep -v '/$' | sed 's|^\./||' | sort) \
        <(for d in "${debs[@]}"; do files_of "$d"; done | sort) ||
        fail "the tarball does not hold exactly the packages' files"

    local root=$work/$arch-root
    mkdir -p "$root"
    for deb in "${debs[@]}"; do
        dpkg-deb -x "$deb" "$root"
    done
    local cache=$work/$arch-a/CMakeCache.txt
    cmake -DPLUGIN="$root/usr/lib/$multiarch/$plugin" -DMAP="$source/src/wav_parser.map" -DSONAME="$plugin" \
        -DSANITIZED=OFF -DEXPECT_ARM="$([ "$arch" = armel ] && echo ON || echo OFF)" \
        -DNM="$(sed -n 's/^CMAKE_NM:FILEPATH=//p' "$cache")" \
        -DREADELF="$(sed -n 's/^CMAKE_READELF:FILEPATH=//p' "$cache")" \
        -P "$source/tests/check_exports.cmake" >/dev/null || fail "$arch: the packaged plug-in's exports"
    local report
    report=$("${launch[@]}" "$root/usr/bin/wavprobe" samples/tone.wav) ||
        fail "$arch: the packaged wavprobe failed"
    grep -q "coding           PCM 16-bit" <<<"$report" || fail "$arch: wavprobe said: $report"
    local date
    date=$(TZ=UTC git log -1 --date=format-local:'%b %e %Y %H:%M:%S' --format=%cd)
    help_vs_man "$("${launch[@]}" "$root/usr/bin/wavprobe" --help)" "$root/usr/share/man/man1/wavprobe.1.gz"
    codes_in_man "$("${launch[@]}" "$root/usr/bin/wavprobe" --list-codes)" "$root/usr/share/man/man1/wavprobe.1.gz"
    "${launch[@]}" "$root/usr/bin/wavprobe" --explain scan-inside-chunk | grep -q '^Remedy: ' ||
        fail "$arch: the packaged wavprobe does not explain its codes"
    if [ -f "$element" ]; then
        # The packaged element finds the packaged plug-in by itself.
        local gst=()
        if [ "$arch" = armel ]; then
            gst=(env GST_REGISTRY_FORK=no GST_PLUGIN_SYSTEM_PATH="$armel_sysroot$pluginsdir"
                qemu-arm -cpu arm1176 -L "$armel_sysroot" "$armel_sysroot/usr/bin/gst-launch-1.0")
        elif command -v gst-launch-1.0 >/dev/null; then
            # GStreamer's core elements alone, whatever else is installed.
            mkdir -p "$work/gst-plugins"
            ln -sf "$pluginsdir/libgstcoreelements.so" "$work/gst-plugins/"
            gst=(env GST_PLUGIN_SYSTEM_PATH_1_0="$work/gst-plugins" gst-launch-1.0)
        fi
        if [ ${#gst[@]} -gt 0 ]; then
            GST_PLUGIN_PATH="$root$pluginsdir" GST_REGISTRY="$work/registry-$arch.bin" \
                "${gst[@]}" -q filesrc location=samples/tone.wav ! wavpluginparse ! \
                filesink location="$work/$arch-tone.raw" ||
                fail "$arch: the packaged GStreamer element cannot play the sample"
            cmp -s "$work/$arch-tone.raw" <("${launch[@]}" "$root/usr/bin/wavprobe" --extract=- samples/tone.wav 2>/dev/null) ||
                fail "$arch: the packaged GStreamer element hands out other bytes than wavprobe"
        fi
    fi
    "${launch[@]}" "$root/usr/bin/wavprobe" --version | grep -qx \
        "plug-in  KTR_DOV-AVSTACK_WAVPARSER_[0-9.]*_LINUX  build on $date" ||
        fail "$arch: the plug-in's build date is not the last commit's ($date)"

    if command -v lintian >/dev/null; then
        lintian --fail-on error --tag-display-limit 0 "${debs[@]}" 2>/dev/null ||
            fail "$arch: lintian found errors"
    else
        echo "lintian: SKIPPED (not installed)"
    fi
    echo "$arch: reproducible, checked and loaded; artefacts (bytes, SHA-256):"
    (cd "$out" && for f in $(awk '{ print $2 }' SHA256SUMS); do
        printf '  %-36s %7d  %s\n' "$f" "$(stat -c %s "$f")" "$(grep -F "  $f" SHA256SUMS | cut -d' ' -f1)"
    done)
}

command -v dpkg-deb >/dev/null || { echo "== release packages: SKIPPED (dpkg-deb is not installed)"; exit 0; }
check_target amd64
if command -v arm-linux-gnueabi-g++ >/dev/null && command -v qemu-arm >/dev/null; then
    check_target armel -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/arm11-linux-gnueabi.cmake
else
    echo "== release packages for armel: SKIPPED (needs g++-arm-linux-gnueabi and qemu-user)"
fi
