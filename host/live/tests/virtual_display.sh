#!/usr/bin/env bash
# Runs a command under a virtual X server of its own: virtual_display.sh
# COMMAND [ARGUMENT...]. The server picks a free display itself and reports
# it, so any number of test runs can share a host; only a client holding
# this run's cookie may connect; and the server is stopped however the
# command ends, even when this script is killed outright (the server is
# then sent the parent-death signal). VIRTUAL_DISPLAY_SCREEN sets the
# screen (WxHxDEPTH, 1280x1024x24 by default), VIRTUAL_DISPLAY_OPTIONS adds
# server options (e.g. "-extension MIT-SHM", a server without shared memory).
set -euo pipefail

work="$(mktemp -d)"
server=""
command_pid=""

stop() {
  if [[ -n "$command_pid" ]]; then
    kill -TERM "$command_pid" 2>/dev/null || true
    wait "$command_pid" 2>/dev/null || true
  fi
  if [[ -n "$server" ]]; then
    kill -TERM "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap stop EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# The server takes every cookie in its file whatever display the entry
# names; the clients' entry, for the display the server chose, follows once
# that is known.
export XAUTHORITY="$work/authority"
: >"$XAUTHORITY"
cookie="$(mcookie)"
xauth -q add :0 . "$cookie"

# The server writes its display number to the pipe once it accepts
# connections; if it dies first, the pipe closes and the read ends at once.
# -noreset: by default the server resets when its last client leaves and
# refuses connections meanwhile, so a test that closes its window and opens
# another could find no display on a loaded machine.
mkfifo "$work/display"
setpriv --pdeathsig TERM \
  Xvfb -displayfd 3 -noreset -auth "$XAUTHORITY" -nolisten tcp -screen 0 "${VIRTUAL_DISPLAY_SCREEN:-1280x1024x24}" ${VIRTUAL_DISPLAY_OPTIONS:-} \
  3>"$work/display" 2>"$work/server-log" &
server=$!
display=""
asked=$SECONDS
read -r -t 30 display <"$work/display" || true
if [[ ! "$display" =~ ^[0-9]+$ ]]; then
  if ((SECONDS - asked >= 30)); then
    echo "virtual_display: Xvfb reported no display within 30 s" >&2
  else
    echo "virtual_display: Xvfb ended before it reported a display" >&2
  fi
  sed 's/^/  Xvfb: /' "$work/server-log" >&2
  exit 1
fi
export DISPLAY=":$display"
xauth -q add "$DISPLAY" . "$cookie"

# In the background so that a signal to this script is handled at once,
# not when the command has finished.
"$@" &
command_pid=$!
status=0
wait "$command_pid" || status=$?
command_pid=""
exit "$status"
