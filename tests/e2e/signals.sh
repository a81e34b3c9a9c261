#!/usr/bin/env bash
# However the client ends, its service ends with it: SIGINT, SIGTERM and
# SIGHUP take the normal way out (the service is stopped, status 0), SIGKILL
# leaves it to the kernel; a service that ignores SIGTERM is killed after the
# grace, while the closed window is already gone. Once start-up has failed,
# the way out keeps the failure's status 1.
source "$(dirname "$0")/lib.sh"

# run_case NAME SIGNAL EXPECTED_STATUS [ENV...]
run_case() {
  local name=$1 signal=$2 expected=$3
  shift 3
  start_client "$NORVA_BIN" "$@"
  local client=$CLIENT_PID
  wait_for_window Norva 30 || fail "$name: window Norva did not appear"
  [ -n "$(test_services)" ] || fail "$name: no service runs"
  kill -s "$signal" "$client"
  wait_exit "$client" 15
  [ "$EXIT_STATUS" = "$expected" ] || fail "$name: client exit status $EXIT_STATUS, expected $expected"
  wait_until 10 no_test_services || fail "$name: service left running: $(test_services)"
  echo "ok: $name"
}

run_case SIGINT INT 0
run_case SIGTERM TERM 0
run_case SIGHUP HUP 0
run_case SIGKILL KILL 137
run_case "SIGTERM, service ignores it" TERM 0 NORVA_SAMPLE_IGNORE_SIGTERM=1
run_case "SIGKILL, service ignores SIGTERM" KILL 137 NORVA_SAMPLE_IGNORE_SIGTERM=1
grep -qF "stopping sidecar" <<<"$(client_log)" || fail "no stop was recorded"

# Without the service beside it, start-up fails and its box stays up.
lonely="$E2E_HOME/lonely"
mkdir -p "$lonely"
cp "$NORVA_BIN/norva-client" "$lonely/"
for signal in INT TERM HUP; do
  start_client "$lonely"
  client=$CLIENT_PID
  wait_for_window "Norva 启动失败" 30 || fail "SIG$signal: no failure message box"
  kill -s "$signal" "$client"
  wait_exit "$client" 15
  [ "$EXIT_STATUS" = 1 ] || fail "SIG$signal during the failure box: exit status $EXIT_STATUS, expected 1"
  echo "ok: SIG$signal during the failure box"
done

# Closing the window with a service that takes its whole grace to stop: the
# window goes at once, the client ends after the grace.
start_client "$NORVA_BIN" NORVA_SAMPLE_IGNORE_SIGTERM=1
client=$CLIENT_PID
wait_for_window Norva 30 || fail "window Norva did not appear"
wmctrl -c Norva
# The client ends once the grace is over, so a window still there by then
# stayed too long: seen gone while the client runs, it went at once.
wait_until 30 window_gone Norva && alive "$client" ||
  fail "the window stayed while the service was being stopped"
wait_exit "$client" 15
[ "$EXIT_STATUS" = 0 ] || fail "client exit status $EXIT_STATUS after the close"
[ -z "$(test_services)" ] || fail "service left running after the close: $(test_services)"
echo "ok"
