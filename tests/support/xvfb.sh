#!/usr/bin/env bash
# xvfb.sh start|stop STATE: the X servers for the tests labelled x11.
# start: when DISPLAY is already set, records it as the only one; else starts
# RUNNER_X_SERVERS (default one a processor, at most 8) Xvfb servers on free displays and records each number and pid.
# A test takes one server for itself through a lock file beside STATE (support/display.cpp,
# support/x11_display.sh), so tests on different servers run side by side.
# stop: ends the servers that start began, by their pids.
set -u
cmd=$1 state=$2

# Ends the servers that the state file records, if they are still Xvfb.
stop_recorded() {
  [ -f "$state" ] || return 0
  local pid
  for pid in $(sed -n 's/^pid=//p' "$state"); do
    [ "$(cat /proc/"$pid"/comm 2>/dev/null)" = Xvfb ] && kill "$pid" 2>/dev/null
  done
  rm -f "$state" "$state".lock*
}

# Starts one server and appends its display and pid to the state file.
start_one() {
  local dispfile pid
  dispfile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp -noreset 3>"$dispfile" >/dev/null 2>&1 &
  pid=$!
  # A busy machine can take seconds to start it: wait up to 20 s.
  for _ in $(seq 400); do [ -s "$dispfile" ] && break; sleep 0.05; done
  if [ ! -s "$dispfile" ]; then kill "$pid" 2>/dev/null; rm -f "$dispfile"; return 1; fi
  echo "display=:$(head -n1 "$dispfile")" >>"$state"
  echo "pid=$pid" >>"$state"
  rm -f "$dispfile"
}

case "$cmd" in
start)
  stop_recorded  # ctest --repeat runs start again before any stop
  if [ -n "${DISPLAY:-}" ]; then echo "display=$DISPLAY" >"$state"; exit 0; fi
  command -v Xvfb >/dev/null || { echo "xvfb.sh: Xvfb is not installed" >&2; exit 1; }
  : >"$state"
  servers=${RUNNER_X_SERVERS:-$(nproc)}
  [ "$servers" -le 8 ] || servers=8
  for _ in $(seq "$servers"); do
    start_one || { stop_recorded; echo "xvfb.sh: Xvfb did not start" >&2; exit 1; }
  done
  ;;
stop) stop_recorded ;;
*) echo "usage: xvfb.sh start|stop STATE" >&2; exit 2 ;;
esac
exit 0
