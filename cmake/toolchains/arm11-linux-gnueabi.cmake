# Cross build for 32-bit ARM11 (ARM1176JZF-S, ARMv6) Linux with Debian's
# arm-linux-gnueabi toolchain. softfp keeps the soft-float EABI calling
# convention of the system libraries while using the core's VFP unit.
# ctest runs the target's programs under qemu-arm with the cross sysroot.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(WAV_CROSS_TRIPLE arm-linux-gnueabi)
set(WAV_CROSS_SYSROOT /usr/${WAV_CROSS_TRIPLE})

set(CMAKE_C_COMPILER ${WAV_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${WAV_CROSS_TRIPLE}-g++)
set(CMAKE_C_FLAGS_INIT "-mcpu=arm1176jzf-s -mfloat-abi=softfp -mfpu=vfp")
# -Wno-psabi: GCC notes on every std::vector insert that GCC 7.1 changed how
# such iterators are passed; all of this is built by one compiler.
set(CMAKE_CXX_FLAGS_INIT "-mcpu=arm1176jzf-s -mfloat-abi=softfp -mfpu=vfp -Wno-psabi")

set(CMAKE_FIND_ROOT_PATH ${WAV_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Header-only packages (nlohmann_json) come from the build machine.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L ${WAV_CROSS_SYSROOT})

# GStreamer for the target, which the element links against and its tests
# run with: Debian's armel packages unpacked by scripts/make-armel-sysroot.sh.
# pkg-config reads the sysroot's .pc files alone and prefixes their paths
# with it; its libc headers stay out of the include path, the toolchain's
# own are the ones compiled against. Without the sysroot there is no
# element (gst/CMakeLists.txt says so).
if(DEFINED ENV{WAV_ARMEL_SYSROOT})
  set(_wav_gst_sysroot "$ENV{WAV_ARMEL_SYSROOT}")
else()
  set(_wav_gst_sysroot /var/cache/wav-parser/armel-sysroot)
endif()
set(WAV_GST_SYSROOT "${_wav_gst_sysroot}" CACHE PATH
    "armel sysroot with Debian's GStreamer (scripts/make-armel-sysroot.sh)")
set(_wav_gst_libdir ${WAV_GST_SYSROOT}/usr/lib/${WAV_CROSS_TRIPLE})
if(EXISTS ${_wav_gst_libdir}/pkgconfig/gstreamer-1.0.pc)
  set(WAV_GST_SYSROOT_FOUND ON)
  # Found libraries under it are kept where they are, not re-rooted.
  list(APPEND CMAKE_FIND_ROOT_PATH ${WAV_GST_SYSROOT})
  set(ENV{PKG_CONFIG_SYSROOT_DIR} ${WAV_GST_SYSROOT})
  set(ENV{PKG_CONFIG_LIBDIR} ${_wav_gst_libdir}/pkgconfig:${WAV_GST_SYSROOT}/usr/share/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "")
  set(ENV{PKG_CONFIG_SYSTEM_INCLUDE_PATH}
      ${WAV_GST_SYSROOT}/usr/include:${WAV_GST_SYSROOT}/usr/include/${WAV_CROSS_TRIPLE})
  # GStreamer's libraries need others of the sysroot, which the linker
  # finds there: the element is the build's only module.
  set(CMAKE_MODULE_LINKER_FLAGS_INIT
      "-Wl,-rpath-link,${_wav_gst_libdir}:${WAV_GST_SYSROOT}/lib/${WAV_CROSS_TRIPLE}")
else()
  set(WAV_GST_SYSROOT_FOUND OFF)
endif()
