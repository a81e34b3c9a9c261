#!/usr/bin/env bash
# Saving an export from the service's page: the page's button opens the real
# save dialog, the chosen file gets exactly the service's bytes and the page
# shows its path; a second save over the same file, confirmed in the dialog,
# replaces it with the other export.
source "$(dirname "$0")/lib.sh"

SAVE_DIR="$E2E_HOME/saved exports"
TARGET="$SAVE_DIR/norva-export.zip"
mkdir -p "$SAVE_DIR"

clipboard() { xclip -selection clipboard -o 2>/dev/null; }
clipboard_is() { [ "$(clipboard)" = "$1" ]; }
clipboard_filled() { [ -n "$(clipboard)" ]; }

# empty_clipboard: leaves the clipboard without an owner, so a copy that did
# not happen never shows older text. A marker is put there first, so that
# its owner is known to hold it when it quits.
empty_clipboard() {
  local marker="norva-e2e-empty-$$" owner
  printf '%s' "$marker" | xclip -quiet -selection clipboard -i >/dev/null 2>&1 &
  owner=$!
  wait_until 5 clipboard_is "$marker" || true
  kill "$owner" 2>/dev/null || true
  wait "$owner" 2>/dev/null || true
}

# copied_text: the text of the focused field or page as the user would copy
# it (select all, copy); empty when nothing was copied.
copied_text() {
  empty_clipboard
  xdotool key --clearmodifiers ctrl+a ctrl+c
  wait_until 5 clipboard_filled && clipboard || true
}

page_has_line() { grep -qxF "$1" <<<"$(copied_text)"; }
# wait_for_page_line LINE SECONDS: the page shows LINE as a line of its own.
wait_for_page_line() { wait_until "$2" page_has_line "$1"; }

same_bytes() { cmp -s "$1" "$2"; }
# wait_for_file_bytes EXPECTED SECONDS: the saved file turns into a copy of EXPECTED.
wait_for_file_bytes() { wait_until "$2" same_bytes "$1" "$TARGET"; }

# save_dialog_shown: the client shows its save dialog, which has no title;
# SAVE_DIALOG is its id.
save_dialog_shown() {
  SAVE_DIALOG=$(xdotool search --all --onlyvisible --pid "$CLIENT_PID" --name '^$' 2>/dev/null |
    head -n1) || true
  [ -n "$SAVE_DIALOG" ]
}

# choose_target: types the target's full path into the open save dialog, and
# accepts it once the name field holds it (keys typed into a dialog that is
# still settling can be lost: then it is typed again).
choose_target() {
  wait_until 15 save_dialog_shown || { screenshot e2e-save-export-failed; fail "no save dialog"; }
  xdotool windowactivate --sync "$SAVE_DIALOG"
  local attempt
  for attempt in 1 2 3; do
    xdotool key --clearmodifiers ctrl+a
    xdotool type --delay 20 "$TARGET"
    [ "$(copied_text)" = "$TARGET" ] && break
    [ "$attempt" != 3 ] || { screenshot e2e-save-export-failed; fail "the name field never held $TARGET"; }
  done
  xdotool key End  # the cursor back after the path, as typing left it
  screenshot e2e-save-export-dialog
  xdotool key Return
}

# confirm_replace: accepts the question that the save dialog asks before it
# replaces a file; the question takes the focus from the dialog.
confirm_replace() {
  local active=""
  question_active() {
    active=$(xdotool getactivewindow 2>/dev/null || true)
    [ -n "$active" ] && [ "$active" != "$main" ] && [ "$active" != "$SAVE_DIALOG" ]
  }
  wait_until 10 question_active || active=""
  [ -n "$active" ] || { screenshot e2e-save-export-failed; fail "no question before replacing"; }
  wait_until 5 drawn "$active" || true  # only the screenshot needs it drawn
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
