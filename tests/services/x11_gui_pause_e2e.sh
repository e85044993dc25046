#!/usr/bin/env bash
# The GUI map and the pause state of the real runner under xdotool: a 640 x 480 window whose
# GUI is 320 x 240 reports a pointer at (100, 50) as (50, 25); when the focus moves to
# another window, os_is_paused answers 1 in exactly one frame, with the two log lines.
set -u
build=$1
. "$(dirname "$0")/../support/x11_display.sh"
x11_take_display || { echo "x11_gui_pause_e2e: no X server recorded"; exit 1; }
dir=$(mktemp -d)
other=""
trap '[ -z "$other" ] || kill "$other" 2>/dev/null; rm -rf "$dir"' EXIT
mkdir -p "$dir/assets"
ln "$build/runner" "$dir/runner" 2>/dev/null || cp "$build/runner" "$dir/"

# Prints TEXT followed by the value the instructions of CALL leave on the stack.
show() { printf '    push.s "%s"\n    conv.s.v\n%b\n    call string 1\n    add.v.v\n    call show_debug_message 1\n    popz.v\n' "$1" "$2"; }
frames=3600  # a bound; the game ends 10 frames after the pause has been seen
{
  echo ".game name=guipause format=2 speed=30 window=640x480"
  echo ".object obj_main"
  echo ".event create"
  printf '    push.d 240\n    conv.d.v\n    push.d 320\n    conv.d.v\n    call display_set_gui_size 2\n    popz.v\n'
  printf '    push.d 0\n    conv.d.v\n    pop.v.v global.frame\n'
  printf '    push.d %s\n    conv.d.v\n    pop.v.v global.last\n' "$frames"
  echo ".event step begin"
  show "gx " '    push.d 0\n    conv.d.v\n    call device_mouse_x_to_gui 1'
  show "gy " '    push.d 0\n    conv.d.v\n    call device_mouse_y_to_gui 1'
  show "paused " '    call os_is_paused 0'
  printf '    call os_is_paused 0\n    push.d 1\n    conv.d.v\n    cmp.v.v eq\n    bf counting\n'
  printf '    push.v global.frame\n    push.d 10\n    conv.d.v\n    add.v.v\n    pop.v.v global.last\n'
  printf 'counting:\n    push.v global.frame\n    push.d 1\n    conv.d.v\n    add.v.v\n    pop.v.v global.frame\n'
  printf '    push.v global.frame\n    push.v global.last\n    cmp.v.v lt\n    bt going\n'
  printf '    call game_end 0\n    popz.v\ngoing:\n    push.d 0\n    conv.d.v\n    popz.v\n'
  echo ".room rm_main width=640 height=480"
  echo ".instance obj_main x=0 y=0"
} >"$dir/gui.game"
"$build/gamebuild" "$dir/gui.game" -o "$dir/assets/game.unx" 2>"$dir/err.txt" || { cat "$dir/err.txt"; exit 1; }

(cd "$dir" && env DISPLAY="$display" HOME="$dir" LANG=C.UTF-8 ./runner >out.txt 2>err.txt) &
pid=$!
wid=$(x11_find_window guipause)
if [ -n "$wid" ]; then
  x() { DISPLAY="$display" xdotool "$@"; }
  x windowfocus --sync "$wid" 2>/dev/null
  x mousemove --window "$wid" 100 50
  x11_wait_lines "$dir/out.txt" 'gx 50' 1 $pid  # a frame has read the pointer there
  DISPLAY="$display" xmessage -name otherwindow -geometry +700+0 other >/dev/null 2>&1 &
  other=$!
  owid=$(x11_find_window otherwindow)
  [ -z "$owid" ] || x windowfocus "$owid" 2>/dev/null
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
grep -qx 'gx 50' "$dir/out.txt" && grep -qx 'gy 25' "$dir/out.txt" || fail "the pointer at (100, 50) never read (50, 25)"
[ "$(grep -cx 'paused 1' "$dir/out.txt")" -eq 1 ] || fail "os_is_paused was not 1 in exactly one frame"
grep -qx 'Pause event has been registered for this frame' "$dir/out.txt" || fail "no registration line"
grep -qx 'Pause event has been unregistered' "$dir/out.txt" || fail "no unregistration line"
# The frame that reads 1 lies between the two log lines.
awk '/^Pause event has been registered/ { r = NR } /^paused 1$/ { p = NR } /^Pause event has been unregistered/ { u = NR }
     END { exit !(r < p && p < u) }' "$dir/out.txt" || fail "the paused frame is not between the log lines"
[ $failures -eq 0 ] && echo "x11_gui_pause_e2e: ok"
exit $failures
