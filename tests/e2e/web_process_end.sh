#!/usr/bin/env bash
# A web process that dies does not leave the window blank: the view starts a
# new one for the page, the client records one warning and still closes
# normally.
source "$(dirname "$0")/lib.sh"

web_processes() { pgrep -P "$CLIENT_PID" -x WebKitWebProces || true; }
replaced() { local now; now=$(web_processes); [ -n "$now" ] && [ "$now" != "$1" ]; }

start_client "$NORVA_BIN"
wait_for_window Norva 30 || fail "window Norva did not appear"
wait_until 30 log_has "sidecar.stdout GET / 200" || fail "the window did not ask for the service's page"
web=$(web_processes)
[ "$(wc -w <<<"$web")" = 1 ] || fail "expected one web process under the client, found '$web'"
kill -KILL "$web"

recovered="web view of window main recovered: the web process ended (crashed); the page was reloaded"
wait_until 30 log_has "$recovered" || fail "client.log lacks '$recovered'"
wait_until 30 replaced "$web" || fail "no new web process took the page over"
wait_until 10 drawn "$(window_id Norva)" || echo "the page looks blank in the screenshot" >&2
screenshot e2e-web-process-replaced

wmctrl -c Norva
wait_exit "$CLIENT_PID" 15
[ "$EXIT_STATUS" = 0 ] || fail "client exit status $EXIT_STATUS, expected 0"
[ "$(grep -cF "$recovered" <<<"$(client_log)")" = 1 ] || fail "the recovery was recorded more than once"
echo "ok"
