#!/usr/bin/env bash
# Letters the keyboard map holds only for a moment, through real X events into the real runner:
# as typing tools and on-screen keyboards do, a small X client binds one spare key to each
# letter in turn, presses and releases it, and takes the binding back once the game has shown
# the letter. Each letter must reach keyboard_string and keyboard_lastchar as it was typed: the
# runner must follow every change of the map. That a key is looked up while the frame waits,
# before a binding taken back ahead of the next frame is gone, x11_input_test shows.
set -u
build=$1
export LANG=C.UTF-8
. "$(dirname "$0")/../support/x11_display.sh"
x11_take_display || { echo "x11_remapped_keys_e2e: no X server recorded"; exit 1; }
dir=$(mktemp -d)
# remap_type OUT TEXT: types TEXT, one character after another, with one spare key (a key
# without symbols) bound to each character until OUT holds the game's line "typed T|C" for it
# (two minutes at most for the whole text); characters already on the map are pressed as they
# are. With "restore" the spare key is taken back (the trap).
remap_type() {
  DISPLAY="$display" /usr/bin/python3 - "$dir/spare" "$@" <<'PY'
import os, sys, time
from Xlib import X, display
from Xlib.ext import xtest
d = display.Display()
first, last = d.display.info.min_keycode, d.display.info.max_keycode
rows = d.get_keyboard_mapping(first, last - first + 1)
width = len(rows[0])
if sys.argv[2] == "restore":
    if os.path.exists(sys.argv[1]):
        d.change_keyboard_mapping(int(open(sys.argv[1]).read()), [[0] * width])
        d.sync()
    sys.exit(0)
out, text = sys.argv[2], sys.argv[3]
spare = next(first + i for i, row in enumerate(rows) if not any(row))
open(sys.argv[1], "w").write("%d" % spare)
deadline = time.time() + 120
def tap(code, line):
    xtest.fake_input(d, X.KeyPress, code)
    xtest.fake_input(d, X.KeyRelease, code)
    d.sync()
    while line not in open(out, encoding="utf-8", errors="replace").read().splitlines():
        if time.time() > deadline:
            sys.exit("remap_type: the game never showed %r" % line)
        time.sleep(0.02)
for at, ch in enumerate(text):
    line = "typed %s|%s" % (text[:at + 1], ch)
    keysym = ord(ch) if ord(ch) < 0x100 else 0x1000000 + ord(ch)
    code = d.keysym_to_keycode(keysym)
    if code and code != spare:
        tap(code, line)
        continue
    d.change_keyboard_mapping(spare, [[keysym] * width])
    d.sync()
    tap(spare, line)
    d.change_keyboard_mapping(spare, [[0] * width])
    d.sync()
PY
}
trap 'remap_type restore; rm -rf "$dir"' EXIT
mkdir -p "$dir/assets"
# Letters on the map (the ASCII ones) and beyond it (the rest get the spare key).
text='aéßжbΩ€ñ'
cp "$build/runner" "$dir/"

{
  echo ".game name=remappedkeys format=2 speed=30 window=320x240"
  echo ".object obj_typist"
  echo ".event create"
  printf '    push.s ""\n    conv.s.v\n    pop.v.v global.seen\n    push.d 0\n    conv.d.v\n    pop.v.v global.frame\n'
  echo ".event step"
  # "ready" in the second frame: the first one's start-up work is done by then
  printf '    push.v global.frame\n    push.d 1\n    conv.d.v\n    add.v.v\n    pop.v.v global.frame\n'
  printf '    push.v global.frame\n    push.d 2\n    conv.d.v\n    cmp.v.v eq\n    bf counted\n'
  printf '    push.s "ready"\n    conv.s.v\n    call show_debug_message 1\n    popz.v\n'
  printf 'counted:\n'
  # "typed TEXT|LAST" whenever the typed text changed
  printf '    push.v builtin.keyboard_string\n    push.v global.seen\n    cmp.v.v eq\n    bt same\n'
  printf '    push.v builtin.keyboard_string\n    pop.v.v global.seen\n'
  printf '    push.s "typed "\n    conv.s.v\n    push.v builtin.keyboard_string\n    add.v.v\n'
  printf '    push.s "|"\n    conv.s.v\n    add.v.v\n    push.v builtin.keyboard_lastchar\n    add.v.v\n'
  printf '    call show_debug_message 1\n    popz.v\nsame:\n'
  # the game ends once the whole text is typed, or after 3,600 frames
  printf '    push.v builtin.keyboard_string\n    push.s "%s"\n    conv.s.v\n    cmp.v.v eq\n    bt done\n' "$text"
  printf '    push.v global.frame\n    push.d 3600\n    conv.d.v\n    cmp.v.v lt\n    bt going\n'
  printf 'done:\n    call game_end 0\n    popz.v\ngoing:\n    push.d 0\n    conv.d.v\n    popz.v\n'
  echo ".room rm_typing width=320 height=240"
  echo ".instance obj_typist x=0 y=0"
} >"$dir/remapped.game"
"$build/gamebuild" "$dir/remapped.game" -o "$dir/assets/game.unx" 2>"$dir/err.txt" || { cat "$dir/err.txt"; exit 1; }

(cd "$dir" && env DISPLAY="$display" HOME="$dir" LANG=C.UTF-8 ./runner >out.txt 2>err.txt) &
pid=$!
failures=0
fail() {
  echo "FAIL $1"
  sed 's/^/    | /' "$dir/out.txt" "$dir/err.txt" | tail -n 25
  failures=$((failures + 1))
}
lines() { grep -cxF "$1" "$dir/out.txt" 2>/dev/null; }
# wait_for TEXT: until the output holds a line TEXT (30 s at most, or the game ended).
wait_for() {
  for _ in $(seq 300); do
    [ "$(lines "$1")" -ge 1 ] && return 0
    kill -0 $pid 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

wid=$(x11_find_window remappedkeys)
if [ -z "$wid" ]; then
  fail "the window never appeared"
else
  wait_for ready || fail "no frames"
  for _ in 1 2 3 4 5; do DISPLAY="$display" timeout 3 xdotool windowfocus --sync "$wid" 2>/dev/null && break; done
  remap_type "$dir/out.txt" "$text" || fail "the keys could not be typed"
fi
for _ in $(seq 600); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
kill $pid 2>/dev/null
wait $pid
status=$?
[ "$(lines "typed $text|ñ")" -eq 1 ] || fail "typed text: $(grep '^typed ' "$dir/out.txt" | tail -n 1)"

[ $status -eq 0 ] || fail "exit status $status"
grep -qv '^Xlib: ' "$dir/err.txt" && fail "standard error"
[ $failures -eq 0 ] || { echo "x11_remapped_keys_e2e: $failures failure(s)"; exit 1; }
echo "x11_remapped_keys_e2e: ok"
