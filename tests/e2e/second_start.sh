#!/usr/bin/env bash
# One instance per login session and display: a second start in the same
# scope hands over to the first instance, which brings its window forward,
# and ends with 0, also without a display; a start in another session runs
# an instance and a window of its own.
source "$(dirname "$0")/lib.sh"

start_client "$NORVA_BIN"
first=$CLIENT_PID
wait_for_window Norva 30 || fail "window Norva did not appear"
win=$(window_id Norva)
xdotool windowminimize "$win"
# Brought forward only counts if it was out of sight first.
wait_until 10 window_gone Norva || fail "the first window could not be minimized"

start_client "$NORVA_BIN"
second=$CLIENT_PID
wait_exit "$second" 10
status=$EXIT_STATUS
[ "$status" = 0 ] || fail "second start ended with $status, expected 0"

active_is() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]; }
wait_until 10 active_is "$win" || fail "first window was not brought forward"
kill -0 "$first" || fail "first instance ended"
[ "$(grep -c 'starting Norva client' <<<"$(client_log)")" = 2 ] || fail "second start did not log its start"

# Without a display the toolkit cannot start; the start still hands over.
start_client "$NORVA_BIN" -u DISPLAY
wait_exit "$CLIENT_PID" 10
status=$EXIT_STATUS
[ "$status" = 0 ] || fail "a start without a display ended with $status, expected 0"
kill -0 "$first" || fail "first instance ended"

# Another login session on the same display gets an instance of its own.
start_client "$NORVA_BIN" XDG_SESSION_ID="$XDG_SESSION_ID-other"
other=$CLIENT_PID
# The search that saw both windows decides: one made again a moment later
# may disagree while the new instance's windows come and go.
two_windows_or_ended() {
  [ "$(xdotool search --onlyvisible --name '^Norva$' 2>/dev/null | wc -l)" -ge 2 ] || ! kill -0 "$1" 2>/dev/null
}
wait_until 30 two_windows_or_ended "$other" ||
  fail "a start in another session opened no window of its own"
kill -0 "$other" || fail "the other session's instance ended"

for w in $(xdotool search --onlyvisible --name '^Norva$' 2>/dev/null); do wmctrl -i -c "$w" || true; done
for pid in "$first" "$other"; do
  wait_exit "$pid" 15
  status=$EXIT_STATUS
  [ "$status" = 0 ] || fail "instance $pid exit status $status"
done
[ -z "$(test_services)" ] || fail "services left running: $(test_services)"
echo "ok"
