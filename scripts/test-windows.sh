#!/usr/bin/env bash
# Cross-builds gridwhirl.svp as the 32-bit Windows DLL and proves it under
# Wine: its import and export tables, its descriptor, and frames identical,
# pixel for pixel, to those of the native Linux module. test.sh calls it
# after the native tests, whose build holds the Linux half of the comparison
# (NATIVE_BUILD_DIR, build/release by default). A Wine that cannot run skips
# the Windows proof with a banner, and fails the stage under CI=true.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
jobs="${JOBS:-$(nproc)}"
native_build="$(realpath -m "${NATIVE_BUILD_DIR:-build/release}")"
prefix="$PWD/build/windows-i686/wineprefix"

# The Linux half, brought up to date with the sources the DLL is built from.
[[ -f "$native_build/CMakeCache.txt" ]] || cmake --preset release -B "$native_build"
cmake --build "$native_build" -j "$jobs" --target gridwhirl_svp gridwhirl_scenario_linux gridwhirl_compare_reports

cmake --preset windows-i686 -DGRIDWHIRL_NATIVE_BUILD_DIR="$native_build"
cmake --build --preset windows-i686 -j "$jobs"

# The first start creates the test's own Wine prefix, which takes a few
# seconds; a Wine that cannot even do that cannot run the host either.
wine_env=(env -u DISPLAY -u WAYLAND_DISPLAY WINEPREFIX="$prefix" WINEARCH=win32 WINEDEBUG=-all
          WINEDLLOVERRIDES="mscoree,mshtml=")
if ! command -v wine >/dev/null; then
  wine_problem="wine is not installed (scripts/install-deps.sh installs it)"
elif ! wine_output="$("${wine_env[@]}" wine wineboot --init 2>&1)"; then
  wine_problem="wine cannot start here: ${wine_output}"
else
  wine_problem=""
fi

if [[ -n "$wine_problem" ]]; then
  ctest --preset windows-i686 -R '^dll_'
  scripts/skip-stage.sh "the Windows DLL was NOT run, so its descriptor and its frames were NOT
## compared with the Linux build (its import and export tables were checked)." "$wine_problem"
  exit 0
fi
ctest --preset windows-i686
