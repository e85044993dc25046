#!/usr/bin/env bash
# Input a player gives faster than the frames, through real X events (xdotool) into the real
# runner: six 12 ms taps of A each reach the key-press event and keyboard_check_pressed, with
# keyboard_key naming A in that frame; four clicks each reach mouse_check_button_pressed, with
# mouse_button naming the button; typed text with characters beyond ASCII (Latin-1
# keysyms and a Cyrillic letter) reaches keyboard_string whole; left and right shift and
# control have press and release events; and a key held while the room changes stays held
# (pressed once, seen held in the next room, released there), held until the server has
# repeated it, which a watching client counts, so that the repeats are always there to check.
set -u
build=$1
export LANG=C.UTF-8  # xdotool reads the text it types in the locale's encoding
. "$(dirname "$0")/../support/x11_display.sh"
x11_take_display || { echo "x11_quick_input_e2e: no X server recorded"; exit 1; }
dir=$(mktemp -d)
# keymap KEYSYM...: gives each keysym a key of its own (keys without symbols) on the server
# this script holds, as a player's keyboard has them; with no keysym the keys are taken back.
# (Without a key, xdotool binds a spare one for each character and takes it back at once,
# before a game that reads its events once per frame can look the character up.)
keymap() {
  DISPLAY="$display" /usr/bin/python3 - "$dir/keys" "$@" <<'PY'
import os, sys
from Xlib import XK, display
d = display.Display()
first, last = d.display.info.min_keycode, d.display.info.max_keycode
rows = d.get_keyboard_mapping(first, last - first + 1)
width = len(rows[0])
if len(sys.argv) == 2:
    if os.path.exists(sys.argv[1]):
        for code in open(sys.argv[1]).read().split():
            d.change_keyboard_mapping(int(code), [[0] * width])
else:
    free = [first + i for i, row in enumerate(rows) if not any(row)]
    with open(sys.argv[1], "w") as out:
        for name, code in zip(sys.argv[2:], free):
            keysym = int(name, 16) if name.startswith("0x") else XK.string_to_keysym(name)
            d.change_keyboard_mapping(code, [[keysym] * width])
            out.write("%d\n" % code)
d.sync()
PY
}
trap 'DISPLAY="$display" xdotool keyup h 2>/dev/null; [ -z "$x11_watcher" ] || kill $x11_watcher 2>/dev/null; keymap; rm -rf "$dir"' EXIT
mkdir -p "$dir/assets"
cp "$build/runner" "$dir/"

log() { printf '    push.s "%s"\n    conv.s.v\n    call show_debug_message 1\n    popz.v\n' "$1"; }
# log_value TEXT VARIABLE: prints TEXT followed by the built-in variable's value.
log_value() {
  printf '    push.s "%s "\n    conv.s.v\n    push.v builtin.%s\n    call string 1\n    add.v.v\n' "$1" "$2"
  printf '    call show_debug_message 1\n    popz.v\n'
}
# if_call FUNCTION ARG LABEL: jumps to LABEL unless FUNCTION(ARG) is 1.
if_call() { printf '    push.d %s\n    conv.d.v\n    call %s 1\n    push.d 1\n    conv.d.v\n    cmp.v.v eq\n    bf %s\n' "$2" "$1" "$3"; }
{
  echo ".game name=quickinput format=2 speed=30 window=320x240"
  echo ".object obj_first"
  echo ".event create"
  printf '    push.d 0\n    conv.d.v\n    pop.v.v global.frame\n'
  echo ".event step begin"
  printf '    push.v global.frame\n    push.d 1\n    conv.d.v\n    add.v.v\n    pop.v.v global.frame\n'
  # "ready" once frames run: a loaded machine may map the window long before its first frame
  printf '    push.v global.frame\n    push.d 5\n    conv.d.v\n    cmp.v.v eq\n    bf counted\n'
  log "ready"
  printf 'counted:\n    push.d 0\n    conv.d.v\n    popz.v\n'
  echo ".event step"
  if_call keyboard_check_pressed 65 nokey
  log "checked A"
  log_value key keyboard_key
  printf 'nokey:\n'
  if_call mouse_check_button_pressed 1 nobutton
  log "checked button"
  log_value button mouse_button
  printf 'nobutton:\n    push.d 0\n    conv.d.v\n    popz.v\n'
  echo ".event keypress A"
  log "pressed A"
  echo ".event keypress 13"
  printf '    push.s "text "\n    conv.s.v\n    push.v builtin.keyboard_string\n    add.v.v\n'
  printf '    call show_debug_message 1\n    popz.v\n'
  for key in 160 161 162 163; do
    echo ".event keypress $key"
    log "pressed $key"
    echo ".event keyrelease $key"
    log "released $key"
  done
  echo ".event keypress H"
  log "pressed H in first"
  printf '    call room_goto_next 0\n    popz.v\n'
  echo ".object obj_second"
  echo ".event keyboard H"
  log "held H in second"
  echo ".event keypress H"
  log "pressed H in second"
  echo ".event keyrelease H"
  log "released H in second"
  printf '    call game_end 0\n    popz.v\n'
  echo ".room rm_first width=320 height=240"
  echo ".instance obj_first x=0 y=0"
  echo ".room rm_second width=320 height=240"
  echo ".instance obj_second x=0 y=0"
} >"$dir/quick.game"
"$build/gamebuild" "$dir/quick.game" -o "$dir/assets/game.unx" 2>"$dir/err.txt" || { cat "$dir/err.txt"; exit 1; }

(cd "$dir" && env DISPLAY="$display" HOME="$dir" LANG=C.UTF-8 ./runner >out.txt 2>err.txt) &
pid=$!
failures=0
fail() {
  echo "FAIL $1"
  sed 's/^/    | /' "$dir/out.txt" "$dir/err.txt" | tail -n 25
  failures=$((failures + 1))
}
x() { DISPLAY="$display" xdotool "$@"; }
# lines TEXT: how many whole lines of the game's output are TEXT.
lines() { grep -cxF "$1" "$dir/out.txt" 2>/dev/null; }
# wait_for COUNT TEXT: until the output holds COUNT lines TEXT (30 s at most, or the game ended).
wait_for() {
  for _ in $(seq 300); do
    [ "$(lines "$2")" -ge "$1" ] && return 0
    kill -0 $pid 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# balanced KEY: until the key has been released and every press of it has its release (30 s at
# most, or the game ended); a second press may still be on its way when the first release is seen.
balanced() {
  for _ in $(seq 300); do
    [ "$(lines "released $1")" -ge 1 ] && [ "$(lines "pressed $1")" -eq "$(lines "released $1")" ] && return 0
    kill -0 $pid 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

wid=$(x11_find_window quickinput)
if [ -z "$wid" ]; then
  fail "the window never appeared"
else
  wait_for 1 ready || fail "no frames"
  x mousemove --window "$wid" 100 100
  # a loaded machine may take more than one try to hand the new window the focus
  for _ in 1 2 3 4 5; do DISPLAY="$display" timeout 3 xdotool windowfocus --sync "$wid" 2>/dev/null && break; done
  taps=()
  for _ in 1 2 3 4 5 6; do taps+=(keydown a sleep 0.012 keyup a sleep 0.012); done
  x "${taps[@]}"
  wait_for 6 "pressed A" || fail "taps: $(lines "pressed A") of 6 key-press events"
  wait_for 6 "checked A" || fail "taps: $(lines "checked A") of 6 keyboard_check_pressed"
  x click --repeat 4 --delay 20 1
  wait_for 4 "checked button" || fail "clicks: $(lines "checked button") of 4 mouse_check_button_pressed"
  keymap eacute ssharp 0x1000436 || fail "the keymap could not be set"
  x type --delay 20 'xéßж'  # ж as xdotool names it: the Unicode keysym
  x key --delay 20 eacute Return
  wait_for 1 "text aaaaaaxéßжé" || fail "typed text: $(grep '^text ' "$dir/out.txt")"
  x key --delay 20 Shift_L Control_L Shift_R Control_R
  # xdotool may hold the left key while it taps the right one: each press has its release
  for key in 160 161 162 163; do
    balanced $key || fail "key $key: $(lines "pressed $key") press and $(lines "released $key") release events"
  done
  x11_watch_key "$wid" h "$dir/keys"
  x11_wait_key "$dir/keys" 0 0 $pid || fail "the key watcher did not start"
  x keydown h
  wait_for 1 "held H in second" || fail "the held key was not held in the next room"
  x11_wait_key "$dir/keys" 3 0 $pid ||
    fail "the server did not repeat the held key while the game ran: $(cut -d' ' -f1 "$dir/keys") presses"
  x keyup h
fi
for _ in $(seq 300); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
kill $pid 2>/dev/null
wait $pid
status=$?

[ $status -eq 0 ] || fail "exit status $status"
[ "$(lines "pressed H in first")" -eq 1 ] && [ "$(lines "pressed H in second")" -eq 0 ] &&
  [ "$(lines "released H in second")" -eq 1 ] || fail "the key held across the room change was pressed again"
[ "$(lines "pressed A")" -eq 6 ] && [ "$(lines "checked A")" -eq 6 ] && [ "$(lines "checked button")" -eq 4 ] ||
  fail "a tap or a click counted twice"
# the frame that shows a tap or a click pressed names its key or button
[ "$(lines "key 65")" -eq 6 ] && [ "$(lines "button 1")" -eq 4 ] ||
  fail "keyboard_key and mouse_button: $(grep -E '^(key|button) ' "$dir/out.txt" | tr '\n' ' ')"
grep -qv '^Xlib: ' "$dir/err.txt" && fail "standard error"
[ $failures -eq 0 ] || { echo "x11_quick_input_e2e: $failures failure(s)"; exit 1; }
echo "x11_quick_input_e2e: ok"
