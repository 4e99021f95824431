# Cross-builds gridwhirl.svp as the 32-bit Windows DLL that players load,
# with Debian's mingw-w64 (g++-mingw-w64-i686).
#
# The maths runs on SSE2, as on x86-64 Linux, so that every operation on
# doubles rounds once, to a double, as the code is written; the x87 unit
# would keep 80-bit intermediates and round twice. The C++ and GCC
# runtimes are linked in statically (see the top-level CMakeLists.txt), so the
# DLL needs nothing beyond the DLLs that every Windows installation has.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(GRIDWHIRL_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${GRIDWHIRL_MINGW_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${GRIDWHIRL_MINGW_PREFIX}-g++)
set(CMAKE_OBJDUMP ${GRIDWHIRL_MINGW_PREFIX}-objdump CACHE FILEPATH "objdump for PE files")

set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")

# Only the cross toolchain's own headers and libraries, never the build
# machine's.
set(CMAKE_FIND_ROOT_PATH /usr/${GRIDWHIRL_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# CTest runs the cross-built test programs under Wine.
find_program(GRIDWHIRL_WINE wine)
if(GRIDWHIRL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${GRIDWHIRL_WINE})
endif()
