#!/usr/bin/env bash
# Mistakes and missing devices end play and live with a message that names
# the cause and a non-zero status, before any window opens.
source "$(dirname "${BASH_SOURCE[0]}")/window_test_lib.sh"

"$tone_writer" "$scratch/tone.wav" 22050 440:1
printf 'not music\n' >"$scratch/notes.txt"

# expect STATUS MESSAGE-PART ARGS...
expect() {
  local want="$1" part="$2"
  shift 2
  local got=0
  "$gridwhirl" "$@" >"$scratch/stdout" 2>"$scratch/stderr" || got=$?
  ((got == want)) || fail "gridwhirl $*: exit status $got, expected $want"
  grep -qF -- "$part" "$scratch/stderr" || fail "gridwhirl $*: no '$part' in the message"
}

expect 1 "$scratch/missing.wav" play "$scratch/missing.wav"
expect 1 "$scratch/notes.txt" play "$scratch/notes.txt"
expect 1 "$scratch/missing.svp" play "$scratch/tone.wav" --plugin "$scratch/missing.svp"
expect 2 "--size" play "$scratch/tone.wav" --size 800by600
expect 2 "--fps" live --fps 0
expect 2 "--offset" play "$scratch/tone.wav" --offset 6000
expect 2 "--offset" play "$scratch/tone.wav" --av-offset -6000
expect 2 "--offset" live --offset -20
expect 2 "--spectrum" play "$scratch/tone.wav" --spectrum bark
SDL_VIDEODRIVER=offscreen expect 1 "no capture device named 'nowhere'" live --device nowhere

# Without HOME or XDG_CONFIG_HOME there is nowhere to keep the settings:
# said so, and nothing written into the current folder instead.
(cd "$scratch" && HOME= XDG_CONFIG_HOME= expect 1 "neither XDG_CONFIG_HOME nor HOME" play "$scratch/tone.wav")
(cd "$scratch" && env -u HOME -u XDG_CONFIG_HOME "$gridwhirl" live >/dev/null 2>&1) && fail "live without HOME started"
[[ ! -e "$scratch/.config" ]] || fail "the settings went into the current folder"

# No display: SDL would fall back to drawing offscreen and play the whole
# song to no one; said so instead. Asked for by name, offscreen is allowed.
(unset DISPLAY WAYLAND_DISPLAY SDL_VIDEODRIVER; expect 1 "no display to open a window on" play "$scratch/tone.wav" --mute)
(unset DISPLAY WAYLAND_DISPLAY SDL_VIDEODRIVER; expect 1 "no display to open a window on" live)
(unset DISPLAY WAYLAND_DISPLAY; SDL_VIDEODRIVER=offscreen XDG_CONFIG_HOME="$scratch/config" \
  "$gridwhirl" play "$scratch/tone.wav" --mute >/dev/null 2>"$scratch/stderr") ||
  fail "play with SDL_VIDEODRIVER=offscreen asked for failed: $(cat "$scratch/stderr")"

# The disk driver always offers its one capture device; it is listed.
"$gridwhirl" live --list-devices >"$scratch/stdout" 2>"$scratch/stderr" || fail "--list-devices failed"
[[ -s "$scratch/stdout" ]] || fail "--list-devices listed nothing"

# ALSA without sound cards has no capture device at all (skipped where it has).
if SDL_AUDIODRIVER=alsa "$gridwhirl" live --list-devices >/dev/null 2>&1; then
  echo "ALSA lists capture devices here: the no-device case is not tried"
else
  SDL_AUDIODRIVER=alsa SDL_VIDEODRIVER=offscreen expect 1 "no audio capture device found" live
fi
echo "command errors test passed"
