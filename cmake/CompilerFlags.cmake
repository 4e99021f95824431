# Flags shared by every target. Floating point follows the written forms
# exactly so that every build, native or cross, draws the same pixels: no
# contraction into fused multiply-adds and no fast-math reassociation.
add_compile_options(-ffp-contract=off -fno-fast-math)
add_compile_options(-Wall -Wextra -Wshadow -Wpedantic)
if(GRIDWHIRL_WERROR)
  add_compile_options(-Werror)
endif()

# Only what is marked for export leaves a module: the plug-in shows the
# player QueryModule and nothing else.
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_C_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
