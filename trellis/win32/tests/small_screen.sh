#!/usr/bin/env bash
# Opens the client's centred window on a 1366x768 screen, where it does not
# fit, under Wine, which takes its screen from the X display: the case checks
# the screen Wine reports and that the window's title bar and left edge lie
# inside the work area. The prefix is this test's own, so that no Wine
# server started for another display answers with that display's screen.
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
TRELLIS_TEST_SCREEN=1366x768 "$wine_run" "$prefix" "$program" --gtest_color=no \
  --gtest_filter=WebviewTest.CentredWindowOpensInsideThePrimaryWorkArea
