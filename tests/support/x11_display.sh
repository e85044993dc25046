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

# x11_watch_key WINDOW KEY FILE: starts a client of its own (its pid in $x11_watcher) that
# writes to FILE how many presses and releases of KEY the server has sent WINDOW, "PRESSES
# RELEASES" ("0 0" once it listens). Auto-repeat is switched on, as servers have it by default.
# The server may send this client a press as a release and a press with one time, as it sends
# each repeat: such a pair counts as a press alone, and the counts are written only once the
# client has read what the server sent, never inside a pair.
x11_watcher=""
x11_watch_key() {
  rm -f "$3"
  DISPLAY="$display" /usr/bin/python3 - "$@" <<'PY' &
import os, sys
from Xlib import X, XK, display
d = display.Display()
window = d.create_resource_object("window", int(sys.argv[1]))
window.change_attributes(event_mask=X.KeyPressMask | X.KeyReleaseMask)
d.change_keyboard_control(auto_repeat_mode=X.AutoRepeatModeOn)
code = d.keysym_to_keycode(XK.string_to_keysym(sys.argv[2]))
d.sync()
presses = releases = 0
released_at = None
while True:
    with open(sys.argv[3] + ".new", "w") as out:
        out.write("%d %d\n" % (presses, releases))
    os.replace(sys.argv[3] + ".new", sys.argv[3])
    while True:
        event = d.next_event()
        if event.type == X.KeyRelease and event.detail == code:
            releases += 1
            released_at = event.time
        elif event.type == X.KeyPress and event.detail == code:
            presses += 1
            if released_at == event.time:
                releases -= 1
            released_at = None
        if not d.pending_events():
            break
PY
  x11_watcher=$!
}

# x11_wait_key FILE PRESSES RELEASES PID: until the watcher's FILE counts PRESSES presses and
# RELEASES releases at least; fails once the watcher or the process PID has ended or 120 s passed.
x11_wait_key() {
  local end=$((SECONDS + 120)) presses releases
  while :; do
    { read -r presses releases <"$1"; } 2>/dev/null || presses=-1 releases=-1
    [ "$presses" -ge "$2" ] && [ "$releases" -ge "$3" ] && return 0
    kill -0 "$x11_watcher" 2>/dev/null && kill -0 "$4" 2>/dev/null && [ $SECONDS -lt $end ] || return 1
    sleep 0.05
  done
}
