#!/usr/bin/env bash
# A service that never becomes ready: after 20 s the client reports the health
# failure, leaves no service running and exits with 1.
source "$(dirname "$0")/lib.sh"
export NORVA_SAMPLE_NEVER_READY=1

start_client "$NORVA_BIN"
wait_until 20 has_service "$CLIENT_PID" || fail "no service process under the client"
service=$(service_pid_of "$CLIENT_PID")
[ -n "$service" ] || fail "no service process under the client"
wait_for_window "Norva 启动失败" 40 || fail "no failure message box"
! alive "$service" || fail "service still runs while the message box shows"
xdotool windowactivate --sync "$(window_id 'Norva 启动失败')" key Return
wait_exit "$CLIENT_PID" 15
status=$EXIT_STATUS
[ "$status" = 1 ] || fail "exit status $status, expected 1"
grep -qF "startup failed: 本地服务未能在 20 秒内启动（127.0.0.1:" <<<"$(client_log)" || fail "log lacks the health failure"
echo "ok"
