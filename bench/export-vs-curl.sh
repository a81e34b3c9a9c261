#!/usr/bin/env bash
# Saves a large export from the sample service through the client's download
# function and with `curl -o`, several runs each, and prints the median
# times, their ratio and the peak memory of each. The download function
# flushes the file to disk before it renames it into place, so curl is also
# timed followed by `sync` of its file, the like-for-like comparison.
# NORVA_BASELINE_EXPORT=<an older build's export_bench> times that one too,
# in the same rounds, for a before/after comparison in one run.
#   bench/export-vs-curl.sh [BUILD_DIR] [SIZE_BYTES] [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
size=${2:-$((1024 * 1024 * 1024))}
runs=${3:-5}
baseline=${NORVA_BASELINE_EXPORT:-}

for tool in "$build/bin/norva" "$build/bench/export_bench" /usr/bin/time curl; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (build first; scripts/setup-deps)" >&2; exit 2; }
done

work=$(mktemp -d)
service_pid=
cleanup() {
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

NORVA_BIND=127.0.0.1:0 "$build/bin/norva" >"$work/service.out" 2>&1 &
service_pid=$!
for _ in $(seq 100); do
  address=$(sed -n 's/^norva sample service listening on //p' "$work/service.out" | head -1)
  [ -n "$address" ] && break
  sleep 0.1
done
[ -n "$address" ] || { echo "the sample service did not start" >&2; exit 1; }
url="http://$address/exports/bench.bin?size=$size"

# Runs one download under /usr/bin/time; prints "seconds kilobytes".
measure() {
  rm -f "$work/out"
  /usr/bin/time -v -o "$work/time" "$@" >/dev/null
  [ "$(stat -c %s "$work/out")" -eq "$size" ] || { echo "short download by $1" >&2; exit 1; }
  awk -F': ' '/Elapsed \(wall clock\)/ {
                 n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; t = s }
               /Maximum resident set size/ { m = $2 }
               END { print t, m }' "$work/time"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

: >"$work/client" && : >"$work/curl" && : >"$work/curl_sync" && : >"$work/baseline"
for i in $(seq "$runs"); do
  measure "$build/bench/export_bench" "$url" "$work/out" >>"$work/client"
  [ -z "$baseline" ] || measure "$baseline" "$url" "$work/out" >>"$work/baseline"
  measure curl -s -S -o "$work/out" "$url" >>"$work/curl"
  measure sh -c 'curl -s -S -o "$1" "$2" && sync "$1"' sh "$work/out" "$url" >>"$work/curl_sync"
done

time_of() { cut -d' ' -f1 "$work/$1" | median; }
peak_of() { cut -d' ' -f2 "$work/$1" | sort -n | tail -1; }
ratios() {
  awk -v name="$1" -v a="$2" -v b="$curl_time" -v c="$curl_sync_time" 'BEGIN {
    if (b > 0) printf "time ratio %s / curl -o: %.2f\n", name, a / b
    if (c > 0) printf "time ratio %s / (curl -o; sync): %.2f\n", name, a / c }'
}
client_time=$(time_of client)
curl_time=$(time_of curl)
curl_sync_time=$(time_of curl_sync)

echo "export of $size bytes, $runs runs each"
printf '%-14s median %8.2f s   peak RSS %8d KiB\n' "export_bench" "$client_time" "$(peak_of client)"
printf '%-14s median %8.2f s   peak RSS %8d KiB\n' "curl -o" "$curl_time" "$(peak_of curl)"
printf '%-14s median %8.2f s\n' "curl -o; sync" "$curl_sync_time"
if [ -n "$baseline" ]; then
  baseline_time=$(time_of baseline)
  printf '%-14s median %8.2f s   peak RSS %8d KiB\n' "baseline" "$baseline_time" "$(peak_of baseline)"
  ratios baseline "$baseline_time"
fi
ratios export_bench "$client_time"
