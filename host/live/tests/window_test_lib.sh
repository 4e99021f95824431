# Shared by the headless window tests, which run under xvfb-run: a scratch
# folder, gridwhirl in the background, its window, screenshots and pixel
# measurements. Sourced with the paths of gridwhirl and tone_writer as $1, $2.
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

# Starts gridwhirl with the given arguments in the background.
start_gridwhirl() {
  "$gridwhirl" "$@" >"$scratch/stdout" 2>"$scratch/stderr" &
  pid=$!
}

# Sets $window to gridwhirl's window once it is on screen.
wait_for_window() {
  window="$(timeout 20 xdotool search --sync --onlyvisible --name '^gridwhirl' | head -n 1)" ||
    fail "no gridwhirl window within 20 s"
  [[ -n "$window" ]] || fail "no gridwhirl window"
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

shot="$scratch/shot.png"
shoot() { import -window "$window" "$shot"; }

# The share of the pixels in the rectangle WxH+X+Y of the last screenshot
# for which the ImageMagick expression holds.
share() { convert "$shot" -crop "$1" +repage -fx "$2" -format '%[fx:mean]' info:; }
at_least() { awk -v value="$1" -v limit="$2" 'BEGIN { exit !(value >= limit) }'; }
below() { awk -v value="$1" -v limit="$2" 'BEGIN { exit !(value < limit) }'; }

white='r > 0.6 && g > 0.6 && b > 0.6'

# Something has been drawn: the grid's lines.
picture_drawn() { shoot && at_least "$(share 800x600+0+0 'r + g + b > 0.3')" 0.001; }

# The top edge of the resolution spin box, which only the overlay draws.
overlay_shown() { shoot && at_least "$(share 26x1+156+19 "$white")" 0.9; }

# Clicks at (x, y) in the window.
click_at() { xdotool mousemove --window "$window" "$1" "$2" click 1; }

# Presses a key in the window (it takes the focus first).
press() {
  xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
  xdotool key "$@"
}

# Waits for gridwhirl to exit and sets $status to its exit status.
wait_for_exit() {
  local seconds="$1"
  eventually "$seconds" bash -c "! kill -0 $pid 2>/dev/null" || fail "gridwhirl still running after $seconds s"
  status=0
  wait "$pid" || status=$?
  pid=""
}
