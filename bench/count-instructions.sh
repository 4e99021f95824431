#!/usr/bin/env bash
# Instructions per frame of the plug-in, counted under callgrind: the one
# measure a shared machine leaves alone. For each frame below it counts
# today's fast module, the same module of an earlier commit (default
# 2245e3a, the build before the band work) and the plain module, each
# after the benchmark's own set-up (plugin_bench --count: only the frames in
# DrawCountedFrames are counted), on two builds of the same sources:
#   64-bit  the release preset (build/release)
#   32-bit  a native 32-bit Linux build with the DLL's flags (-m32 -msse2
#           -mfpmath=sse -O3, no position-independent code, as the DLL has
#           none), which stands in for the DLL since callgrind cannot run
#           Wine (build/count-i386)
# and prints each count and its ratios to the earlier commit and the plain
# module. Frames run one thread (no pool lent), as the host draws them.
#   bench/count-instructions.sh [COMMIT]
# Needs valgrind and, for the 32-bit build, g++-multilib.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
against="${1:-2245e3a}"
jobs="${JOBS:-3}"
command -v valgrind >/dev/null || { echo "count-instructions: valgrind is not installed" >&2; exit 1; }

# Frame kind, workload and frames counted (fewer where a frame is long).
frames=(
  "640x480 n=32 defaults|random every frame|10"
  "640x480 n=32 defaults|silence|10"
  "1920x1080 n=128 all on|random every frame|2"
)

# Builds the modules and the benchmark of this tree into $1 with the extra
# configure arguments after it.
build_tree() {
  local dir="$1"
  shift
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGRIDWHIRL_BUILD_HOST=OFF \
    -DGRIDWHIRL_BUILD_TESTS=OFF "$@" >/dev/null
  cmake --build "$dir" -j "$jobs" --target plugin_bench gridwhirl_svp gridwhirl_reference_svp >/dev/null
}

# The fast module alone of the earlier commit, from its own sources, with the
# same configure arguments.
build_earlier() {
  local dir="$1"
  shift
  if [[ ! -f "$dir/bin/gridwhirl.svp" ]]; then
    rm -rf "$dir/src"
    mkdir -p "$dir/src"
    git -C "$root" archive "$against" | tar -x -C "$dir/src"
    cmake -S "$dir/src" -B "$dir/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGRIDWHIRL_BUILD_HOST=OFF \
      -DGRIDWHIRL_BUILD_TESTS=OFF -DGRIDWHIRL_BUILD_BENCH=OFF "$@" >/dev/null
    cmake --build "$dir/build" -j "$jobs" --target gridwhirl_svp >/dev/null
    mkdir -p "$dir/bin"
    cp "$dir/build/bin/gridwhirl.svp" "$dir/bin/"
  fi
}

# Instructions in DrawCountedFrames for one run of the benchmark.
count() {  # benchmark, frame kind, workload, frames, benchmark options...
  local bench="$1" kind="$2" load="$3" n="$4" out
  shift 4
  out="$(mktemp)"
  valgrind --tool=callgrind --callgrind-out-file="$out" --collect-atstart=no \
    --toggle-collect='*DrawCountedFrames*' "$bench" --count "$n" --only "$kind" --workload "$load" "$@" \
    >/dev/null 2>&1 || { echo "count-instructions: callgrind failed on $bench $*" >&2; rm -f "$out"; exit 1; }
  sed -n 's/^totals: *\([0-9]*\).*/\1/p' "$out"
  rm -f "$out"
}

i386_flags=(-DCMAKE_C_FLAGS="-m32 -msse2 -mfpmath=sse" -DCMAKE_CXX_FLAGS="-m32 -msse2 -mfpmath=sse"
            -DCMAKE_PROJECT_INCLUDE="$root/bench/no-pic.cmake")
echo "instructions per frame, one thread; the earlier build is $against ($(git -C "$root" rev-parse --short "$against"))"
echo "building (64-bit release preset, 32-bit with the DLL's flags, and $against of each)"
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs" --target plugin_bench gridwhirl_svp gridwhirl_reference_svp >/dev/null
build_earlier "build/count-$against-x86_64"
i386=yes
if echo 'int main() {}' | g++ -m32 -x c++ - -o /dev/null 2>/dev/null; then
  build_tree build/count-i386 "${i386_flags[@]}"
  build_earlier "build/count-$against-i386" "${i386_flags[@]}"
else
  i386=""
  echo "(no 32-bit build: g++ cannot link -m32 here; g++-multilib provides it)"
fi

printf '\n| build | frame | workload | today | %s | plain | today / %s | plain / today |\n' "$against" "$against"
echo "|---|---|---|---|---|---|---|---|"
for build in 64-bit ${i386:+32-bit}; do
  if [[ "$build" == 64-bit ]]; then bin=build/release/bin earlier="build/count-$against-x86_64/bin"
  else bin=build/count-i386/bin earlier="build/count-$against-i386/bin"; fi
  for frame in "${frames[@]}"; do
    IFS='|' read -r kind load n <<<"$frame"
    today="$(count "$bin/plugin_bench" "$kind" "$load" "$n")"
    before="$(count "$bin/plugin_bench" "$kind" "$load" "$n" --fast-module "$earlier/gridwhirl.svp")"
    plain="$(count "$bin/plugin_bench" "$kind" "$load" "$n" --plain)"
    awk -v b="$build" -v k="$kind" -v l="$load" -v n="$n" -v t="$today" -v e="$before" -v p="$plain" \
      'BEGIN { printf "| %s | %s | %s | %.3f M | %.3f M | %.3f M | %.3f | %.2f |\n",
               b, k, l, t / n / 1e6, e / n / 1e6, p / n / 1e6, t / e, p / t }'
  done
done
