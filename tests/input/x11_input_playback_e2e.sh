#!/usr/bin/env bash
# The keyboard and mouse stages of the real runner, fed by playback files written here (one
# 5,086-byte frame record per frame): a game built by gamebuild logs every input event it
# gets, in a new-format and an old-format build. Then "-record" writes one record per frame,
# and playing that file back reproduces the same events while the game's own key presses
# reach nothing; with both options the path given last is played. Last, a key held in the
# window with xdotool reaches the game, except while it plays a recording.
set -u
build=$1
. "$(dirname "$0")/../support/x11_display.sh"
x11_take_display || { echo "x11_input_playback_e2e: no X server recorded"; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/assets"
ln "$build/runner" "$dir/runner" 2>/dev/null || cp "$build/runner" "$dir/"
failures=0
fail() {
  echo "FAIL $1"
  sed 's/^/    | /' "$dir/out.txt" "$dir/err.txt" | tail -n 25
  failures=$((failures + 1))
}

# log TEXT: the code that prints TEXT.
log() { printf '    push.s "%s"\n    conv.s.v\n    call show_debug_message 1\n    popz.v\n' "$1"; }

# game FORMAT FRAMES|held [recorder]: obj_log logs its input events, obj_wheel (elsewhere in
# the room) its wheel events; the game ends after FRAMES frames, or with "held" two frames after
# the file "held" shows in its save area. The recorder presses A at the end of frame 1 and lets
# it go at the end of frame 3 through keyboard_key_press/release.
game() {
  local mode=${3:-}
  echo ".game name=inputlog format=$1 speed=0"
  echo ".object obj_log"
  echo ".event create"
  printf '    push.d 0\n    conv.d.v\n    pop.v.v global.frame\n'
  [ "$2" != held ] || printf '    push.d 0\n    conv.d.v\n    pop.v.v global.last\n'
  echo ".event step begin"
  log "frame"
  echo ".event step end"
  printf '    push.v global.frame\n    push.d 1\n    conv.d.v\n    add.v.v\n    pop.v.v global.frame\n'
  if [ "$mode" = recorder ]; then
    for pair in "1 keyboard_key_press" "3 keyboard_key_release"; do
      set -- "$1" "$2" "${pair% *}" "${pair#* }"
      printf '    push.v global.frame\n    push.d %s\n    conv.d.v\n    cmp.v.v eq\n    bf skip%s\n' "$3" "$3"
      printf '    push.d 65\n    conv.d.v\n    call %s 1\n    popz.v\nskip%s:\n' "$4" "$3"
    done
  fi
  if [ "$2" = held ]; then
    # the last frame is set once, when the file is first seen
    printf '    push.v global.last\n    push.d 0\n    conv.d.v\n    cmp.v.v gt\n    bt counting\n'
    printf '    push.s "held"\n    conv.s.v\n    call file_exists 1\n    push.d 1\n    conv.d.v\n    cmp.v.v eq\n    bf going\n'
    printf '    push.v global.frame\n    push.d 2\n    conv.d.v\n    add.v.v\n    pop.v.v global.last\n    b going\n'
    printf 'counting:\n    push.v global.frame\n    push.v global.last\n    cmp.v.v lt\n    bt going\n'
  else
    printf '    push.v global.frame\n    push.d %s\n    conv.d.v\n    cmp.v.v lt\n    bt going\n' "$2"
  fi
  printf '    call game_end 0\n    popz.v\ngoing:\n    push.d 0\n    conv.d.v\n    popz.v\n'
  for event in "keyboard nokey:5 0" "keyboard anykey:5 1" "keyboard A:5 65" "keyboard B:5 66" \
               "keypress nokey:9 0" "keypress anykey:9 1" "keypress A:9 65" "keypress B:9 66" \
               "keyrelease nokey:10 0" "keyrelease anykey:10 1" "keyrelease A:10 65" \
               "mouse 12:6 12" "mouse 13:6 13" "mouse 50:6 50" "mouse 53:6 53" "mouse 60:6 60" "mouse 61:6 61"; do
    echo ".event ${event%%:*}"
    log "log ${event#*:}"
  done
  echo ".object obj_wheel"
  for sub in 60 61; do echo ".event mouse $sub"; log "wheel 6 $sub"; done
  echo ".room rm_main width=320 height=240"
  echo ".instance obj_log x=0 y=0"
  echo ".instance obj_wheel x=300 y=200"
}

# The records, one frame per line: key codes down (d), pressed (p), released (r), then
# buttons down (D), pressed (P), released (R) of device 0 and the wheel (U up, W down).
python3 - "$dir/frames.bin" <<'PY'
import struct, sys
frames = ["", "d65 d66 p65 p66", "d65 d66", "D1 D2 P1 P2", "D1 U", "W", "r65"]
fmt = "<i1025iii256s256s256s10i10i30s30s30s10s10s2iii"
assert struct.calcsize(fmt) == 5086
with open(sys.argv[1], "wb") as f:
    for text in frames:
        keys = {c: bytearray(256) for c in "dpr"}
        mouse = {c: bytearray(30) for c in "DPR"}
        wheel = {c: bytearray(10) for c in "UW"}
        for word in text.split():
            if word[0] in keys: keys[word[0]][int(word[1:])] = 1
            elif word[0] in mouse: mouse[word[0]][int(word[1:]) - 1] = 1
            else: wheel[word[0]][0] = 1
        text_points = [0] * 1025
        f.write(struct.pack(fmt, 0, *text_points, 0, 0, bytes(keys["d"]), bytes(keys["r"]), bytes(keys["p"]),
                            *([0] * 10), *([0] * 10), bytes(mouse["D"]), bytes(mouse["R"]), bytes(mouse["P"]),
                            bytes(wheel["U"]), bytes(wheel["W"]), 0, 0, 0, 0))
PY

# run ARGS...: plays the game; the status goes to $status, the logged lines to events.txt.
run() {
  (cd "$dir" && env DISPLAY="$display" HOME="$dir" LANG=C.UTF-8 ./runner "$@" >out.txt 2>err.txt)
  status=$?
  grep -E '^(frame|log |wheel )' "$dir/out.txt" >"$dir/events.txt"
}

quiet="log 5 0
log 9 0
log 10 0"
for format in 2 1; do
  game $format 7 >"$dir/input.game"
  "$build/gamebuild" "$dir/input.game" -o "$dir/assets/game.unx" 2>"$dir/err.txt" || { fail "gamebuild $format"; continue; }
  run -playback "$dir/frames.bin"
  presses="log 6 12
log 6 53
log 6 12"
  if [ $format = 2 ]; then buttons="$presses
log 6 50"; else buttons="log 6 50
$presses"; fi
  want="frame
$quiet
frame
log 5 65
log 9 65
log 5 66
log 9 66
log 5 1
log 9 1
log 10 0
frame
log 5 65
log 5 66
log 5 1
log 9 0
log 10 0
frame
$quiet
$buttons
frame
$quiet
log 6 50
log 6 60
wheel 6 60
frame
$quiet
log 6 61
wheel 6 61
frame
log 10 65
log 5 0
log 9 0
log 10 1"
  [ $status -eq 0 ] || { fail "format $format: exit status $status"; continue; }
  [ "$(cat "$dir/events.txt")" = "$want" ] || { diff <(echo "$want") "$dir/events.txt" | head; fail "format $format: events"; }
done

# Recording: one record per frame; playing it back gives the same events, and the game's own
# key presses reach nothing while it plays.
game 2 6 recorder >"$dir/input.game"
"$build/gamebuild" "$dir/input.game" -o "$dir/assets/game.unx" 2>"$dir/err.txt" || fail "gamebuild recorder"
run -record "$dir/rec.bin"
cp "$dir/events.txt" "$dir/recorded.txt"
[ $status -eq 0 ] || fail "record: exit status $status"
[ "$(stat -c %s "$dir/rec.bin")" -eq $((6 * 5086)) ] || fail "record: $(stat -c %s "$dir/rec.bin") bytes for 6 frames"
grep -qx 'log 9 65' "$dir/recorded.txt" && grep -qx 'log 10 65' "$dir/recorded.txt" || fail "record: the key press was not seen"
run -playback "$dir/rec.bin"
cmp -s "$dir/events.txt" "$dir/recorded.txt" || { diff "$dir/recorded.txt" "$dir/events.txt" | head; fail "playback of the recording"; }
cp "$dir/rec.bin" "$dir/rec.keep"
run -playback "$dir/missing.bin" -record "$dir/rec.bin"
cmp -s "$dir/events.txt" "$dir/recorded.txt" && cmp -s "$dir/rec.bin" "$dir/rec.keep" || fail "-playback then -record: the recording is played"
run -record "$dir/other.bin" -playback "$dir/rec.bin"
cmp -s "$dir/events.txt" "$dir/recorded.txt" && [ ! -e "$dir/other.bin" ] || fail "-record then -playback: the recording is played"
# A file that ends inside a record: the last whole record (A held) holds to the end, the half
# one (A released) is not used.
head -c $((3 * 5086 + 100)) "$dir/rec.keep" >"$dir/short.bin"
run -playback "$dir/short.bin"
[ $status -eq 0 ] && [ "$(grep -c '^log 5 65' "$dir/events.txt")" -eq 5 ] && ! grep -q '^log 10 65' "$dir/events.txt" ||
  fail "a short last record"

# xd ARGS...: plays the game (speed 30) in the background and holds "a" in its window with
# xdotool until a watching client has seen the press reach the window and two frames have
# begun since, then lets it go until the watcher has seen the release. Then "held" in the save
# area ends the game two frames later, so that a frame drained its X events after the key.
# $held says whether the key was held so.
xd() {
  local save="$dir/.config/inputlog" pid wid frames
  rm -f "$save/held"
  (cd "$dir" && env DISPLAY="$display" HOME="$dir" LANG=C.UTF-8 ./runner "$@" >out.txt 2>err.txt) &
  pid=$!
  held=""
  wid=$(x11_find_window inputlog)
  if [ -n "$wid" ]; then
    x11_watch_key "$wid" a "$dir/keys"
    x11_wait_key "$dir/keys" 0 0 $pid
    DISPLAY="$display" xdotool mousemove --window "$wid" 20 20
    # a loaded machine may take more than one try to hand the new window the focus
    for _ in 1 2 3 4 5; do DISPLAY="$display" timeout 3 xdotool windowfocus --sync "$wid" 2>/dev/null && break; done
    DISPLAY="$display" xdotool keydown a
    if x11_wait_key "$dir/keys" 1 0 $pid; then
      frames=$(grep -cx frame "$dir/out.txt")
      x11_wait_lines "$dir/out.txt" frame $((frames + 2)) $pid
      [ "$(grep -cx frame "$dir/out.txt")" -ge $((frames + 2)) ] && held=yes
    fi
    DISPLAY="$display" xdotool keyup a
    x11_wait_key "$dir/keys" 1 1 $pid || held=""
    kill $x11_watcher
    wait $x11_watcher 2>/dev/null
    x11_watcher=""
  fi
  mkdir -p "$save" && touch "$save/held"
  wait $pid
  status=$?
  grep -E '^(frame|log |wheel )' "$dir/out.txt" >"$dir/events.txt"
}
trap 'DISPLAY="$display" xdotool keyup a 2>/dev/null; [ -z "$x11_watcher" ] || kill $x11_watcher 2>/dev/null; rm -rf "$dir"' EXIT
game 2 held | sed 's/ speed=0/ speed=30/' >"$dir/input.game"
"$build/gamebuild" "$dir/input.game" -o "$dir/assets/game.unx" 2>"$dir/err.txt" || fail "gamebuild xdotool"
# Without playback the held key is pressed and let go in the game.
xd
[ -n "$held" ] || fail "xdotool: the key was not held in the window"
[ $status -eq 0 ] && grep -qx 'log 9 65' "$dir/events.txt" && grep -qx 'log 10 65' "$dir/events.txt" ||
  fail "xdotool: the held key did not reach the game"
# During playback of one quiet record it reaches nothing, and each frame sees no key.
head -c 5086 "$dir/frames.bin" >"$dir/quiet.bin"
xd -playback "$dir/quiet.bin"
[ -n "$held" ] || fail "xdotool during playback: the key was not held in the window"
[ $status -eq 0 ] && ! grep -q ' 65$' "$dir/events.txt" &&
  [ "$(grep -cx 'log 5 0' "$dir/events.txt")" -eq "$(grep -cx frame "$dir/events.txt")" ] ||
  fail "xdotool during playback: the key reached the game"

[ $failures -eq 0 ] || { echo "x11_input_playback_e2e: $failures failure(s)"; exit 1; }
echo "x11_input_playback_e2e: ok"
