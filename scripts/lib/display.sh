# Starts a private X display (Xvfb) with a small window manager and exports
# DISPLAY; its screen is WIDTHxHEIGHT when given, else 1600x1000. The
# caller's EXIT trap should call stop_display.
start_display() {
  local fdfile size=${1:-1600x1000}
  fdfile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -ac 3>"$fdfile" >/dev/null 2>&1 &
  NORVA_XVFB_PID=$!
  local i
  for i in $(seq 1 100); do
    [ -s "$fdfile" ] && break
    sleep 0.05
  done
  if [ ! -s "$fdfile" ]; then
    echo "could not start Xvfb" >&2
    return 1
  fi
  export DISPLAY=":$(head -n1 "$fdfile")"
  rm -f "$fdfile"
  openbox >/dev/null 2>&1 &
  NORVA_WM_PID=$!
  # Give the window manager a moment to take the screen.
  for i in $(seq 1 50); do
    wmctrl -m >/dev/null 2>&1 && break
    sleep 0.05
  done
}

stop_display() {
  [ -n "${NORVA_WM_PID:-}" ] && kill "$NORVA_WM_PID" 2>/dev/null || true
  [ -n "${NORVA_XVFB_PID:-}" ] && kill "$NORVA_XVFB_PID" 2>/dev/null || true
}
