#!/usr/bin/env bash
# norva-client.exe under Wine, as a user starts it. Each case starts the
# client with the sample service beside it, in a folder of its own, and
# checks the log's records in order and that no service is left behind.
#
# Wine has no WebView2 runtime: with the SDK's loader every start ends in the
# failure path, and the case checks the message box (its title, and the
# failure text that the log and standard error carry as well), the service
# running while the box is up and status 1 once it is dismissed. With the
# stand-in runtime (a test-only WebView2Loader.dll that draws nothing) the
# start opens window "main": the case checks its title, size and place, and
# that closing it ends the client with 0.
#
# Usage: client.sh CASE, one of the table's rows:
#   runtimes:  folders under %LOCALAPPDATA%\Norva\webview2-x64 that hold
#              msedgewebview2.exe ("-": none; "name/" holds a folder of that
#              name instead, which makes no runtime)
#   chosen:    the folder whose runtime the failure must name ("-": none)
#   program:   build (the build's folder) or installed (`cmake --install`,
#              then the folder copied elsewhere)
#   second:    yes: a second start while the box or the window is up hands
#              over, ends with 0, shows no box of its own and starts no
#              service; the window, minimised first, comes back
#   loader:    sdk (the SDK's loader, no runtime) or stand-in
#   export:    yes: the service's page saves an export (the page's call
#              raised through the stand-in), then cancels a second one
#   dpi:       the screen's dpi (Wine's LogPixels); any but 96 runs in a
#              Wine prefix of its own, on a display of its own
#   screen:    that display's size ("-": the test display)
cases=(
  # case           runtimes         chosen  program    second  loader    export  dpi  screen
  "no_runtime      -                -       build      no      sdk       no      96   -"
  "fixed_runtime   120.0,99.0,999/  99.0    build      no      sdk       no      96   -"
  "second_start    -                -       build      yes     sdk       no      96   -"
  "installed       -                -       installed  no      sdk       no      96   -"
  "window_opened   -                -       build      no      stand-in  no      96   -"
  "brought_forward -                -       build      yes     stand-in  no      96   -"
  "export_saved    -                -       build      no      stand-in  yes     96   -"
  "opened_at_144   -                -       build      no      stand-in  no      144  2560x1600"
  "small_at_144    -                -       build      no      stand-in  no      144  1366x768"
)
set -euo pipefail

: "${NORVA_BIN:?NORVA_BIN must name the folder holding norva-client.exe and norva.exe}"
: "${NORVA_BUILD_DIR:?NORVA_BUILD_DIR must name the Windows build folder}"
: "${NORVA_WINE_RUN:?NORVA_WINE_RUN must name scripts/lib/wine-run}"
: "${NORVA_E2E_HELPER:?NORVA_E2E_HELPER must name e2e_helper.exe}"
: "${NORVA_OBJDUMP:?NORVA_OBJDUMP must name objdump for Windows programs}"
: "${NORVA_STAND_IN:?NORVA_STAND_IN must name the folder of the stand-in WebView2Loader.dll}"
: "${DISPLAY:?the Windows program needs a display}"

row=
for entry in "${cases[@]}"; do
  read -r name runtimes chosen program second loader export dpi screen <<<"$entry"
  [ "$name" = "${1:-}" ] && row=$entry && break
done
[ -n "$row" ] || { echo "usage: $0 CASE (one of the table's rows)" >&2; exit 2; }

home=$(mktemp -d)
windows_path() { local p=${1//\//\\}; echo "Z:$p"; }
# Every process of this test carries the mark in its Linux environment, the
# Windows programs that Wine runs for it too.
export NORVA_E2E_RUN="$home"
export NORVA_WORKDIR
NORVA_WORKDIR=$(windows_path "$home")
unset NORVA_CONFIG_FILE NORVA_CONFIG WEBVIEW2_BROWSER_EXECUTABLE_FOLDER
local_app_data="$home/local"
mkdir -p "$local_app_data"
source "$(dirname "$0")/../processes.sh"

fail() {
  echo "FAIL ($name): $*" >&2
  echo "--- client.log ---" >&2
  cat "$home/logs/client.log" >&2 2>/dev/null || true
  echo "--- standard error ---" >&2
  cat "$home"/*.stderr >&2 2>/dev/null || true
  exit 1
}

no_service() { [ -z "$(marked norva.exe)" ]; }

# A dpi of its own lives in a prefix of its own, whose server is bound to
# the display of this case.
prefix=$NORVA_BUILD_DIR/wine
[ "$dpi" = 96 ] || prefix=$NORVA_BUILD_DIR/wine-dpi-$dpi
stop_prefix() { WINEPREFIX="$prefix" /usr/lib/wine/wineserver -k 2>/dev/null || true; }

cleanup() {
  local status=$? pid
  for pid in $(marked norva-client.ex) $(marked norva.exe) $(marked e2e_helper.exe); do
    kill -KILL "$pid" 2>/dev/null || true
  done
  if [ "$screen" != - ]; then
    stop_prefix
    stop_display
  fi
  cd /
  rm -rf "$home" 2>/dev/null || echo "note: could not remove $home" >&2
  exit "$status"
}
trap cleanup EXIT

wine_run() { "$NORVA_WINE_RUN" "$prefix" "$@"; }

if [ "$screen" != - ]; then
  source "$(dirname "$0")/../../../scripts/lib/display.sh"
  stop_prefix
  start_display "$screen"
fi
if [ "$dpi" != 96 ]; then
  wine_run reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f \
    >"$home/reg.out" 2>&1 || fail "could not set the dpi: $(cat "$home/reg.out")"
  # The session that made a new prefix keeps telling other programs that its
  # windows have the dpi it started with; the client's starts a new one.
  stop_prefix
fi

# The client's records of a start that reaches a healthy service.
healthy_start=(
  "client client logger initialized at $NORVA_WORKDIR\\logs"
  "client starting Norva client"
  "client application setup complete"
  "client selected local service address 127.0.0.1:PORT"
  "sidecar norva sidecar spawned"
  "sidecar local service health check passed"
)

# ended_with STATUS: the first start ends with STATUS and leaves no service.
ended_with() {
  wait_exit "$first" 30
  [ "$EXIT_STATUS" = "$1" ] || fail "exit status $EXIT_STATUS, expected $1"
  wait_until 15 no_service || fail "services left running: $(marked norva.exe)"
}

# check_records: the records of the client's own sources are those of the
# array `expected`, in order; the relay's records of the service's output
# and end fall in between.
check_records() {
  local records i
  mapfile -t records < <(sed -E 's/^.{24}[a-z]+ +//; s/(127\.0\.0\.1:)[0-9]+$/\1PORT/' "$home/logs/client.log" |
    grep -E '^(client|sidecar) ' | grep -vE '^sidecar (exited|process error): ')
  [ "${#records[@]}" = "${#expected[@]}" ] ||
    fail "${#records[@]} records of the client, expected ${#expected[@]}"
  for i in "${!expected[@]}"; do
    [ "${records[$i]}" = "${expected[$i]}" ] ||
      fail "record $((i + 1)) is '${records[$i]}', expected '${expected[$i]}'"
  done
}

# start_client FOLDER LABEL: starts FOLDER's client in the background, in the
# test's home, with the test's %LOCALAPPDATA%; CLIENT_PID is the process that
# ends with the client's status.
journal="$home/stand-in.jsonl"
start_client() {
  (cd "$home" && exec "$NORVA_WINE_RUN" "$prefix" "$NORVA_E2E_HELPER" run \
    "LOCALAPPDATA=$(windows_path "$local_app_data")" \
    "NORVA_STAND_IN_JOURNAL=$(windows_path "$journal")" -- "$(windows_path "$1")\\norva-client.exe") \
    >"$home/$2.stdout" 2>"$home/$2.stderr" &
  CLIENT_PID=$!
}

# The runtime folders.
chosen_folder=
if [ "$runtimes" != - ]; then
  for runtime in ${runtimes//,/ }; do
    folder="$local_app_data/Norva/webview2-x64/${runtime%/}"
    if [[ "$runtime" == */ ]]; then
      mkdir -p "$folder/msedgewebview2.exe"
    else
      mkdir -p "$folder" && : >"$folder/msedgewebview2.exe"
    fi
  done
fi
[ "$chosen" = - ] || chosen_folder=$(windows_path "$local_app_data/Norva/webview2-x64/$chosen")

# The program's folder.
folder=$NORVA_BIN
if [ "$program" = installed ]; then
  cmake --install "$NORVA_BUILD_DIR" --prefix "$home/prefix" >"$home/install.out" 2>&1 ||
    fail "cmake --install failed: $(cat "$home/install.out")"
  installed=$(cd "$home/prefix" && find . -mindepth 1 | sort | tr '\n' ' ')
  [ "$installed" = "./WebView2Loader.dll ./norva-client.exe ./norva.exe " ] ||
    fail "the installed folder holds $installed"
  # Programs handed to users carry no debug information; the build's copies do.
  for program in norva-client.exe norva.exe; do
    if "$NORVA_OBJDUMP" -h "$home/prefix/$program" | grep -q '\.debug_'; then
      fail "the installed $program carries debug information"
    fi
  done
  folder="$home/Program Files/Norva"
  mkdir -p "$home/Program Files"
  cp -r "$home/prefix" "$folder"
  rm -rf "$home/prefix"
  icon=$(wine_run "$NORVA_E2E_HELPER" icon "$(windows_path "$folder")\\norva-client.exe" | tr -d '\r')
  [ "$icon" = "16x16x32 24x24x32 32x32x32 48x48x32 64x64x32 256x256x32" ] ||
    fail "the program's icon holds $icon"
  # A GUI program: no console window opens with it.
  headers=$("$NORVA_OBJDUMP" -p "$folder/norva-client.exe")
  grep -qE '^Subsystem.*\(Windows GUI\)' <<<"$headers" || fail "norva-client.exe is no GUI program"
fi

if [ "$loader" = stand-in ]; then
  # The build's programs with the stand-in in place of the SDK's loader.
  folder="$home/Norva"
  mkdir -p "$folder"
  cp "$NORVA_BIN/norva-client.exe" "$NORVA_BIN/norva.exe" "$NORVA_STAND_IN/WebView2Loader.dll" "$folder/"
fi

start_client "$folder" client
first=$CLIENT_PID
[ "$loader" = stand-in ] && source "$(dirname "$0")/opened.sh"
wine_run "$NORVA_E2E_HELPER" box 60 leave >"$home/box" 2>"$home/box.stderr" ||
  fail "no message box: $(cat "$home/box.stderr")"
title=$(sed -n 1p "$home/box")
text=$(sed -n 2p "$home/box")
[ "$title" = "Norva 启动失败" ] || fail "message box titled '$title'"
[[ "$text" == "无法打开 Norva 窗口："?* ]] || fail "message box says '$text'"
if [ -n "$chosen_folder" ]; then
  [[ "$text" == *"$chosen_folder"* ]] || fail "the failure names no runtime $chosen_folder: $text"
fi

# The service runs while the box is up, the one from the client's own folder.
service=$(marked norva.exe)
[ "$(wc -w <<<"$service")" = 1 ] || fail "services running while the box is up: '$service'"
[[ "$(tr '\0' ' ' <"/proc/$service/cmdline")" == "$(windows_path "$folder")\\norva.exe"* ]] ||
  fail "the service is not the one beside the client: $(tr '\0' ' ' <"/proc/$service/cmdline")"

if [ "$second" = yes ]; then
  start_client "$folder" second
  wait_exit "$CLIENT_PID" 60
  [ "$EXIT_STATUS" = 0 ] || fail "the second start ended with $EXIT_STATUS, expected 0"
fi

wine_run "$NORVA_E2E_HELPER" box 10 >/dev/null 2>&1 || fail "could not dismiss the message box"
ended_with 1

expected=(
  "${healthy_start[@]}"
  "client startup failed: $text"
)
[ "$second" = yes ] && expected+=(
  "client client logger initialized at $NORVA_WORKDIR\\logs"
  "client starting Norva client")
expected+=("sidecar stopping sidecar")
check_records
# The line as written, up to its one LF: a CR before it is no part of the text.
grep -qxF "Norva client startup failed: $text" "$home/client.stderr" ||
  fail "standard error lacks the failure, ended in one LF"
echo "ok"
