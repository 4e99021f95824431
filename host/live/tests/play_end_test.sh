#!/usr/bin/env bash
# gridwhirl play ends by itself at the end of the file: after seeking to it
# with Right, and after playing a short file through. The settings go to
# the default file (its folder made on the first run); a settings file that
# cannot be written is a warning and is left as it was. --frame-times gives
# every stage's times for the frames drawn, and how the picture was shown.
source "$(dirname "${BASH_SOURCE[0]}")/window_test_lib.sh"

# Six presses of Right (5 s each) reach the end of a 30 s file long before it
# would end by itself.
"$tone_writer" "$scratch/long.wav" 44100 440:30
export XDG_CONFIG_HOME="$scratch/config"
start_gridwhirl play "$scratch/long.wav"
wait_for_window
eventually 20 picture_drawn || fail "the window shows no picture"
press Right Right Right Right Right Right
wait_for_exit 10
((status == 0)) || fail "seek to the end: exit status $status"
default_settings="$XDG_CONFIG_HOME/gridwhirl/settings.ini"
grep -qx 'prefs=111010' "$default_settings" || fail "no settings saved to $default_settings"

# A short file played through, with a read-only settings file: the failed
# save is said and the exit status says so too.
"$tone_writer" "$scratch/short.wav" 22050 1000:1.5
settings="$scratch/read-only.ini"
printf '[gridwhirl]\nprefs=101010\n[player]\nvolume=7\n' >"$settings"
chmod a-w "$settings"
cp "$settings" "$scratch/before.ini"
start_gridwhirl play "$scratch/short.wav" --settings "$settings" --frame-times
wait_for_window
wait_for_exit 15
((status == 1)) || fail "end of file with the settings not saved: exit status $status, not 1"
grep -qE '^frame times over [1-9][0-9]* frames' "$scratch/stderr" || fail "--frame-times gave no frames' times"
for stage in events spectrum plug-in upload show frame; do
  grep -qE "^  $stage +[0-9]+\.[0-9]{2} +[0-9]+\.[0-9]{2}$" "$scratch/stderr" || fail "--frame-times lacks the $stage line"
done
# A virtual X server has no GPU, and its 24-bit screen takes the plug-in's
# words as they are: the fast path, the picture copied on the pool (so the
# server reads one frame while the next is drawn), or on a machine of one
# core drawn into the surface in place.
grep -qE '^window: [0-9]+x[0-9]+ through SDL.s window surface, (copied|drawn in place)$' "$scratch/stderr" ||
  fail "--frame-times does not name the window surface: $(grep '^window:' "$scratch/stderr")"
grep -q "warning: settings not saved to $settings" "$scratch/stderr" ||
  fail "no warning about the read-only settings file"
cmp -s "$settings" "$scratch/before.ini" || fail "the read-only settings file was changed"
echo "play end test passed"
