#!/usr/bin/env bash
# The cursor sprite, drawn by the real runner at the mouse that xdotool puts over its window:
# a game built by gamebuild sets a three-subimage cursor sprite (red, green, blue 4 x 4
# squares), a GUI of 8 x 8 and one view that looks far from the mouse: the last rectangle a
# draw could be culled by (the GUI's) lies away from the mouse, so a culled cursor would not
# show.
# The cursor frame counter advances once a frame after drawing: the draw of frame k shows
# subimage k - 1. Once the mouse has stayed at (20, 20) through a frame whose draw showed
# subimage 1, the next step prints "picture" and holds that frame in the window until the
# window has been read (the script then puts "grabbed" in the bundle; two minutes at most):
# the green square must be there, at the mouse, on the room's grey.
set -u
build=$1
name=x11_cursor_sprite_e2e
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/x11_display.sh"
x11_take_display || { echo "$name: no X server recorded"; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/assets"
ln "$build/runner" "$dir/runner" 2>/dev/null || cp "$build/runner" "$dir/"
cp "$here/cursor_three_colours.png" "$dir/"
fail() {
  echo "FAIL $name: $1"
  sed 's/^/    | /' "$dir/out.txt" "$dir/err.txt" 2>/dev/null | tail -n 25
  exit 1
}

cat >"$dir/game.game" <<'EOF'
.game name=cursorsprite format=2 speed=60 window=64x64
.sprite spr_cursor strip=cursor_three_colours.png count=3
.object obj_ctl
.event create
    push.d 0
    conv.d.v
    pop.v.v global.frames
    push.d 0
    conv.d.v
    pop.v.v global.ready
    push.d 0
    conv.d.v
    pop.v.v builtin.cursor_sprite
    push.d 8
    conv.d.v
    push.d 8
    conv.d.v
    call display_set_gui_size 2
    popz.v
.event step
    push.v global.frames
    push.d 1
    conv.d.v
    add.v.v
    pop.v.v global.frames
    push.v global.frames
    push.d 1800
    conv.d.v
    cmp.v.v gt
    bf notlate
    push.s "timed out"
    conv.s.v
    call show_debug_message 1
    popz.v
    call game_end 0
    popz.v
    exit.i
notlate:
    push.v global.ready
    push.d 1
    conv.d.v
    cmp.v.v eq
    bf notyet
    push.v global.frames
    push.d 3
    conv.d.v
    mod.v.v
    push.d 0
    conv.d.v
    cmp.v.v eq
    bf notyet
    push.s "picture"
    conv.s.v
    call show_debug_message 1
    popz.v
    call get_timer 0
    push.d 120000000
    conv.d.v
    add.v.v
    pop.v.v global.until
hold:
    push.s "grabbed"
    conv.s.v
    call file_exists 1
    push.d 1
    conv.d.v
    cmp.v.v eq
    bt held
    call get_timer 0
    push.v global.until
    cmp.v.v lt
    bt hold
held:
    call game_end 0
    popz.v
    exit.i
notyet:
    push.d 0
    conv.d.v
    pop.v.v global.ready
    call window_mouse_get_x 0
    push.d 20
    conv.d.v
    cmp.v.v eq
    bf moved
    call window_mouse_get_y 0
    push.d 20
    conv.d.v
    cmp.v.v eq
    bf moved
    push.d 1
    conv.d.v
    pop.v.v global.ready
moved:
    exit.i
.room rm width=64 height=64
.roomcode
    pushi 1
    conv.i.v
    pop.v.v builtin.view_enabled
    pushi 1
    conv.i.v
    pushi 0
    conv.i.v
    call view_set_visible 2
    popz.v
    pushi 64
    conv.i.v
    pushi 0
    conv.i.v
    call view_set_wport 2
    popz.v
    pushi 64
    conv.i.v
    pushi 0
    conv.i.v
    call view_set_hport 2
    popz.v
    pushi 0
    conv.i.v
    call view_get_camera 1
    pop.v.v global.cam
    pushi 64
    conv.i.v
    pushi 64
    conv.i.v
    push.v global.cam
    call camera_set_view_size 3
    popz.v
    pushi 500
    conv.i.v
    pushi 500
    conv.i.v
    push.v global.cam
    call camera_set_view_pos 3
    popz.v
.instance obj_ctl x=0 y=0
EOF
(cd "$dir" && "$build/gamebuild" game.game -o assets/game.unx 2>err.txt) || fail "gamebuild rejected the game"

# Mesa's software renderer drawing the same way on every machine, as for the golden images.
(cd "$dir" && exec env DISPLAY="$display" HOME="$dir" LANG=C.UTF-8 LP_NUM_THREADS=1 LP_NATIVE_VECTOR_WIDTH=128 \
  ./runner >out.txt 2>err.txt) &
pid=$!
wid=$(x11_find_window cursorsprite)
[ -n "$wid" ] || { kill $pid 2>/dev/null; wait $pid; fail "the window never appeared"; }
DISPLAY="$display" xdotool mousemove --window "$wid" 20 20
x11_wait_lines "$dir/out.txt" picture 1 $pid
pictured=false
if grep -qx picture "$dir/out.txt"; then
  mkdir -p "$build/golden-output"
  DISPLAY="$display" /usr/bin/python3 "$here/../games/picture.py" cursorsprite "$build/golden-output" \
    "$here/cursor_frame_1.png at 18,18" >>"$dir/out.txt" 2>&1 && pictured=true
  touch "$dir/assets/grabbed"
fi
wait $pid
status=$?
grep -qx picture "$dir/out.txt" || fail "the mouse never reached (20, 20) in the game"
$pictured || fail "the window does not show subimage 1 of the cursor sprite at the mouse"
[ $status -eq 0 ] || fail "exit status $status, expected 0"
! grep -qv '^Xlib: ' "$dir/err.txt" || fail "standard error is not empty"
echo "PASS $name"
