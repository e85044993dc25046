#!/usr/bin/env bash
# The runtime-error dialog of a 160 x 120 game, read from the X server while it shows: it
# opens at its full size, centred on the game window and wholly inside the 1280 x 720
# screen; its Abort button, clicked through XTEST, ends the game. A game that fails to load
# shows it too.
set -u
build=$1
. "$(dirname "$0")/../support/x11_display.sh"
x11_take_display || { echo "x11_error_dialog_e2e: no X server recorded"; exit 1; }
dir=$(mktemp -d)
pid=""
trap '[ -z "$pid" ] || kill "$pid" 2>/dev/null; rm -rf "$dir"' EXIT
mkdir -p "$dir/assets"
cp "$build/runner" "$dir/"
fail() { echo "FAIL x11_error_dialog_e2e: $*"; sed 's/^/    | /' "$dir/out.txt" "$dir/err.txt" 2>/dev/null | tail -n 25; exit 1; }
# Builds game.game and starts the runner on it, its pid in $pid.
play() {
  "$build/gamebuild" "$dir/game.game" -o "$dir/assets/game.unx" 2>"$dir/err.txt" || fail "gamebuild rejected the game"
  (cd "$dir" && exec env DISPLAY="$display" HOME="$dir" LANG=C.UTF-8 ./runner >out.txt 2>err.txt) &
  pid=$!
}

cat >"$dir/game.game" <<'EOF'
.game name=smallerror format=2 speed=30 window=160x120
.object obj_main
.event create
    push.d 1
    conv.d.v
    push.s "the game stops here"
    conv.s.v
    call show_error 2
    popz.v
.room rm_main width=160 height=120
.instance obj_main x=0 y=0
EOF
play
game=$(x11_find_window smallerror)
dialog=$(x11_find_window 'Code Error...')
[ -n "$game" ] || fail "the game window never appeared"
[ -n "$dialog" ] || fail "the error dialog never appeared"

# x y width height of a window in root coordinates, and of the screen.
geometry() {
  DISPLAY="$display" xwininfo -id "$1" |
    awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF } /  Width:/ { w = $NF } /  Height:/ { h = $NF }
         END { print x, y, w, h }'
}
read -r gx gy gw gh < <(geometry "$game")
read -r dx dy dw dh < <(geometry "$dialog")
read -r sw sh < <(DISPLAY="$display" xwininfo -root | awk '/  Width:/ { w = $NF } /  Height:/ { h = $NF } END { print w, h }')
echo "game $gx $gy ${gw}x$gh, dialog $dx $dy ${dw}x$dh, screen ${sw}x$sh"
[ "$dw" -eq 800 ] && [ "$dh" -eq 640 ] || fail "the dialog is ${dw}x$dh, not 800x640"
[ "$dx" -ge 0 ] && [ "$dy" -ge 0 ] && [ $((dx + dw)) -le "$sw" ] && [ $((dy + dh)) -le "$sh" ] ||
  fail "the dialog at ($dx, $dy) leaves the screen"
# Centred on the game window unless the screen's edge holds it back (one pixel of rounding).
want() {  # centre of the game on one axis, dialog size, screen size
  local v=$(($1 - $2 / 2))
  [ "$v" -lt 0 ] && v=0
  [ "$v" -gt $(($3 - $2)) ] && v=$(($3 - $2))
  echo "$v"
}
wx=$(want $((gx + gw / 2)) "$dw" "$sw")
wy=$(want $((gy + gh / 2)) "$dh" "$sh")
[ $((dx - wx)) -le 1 ] && [ $((wx - dx)) -le 1 ] && [ $((dy - wy)) -le 1 ] && [ $((wy - dy)) -le 1 ] ||
  fail "the dialog is at ($dx, $dy), expected ($wx, $wy)"

# Abort: the first button, 100 x 40 at (30, height - 50).
DISPLAY="$display" xdotool mousemove --window "$dialog" 80 $((dh - 30)) click 1
for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "Abort did not end the game"
wait "$pid"
pid=""
grep -q 'the game stops here' "$dir/out.txt" || fail "the error was not logged"

# A game that fails to load (its code names a function nobody has) shows the same dialog
# before any room plays, waits for the player, and ends with status 1 after Abort.
cat >"$dir/game.game" <<'EOF'
.game name=loadfails format=2 speed=30 window=160x120
.object obj_main
.event create
    call no_such_function 0
    popz.v
.room rm_main width=160 height=120
.instance obj_main x=0 y=0
EOF
play
dialog=""
end=$((SECONDS + 120))
while [ -z "$dialog" ] && kill -0 "$pid" 2>/dev/null && [ $SECONDS -lt $end ]; do
  dialog=$(DISPLAY="$display" xdotool search --name '^Code Error\.\.\.$' 2>/dev/null | head -n 1)
  sleep 0.1
done
[ -n "$dialog" ] || fail "no dialog for the load failure"
kill -0 "$pid" 2>/dev/null || fail "the game ended while its dialog showed"
# The dialog is drawn (its text and button on its background) by the wait for the player: a
# dialog left mapped while the game ends stays one colour.
DISPLAY="$display" /usr/bin/python3 - "$dialog" "$pid" <<'PY' || fail "the dialog was never drawn while the game waited"
import os, sys, time
from Xlib import X, display
window = display.Display().create_resource_object("window", int(sys.argv[1]))
end = time.time() + 120
while time.time() < end:
    try:
        os.kill(int(sys.argv[2]), 0)
        g = window.get_geometry()
        data = window.get_image(0, 0, g.width, g.height, X.ZPixmap, 0xFFFFFFFF).data
    except Exception:
        sys.exit(1)
    if len({data[i:i + 3] for i in range(0, len(data), 4)}) > 1:
        sys.exit(0)
    time.sleep(0.1)
sys.exit(1)
PY
read -r _ _ _ dh < <(geometry "$dialog")
DISPLAY="$display" xdotool mousemove --window "$dialog" 80 $((dh - 30)) click 1
for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "Abort did not end the game that failed to load"
wait "$pid"
status=$?
pid=""
[ "$status" -eq 1 ] || fail "the game that failed to load ended with status $status, not 1"
grep -q 'Unable to find function no_such_function' "$dir/out.txt" || fail "the load failure was not logged"
echo "x11_error_dialog_e2e: ok"
