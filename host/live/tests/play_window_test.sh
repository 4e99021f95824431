#!/usr/bin/env bash
# gridwhirl play in a window: the overlay opens on the first click, the
# second click toggles the bg-equalizer check box, a resize re-lays the
# picture, Space pauses, q quits, and the change is in the settings file,
# whose other sections survive.
source "$(dirname "${BASH_SOURCE[0]}")/window_test_lib.sh"

"$tone_writer" "$scratch/tone.wav" 44100 3000:30
settings="$scratch/settings.ini"
printf '[player]\nvolume=7\n' >"$settings"

start_gridwhirl play "$scratch/tone.wav" --settings "$settings" --size 800x600
wait_for_window
eventually 20 picture_drawn || fail "the window shows no picture"
! overlay_shown || fail "the overlay is open before any click"

click_at 10 70
eventually 10 overlay_shown || fail "the first click did not open the overlay"
# The first click only opens: the bg-equalizer box is still crossed (its
# two diagonals meet at the box's centre).
box_crossed() { shoot && at_least "$(share 1x1+10+69 "$white")" 1; }
box_empty() { shoot && at_least "$(share 11x1+5+64 "$white")" 0.9 && below "$(share 3x3+9+68 "$white")" 0.5; }
eventually 5 box_crossed || fail "the first click changed the bg-equalizer setting"

click_at 10 70
eventually 10 box_empty || fail "the second click did not clear the bg-equalizer box"

x_tool xdotool windowsize "$window" 640 480 || fail "the window could not be resized$(x_error)"
resized() { shoot && [[ "$(identify -format '%wx%h' "$shot")" == 640x480 ]] && overlay_shown; }
eventually 10 resized || fail "after a resize to 640x480 the picture is not 640x480 with the overlay"

press space
# A title that cannot be read is neither paused nor resumed.
paused() { local name; name="$(title)" && [[ "$name" == *"(paused)"* ]]; }
resumed() { local name; name="$(title)" && [[ "$name" != *"(paused)"* ]]; }
eventually 5 paused || fail "Space did not pause: title '$(title)'$(x_error)"
press space
eventually 5 resumed || fail "Space did not resume: title '$(title)'$(x_error)"

press q
wait_for_exit 10
((status == 0)) || fail "q: exit status $status"
grep -qx 'prefs=011010' "$settings" || fail "the saved settings lack prefs=011010: $(cat "$settings")"
grep -qx '\[player\]' "$settings" && grep -qx 'volume=7' "$settings" ||
  fail "the player's section was lost: $(cat "$settings")"
echo "play window test passed"
