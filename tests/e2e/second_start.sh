#!/usr/bin/env bash
# A second start hands over to the first instance, which brings its window
# forward, and ends with 0.
source "$(dirname "$0")/lib.sh"

start_client "$NORVA_BIN"
first=$CLIENT_PID
wait_for_window Norva 30 || fail "window Norva did not appear"
win=$(window_id Norva)
xdotool windowminimize "$win"
sleep 1

start_client "$NORVA_BIN"
second=$CLIENT_PID
wait_exit "$second" 10
status=$EXIT_STATUS
[ "$status" = 0 ] || fail "second start ended with $status, expected 0"

for _ in $(seq 1 30); do
  [ "$(xdotool getactivewindow 2>/dev/null)" = "$win" ] && break
  sleep 0.1
done
[ "$(xdotool getactivewindow 2>/dev/null)" = "$win" ] || fail "first window was not brought forward"
kill -0 "$first" || fail "first instance ended"
[ "$(grep -c 'starting Norva client' <<<"$(client_log)")" = 2 ] || fail "second start did not log its start"

wmctrl -c Norva
wait_exit "$first" 15
status=$EXIT_STATUS
[ "$status" = 0 ] || fail "first instance exit status $status"
echo "ok"
