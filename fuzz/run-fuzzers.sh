#!/usr/bin/env bash
# Builds the fuzz targets (the fuzz preset: clang, libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer) and runs them side by side, each for a
# bounded time, starting from its seed corpus in fuzz/corpus/<target>/.
#
#   fuzz/run-fuzzers.sh [--seconds N] [TARGET...]
#
#   --seconds N  how long each target runs (default 12); the targets run at
#                once, so the whole run takes about N seconds plus the build
#   TARGET       one or more of the targets built (default: all of them)
#
# Inputs that reach new code are kept in build/fuzz/corpus/<target>/, so a
# later run goes on from there. An input that breaks a check or trips a
# sanitizer is saved as build/fuzz/artifacts/<target>/crash-<hash> and fails
# the run; build/fuzz/bin/<target> <file> replays it. To keep it as a
# regression test (every build replays the seed corpora), copy it into
# fuzz/corpus/<target>/ under a name that says what it caught.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
jobs="${JOBS:-$(nproc)}"

seconds=12
targets=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --seconds)
      [[ $# -ge 2 && "$2" =~ ^[1-9][0-9]*$ ]] || { echo "run-fuzzers: --seconds needs a positive whole number" >&2; exit 2; }
      seconds="$2"
      shift 2
      ;;
    -h|--help) sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "run-fuzzers: unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done

cmake --preset fuzz
build=build/fuzz
if [[ ${#targets[@]} -eq 0 ]]; then
  mapfile -t targets < <(cmake --build "$build" --target help | sed -n 's/^\([a-z_]*_fuzzer\):.*/\1/p' | sort)
fi
[[ ${#targets[@]} -gt 0 ]] || { echo "run-fuzzers: the fuzz build has no fuzz targets" >&2; exit 1; }
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

# libsndfile itself (1.2.0, Debian 12's) can loop for ever in sf_open on a
# damaged file, which no caller can prevent. The music file target therefore
# runs in fork mode: a hang is saved as build/fuzz/artifacts/<target>/timeout-*
# and reported below, and the fuzzing goes on; crashes and excess memory
# still fail the run.
hang_tolerant=" audio_file_fuzzer "

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

pids=()
for target in "${targets[@]}"; do
  seeds="fuzz/corpus/$target"
  [[ -d "$seeds" ]] || { echo "run-fuzzers: $target has no seed corpus in $seeds" >&2; exit 1; }
  mkdir -p "$build/corpus/$target" "$build/artifacts/$target" "$build/logs"
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
           -artifact_prefix="$build/artifacts/$target/")
  [[ -f "fuzz/$target.dict" ]] && options+=(-dict="fuzz/$target.dict")
  [[ "$hang_tolerant" == *" $target "* ]] && options+=(-fork=1 -ignore_timeouts=1 -ignore_ooms=0 -ignore_crashes=0)
  touch "$build/logs/$target.log.start"
  # New inputs go into the first folder; the checked-in seeds stay as they are.
  "$build/bin/$target" "${options[@]}" "$build/corpus/$target" "$seeds" >"$build/logs/$target.log" 2>&1 &
  pids+=($!)
done

# Prints an input into the output itself (base64, as a here-document that
# decodes it), so that it survives a CI run whose folder is gone.
show_input() {
  local file="$1"
  echo "fuzz:   $file ($(stat -c %s "$file") bytes); to replay it: base64 -d > input <<'EOF'" >&2
  base64 -w 76 "$file" >&2
  echo "EOF" >&2
}

# What makes a run a failure: an input saved as a crash, a leak or an
# excess of memory (and, where hangs are not tolerated, a timeout), or a
# report of a sanitizer or of a failed check in the log. libFuzzer's own
# exit status alone is not: a fork-mode run whose time ends while a job is
# still at work (on one of libsndfile's hangs, say) exits non-zero with no
# report and no input, and that is no fault of ours.
fault_report='fuzz check failed|ERROR: (AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|MemorySanitizer)|ERROR: libFuzzer: (deadly signal|out-of-memory|fuzz target exited|malloc limit|timeout)|runtime error|SUMMARY: '

passed=0
failed=0
for i in "${!targets[@]}"; do
  target="${targets[$i]}"
  log="$build/logs/$target.log"
  status=0
  wait "${pids[$i]}" || status=$?
  kinds='crash-|leak-|oom-|timeout-'
  ignored='^$'  # nothing
  if [[ "$hang_tolerant" == *" $target "* ]]; then
    kinds='crash-|leak-|oom-'
    ignored='libFuzzer: timeout'
  fi
  mapfile -t faults < <(find "$build/artifacts/$target" -type f -newer "$log.start" | grep -E "/(${kinds})[^/]*\$" || true)
  reported="$({ grep -E "$fault_report" "$log" || true; } | { grep -vE "$ignored" || true; } | head -n 5)"
  if [[ ${#faults[@]} -eq 0 && -z "$reported" ]]; then
    runs="$(grep -oE '^#[0-9]+' "$log" | tail -n 1 | tr -d '#')"
    kept="$(find "$build/corpus/$target" -type f | wc -l)"
    echo "fuzz: $target ran ${runs:-?} inputs in ${seconds} s without a failure ($kept inputs kept in $build/corpus/$target)"
    if [[ $status -ne 0 ]]; then
      echo "fuzz: NOTE: $target exited with status $status but saved no input and reported no fault; the end of its log:" >&2
      tail -n 5 "$log" | sed 's/^/fuzz:   /' >&2
    fi
    mapfile -t hangs < <(find "$build/artifacts/$target" -name 'timeout-*' -newer "$log.start")
    if [[ ${#hangs[@]} -gt 0 ]]; then
      echo "fuzz: NOTE: ${#hangs[@]} input(s) made $target hang (each one found so far hangs inside libsndfile):" >&2
      for hang in "${hangs[@]}"; do show_input "$hang"; done
    fi
    passed=$((passed + 1))
  else
    echo "fuzz: $target FAILED (exit status $status); its log is $log:" >&2
    if [[ -n "$reported" ]]; then echo "$reported" | sed 's/^/fuzz:   /' >&2; fi
    for fault in "${faults[@]}"; do show_input "$fault"; done
    [[ ${#faults[@]} -gt 0 ]] || echo "fuzz:   (no input was saved; the log's report above is all there is)" >&2
    failed=$((failed + 1))
  fi
done
echo "fuzz: $passed passed, $failed failed"
[[ $failed -eq 0 ]]
