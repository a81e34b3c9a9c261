#!/usr/bin/env bash
# Start-up of the client next to the smallest GTK + WebKitGTK program that
# shows the same page (minimal_webview), run interleaved so that both see the
# same machine. For each run: milliseconds from the launch to the client's
# record "main window opened", and to the minimal program's window shown with
# its page requested. Prints both medians and their difference, and the load
# before and after.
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
now_ms() { date +%s%3N; }

# The page the minimal program shows: the sample service's, served once for all runs.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
NORVA_BIND="127.0.0.1:$port" "$bin/norva" >/dev/null 2>&1 &
service_pid=$!
until curl -fs "http://127.0.0.1:$port/api/v1/health" >/dev/null 2>&1; do sleep 0.01; done
url="http://127.0.0.1:$port/"

# Milliseconds to the client's record, or nothing when it never came (for
# example when another client of this user took the start over).
client_once() {
  local bin=$1 home t0 pid log="" line stamp
  home=$(mktemp -d)
  t0=$(now_ms)
  (cd "$home" && HOME="$home" XDG_DATA_HOME="$home/data" exec "$bin/norva-client") >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 1 1000); do
    log="$home/norva/logs/client.log"
    line=$(grep -m1 "main window opened" "$log" 2>/dev/null || true)
    [ -n "$line" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.01
  done
  wmctrl -c Norva 2>/dev/null || true
  for _ in $(seq 1 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.01; done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -rf "$home"
  [ -n "$line" ] || return 0
  stamp=$(date -d "${line:0:23}" +%s%3N)
  echo $((stamp - t0))
}

minimal_once() {
  local home t0 shown
  home=$(mktemp -d)
  t0=$(now_ms)
  shown=$(HOME="$home" XDG_DATA_HOME="$home/data" "$bench/minimal_webview" "$url" 2>/dev/null | head -n1)
  rm -rf "$home"
  echo $((shown - t0))
}

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
programs=(client minimal)
[ -n "$baseline" ] && programs+=(baseline)
declare -A times=()
run_one() {
  local t
  case $1 in
    client) t=$(client_once "$bin") ;;
    baseline) t=$(client_once "$baseline") ;;
    minimal) t=$(minimal_once) ;;
  esac
  if [ -n "$t" ]; then times[$1]+="$t "; else echo "run $2: the $1 showed no window" >&2; fi
}
n=${#programs[@]}
for i in $(seq 1 "$runs"); do
  for k in $(seq 0 $((n - 1))); do run_one "${programs[$(((i + k) % n))]}" "$i"; done
done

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
