#!/usr/bin/env bash
# gridwhirl play under a window manager (openbox, as on a desktop): f fills
# the screen and the picture with it, a click there still hits the overlay's
# rectangle, F11 gives the window back, and closing the window through the
# window manager (Alt+F4) ends the session cleanly with the settings saved.
source "$(dirname "${BASH_SOURCE[0]}")/window_test_lib.sh"

openbox >/dev/null 2>&1 &
window_manager=$!
trap 'kill "$window_manager" 2>/dev/null || true; cleanup' EXIT
wm_ready() { x_tool xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'; }
eventually 20 wm_ready || fail "openbox did not start"

"$tone_writer" "$scratch/tone.wav" 44100 3000:30
settings="$scratch/settings.ini"
start_gridwhirl play "$scratch/tone.wav" --settings "$settings" --size 800x600
wait_for_window
eventually 20 picture_drawn || fail "the window shows no picture"

picture_size() { shoot && [[ "$(identify -format '%wx%h' "$shot")" == "$1" ]]; }
screen_size="$(xdotool getdisplaygeometry | tr ' ' x)"
press f
eventually 10 picture_size "$screen_size" || fail "f: the picture is not $screen_size"
click_at 10 70
eventually 10 overlay_shown || fail "a click in fullscreen did not open the overlay"
press F11
eventually 10 picture_size 800x600 || fail "F11: the window did not come back to 800x600"
eventually 10 overlay_shown || fail "the overlay closed on leaving fullscreen"

press alt+F4
wait_for_exit 10
((status == 0)) || fail "closing the window: exit status $status"
grep -qx 'prefs=111010' "$settings" || fail "closing the window: settings not saved"
echo "play fullscreen test passed"
