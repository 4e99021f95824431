#!/usr/bin/env bash
# gridwhirl live, fed by SDL's disk driver from a raw file of tones that
# take turns at 1 kHz and 8 kHz: the spectrum columns behind the grid follow
# the tone (each shows alone in turn, at its own place). Ctrl-C then ends the
# session cleanly, with the settings saved and exit status 130. With
# --offset the picture shows the sound that long after it arrived.
source "$(dirname "${BASH_SOURCE[0]}")/window_test_lib.sh"

tones=()
for _ in 1 2 3 4 5 6; do tones+=(1000:3 8000:3); done
"$tone_writer" "$scratch/capture.raw" 48000 "${tones[@]}"
export SDL_DISKAUDIOFILEIN="$scratch/capture.raw"
settings="$scratch/settings.ini"

start_gridwhirl live --settings "$settings" --size 800x600
wait_for_window

# Bin b of 256 (48 kHz / 512 a bin) stands at x = b * 800 / 255; the upward
# channel-0 line is green-blue, which the grid's light colours never are.
# 1 kHz is bin 10.7 (x 33), 8 kHz bin 85.3 (x 268); the strips lie above
# the frame's middle row (300).
column='r < 0.2 && g > 0.5'
low_column() { share 18x200+25+90 "$column"; }
high_column() { share 18x200+259+90 "$column"; }
only_low() { shoot && at_least "$(low_column)" 0.05 && below "$(high_column)" 0.01; }
only_high() { shoot && at_least "$(high_column)" 0.05 && below "$(low_column)" 0.01; }
eventually 20 only_low || fail "never a spectrum of the 1 kHz tone alone"
eventually 10 only_high || fail "the spectrum did not follow the tone to 8 kHz"
eventually 10 only_low || fail "the spectrum did not follow the tone back to 1 kHz"

kill -INT "$pid"
wait_for_exit 10
((status == 130)) || fail "Ctrl-C: exit status $status, expected 130"
grep -qx 'prefs=111010' "$settings" || fail "Ctrl-C: settings not saved"
grep -q "listening to" "$scratch/stderr" || fail "live did not say what it listens to"
# A steady 1 kHz tone from the first frame, shown 5 s late: for the first
# seconds the picture shows the silence before it.
"$tone_writer" "$scratch/steady.raw" 48000 1000:20
SDL_DISKAUDIOFILEIN="$scratch/steady.raw" start_gridwhirl live --settings "$settings" --size 800x600 --offset 5000
wait_for_window
low_seen() { shoot && at_least "$(low_column)" 0.05; }
# The sound cannot arrive before gridwhirl started, so a screenshot finished
# within 4.5 s of that may not show it. They are taken for 2 s after the
# window showed; one that a loaded machine finished later proves nothing
# and is not judged, but at least one must be.
since() { awk -v from="$1" -v to="$EPOCHREALTIME" 'BEGIN { printf "%.3f", to - from }'; }
shown=$EPOCHREALTIME
judged=0
while below "$(since "$shown")" 2 && below "$(since "$started")" 4.5; do
  low_seen && tone=1 || tone=0
  below "$(since "$started")" 4.5 || break
  ((tone == 0)) || fail "--offset 5000: the tone showed $(since "$started") s after the start"
  judged=$((judged + 1))
done
((judged > 0)) || fail "--offset 5000: no screenshot was finished within 4.5 s of the start to look for silence in"
eventually 15 low_seen || fail "--offset 5000: the tone never showed"
kill -INT "$pid"
wait_for_exit 10
echo "live window test passed"
