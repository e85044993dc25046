#!/usr/bin/env bash
# A sound whose stored bytes cannot be decoded (Ogg Vorbis bytes stored as a WAV sound), in a
# game built by gamebuild and played by the real runner: it is named once on the debug console
# when the game loads, and each audio_play_sound of it answers -1, as for a sound that does not
# exist; a good WAV sound beside it still plays.
set -u
build=$1
name=x11_sound_undecodable_e2e
. "$(dirname "$0")/wave_backend.sh"

sox -q -n -r 48000 -c 1 "$dir/tone.ogg" synth 0.3 sine 440 vol 0.2 || fail "sox"
sox -q -n -r 48000 -b 16 -c 1 "$dir/tone.wav" synth 0.3 sine 440 vol 0.2 || fail "sox"

play() {  # $1: the sound
  cat <<EOF
    pushi 0
    conv.i.v
    push.d 10
    conv.d.v
    pushi $1
    conv.i.v
    call audio_play_sound 3
    call show_debug_message 1
    popz.v
EOF
}

cat >"$dir/game.game" <<EOF
.game name=soundundecodable format=2 speed=60
.options audio=1
.sound snd_bad file=tone.ogg kind=101 volume=1
.sound snd_good file=tone.wav kind=0 volume=1
.object obj_main
.event create
    push.s "plays"
    conv.s.v
    call show_debug_message 1
    popz.v
$(play 0)
$(play 0)
$(play 1)
    call game_end 0
    popz.v
.room rm_main width=64 height=64
.instance obj_main x=0 y=0
EOF

wave_options="-debugoutput log" wave_play
named=$(grep -c '^Sound tone.ogg: its data cannot be decoded as WAV$' "$dir/out.txt")
[ "$named" -eq 1 ] || fail "the sound was named $named times"
[ "$(grep -n 'cannot be decoded' "$dir/out.txt" | cut -d: -f1)" -lt "$(grep -nx plays "$dir/out.txt" | cut -d: -f1)" ] ||
  fail "the sound was named after the game began, not when it loaded"
printed=$(sed -n '/^plays$/,$p' "$dir/out.txt" | grep -x -E -- '-?[0-9]+' | tr '\n' ' ')
case $printed in
  "-1 -1 "[0-9]*" ") ;;
  *) fail "the plays answered: $printed" ;;
esac
echo "PASS $name"
