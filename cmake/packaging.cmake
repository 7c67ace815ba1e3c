# Release artefacts for the build's target, made by CPack
# (cmake --build BUILD --target package), in BUILD/packages:
#   wav-parser        the plug-in under its own file name
#   wav-parser-dev    the header and wav-parser.pc
#   wavprobe          the command-line host
#   gstreamer1.0-wavplugin  the GStreamer element, where it was built
# as Debian packages, a tarball of the whole installed tree that unpacks into
# a root file system, and SHA256SUMS. Every time stamp in them is the
# source's date (cmake/release.cmake), so two builds of one commit match.

if(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
  set(WAV_DEB_ARCH armel)  # ARM EABI, soft-float calling convention
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(WAV_DEB_ARCH amd64)
else()
  string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" WAV_DEB_ARCH)
endif()

set(WAV_DEB_MAINTAINER "wav-parser developers <wav-parser@wav-parser.org>"
    CACHE STRING "Maintainer field of the Debian packages")

# Each package carries the copyright and the changelog, compressed without
# a name or time so the bytes depend on the text alone.
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/changelog.gz
  COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/packaging/changelog > ${PROJECT_BINARY_DIR}/changelog.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog VERBATIM)
# wavprobe's manual page: written by hand but for its table of --check's
# codes, which wavprobe_docs writes from the rules (run under the target's
# emulator when cross-building).
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/wavprobe.1
  COMMAND wavprobe_docs man ${PROJECT_SOURCE_DIR}/packaging/wavprobe.1.in > ${PROJECT_BINARY_DIR}/wavprobe.1
  DEPENDS wavprobe_docs ${PROJECT_SOURCE_DIR}/packaging/wavprobe.1.in VERBATIM)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/wavprobe.1.gz
  COMMAND gzip -9n -c ${PROJECT_BINARY_DIR}/wavprobe.1 > ${PROJECT_BINARY_DIR}/wavprobe.1.gz
  DEPENDS ${PROJECT_BINARY_DIR}/wavprobe.1 VERBATIM)
add_custom_target(wav_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/changelog.gz
                  ${PROJECT_BINARY_DIR}/wavprobe.1.gz)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/wav-parser.lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME wav-parser COMPONENT runtime)
# wavprobe's manual page; tests/release/check_release.sh holds it to the
# options of --help.
install(FILES ${PROJECT_BINARY_DIR}/wavprobe.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT tools)
set(WAV_PACKAGES runtime:wav-parser dev:wav-parser-dev tools:wavprobe)
if(WAV_GST_BUILT)
  list(APPEND WAV_PACKAGES gstreamer:gstreamer1.0-wavplugin)
endif()
foreach(pair IN LISTS WAV_PACKAGES)
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 component)
  list(GET pair 1 package)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${PROJECT_BINARY_DIR}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
endforeach()

set(CPACK_PACKAGE_NAME wav-parser)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "wav-parser developers")
set(CPACK_PACKAGE_CONTACT "${WAV_DEB_MAINTAINER}")
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR}/packages)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Directories as files are: the same modes whatever the umask of the build.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
    GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_COMPONENTS_ALL runtime dev tools)
if(WAV_GST_BUILT)
  list(APPEND CPACK_COMPONENTS_ALL gstreamer)
endif()
set(CPACK_THREADS 1)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${WAV_DEB_ARCH})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${WAV_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME wav-parser)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# Its SONAME in a shlibs file and the ldconfig trigger, as for any shared
# object in /usr/lib.
file(WRITE ${PROJECT_BINARY_DIR}/deb/shlibs
     "lib_wav_parser_arm11_elinux.3.0 ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR} wav-parser (>= ${PROJECT_VERSION})\n")
file(WRITE ${PROJECT_BINARY_DIR}/deb/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
    ${PROJECT_BINARY_DIR}/deb/shlibs ${PROJECT_BINARY_DIR}/deb/triggers)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
    "WAV stream parser plug-in for media frameworks
A parser plug-in that a host media framework loads at run time with dlopen
and reaches through its entry table, ZmrParserQueryInterface. It reads the
RIFF/WAVE header, classifies the coding, reports the track's properties,
hands out the audio payload in timed pieces and seeks by time. It depends
on libc alone.")
set(CPACK_DEBIAN_DEV_PACKAGE_NAME wav-parser-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "wav-parser (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEV_DESCRIPTION
    "WAV stream parser plug-in - development files
The C header of the plug-in's interface (the entry table, the host service
tables and the parser functions) and wav-parser.pc, whose plugin variable
names the installed plug-in.")
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME wavprobe)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_TOOLS_DESCRIPTION
    "command-line host of the WAV stream parser plug-in
wavprobe loads the plug-in as a media framework does and reports what it
reads in WAV files: the track's properties, every piece it hands out, the
payload itself; text or JSON.")

set(CPACK_DEBIAN_GSTREAMER_PACKAGE_NAME gstreamer1.0-wavplugin)
set(CPACK_DEBIAN_GSTREAMER_PACKAGE_SECTION sound)
# gst-inspect-1.0 and gst-launch-1.0, which its description names.
set(CPACK_DEBIAN_GSTREAMER_PACKAGE_SUGGESTS gstreamer1.0-tools)
set(CPACK_DEBIAN_GSTREAMER_DESCRIPTION
    "GStreamer element that hosts the WAV stream parser plug-in
wavpluginparse parses WAV streams in GStreamer pipelines through the WAV
stream parser plug-in, loaded at run time, as a media framework does.
GStreamer finds it with no variable set: gst-inspect-1.0 wavpluginparse,
from the package gstreamer1.0-tools, describes it, and gst-launch-1.0, from
the same package, plays through it.")

# One tarball of everything, laid out as in the packages.
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_PACKAGE_FILE_NAME wav-parser-${PROJECT_VERSION}-${WAV_DEB_ARCH})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)

# Read by cpack when it runs, after the build: the source's date for every
# archive member, and the Depends fields from what the binaries need.
string(REGEX MATCH "^[0-9]+" WAV_GCC_MAJOR "${CMAKE_CXX_COMPILER_VERSION}")
set(WAV_PACKAGED_PLUGIN ${PROJECT_BINARY_DIR}/${WAV_PLUGIN_FILE})
set(WAV_PACKAGED_WAVPROBE ${PROJECT_BINARY_DIR}/wavprobe)
set(WAV_PACKAGED_ELEMENT ${PROJECT_BINARY_DIR}/gst/libgstwavplugin.so)
# The element's Gstreamer-* fields: the API version of the GStreamer built
# against, and the caps of its sink pad, what it "decodes".
string(REGEX MATCH "^[0-9]+\\.[0-9]+" WAV_GST_API_VERSION "${WAV_GST_VERSION}")
# Where the shlibs files of the libraries built against are.
if(CMAKE_CROSSCOMPILING)
  set(WAV_DEB_SHLIBS_DIR ${WAV_GST_SYSROOT}/var/lib/dpkg/info)
else()
  set(WAV_DEB_SHLIBS_DIR /var/lib/dpkg/info)
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/cpack-project.cmake.in
               ${PROJECT_BINARY_DIR}/cpack-project.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/cpack-project.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/deb-fields.cmake
    ${PROJECT_SOURCE_DIR}/cmake/write-sha256sums.cmake)

include(CPack)
