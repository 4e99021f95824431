# Shared by the headless window tests, which run under virtual_display.sh:
# a scratch folder, gridwhirl in the background, its window, screenshots and
# pixel measurements. Sourced with the paths of gridwhirl and tone_writer as $1, $2.
set -euo pipefail

gridwhirl="$1"
tone_writer="$2"
scratch="$(mktemp -d)"
pid=""

cleanup() {
  if [[ -n "$pid" ]] && kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  if [[ -s "$scratch/stderr" ]]; then sed 's/^/  gridwhirl stderr: /' "$scratch/stderr" >&2; fi
  exit 1
}

# SDL's disk driver plays in real time into a file and records from one.
export SDL_AUDIODRIVER=disk
export SDL_DISKAUDIOFILE=/dev/null

# Starts gridwhirl with the given arguments in the background; $started is
# when, in seconds with a fraction.
start_gridwhirl() {
  started=$EPOCHREALTIME
  "$gridwhirl" "$@" >"$scratch/stdout" 2>"$scratch/stderr" &
  pid=$!
}

# Retries a command until it succeeds, for at most the given seconds.
eventually() {
  local seconds="$1"
  shift
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.2
  done
}

# Runs an X tool. On a loaded machine a query can reach the server while the
# window is being mapped, reparented by the window manager or torn down; the
# tool then reports an X error (or, as import does, waits on for good). Each
# call is bounded and its complaint kept for the failure message; callers
# retry queries until a deadline and fail the test when it passes.
x_tool() { timeout 10 "$@" 2>"$scratch/x-error"; }
x_error() { if [[ -s "$scratch/x-error" ]]; then echo " (last X error: $(tr '\n' ' ' <"$scratch/x-error"))"; fi; }

# Fails with gridwhirl's messages if it has exited.
still_running() {
  kill -0 "$pid" 2>/dev/null && return
  local status=0
  wait "$pid" || status=$?
  pid=""
  fail "gridwhirl exited (status $status) $*"
}

# Sets $window to the window of the gridwhirl started last once the server
# says it is viewable. Matching the process as well as the title keeps a
# window of an earlier gridwhirl, which the server may not have torn down
# yet, from being taken.
our_window_viewable() {
  still_running "before its window showed"
  window="$(x_tool xdotool search --all --onlyvisible --pid "$pid" --name '^gridwhirl' | head -n 1)" &&
    [[ -n "$window" ]] && x_tool xwininfo -id "$window" | grep -q 'Map State: IsViewable'
}
wait_for_window() {
  eventually 20 our_window_viewable || fail "no window of gridwhirl (pid $pid) was viewable within 20 s$(x_error)"
}

# The window's title.
title() { x_tool xdotool getwindowname "$window"; }

shot="$scratch/shot.png"
# A screenshot of the window into $shot. A check that finds something
# absent must not pass on a screenshot that was never taken, so one that
# cannot be had within 10 s fails the test.
shoot() {
  eventually 10 x_tool import -window "$window" "$shot" ||
    { still_running "while its window was being looked at"; fail "no screenshot of window $window within 10 s$(x_error)"; }
}

# The share of the pixels in the rectangle WxH+X+Y of the last screenshot
# for which the ImageMagick expression holds.
share() { convert "$shot" -crop "$1" +repage -fx "$2" -format '%[fx:mean]' info:; }
at_least() { awk -v value="$1" -v limit="$2" 'BEGIN { exit !(value >= limit) }'; }
below() { awk -v value="$1" -v limit="$2" 'BEGIN { exit !(value < limit) }'; }

white='r > 0.6 && g > 0.6 && b > 0.6'

# The share of the pixels in the rectangle for which r + g + b > 0.3: what
# share gives for that expression, without -fx, which takes many seconds on a
# whole frame when the machine is busy (and a deadline then allows one look).
bright_share() {
  convert "$shot" -crop "$1" +repage -alpha off -separate -evaluate-sequence add -threshold 30% -format '%[fx:mean]' info:
}

# Something has been drawn: the grid's lines.
picture_drawn() { shoot && at_least "$(bright_share 800x600+0+0)" 0.001; }

# The top edge of the resolution spin box, which only the overlay draws.
overlay_shown() { shoot && at_least "$(share 26x1+156+19 "$white")" 0.9; }

# Clicks at (x, y) in the window.
click_at() {
  eventually 10 x_tool xdotool mousemove --window "$window" "$1" "$2" ||
    fail "the pointer could not be moved to ($1, $2) in window $window within 10 s$(x_error)"
  x_tool xdotool click 1 || fail "the click at ($1, $2) was not sent$(x_error)"
}

# Presses a key in the window (it takes the focus first).
# The key goes to whichever window has the focus, so it is sent only once
# the window has it; it is sent once, never retried.
has_focus() { [[ "$(x_tool xdotool getwindowfocus)" == "$window" ]]; }
take_focus() { x_tool xdotool windowfocus "$window"; has_focus || { sleep 0.1; has_focus; }; }
press() {
  eventually 10 take_focus || fail "window $window did not take the focus within 10 s for the key $*$(x_error)"
  x_tool xdotool key "$@" || fail "the key $* was not sent$(x_error)"
}

# Waits for gridwhirl to exit and sets $status to its exit status.
wait_for_exit() {
  local seconds="$1"
  eventually "$seconds" bash -c "! kill -0 $pid 2>/dev/null" || fail "gridwhirl still running after $seconds s"
  status=0
  wait "$pid" || status=$?
  pid=""
}
