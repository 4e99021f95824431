# What the host program knows about its own build, written to
# ${GRIDWHIRL_GENERATED_DIR}/gridwhirl_build_info.h at configure time:
#   - the version: the project version, followed by the checkout's
#     description (git describe) when built from a git checkout with git
#     there; an unpacked tree without git reports the project version alone
#   - where the installed plug-in lies, relative to the installed program's
#     folder, so that an installed tree works wherever its prefix is
# Needs GNUInstallDirs.
set(GRIDWHIRL_VERSION_TEXT "${PROJECT_VERSION}")
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS "${PROJECT_SOURCE_DIR}/.git")
  execute_process(
    COMMAND "${GIT_EXECUTABLE}" describe --tags --always --dirty
    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
    OUTPUT_VARIABLE gridwhirl_git_description
    OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET
    RESULT_VARIABLE gridwhirl_git_status)
  if(gridwhirl_git_status EQUAL 0 AND NOT gridwhirl_git_description STREQUAL "")
    string(APPEND GRIDWHIRL_VERSION_TEXT " (${gridwhirl_git_description})")
  endif()
  # A new commit or checkout moves HEAD's log; configure again then, so that
  # the description follows.
  execute_process(
    COMMAND "${GIT_EXECUTABLE}" rev-parse --absolute-git-dir
    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
    OUTPUT_VARIABLE gridwhirl_git_dir
    OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET)
  if(EXISTS "${gridwhirl_git_dir}/logs/HEAD")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${gridwhirl_git_dir}/logs/HEAD")
  endif()
endif()

set(GRIDWHIRL_INSTALL_PLUGIN_DIR "${CMAKE_INSTALL_LIBDIR}/gridwhirl")
file(RELATIVE_PATH GRIDWHIRL_PLUGIN_DIR_FROM_BINDIR
     "${CMAKE_INSTALL_FULL_BINDIR}" "${CMAKE_INSTALL_FULL_LIBDIR}/gridwhirl")

set(GRIDWHIRL_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
configure_file("${CMAKE_CURRENT_LIST_DIR}/gridwhirl_build_info.h.in"
               "${GRIDWHIRL_GENERATED_DIR}/gridwhirl_build_info.h" @ONLY)
