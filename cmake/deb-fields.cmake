# Run by cpack after the DEB generator, before SHA256SUMS is written: the
# control fields CPack cannot write, added to each package and the package
# rebuilt by dpkg-deb (members dated at the source's date, owned by root):
#   Multi-Arch: same  for the packages whose files sit in the multiarch
#                     directory or are the same on every architecture, so the
#                     amd64 and armel packages install side by side
#   Gstreamer-*       for the element, as dh_gstscancodecs writes them for
#                     Debian's GStreamer plug-ins: codec installers and
#                     package managers find the element by these
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  execute_process(COMMAND dpkg-deb -f "${deb}" Package OUTPUT_VARIABLE package
                  OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${deb}: not a package dpkg-deb reads")
  endif()
  set(fields "")
  if(package MATCHES "^(wav-parser|wav-parser-dev|gstreamer1.0-wavplugin)$")
    string(APPEND fields "Multi-Arch: same\n")
  endif()
  if(package STREQUAL "gstreamer1.0-wavplugin")
    string(APPEND fields "Gstreamer-Version: ${WAV_GST_API_VERSION}\n"
                         "Gstreamer-Elements: wavpluginparse\n"
                         "Gstreamer-Decoders: ${WAV_GST_SINK_CAPS}\n")
  endif()
  if(fields STREQUAL "")
    continue()
  endif()
  set(tree "${CPACK_TOPLEVEL_DIRECTORY}/fields/${package}")
  file(REMOVE_RECURSE "${tree}")
  file(MAKE_DIRECTORY "${tree}")
  execute_process(COMMAND dpkg-deb -R "${deb}" "${tree}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${deb}: dpkg-deb -R failed")
  endif()
  file(READ "${tree}/DEBIAN/control" control)
  string(STRIP "${control}" control)
  file(WRITE "${tree}/DEBIAN/control" "${control}\n${fields}")
  execute_process(COMMAND dpkg-deb --root-owner-group -Zgzip -z9 --build "${tree}" "${deb}"
                  OUTPUT_QUIET RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${deb}: dpkg-deb --build failed")
  endif()
  file(REMOVE_RECURSE "${tree}")
endforeach()
