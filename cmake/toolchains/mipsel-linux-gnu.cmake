# Cross build for the console's processor family: 32-bit little-endian MIPS,
# static executables run under qemu-mipsel.
#
# Compiler and emulator come from Debian (g++-mipsel-linux-gnu, qemu-user);
# the mipsel archives and headers of libpng, libjpeg, zlib, FreeType and GoogleTest are
# unpacked from Debian's mipsel packages into build/mipsel-sysroot by
# scripts/mipsel.sh.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mipsel)
set(CMAKE_C_COMPILER mipsel-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER mipsel-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE mipsel-linux-gnu)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-mipsel)

get_filename_component(MIRL_MIPSEL_SYSROOT "${CMAKE_CURRENT_LIST_DIR}/../../build/mipsel-sysroot" ABSOLUTE)
set(CMAKE_FIND_ROOT_PATH ${MIRL_MIPSEL_SYSROOT} /usr/mipsel-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_C_FLAGS_INIT "-isystem ${MIRL_MIPSEL_SYSROOT}/usr/include/mipsel-linux-gnu")
set(CMAKE_CXX_FLAGS_INIT "-isystem ${MIRL_MIPSEL_SYSROOT}/usr/include/mipsel-linux-gnu")

# Static executables: the libraries' archives, not their shared objects.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# 64-bit atomics (the emulator's counters) come from libatomic on this target.
set(CMAKE_CXX_STANDARD_LIBRARIES "-latomic")
set(CMAKE_C_STANDARD_LIBRARIES "-latomic")
