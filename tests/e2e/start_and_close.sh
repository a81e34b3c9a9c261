#!/usr/bin/env bash
# A normal run: the window shows the service's page, closing it stops the
# service and the client exits with 0.
source "$(dirname "$0")/lib.sh"

start_client "$NORVA_BIN"
wait_for_window Norva 30 || fail "window Norva did not appear"
service=$(service_pid_of "$CLIENT_PID")
[ -n "$service" ] || fail "no service process under the client"
wait_until 30 log_has "sidecar.stdout GET / 200" || fail "the window did not ask for the service's page"
wait_until 10 drawn "$(window_id Norva)" || echo "the page looks blank in the screenshot" >&2
screenshot e2e-main-window

wmctrl -c Norva
wait_exit "$CLIENT_PID" 15
status=$EXIT_STATUS
[ "$status" = 0 ] || fail "client exit status $status, expected 0"
! alive "$service" || fail "service $service still runs after the client ended"

log=$(client_log)
for line in "client logger initialized at" "starting Norva client" "application setup complete" \
    "selected local service address 127.0.0.1:" "norva sidecar spawned" \
    "local service health check passed" "main window opened" "main window close requested" \
    "stopping sidecar"; do
  grep -qF "$line" <<<"$log" || fail "client.log lacks '$line'"
done
echo "ok"
