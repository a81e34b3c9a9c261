# Waiting and process helpers shared by the whole-program tests of both
# builds. Processes are told apart by the mark NORVA_E2E_RUN that every
# process of a test inherits.

# wait_until SECONDS COMMAND [ARG...]: runs COMMAND until it succeeds, and
# fails when it still does not after SECONDS. Tests wait for what they need
# this way, never for a fixed time: quick on an idle machine, and right on a
# loaded one as long as the deadline is generous.
wait_until() {
  local end=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < end)) || return 1
    sleep 0.05
  done
}

# alive PID: the process runs (a zombie has ended; only its reaping is left,
# which for an orphan is up to the system's first process).
alive() {
  local st
  st=$(ps -o stat= -p "$1" 2>/dev/null || true)
  [ -n "$st" ] && [[ "$st" != Z* ]]
}
ended() { ! alive "$1"; }

# wait_exit PID SECONDS: waits for a background child of this shell and sets
# EXIT_STATUS to its status, or to "timeout".
wait_exit() {
  EXIT_STATUS=timeout
  wait_until "$2" ended "$1" || return 0
  EXIT_STATUS=0
  wait "$1" || EXIT_STATUS=$?
}

# marked NAME: the pids of this test's running processes named NAME (as
# /proc's comm holds it: at most 15 characters). The name is compared whole,
# with the one line end that comm adds: a name may end in line ends of its own.
marked() {
  local environ pid
  for environ in $(grep -lzxF "NORVA_E2E_RUN=$NORVA_E2E_RUN" /proc/[0-9]*/environ 2>/dev/null); do
    pid=${environ#/proc/}
    pid=${pid%/environ}
    [ "$(cat "/proc/$pid/comm" 2>/dev/null && echo .)" = "$1"$'\n.' ] && alive "$pid" && echo "$pid"
  done
  return 0
}
