#!/usr/bin/env bash
# A clean install into a temporary prefix: the programs are stripped, the
# installed client starts the service installed beside it, and its window
# carries the class that the installed desktop entry names, with the entry's
# icon in the hicolor theme.
source "$(dirname "$0")/lib.sh"
: "${NORVA_BUILD_DIR:?NORVA_BUILD_DIR must name the build folder to install from}"

prefix="$E2E_HOME/prefix"
cmake --install "$NORVA_BUILD_DIR" --prefix "$prefix" >"$E2E_HOME/install.out" 2>&1 ||
  fail "cmake --install failed: $(cat "$E2E_HOME/install.out")"
# Programs handed to users carry no debug information; the build's copies do.
for program in norva-client norva; do
  if objdump -h "$prefix/bin/$program" | grep -q '\.debug_'; then
    fail "the installed $program carries debug information"
  fi
done

entry="$prefix/share/applications/com.norva.desktop.desktop"
[ -f "$entry" ] || fail "no desktop entry at $entry"
field() { sed -n "s/^$1=//p" "$entry"; }
[ "$(field Exec)" = norva-client ] || fail "the entry does not start norva-client"
icon=$(field Icon)
for size in 16x16 24x24 32x32 48x48 64x64 128x128 256x256; do
  [ -f "$prefix/share/icons/hicolor/$size/apps/$icon.png" ] || fail "no $size icon named $icon"
done
[ -f "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no scalable icon named $icon"

start_client "$prefix/bin"
wait_for_window Norva 30 || fail "window Norva did not appear"
service=$(service_pid_of "$CLIENT_PID")
[ -n "$service" ] || fail "no service process under the installed client"
[ "$(readlink "/proc/$service/exe")" = "$prefix/bin/norva" ] ||
  fail "the service is not the one installed beside the client"
class=$(xprop -id "$(window_id Norva)" WM_CLASS)
wanted=$(field StartupWMClass)
[ "$class" = "WM_CLASS(STRING) = \"$wanted\", \"$wanted\"" ] ||
  fail "window class '$class', the desktop entry names '$wanted'"

wmctrl -c Norva
wait_exit "$CLIENT_PID" 15
[ "$EXIT_STATUS" = 0 ] || fail "client exit status $EXIT_STATUS, expected 0"
! alive "$service" || fail "service $service still runs after the client ended"
echo "ok"
