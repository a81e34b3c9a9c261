#!/usr/bin/env bash
# Start-up of the client next to the smallest GTK + WebKitGTK program that
# shows the same page (minimal_webview), run interleaved so that both see the
# same machine. For each run: milliseconds from the launch to the client's
# record "main window opened", and to the minimal program's window shown with
# its page requested. Prints both medians and their difference, and the load
# before and after. Nothing else is started while a program starts up.
# Each round starts with a different program, so that none always runs in
# the wake of the same other one (its exiting web processes, its service).
# NORVA_BASELINE_BIN=<folder with an older norva-client and norva> adds that
# build to every round, for a before/after comparison in one run.
# A desktop session has a D-Bus session bus. On a bare display there is
# none, and every GTK program then starts dbus-launch itself, several times,
# which no user waits for: both programs get a private session bus, unless
# NORVA_BENCH_NO_BUS=1.
# Usage: bench/startup.sh [RUNS]   (after a build into build/)
set -euo pipefail
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ -z "${NORVA_BENCH_NO_BUS:-}" ] &&
  command -v dbus-run-session >/dev/null; then
  exec dbus-run-session -- "$0" "$@" 2> >(grep -v '^dbus-daemon' >&2)
fi
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${NORVA_BIN:-$root/build/bin}
bench=${NORVA_BENCH_BIN:-$root/build/bench}
baseline=${NORVA_BASELINE_BIN:-}
runs=${1:-11}

service_pid=""
cleanup() {
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null || true
  [ -n "${NORVA_XVFB_PID:-}" ] && stop_display
}
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  source "$root/scripts/lib/display.sh"
  start_display
fi

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }

# The page the minimal program shows: the sample service's, served once for all runs.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
NORVA_BIND="127.0.0.1:$port" "$bin/norva" >/dev/null 2>&1 &
service_pid=$!
until curl -fs "http://127.0.0.1:$port/api/v1/health" >/dev/null 2>&1; do sleep 0.01; done
url="http://127.0.0.1:$port/"

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
declare -A times=()
while read -r name rest; do times[$name]=$rest; done < <(
  python3 "$root/bench/startup_rounds.py" "$runs" "$url" "$bin" "$bench/minimal_webview" "$baseline")

med() { printf '%s\n' ${times[$1]:-} | median; }
client_median=$(med client)
minimal_median=$(med minimal)
echo "session bus: $([ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] && echo yes || echo none)"
echo "load before: $load_before"
echo "load after:  $(cut -d' ' -f1-3 /proc/loadavg)"
echo "client launch to 'main window opened' (ms): ${times[client]:-}"
[ -n "$baseline" ] && echo "baseline client launch to 'main window opened' (ms): ${times[baseline]:-}"
echo "minimal program launch to window shown (ms): ${times[minimal]:-}"
echo "median client:  $client_median ms"
if [ -n "$baseline" ]; then
  baseline_median=$(med baseline)
  echo "median baseline client: $baseline_median ms"
  echo "baseline difference: $(awk -v a="$baseline_median" -v b="$minimal_median" 'BEGIN {print a - b}') ms"
fi
echo "median minimal: $minimal_median ms"
echo "difference: $(awk -v a="$client_median" -v b="$minimal_median" 'BEGIN {print a - b}') ms"
