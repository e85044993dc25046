#!/usr/bin/env bash
# A tap in the real runner: xdotool clicks on the only instance of an object with a tap
# gesture event (a 32 x 32 sprite at (100, 100)) and once beside it, then clicks on it again
# with press and release in one instant; the tap event runs once for each click on the
# instance, the global tap event once for every click, and the game ends soon after the
# second tap on the instance. Each click waits until the game has seen the tap before it, and
# the drag time is long, so that however late the runner reads the clicks each stays a tap
# of its own.
set -u
build=$1
. "$(dirname "$0")/../support/x11_display.sh"
x11_take_display || { echo "x11_gesture_tap_e2e: no X server recorded"; exit 1; }
dir=$(mktemp -d)
trap 'DISPLAY="$display" xdotool mouseup 1 2>/dev/null; rm -rf "$dir"' EXIT
mkdir -p "$dir/assets"
ln "$build/runner" "$dir/runner" 2>/dev/null || cp "$build/runner" "$dir/"

log() { printf '    push.s "%s"\n    conv.s.v\n    call show_debug_message 1\n    popz.v\n' "$1"; }
frames=3600  # a bound; the game ends 30 frames after the second tap
{
  echo ".game name=gesturetap format=2 speed=30 window=320x240"
  echo ".sprite spr_box w=32 h=32 bbox=2 left=0 top=0 right=31 bottom=31 frames=-1"
  echo ".object obj_box sprite=0"
  echo ".event create"
  printf '    push.d 0\n    conv.d.v\n    pop.v.v global.frame\n'
  printf '    push.d %s\n    conv.d.v\n    pop.v.v global.last\n' "$frames"
  printf '    push.d 0\n    conv.d.v\n    pop.v.v global.taps\n'
  printf '    push.d 60\n    conv.d.v\n    call gesture_drag_time 1\n    popz.v\n'
  echo ".event step begin"
  printf '    push.v global.frame\n    push.d 1\n    conv.d.v\n    add.v.v\n    pop.v.v global.frame\n'
  # "ready" once frames run: a loaded machine may map the window long before its first frame
  printf '    push.v global.frame\n    push.d 5\n    conv.d.v\n    cmp.v.v eq\n    bf counted\n'
  log "ready"
  printf 'counted:\n'
  printf '    push.v global.frame\n    push.v global.last\n    cmp.v.v lt\n    bt going\n'
  printf '    call game_end 0\n    popz.v\ngoing:\n    push.d 0\n    conv.d.v\n    popz.v\n'
  echo ".event gesture 0"
  log "tap"
  printf '    push.v global.taps\n    push.d 1\n    conv.d.v\n    add.v.v\n    pop.v.v global.taps\n'
  printf '    push.v global.taps\n    push.d 2\n    conv.d.v\n    cmp.v.v eq\n    bf once\n'
  printf '    push.v global.frame\n    push.d 30\n    conv.d.v\n    add.v.v\n    pop.v.v global.last\n'
  printf 'once:\n    push.d 0\n    conv.d.v\n    popz.v\n'
  echo ".event gesture 64"
  log "global tap"
  echo ".room rm_main width=320 height=240"
  echo ".instance obj_box x=100 y=100"
} >"$dir/tap.game"
"$build/gamebuild" "$dir/tap.game" -o "$dir/assets/game.unx" 2>"$dir/err.txt" || { cat "$dir/err.txt"; exit 1; }

(cd "$dir" && env DISPLAY="$display" HOME="$dir" LANG=C.UTF-8 ./runner >out.txt 2>err.txt) &
pid=$!
wid=$(x11_find_window gesturetap)
if [ -n "$wid" ]; then
  x() { DISPLAY="$display" xdotool "$@"; }
  x11_wait_lines "$dir/out.txt" ready 1 $pid
  # Held over a few frames.
  x mousemove --window "$wid" 250 200 mousedown 1 sleep 0.08 mouseup 1  # beside the instance
  x11_wait_lines "$dir/out.txt" "global tap" 1 $pid
  x mousemove --window "$wid" 110 112 mousedown 1 sleep 0.08 mouseup 1
  # Once that tap is out, a click whose press and release fall between two frames.
  x11_wait_lines "$dir/out.txt" tap 1 $pid
  x mousemove --window "$wid" 112 110 click 1
fi
wait $pid
status=$?

failures=0
fail() {
  echo "FAIL $1"
  sed 's/^/    | /' "$dir/out.txt" "$dir/err.txt" | tail -n 25
  failures=$((failures + 1))
}
[ -n "$wid" ] || fail "the window never appeared"
[ $status -eq 0 ] || fail "exit status $status"
grep -qv '^Xlib: ' "$dir/err.txt" && fail "standard error"
taps=$(grep -c '^tap$' "$dir/out.txt")
[ "$taps" -eq 2 ] || fail "the tap event ran $taps times"
taps=$(grep -c '^global tap$' "$dir/out.txt")
[ "$taps" -eq 3 ] || fail "the global tap event ran $taps times"
[ $failures -eq 0 ] || { echo "x11_gesture_tap_e2e: $failures failure(s)"; exit 1; }
echo "x11_gesture_tap_e2e: ok"
