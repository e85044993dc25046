#!/usr/bin/env bash
# xvfb.sh start|stop STATE: one X server for the tests labelled x11.
# start: when DISPLAY is already set, records it; else starts Xvfb on a free display and
# records its number and pid. stop: ends the server that start began, by its pid.
set -u
cmd=$1 state=$2

# Ends the server that the state file records, if it is still that Xvfb.
stop_recorded() {
  [ -f "$state" ] || return 0
  local pid
  pid=$(sed -n 's/^pid=//p' "$state")
  [ -n "$pid" ] && [ "$(cat /proc/"$pid"/comm 2>/dev/null)" = Xvfb ] && kill "$pid" 2>/dev/null
  rm -f "$state"
}

case "$cmd" in
start)
  stop_recorded  # ctest --repeat runs start again before any stop
  if [ -n "${DISPLAY:-}" ]; then echo "display=$DISPLAY" >"$state"; exit 0; fi
  command -v Xvfb >/dev/null || { echo "xvfb.sh: Xvfb is not installed" >&2; exit 1; }
  dispfile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp -noreset 3>"$dispfile" >/dev/null 2>&1 &
  pid=$!
  # A busy machine can take seconds to start it: wait up to 20 s.
  for _ in $(seq 400); do [ -s "$dispfile" ] && break; sleep 0.05; done
  if [ ! -s "$dispfile" ]; then kill "$pid" 2>/dev/null; echo "xvfb.sh: Xvfb did not start" >&2; exit 1; fi
  echo "display=:$(head -n1 "$dispfile")" >"$state"
  echo "pid=$pid" >>"$state"
  rm -f "$dispfile"
  ;;
stop) stop_recorded ;;
*) echo "usage: xvfb.sh start|stop STATE" >&2; exit 2 ;;
esac
exit 0
