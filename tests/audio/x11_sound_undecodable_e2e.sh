#!/usr/bin/env bash
# Sounds whose stored bytes cannot be decoded, one of each kind, in a game built by gamebuild
# and played by the real runner without -debugoutput: Ogg Vorbis bytes stored as a WAV sound,
# a streamed file that is not Ogg, and an Ogg cut short inside its headers, kept compressed and
# decoded at load; then a compressed sound with no bytes at all, one decoded at load with no
# bytes, and a streamed one whose file is missing. Each is named by one line, however often it
# is played (a WAV or a sound decoded at load when the game loads, the others at their first
# play), and every play of it answers -1, as for a sound that does not exist, whether plain, at
# a position, on an emitter or in a sync group; a good sound beside them still plays, and so
# does the sync group they were offered to, with its good sound.
set -u
build=$1
name=x11_sound_undecodable_e2e
. "$(dirname "$0")/wave_backend.sh"

sox -q -n -r 48000 -c 1 "$dir/tone.ogg" synth 0.3 sine 440 vol 0.2 || fail "sox"
sox -q -n -r 48000 -b 16 -c 1 "$dir/tone.wav" synth 0.3 sine 440 vol 0.2 || fail "sox"
cp "$dir/tone.wav" "$dir/noise.ogg"
# The first kilobyte ends inside the setup header, which comes before any sound.
head -c 1000 "$dir/tone.ogg" >"$dir/cut.ogg"
cp "$dir/cut.ogg" "$dir/whole.ogg"
: >"$dir/empty.ogg"
: >"$dir/void.ogg"
cp "$dir/tone.ogg" "$dir/gone.ogg"
# gamebuild writes a streamed sound's file beside the game: this one goes again.
wave_built() { rm "$dir/assets/gone.ogg"; }

print() {  # the answer on top of the stack
  cat <<EOF
    call string 1
    call show_debug_message 1
    popz.v
EOF
}
play() {  # $1: the sound
  cat <<EOF
    pushi 0
    conv.i.v
    push.d 10
    conv.d.v
    pushi $1
    conv.i.v
    call audio_play_sound 3
$(print)
EOF
}
play_at() {  # $1: the sound
  cat <<EOF
    pushi 0
    conv.i.v
    push.d 10
    conv.d.v
    push.d 1
    conv.d.v
    push.d 100
    conv.d.v
    push.d 1
    conv.d.v
    push.d 0
    conv.d.v
    push.d 0
    conv.d.v
    push.d 0
    conv.d.v
    pushi $1
    conv.i.v
    call audio_play_sound_at 9
$(print)
EOF
}
play_on() {  # $1: the sound
  cat <<EOF
    push.d 10
    conv.d.v
    pushi 0
    conv.i.v
    pushi $1
    conv.i.v
    push.v global.emitter
    call audio_play_sound_on 4
$(print)
EOF
}
in_group() {  # $1: the group's variable, $2: the sound
  cat <<EOF
    pushi $2
    conv.i.v
    push.v global.$1
    call audio_play_in_sync_group 2
$(print)
EOF
}

cat >"$dir/game.game" <<EOF
.game name=soundundecodable format=2 speed=60
.options audio=1
.sound snd_wav file=tone.ogg kind=101 volume=1
.sound snd_stream file=noise.ogg kind=100 volume=1
.sound snd_packed file=cut.ogg kind=102 volume=1
.sound snd_whole file=whole.ogg kind=103 volume=1
.sound snd_good file=tone.wav kind=0 volume=1
.sound snd_empty file=empty.ogg kind=102 volume=1
.sound snd_gone file=gone.ogg kind=100 volume=1
.sound snd_tone file=tone.ogg kind=102 volume=1
.sound snd_void file=void.ogg kind=103 volume=1
.object obj_main
.event create
    push.s "plays"
    conv.s.v
    call show_debug_message 1
    popz.v
$(for s in 0 1 2 3; do play $s; play $s; done)
    pushi 0
    conv.i.v
    push.d 10
    conv.d.v
    push.d 1
    conv.d.v
    push.d 100
    conv.d.v
    push.d 1
    conv.d.v
    push.d 0
    conv.d.v
    push.d 0
    conv.d.v
    push.d 0
    conv.d.v
    pushi 1
    conv.i.v
    call audio_play_sound_at 9
$(print)
    pushi 0
    conv.i.v
    call audio_create_sync_group 1
    pop.v.v global.group
    pushi 2
    conv.i.v
    push.v global.group
    call audio_play_in_sync_group 2
$(print)
$(for s in 5 6 8; do play $s; play $s; done)
$(play_at 5)
$(play_at 6)
    call audio_emitter_create 0
    pop.v.v global.emitter
$(play_on 5)
$(play_on 6)
    pushi 1
    conv.i.v
    call audio_create_sync_group 1
    pop.v.v global.mixed
$(in_group mixed 7)
$(in_group mixed 5)
$(in_group mixed 6)
    push.v global.mixed
    call audio_start_sync_group 1
    popz.v
$(play 4)
    push.d 0
    conv.d.v
    pop.v.v global.frames
$(step_timeout 600)
    push.v global.mixed
    call audio_sync_group_get_track_pos 1
    push.d 0
    conv.d.v
    cmp.v.v eq
    bt wait
    push.v global.mixed
    call audio_sync_group_is_playing 1
$(print)
    call game_end 0
    popz.v
wait:
    exit.i
.room rm_main width=64 height=64
.instance obj_main x=0 y=0
EOF
cp "$dir/noise.ogg" "$dir/assets/noise.ogg"

wave_play
plays=$(grep -nx plays "$dir/out.txt" | cut -d: -f1)
# Each sound named once, a WAV and a sound decoded at load before the game began.
for line in 'Sound tone\.ogg: its data cannot be decoded as WAV' 'Error -[0-9]+ opening ogg stream for whole\.ogg' \
  'Error -[0-9]+ opening ogg stream for noise\.ogg' 'Error -[0-9]+ opening ogg stream for cut\.ogg' \
  'Error -[0-9]+ opening ogg stream for empty\.ogg' 'Error -[0-9]+ opening ogg stream for void\.ogg' \
  "can't find file for gone\.ogg at (.*/)?assets/gone\.ogg"; do
  at=$(grep -n -x -E "$line" "$dir/out.txt" | cut -d: -f1)
  [ "$(echo "$at" | grep -c .)" -eq 1 ] || fail "not named once: $line"
  case $line in
    *tone* | *whole* | *void*) [ "$at" -lt "$plays" ] || fail "named after the game began, not when it loaded: $line" ;;
  esac
done
! grep -q '^([0-9])' "$dir/out.txt" || fail "a decoding thread was given a sound that cannot be decoded"
printed=$(sed -n '/^plays$/,$p' "$dir/out.txt" | grep -x -E -- '-?[0-9]+' | tr '\n' ' ')
# Ten plays of the first sounds, ten of the empty ones and the missing one, the good sound and the
# two failed ones offered to a sync group, the good WAV's voice, then the group still playing.
case $printed in
  "-1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 0 -1 -1 "[0-9]*" 1 ") ;;
  *) fail "the plays answered: $printed" ;;
esac
echo "PASS $name"
