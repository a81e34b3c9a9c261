#!/usr/bin/env bash
# A page whose web process keeps dying is brought back a few times, then left
# be: the client records one error, keeps the window open, and still closes
# normally with no service left.
source "$(dirname "$0")/lib.sh"

web_processes() { pgrep -P "$CLIENT_PID" -x WebKitWebProces || true; }
no_web_process() { [ -z "$(web_processes)" ]; }
lost_pattern=" error client web view of window main lost: "
lost() { log_has "$lost_pattern"; }
# A web process other than the last one killed has been running for 2 s, or
# the client gave up. Younger ones are spared: WebKit ends the whole client
# when a web process dies before it has fully started.
grown() {
  local age
  WEB=$(web_processes)
  [ -n "$WEB" ] && [ "$(wc -w <<<"$WEB")" = 1 ] && [ "$WEB" != "$1" ] || return 1
  age=$(ps -o etimes= -p "$WEB" 2>/dev/null | tr -d ' ')
  [ -n "$age" ] && ((age >= 2))
}
grown_or_lost() { lost || grown "$1"; }

start_client "$NORVA_BIN"
wait_for_window Norva 30 || fail "window Norva did not appear"
wait_until 30 log_has "sidecar.stdout GET / 200" || fail "the window did not ask for the service's page"

kills=0 WEB=
until lost; do
  ((kills < 8)) || fail "still no '$lost_pattern' after $kills kills"
  wait_until 30 grown_or_lost "$WEB" || fail "no new web process took the page over"
  lost && break
  kill -KILL "$WEB"
  kills=$((kills + 1))
done

log=$(client_log)
recovered=$(grep -cF " warn  client web view of window main recovered: " <<<"$log" || true)
((recovered <= 3)) || fail "$recovered recoveries recorded, expected at most 3"
[ "$(grep -cF "$lost_pattern" <<<"$log")" = 1 ] || fail "the loss was recorded more than once"
wait_until 10 no_web_process || fail "a web process took the page over after the client gave up"
window_shown Norva || fail "the window closed when the client gave up on its page"
alive "$CLIENT_PID" || fail "the client ended when it gave up on the page"
screenshot e2e-web-view-lost

wmctrl -c Norva
wait_exit "$CLIENT_PID" 15
[ "$EXIT_STATUS" = 0 ] || fail "client exit status $EXIT_STATUS, expected 0"
wait_until 10 no_test_services || fail "norva still runs: $(test_services)"
echo "ok: $kills kills, $recovered recoveries"
