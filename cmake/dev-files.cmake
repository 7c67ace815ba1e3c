# The development files beside the header: wav-parser.pc and the CMake
# package wav-parser (find_package(wav-parser)). Both are written when they
# are installed, with the prefix of that install (cmake --install --prefix
# DIR, or the packages' /usr), so they name plain absolute paths.
set(WAV_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
set(WAV_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/wav-parser)
set(_wav_dev ${PROJECT_BINARY_DIR}/dev-files)
file(RELATIVE_PATH WAV_CMAKE_TO_PREFIX /prefix/${WAV_CMAKE_DIR} /prefix)
# The interface keeps its calls within a major version: any 3.x meets a
# request for 3, or for an earlier 3.y.
include(CMakePackageConfigHelpers)
write_basic_package_version_file(${_wav_dev}/wav-parser-config-version.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
install(CODE "
  set(WAV_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  string(REGEX REPLACE \"(.)/+$\" \"\\\\1\" WAV_PREFIX \"\${WAV_PREFIX}\")
  set(CMAKE_INSTALL_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(CMAKE_INSTALL_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(WAV_PLUGIN_FILE \"${WAV_PLUGIN_FILE}\")
  set(PROJECT_VERSION \"${PROJECT_VERSION}\")
  set(CMAKE_DL_LIBS \"${CMAKE_DL_LIBS}\")
  set(WAV_CMAKE_TO_PREFIX \"${WAV_CMAKE_TO_PREFIX}\")
  configure_file(\"${PROJECT_SOURCE_DIR}/cmake/wav-parser.pc.in\" \"${_wav_dev}/wav-parser.pc\" @ONLY)
  configure_file(\"${PROJECT_SOURCE_DIR}/cmake/wav-parser-config.cmake.in\"
                 \"${_wav_dev}/wav-parser-config.cmake\" @ONLY)
" COMPONENT dev)
install(FILES ${_wav_dev}/wav-parser.pc DESTINATION ${WAV_PC_DIR} COMPONENT dev)
install(FILES ${_wav_dev}/wav-parser-config.cmake ${_wav_dev}/wav-parser-config-version.cmake
        DESTINATION ${WAV_CMAKE_DIR} COMPONENT dev)
