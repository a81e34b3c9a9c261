# Helpers for whole-program tests: each test runs the real client with the
# sample service beside it on the X display the test command provides, in a
# home folder of its own.
set -euo pipefail

: "${NORVA_BIN:?NORVA_BIN must name the folder holding norva-client and norva}"
: "${DISPLAY:?whole-program tests need a display}"

E2E_HOME=$(mktemp -d)
export HOME="$E2E_HOME" XDG_DATA_HOME="$E2E_HOME/.local/share" XDG_CONFIG_HOME="$E2E_HOME/.config"
export XDG_CACHE_HOME="$E2E_HOME/.cache" NO_AT_BRIDGE=1
unset NORVA_WORKDIR NORVA_CONFIG_FILE NORVA_CONFIG USERPROFILE DBUS_SESSION_BUS_ADDRESS
ARTEFACTS=${E2E_ARTEFACTS:-$PWD}
CLIENT_PIDS=()
# Each test is a login session of its own, so clients of other tests or of
# the user never take its starts over (and it never takes theirs).
export XDG_SESSION_ID="norva-e2e-$$"
# Every process this test starts inherits this mark, services included, so
# that they can be found even once their client has gone.
export NORVA_E2E_RUN="$E2E_HOME"

source "$(dirname "${BASH_SOURCE[0]}")/processes.sh"

# test_services: the pids of this test's norva processes still running.
test_services() { marked norva; }

# marked_processes: every process still running that this test started,
# the web view's helper processes included (they inherit the mark).
marked_processes() {
  local environ pid
  for environ in $(grep -lzxF "NORVA_E2E_RUN=$NORVA_E2E_RUN" /proc/[0-9]*/environ 2>/dev/null); do
    pid=${environ#/proc/}
    pid=${pid%/environ}
    [ "$pid" != "$$" ] && [ "$pid" != "$BASHPID" ] && alive "$pid" && echo "$pid"
  done
  return 0
}
no_marked_processes() { [ -z "$(marked_processes)" ]; }

cleanup() {
  local status=$? pid
  for pid in "${CLIENT_PIDS[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  for pid in $(test_services); do kill -KILL "$pid" 2>/dev/null || true; done
  # Processes still ending may write into the home folder while it is
  # removed; wait for them, and let a failed removal never decide the result.
  wait_until 10 no_marked_processes || true
  cd /
  rm -rf "$E2E_HOME" 2>/dev/null || rm -rf "$E2E_HOME" ||
    echo "note: could not remove $E2E_HOME" >&2
  exit "$status"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  echo "--- client.log ---" >&2
  find "$E2E_HOME" -name client.log -exec cat {} \; >&2 || true
  exit 1
}

# start_client BIN_DIR [ENV...]: starts norva-client from BIN_DIR in the
# background, with ENV (NAME=VALUE or -u NAME, as env takes them) changed.
start_client() {
  local bin=$1
  shift
  (cd "$E2E_HOME" && exec env "$@" "$bin/norva-client") \
    >>"$E2E_HOME/client.stdout" 2>>"$E2E_HOME/client.stderr" &
  CLIENT_PID=$!
  CLIENT_PIDS+=("$CLIENT_PID")
}

# window_shown TITLE: a window with exactly that title is mapped.
window_shown() { xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; }
window_gone() { ! window_shown "$1"; }

# wait_for_window TITLE SECONDS: waits until a window with exactly that title is mapped.
wait_for_window() { wait_until "$2" window_shown "$1"; }

# window_id TITLE: the id of a mapped window with exactly that title. A
# search fails now and then while another window is being destroyed under it
# (BadWindow), so a failed or empty search is made again.
found_window() {
  WINDOW_ID=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1) || true
  [ -n "$WINDOW_ID" ]
}
window_id() {
  WINDOW_ID=
  wait_until 10 found_window "$1" || true
  echo "$WINDOW_ID"
}

client_log() { find "$E2E_HOME" -name client.log -exec cat {} \; ; }


service_pid_of() { pgrep -P "$1" -x norva || true; }
has_service() { [ -n "$(service_pid_of "$1")" ]; }
no_test_services() { [ -z "$(test_services)" ]; }
# log_has TEXT: client.log holds TEXT.
log_has() { grep -qF "$1" <<<"$(client_log)"; }

screenshot() { import -window root "$ARTEFACTS/$1.png" 2>/dev/null || true; }
# drawn WINDOW_ID: the window shows more than a blank area (drawn text has
# many colours, an empty window one or two). For screenshots worth keeping.
drawn() {
  local colours
  colours=$(import -window "$1" miff:- 2>/dev/null | identify -format %k - 2>/dev/null)
  [ "${colours:-0}" -gt 16 ]
}
