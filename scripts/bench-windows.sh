#!/usr/bin/env bash
# The plug-in benchmark for the 32-bit Windows DLL: cross-builds
# gridwhirl.svp, gridwhirl_reference.svp (the plain kernels, same flags,
# never shipped) and plugin_bench.exe, and runs the benchmark under Wine in
# the Windows tests' prefix. Arguments go to the benchmark; without any it
# runs the 1920x1080 frames. Under Wine the thread clock steps by 10 ms, so
# each turn runs for at least 20 of those steps.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
command -v wine >/dev/null || { echo "bench-windows: wine is not installed (scripts/install-deps.sh installs it)" >&2; exit 1; }
cmake --preset windows-i686 >/dev/null
cmake --build --preset windows-i686 -j "${JOBS:-4}" --target plugin_bench

[[ $# -gt 0 ]] || set -- --only 1920x1080
# Wine cannot read the machine's load, so it is given here, before and after.
echo "load average before (1, 5, 15 min): $(cut -d' ' -f1-3 /proc/loadavg)"
env -u DISPLAY -u WAYLAND_DISPLAY WINEPREFIX="$PWD/build/windows-i686/wineprefix" WINEARCH=win32 \
    WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" wine build/windows-i686/bin/plugin_bench.exe "$@"
echo "load average after (1, 5, 15 min): $(cut -d' ' -f1-3 /proc/loadavg)"
