# Sourced by the x11 end-to-end scripts. x11_take_display waits for one of the X servers
# that support/xvfb.sh recorded to be free, takes it for this script (and what it starts)
# by a lock file beside the state file, and sets $display. The lock goes with the process.
x11_take_display() {
  local state=${RUNNER_XVFB_STATE:-/dev/null} i
  local -a displays
  mapfile -t displays < <(sed -n 's/^display=//p' "$state" 2>/dev/null)
  [ ${#displays[@]} -gt 0 ] || return 1
  while :; do
    for i in "${!displays[@]}"; do
      exec {x11_lock_fd}>"$state.lock$i"
      if flock -n "$x11_lock_fd"; then
        display=${displays[$i]}
        return 0
      fi
      exec {x11_lock_fd}>&-
    done
    sleep 0.1
  done
}

# x11_wait_lines FILE LINE N PID: until FILE holds N lines LINE (a game's word that it has seen
# what the test did), the process PID has ended or 120 s passed.
x11_wait_lines() {
  local end=$((SECONDS + 120))
  until [ "$(grep -cxF -- "$2" "$1" 2>/dev/null)" -ge "$3" ] || ! kill -0 "$4" 2>/dev/null || [ $SECONDS -ge $end ]; do
    sleep 0.05
  done
}

# x11_find_window NAME prints the id of the first window titled exactly NAME on $display, or
# nothing when none shows within 120 s (a loaded machine may take long to start a sanitised
# runner).
x11_find_window() {
  local wid="" end=$((SECONDS + 120))
  while :; do
    wid=$(DISPLAY="$display" xdotool search --name "^$1\$" 2>/dev/null | head -n 1)
    [ -n "$wid" ] || [ $SECONDS -ge $end ] && break
    sleep 0.1
  done
  echo "$wid"
}
