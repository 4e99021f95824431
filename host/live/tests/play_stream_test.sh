#!/usr/bin/env bash
# gridwhirl play streams the file: a ten-minute file needs no more memory
# than a short one. Without a sound device it plays silently on its own
# clock after one warning (and ALSA's own noise stays out of the terminal);
# --mute does the same without trying a device or warning.
source "$(dirname "${BASH_SOURCE[0]}")/window_test_lib.sh"

export XDG_CONFIG_HOME="$scratch/config"

# The peak resident size of the running gridwhirl, in KB.
peak_kb() {
  kill -0 "$pid" 2>/dev/null || { wait_for_exit 1; fail "gridwhirl ended early, exit status $status"; }
  awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status"
}

# Decoded whole, 600 s of 22.05 kHz float stereo would be 106 MB. The
# short one is shown on the musical scale, whose window is longest.
declare -A scale=([60]=log [600]=linear)
for seconds in 60 600; do
  "$tone_writer" "$scratch/long.wav" 22050 "220:$seconds"
  start_gridwhirl play "$scratch/long.wav" --mute --spectrum "${scale[$seconds]}"
  wait_for_window
  eventually 20 picture_drawn || fail "$seconds s: the window shows no picture"
  sleep 1
  press Right Right
  sleep 1
  peak["$seconds"]="$(peak_kb)" || exit 1
  press q
  wait_for_exit 10
  ((status == 0)) || fail "$seconds s: exit status $status"
  rm "$scratch/long.wav"
done
((peak[600] < peak[60] + 16 * 1024)) ||
  fail "peak memory for 60 s: ${peak[60]} KB, for 600 s: ${peak[600]} KB"

# --mute plays to the end on its own clock and never opens a device.
"$tone_writer" "$scratch/short.wav" 22050 1000:3
SDL_DISKAUDIOFILE="$scratch/disk-out.raw" start_gridwhirl play "$scratch/short.wav" --mute
wait_for_window
wait_for_exit 15
((status == 0)) || fail "--mute: exit status $status"
[[ ! -e "$scratch/disk-out.raw" ]] || fail "--mute opened the sound device"
! grep -q warning "$scratch/stderr" || fail "--mute warned: $(cat "$scratch/stderr")"

# ALSA without sound cards (skipped where it has one).
if [[ -n "$(ls /dev/snd 2>/dev/null)" ]]; then
  echo "this machine has sound devices: the no-device case is not tried"
else
  SDL_AUDIODRIVER=alsa start_gridwhirl play "$scratch/short.wav"
  wait_for_window
  # The title changes once the device has been tried, which can lag the
  # window's first appearance on a slow (sanitized) build.
  title_says_silent() { local name; name="$(title)" && [[ "$name" == *"(silent)"* ]]; }
  eventually 10 title_says_silent || fail "the title does not say silent: '$(title)'$(x_error)"
  wait_for_exit 15
  ((status == 0)) || fail "no device: exit status $status"
  (($(wc -l <"$scratch/stderr") == 1)) || fail "no device: not one line of warning: $(cat "$scratch/stderr")"
  grep -q "warning: no sound device" "$scratch/stderr" || fail "no device: no warning"
fi
echo "play stream test passed"
