#!/usr/bin/env bash
# Opens the client's centred window on a 1366x768 screen, where it does not
# fit, under Wine, which takes its screen from the X display, at 96, 120 and
# 144 dpi (Wine's LogPixels, which each program reads as it starts): the
# case checks the screen and dpi Wine reports and that the whole window lies
# inside the work area. The prefix is this test's own, so that no Wine
# server started for another display answers with that display's screen,
# and no other test sees its dpi.
# Usage: small_screen.sh WINE_RUN PREFIX PROGRAM
set -euo pipefail
wine_run=$1 prefix=$2 program=$3
root=$(cd "$(dirname "$0")/../../.." && pwd)
source "$root/scripts/lib/display.sh"
stop_all() {
  WINEPREFIX="$prefix" /usr/lib/wine/wineserver -k 2>/dev/null || true
  stop_display
}
trap stop_all EXIT
start_display 1366x768
status=0
for dpi in 96 120 144; do
  echo "at $dpi dpi:"
  "$wine_run" "$prefix" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD \
    /d "$dpi" /f >/dev/null
  TRELLIS_TEST_SCREEN=1366x768 TRELLIS_TEST_DPI=$dpi "$wine_run" "$prefix" "$program" \
    --gtest_color=no --gtest_filter=WebviewTest.CentredWindowOpensInsideThePrimaryWorkArea ||
    status=1
done
exit $status
