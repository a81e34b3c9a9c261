#!/usr/bin/env bash
# Measures the time from the client's start to its record "main window opened"
# with a sample service that is ready at once, beside the time the sample
# service alone needs to answer its health check. Prints the medians.
# Usage: bench/startup.sh [RUNS]   (after a build into build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${NORVA_BIN:-$root/build/bin}
runs=${1:-9}

if [ -z "${DISPLAY:-}" ]; then
  source "$root/scripts/lib/display.sh"
  trap stop_display EXIT
  start_display
fi

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }
now_ms() { date +%s%3N; }

client_times=()
for i in $(seq 1 "$runs"); do
  home=$(mktemp -d)
  t0=$(now_ms)
  (cd "$home" && HOME="$home" XDG_DATA_HOME="$home/data" exec "$bin/norva-client") >/dev/null 2>&1 &
  pid=$!
  log=""
  for _ in $(seq 1 600); do
    log=$(find "$home" -name client.log 2>/dev/null | head -n1)
    [ -n "$log" ] && grep -q "main window opened" "$log" && break
    sleep 0.01
  done
  t1=$(now_ms)
  client_times+=($((t1 - t0)))
  wmctrl -c Norva 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -rf "$home"
done

service_times=()
for i in $(seq 1 "$runs"); do
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  t0=$(now_ms)
  NORVA_BIND="127.0.0.1:$port" "$bin/norva" >/dev/null 2>&1 &
  pid=$!
  until curl -fs "http://127.0.0.1:$port/api/v1/health" >/dev/null 2>&1; do sleep 0.005; done
  t1=$(now_ms)
  service_times+=($((t1 - t0)))
  kill "$pid"; wait "$pid" 2>/dev/null || true
done

echo "client start to 'main window opened' (ms): ${client_times[*]}"
echo "  median: $(printf '%s\n' "${client_times[@]}" | median) ms"
echo "sample service start to healthy (ms): ${service_times[*]}"
echo "  median: $(printf '%s\n' "${service_times[@]}" | median) ms"
