#!/usr/bin/env bash
# "-exit": a game that ends while eight compressed sounds and a sync group are being decoded is
# followed by the next game, which replaces every sound; the sanitised runner plays both
# passes to their ends, the second one playing sound again, with nothing on standard error.
set -u
build=$1
name=x11_exit_switch_e2e
. "$(dirname "$0")/wave_backend.sh"

sox -q -n -r 48000 -c 1 "$dir/tone.ogg" synth 2.0 sine 440 vol 0.2 dcshift 0.25 || fail "sox"

play() {  # the compressed sound, looped
  cat <<EOF
    pushi 1
    conv.i.v
    push.d 10
    conv.d.v
    pushi 0
    conv.i.v
    call audio_play_sound 3
    popz.v
EOF
}

cat >"$dir/game.game" <<EOF
.game name=exitswitch format=2 speed=60
.options audio=1
.sound snd_tone file=tone.ogg kind=102 volume=1
.object obj_main
.event create
$(for _ in 1 2 3 4 5 6 7 8; do play; done)
    pushi 1
    conv.i.v
    call audio_create_sync_group 1
    pop.v.v global.group
    push.d 7
    conv.d.v
    push.d 9
    conv.d.v
    pushi 0
    conv.i.v
    push.v global.group
    call audio_play_in_sync_group 4
    popz.v
    push.v global.group
    call audio_start_sync_group 1
    popz.v
    push.s "pass"
    conv.s.v
    call show_debug_message 1
    popz.v
    push.d 0
    conv.d.v
    pop.v.v global.frames
$(step_timeout 20)
    exit.i
.room rm_main width=64 height=64
.instance obj_main x=0 y=0
EOF
"$build/gamebuild" "$dir/game.game" -o "$dir/assets/game.unx" 2>"$dir/err.txt" || fail "gamebuild rejected the game"
(cd "$dir" && timeout 60 env -u ALSOFT_CONF ALSOFT_DRIVERS=null DISPLAY="$display" HOME="$dir" LANG=C.UTF-8 \
  ./runner -exit game.unx >out.txt 2>err.txt)
status=$?
[ $status -eq 0 ] || fail "exit status $status, expected 0"
! grep -qv '^Xlib: ' "$dir/err.txt" || fail "standard error is not empty"
[ "$(grep -cx pass "$dir/out.txt")" -eq 2 ] || fail "expected two passes"
[ "$(grep -cx 'timed out' "$dir/out.txt")" -eq 2 ] || fail "a pass did not run its frames"
! grep -q '^(' "$dir/out.txt" || fail "a decoding thread reported a fault"
echo "PASS $name"
