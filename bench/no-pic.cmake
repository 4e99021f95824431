# Included after project() by bench/count-instructions.sh for its 32-bit
# build: the Windows DLL has no position-independent code, and on 32-bit x86
# that code would hold one of the few registers, so the build that stands in
# for the DLL is made without it.
set(CMAKE_C_COMPILE_OPTIONS_PIC "")
set(CMAKE_CXX_COMPILE_OPTIONS_PIC "")
set(CMAKE_C_COMPILE_OPTIONS_PIE "")
set(CMAKE_CXX_COMPILE_OPTIONS_PIE "")
