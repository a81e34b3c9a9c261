# The rest of a case of client.sh whose start opens window "main" on the
# stand-in runtime: the window's title, size and place, a second start, the
# page's save of an export, and the close that ends the client with 0.
# Sourced by client.sh, once the client has been started; ends the case.

helper() { wine_run "$NORVA_E2E_HELPER" "$@"; }
log="$home/logs/client.log"
window_opened() { grep -q ' main window opened$' "$log" 2>/dev/null; }
wait_until 90 window_opened || fail "window main did not open"

# window_field NAME: a line of what the helper reports of the window.
window_field() { helper window Norva 10 | sed -n "s/^$1 //p"; }

# A window titled "Norva" at the screen's dpi with the inner size 1280 x 820
# logical pixels, or as much of it as the work area leaves, below its
# minimum size too; centred on the work area (to a pixel, for the halves
# that do not divide) and wholly inside it. In device pixels.
geometry=$(helper window Norva 30) || fail "no window titled Norva"
field() { sed -n "s/^$1 //p" <<<"$geometry"; }
[ "$(field dpi)" = "$dpi" ] || fail "the window's dpi is $(field dpi), expected $dpi"
read -r client_w client_h <<<"$(field client)"
read -r left top right bottom <<<"$(field frame)"
read -r work_left work_top work_right work_bottom <<<"$(field work)"
room_w=$((work_right - work_left - (right - left - client_w)))
room_h=$((work_bottom - work_top - (bottom - top - client_h)))
wanted_w=$((1280 * dpi / 96)) wanted_h=$((820 * dpi / 96))
expected_client="$((wanted_w < room_w ? wanted_w : room_w)) $((wanted_h < room_h ? wanted_h : room_h))"
[ "$client_w $client_h" = "$expected_client" ] ||
  fail "inner size $client_w $client_h, expected $expected_client in the work area $(field work)"
off_x=$((left + right - work_left - work_right))
off_y=$((top + bottom - work_top - work_bottom))
((off_x >= -1 && off_x <= 1 && off_y >= -1 && off_y <= 1)) ||
  fail "frame $(field frame) is not centred in the work area $(field work)"
((left >= work_left && top >= work_top && right <= work_right && bottom <= work_bottom)) ||
  fail "frame $(field frame) leaves the work area $(field work)"

second_records=()
if [ "$second" = yes ]; then
  helper minimize Norva || fail "could not minimise the window"
  is_iconic() { [ "$(window_field iconic)" = 1 ]; }
  is_restored() { [ "$(window_field iconic)" = 0 ]; }
  in_front() { [ "$(window_field foreground)" = 1 ]; }
  wait_until 10 is_iconic || fail "the window did not minimise"
  start_client "$folder" second
  wait_exit "$CLIENT_PID" 60
  [ "$EXIT_STATUS" = 0 ] || fail "the second start ended with $EXIT_STATUS, expected 0"
  [ "$(marked norva.exe | wc -w)" = 1 ] || fail "services running: $(marked norva.exe)"
  wait_until 10 is_restored || fail "the window stayed minimised"
  wait_until 10 in_front || fail "the window did not come to the front"
  second_records=("client client logger initialized at $NORVA_WORKDIR\\logs"
    "client starting Norva client")
fi

if [ "$export" = yes ]; then
  port=$(sed -n 's/.* selected local service address 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$log")
  service="http://127.0.0.1:$port/"
  saved="$home/saved-export.zip"
  call='{"url":"'"${service}"'exports/sample.zip","fileName":"norva-export.zip"}'
  # page_call ID ANSWER: the page calls save_export_archive, and the save
  # dialog is answered with ANSWER (a path, or "-" to cancel).
  page_call() {
    helper page-call Norva "$(windows_path "$journal")" "$service" "$1" save_export_archive "$call" ||
      fail "the stand-in could not raise the page's call"
    helper save-dialog 60 "$2" || fail "no save dialog"
    helper answer "$(windows_path "$journal")" "$1" 60 || fail "the page got no answer"
  }
  escaped=$(windows_path "$saved" | sed 's/\\/\\\\/g')
  reply=$(page_call 1 "$(windows_path "$saved")")
  [ "$reply" = '{"ok":true,"value":"'"$escaped"'"}' ] || fail "the save answered $reply"
  curl -sf "${service}exports/sample.zip" -o "$home/expected.zip" || fail "the service has no export"
  cmp -s "$saved" "$home/expected.zip" || fail "the saved file differs from the service's export"
  reply=$(page_call 2 -)
  [ "$reply" = '{"ok":true,"value":null}' ] || fail "the cancelled save answered $reply"
fi

helper close Norva || fail "could not close the window"
ended_with 0
expected=(
  "${healthy_start[@]}"
  "client main window opened"
  "${second_records[@]}"
  "client main window close requested"
  "sidecar stopping sidecar"
)
check_records
echo "ok"
exit 0
