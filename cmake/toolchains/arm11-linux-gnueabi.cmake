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
