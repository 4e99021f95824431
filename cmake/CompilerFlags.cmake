# Flags shared by every target. Floating point follows the written forms
# exactly so that every build, native or cross, draws the same pixels: no
# contraction into fused multiply-adds and no fast-math reassociation.
add_compile_options(-ffp-contract=off -fno-fast-math)

# Our warnings go on each of our own targets, named where they are made,
# rather than on whole directories: code that is not ours, pulled into the
# build one day, keeps its own.
set(GRIDWHIRL_WARNING_FLAGS -Wall -Wextra -Wshadow -Wpedantic)
if(GRIDWHIRL_WERROR)
  list(APPEND GRIDWHIRL_WARNING_FLAGS -Werror)
endif()
function(gridwhirl_warnings)
  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE ${GRIDWHIRL_WARNING_FLAGS})
  endforeach()
endfunction()

# Only what is marked for export leaves a module: the plug-in shows the
# player QueryModule and nothing else.
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_C_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
