#!/usr/bin/env bash
# Saving an export from the service's page: the page's button opens the real
# save dialog, the chosen file gets exactly the service's bytes and the page
# shows its path; a second save over the same file, confirmed in the dialog,
# replaces it with the other export.
source "$(dirname "$0")/lib.sh"

SAVE_DIR="$E2E_HOME/saved exports"
TARGET="$SAVE_DIR/norva-export.zip"
mkdir -p "$SAVE_DIR"

# The page's text as the user would copy it. The clipboard is emptied first
# (its owner quits), so a copy that did not happen never shows older text.
page_text() {
  timeout 0.3 xclip -quiet -selection clipboard -i </dev/null >/dev/null 2>&1 || true
  xdotool key --clearmodifiers ctrl+a ctrl+c
  sleep 0.2
  xclip -selection clipboard -o 2>/dev/null || true
}

# wait_for_page_line LINE SECONDS: the page shows LINE as a line of its own.
wait_for_page_line() {
  local i
  for i in $(seq 1 "$2"); do
    grep -qxF "$1" <<<"$(page_text)" && return 0
    sleep 0.5
  done
  return 1
}

# wait_for_file_bytes EXPECTED SECONDS: the saved file turns into a copy of EXPECTED.
wait_for_file_bytes() {
  local i
  for i in $(seq 1 $(($2 * 10))); do
    cmp -s "$1" "$TARGET" && return 0
    sleep 0.1
  done
  return 1
}

# choose_target: types the target's full path into the open save dialog.
choose_target() {
  wait_for_window "Save File" 15 || { screenshot e2e-save-export-failed; fail "no save dialog"; }
  SAVE_DIALOG=$(window_id "Save File")
  xdotool windowactivate --sync "$SAVE_DIALOG"
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 20 "$TARGET"
  sleep 0.3
  screenshot e2e-save-export-dialog
  xdotool key Return
}

# confirm_replace: accepts the question that the save dialog asks before it
# replaces a file; the question takes the focus from the dialog.
confirm_replace() {
  local i active
  for i in $(seq 1 100); do
    active=$(xdotool getactivewindow 2>/dev/null || true)
    [ -n "$active" ] && [ "$active" != "$main" ] && [ "$active" != "$SAVE_DIALOG" ] && break
    active=""
    sleep 0.1
  done
  [ -n "$active" ] || { screenshot e2e-save-export-failed; fail "no question before replacing"; }
  sleep 0.3
  screenshot e2e-save-export-replace
  xdotool key Return
}

start_client "$NORVA_BIN"
wait_for_window Norva 30 || fail "window Norva did not appear"
address=$(client_log | grep -o 'selected local service address 127\.0\.0\.1:[0-9]*' | awk '{print $NF}')
[ -n "$address" ] || fail "client.log names no service address"
main=$(window_id Norva)
xdotool windowactivate --sync "$main"
wait_for_page_line "这是用于演示和测试的示例服务。" 20 ||
  { screenshot e2e-save-export-failed; fail "the service's page did not show"; }

# First save: the page's "保存导出" button, focused when the page loads.
curl -sf "http://$address/exports/sample.zip" -o "$E2E_HOME/first.expected" || fail "curl of the export"
xdotool key Return
choose_target
wait_for_file_bytes "$E2E_HOME/first.expected" 20 ||
  { screenshot e2e-save-export-failed; fail "saved file does not hold the export"; }
xdotool windowactivate --sync "$main"
wait_for_page_line "$TARGET" 10 || fail "the page does not show the saved path"

# Second save over the same file, through the sized export.
size=300000
curl -sf "http://$address/exports/large.bin?size=$size" -o "$E2E_HOME/second.expected" ||
  fail "curl of the sized export"
xdotool key Tab ctrl+a
xdotool type "$size"
xdotool key Tab Return
choose_target
confirm_replace
wait_for_file_bytes "$E2E_HOME/second.expected" 20 ||
  { screenshot e2e-save-export-failed; fail "saved file was not replaced by the second export"; }
xdotool windowactivate --sync "$main"
wait_for_page_line "$TARGET" 10 || fail "the page does not show the saved path after replacing"
screenshot e2e-save-export
[ -z "$(find "$SAVE_DIR" -mindepth 1 ! -name norva-export.zip)" ] ||
  fail "stray files beside the saved export: $(ls -A "$SAVE_DIR")"

log=$(client_log)
grep -qF "GET /exports/sample.zip 200" <<<"$log" || fail "the service did not serve the export"
grep -qF "GET /exports/large.bin 200" <<<"$log" || fail "the service did not serve the sized export"

wmctrl -c Norva
wait_exit "$CLIENT_PID" 15
[ "$EXIT_STATUS" = 0 ] || fail "client exit status $EXIT_STATUS, expected 0"
echo "ok"
