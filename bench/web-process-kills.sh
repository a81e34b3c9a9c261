#!/usr/bin/env bash
# The client under a web process that keeps dying: its web process is killed
# every 0.5 s once it is 2 s old, for 40 s (or SECONDS). Prints each kill, the
# client's records of recoveries and losses, whether the client and its window
# are still there, then closes the window and prints the exit status and the
# services left. Starts a private display when there is none.
# Usage: bench/web-process-kills.sh [SECONDS]   (after a build into build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export NORVA_BIN=${NORVA_BIN:-$root/build/bin}
duration=${1:-40}
if [ -z "${DISPLAY:-}" ]; then
  source "$root/scripts/lib/display.sh"
  start_display
  unset DBUS_SESSION_BUS_ADDRESS
  export NO_AT_BRIDGE=1
  status=0
  bash "$0" "$@" || status=$?
  stop_display
  exit $status
fi
source "$root/tests/e2e/lib.sh"

web_processes() { pgrep -P "$CLIENT_PID" -x WebKitWebProces || true; }
age_of() { ps -o etimes= -p "$1" 2>/dev/null | tr -d ' '; }

echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
start_client "$NORVA_BIN"
wait_for_window Norva 60 || fail "window Norva did not appear"
started=$SECONDS
kills=0
while ((SECONDS - started < duration)) && alive "$CLIENT_PID"; do
  for pid in $(web_processes); do
    age=$(age_of "$pid")
    if [ -n "$age" ] && ((age >= 2)) && kill -KILL "$pid" 2>/dev/null; then
      kills=$((kills + 1))
      echo "kill $kills at $(date +%T.%3N): web process $pid, $age s old"
    fi
  done
  sleep 0.5
done

log=$(client_log)
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
grep -E "client web view of window" <<<"$log" || true
echo "kills: $kills"
echo "recoveries recorded: $(grep -cF " client web view of window main recovered: " <<<"$log" || true)"
echo "losses recorded: $(grep -cF " client web view of window main lost: " <<<"$log" || true)"
echo "client running: $(alive "$CLIENT_PID" && echo yes || echo no)"
echo "window shown: $(window_shown Norva && echo yes || echo no)"
echo "web processes now: $(wc -w <<<"$(web_processes)")"
wmctrl -c Norva || true
wait_exit "$CLIENT_PID" 30
echo "exit status after close: $EXIT_STATUS"
wait_until 10 no_test_services || true
echo "services left: $(wc -w <<<"$(test_services)")"
