#!/usr/bin/env bash
# Without the service beside it, the client shows why in a message box and
# exits with 1 once the box is dismissed.
source "$(dirname "$0")/lib.sh"

lonely="$E2E_HOME/lonely"
mkdir -p "$lonely"
cp "$NORVA_BIN/norva-client" "$lonely/"
start_client "$lonely"
wait_for_window "Norva 启动失败" 30 || fail "no failure message box"
screenshot e2e-missing-service
xdotool windowactivate --sync "$(window_id 'Norva 启动失败')" key Return
wait_exit "$CLIENT_PID" 15
status=$EXIT_STATUS
[ "$status" = 1 ] || fail "exit status $status, expected 1"
grep -qF "startup failed: 无法启动本地服务：" <<<"$(client_log)" || fail "log lacks the spawn failure"
grep -qF "Norva client startup failed: 无法启动本地服务：" "$E2E_HOME/client.stderr" || fail "stderr lacks the failure"
echo "ok"
