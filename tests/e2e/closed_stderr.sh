#!/usr/bin/env bash
# Started with standard error closed, the client still keeps client.log to
# one record per line: the service's lines meant for standard error go
# nowhere instead of into the log.
source "$(dirname "$0")/lib.sh"

(cd "$E2E_HOME" && exec "$NORVA_BIN/norva-client") >>"$E2E_HOME/client.stdout" 2>&- &
CLIENT_PID=$!
CLIENT_PIDS+=("$CLIENT_PID")
wait_for_window Norva 30 || fail "window Norva did not appear"
wmctrl -c Norva
wait_exit "$CLIENT_PID" 15
[ "$EXIT_STATUS" = 0 ] || fail "client exit status $EXIT_STATUS, expected 0"

log=$(client_log)
grep -qF "sidecar.stdout norva sample service listening on" <<<"$log" || fail "the service's output was not recorded"
record='^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3} (info |warn |error|debug|trace) [a-z.]+ '
if grep -vE "$record" <<<"$log" | grep -q .; then
  fail "client.log holds lines that are no records: $(grep -vE "$record" <<<"$log" | head -n3)"
fi
echo "ok"
