#!/usr/bin/env bash
# The mouse stage of the real runner under a pointer that xdotool moves over its window: a
# game built by gamebuild has one instance with a 32 x 32 sprite at (100, 100) that logs its
# mouse events. The pointer starts outside it, moves in, presses and lets go the left button,
# then moves out, and the game ends soon after: entering logs (6,10) once, leaving (6,11) once; over the instance (6,3)
# comes every frame while no button is held and never in a frame of the button's (6,0).
set -u
build=$1
. "$(dirname "$0")/../support/x11_display.sh"
x11_take_display || { echo "x11_mouse_over_e2e: no X server recorded"; exit 1; }
dir=$(mktemp -d)
trap 'DISPLAY="$display" xdotool mouseup 1 2>/dev/null; rm -rf "$dir"' EXIT
mkdir -p "$dir/assets"
ln "$build/runner" "$dir/runner" 2>/dev/null || cp "$build/runner" "$dir/"

log() { printf '    push.s "%s"\n    conv.s.v\n    call show_debug_message 1\n    popz.v\n' "$1"; }
frames=3600  # a bound; the game ends 10 frames after the pointer has left
{
  echo ".game name=mouseover format=2 speed=30 window=320x240"
  echo ".sprite spr_box w=32 h=32 bbox=2 left=0 top=0 right=31 bottom=31 frames=-1"
  echo ".object obj_box sprite=0"
  echo ".event create"
  printf '    push.d 0\n    conv.d.v\n    pop.v.v global.frame\n'
  printf '    push.d %s\n    conv.d.v\n    pop.v.v global.last\n' "$frames"
  echo ".event step begin"
  log "frame"
  printf '    push.v global.frame\n    push.d 1\n    conv.d.v\n    add.v.v\n    pop.v.v global.frame\n'
  printf '    push.v global.frame\n    push.v global.last\n    cmp.v.v lt\n    bt going\n'
  printf '    call game_end 0\n    popz.v\ngoing:\n    push.d 0\n    conv.d.v\n    popz.v\n'
  for sub in 0 3 10 11; do
    echo ".event mouse $sub"
    log "mouse $sub"
  done
  printf '    push.v global.frame\n    push.d 10\n    conv.d.v\n    add.v.v\n    pop.v.v global.last\n'
  echo ".room rm_main width=320 height=240"
  echo ".instance obj_box x=100 y=100"
} >"$dir/over.game"
"$build/gamebuild" "$dir/over.game" -o "$dir/assets/game.unx" 2>"$dir/err.txt" || { cat "$dir/err.txt"; exit 1; }

# The pointer starts in the screen's corner, outside the centred window: where an earlier test on
# this display left it could be over the instance, and the game would end early.
DISPLAY="$display" xdotool mousemove 0 0
(cd "$dir" && env DISPLAY="$display" HOME="$dir" LANG=C.UTF-8 ./runner >out.txt 2>err.txt) &
pid=$!
wid=$(x11_find_window mouseover)
if [ -n "$wid" ]; then
  x() { DISPLAY="$display" xdotool "$@"; }
  to() { x mousemove --window "$wid" "$1" "$2"; }
  # after LINE N: until the game has printed N more lines LINE (its frames read the pointer).
  after() { x11_wait_lines "$dir/out.txt" "$1" $(($(grep -cx "$1" "$dir/out.txt") + $2)) $pid; }
  to 20 20
  after frame 5
  to 110 112
  after "mouse 3" 10
  to 115 118  # still over it
  after "mouse 3" 5
  x mousedown 1
  after "mouse 0" 5
  x mouseup 1
  after "mouse 3" 5
  to 250 200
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
# One line per frame: the mouse events it logged, in order.
awk '/^frame$/ { if (n++) print line; line = "-"; next } /^mouse / { line = line " " $2 } END { print line }' \
  "$dir/out.txt" >"$dir/frames.txt"
enters=$(grep -c ' 10' "$dir/frames.txt")
leaves=$(grep -c ' 11' "$dir/frames.txt")
[ "$enters" -eq 1 ] && [ "$leaves" -eq 1 ] || fail "enter $enters times, leave $leaves times"
first=$(grep -n ' 10' "$dir/frames.txt" | cut -d: -f1)
last=$(grep -n ' 11' "$dir/frames.txt" | cut -d: -f1)
[ -n "$first" ] && [ -n "$last" ] && [ "$first" -lt "$last" ] || fail "leave before enter"
if [ -n "$first" ] && [ -n "$last" ]; then
  # From entering to leaving, every frame has either no-button (3) or the left button (0).
  inside=$(sed -n "${first},$((last - 1))p" "$dir/frames.txt")
  held=$(grep -c ' 0' <<<"$inside")
  over=$(grep -c ' 3' <<<"$inside")
  [ "$held" -ge 3 ] || fail "the held button was seen in $held frames"
  [ "$over" -ge 10 ] || fail "no-button events in only $over frames"
  [ $((held + over)) -eq "$(wc -l <<<"$inside")" ] || fail "a frame over the instance without (6,3) or (6,0)"
  grep -q ' 0.* 3\| 3.* 0' <<<"$inside" && fail "(6,3) in a frame with the button held"
  # Outside it nothing fires.
  sed "${first},$((last - 1))d" "$dir/frames.txt" | grep -qv '^-\( 11\)\?$' && fail "events outside the instance"
fi
[ $failures -eq 0 ] || { uniq -c "$dir/frames.txt"; echo "x11_mouse_over_e2e: $failures failure(s)"; exit 1; }
echo "x11_mouse_over_e2e: ok"
