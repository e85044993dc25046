#!/usr/bin/env bash
# Ogg sounds and an audio group in a game built by gamebuild and played by the real runner:
# a sound streamed from its own file (kind 100), one decoded while it plays (102) and one
# decoded whole when prepared (103) all play and know their length; then group 1, whose bytes
# gamebuild wrote to audiogroup1.dat, loads on its thread, and its event arrives with the
# group's id, after which its sound plays.
set -u
build=$1
name=x11_ogg_groups_e2e
# The display, the folder with the runner and fail; the game plays on OpenAL Soft's null backend.
. "$(dirname "$0")/wave_backend.sh"

for sound in stream comp whole music; do
  sox -q -n -r 44100 -c 2 "$dir/$sound.ogg" synth 0.5 sine 440 || fail "sox"
done

cat >"$dir/game.game" <<EOF
.game name=ogggroups format=2 speed=60
.options audio=1
.audiogroup audiogroup_default
.audiogroup music
.sound snd_stream file=stream.ogg kind=100 volume=1
.sound snd_comp file=comp.ogg kind=102 volume=1
.sound snd_whole file=whole.ogg kind=103 volume=1
.sound snd_music file=music.ogg kind=102 volume=1 group=music
.object obj_main
.event create
    pushi 0
    conv.i.v
    push.d 10
    conv.d.v
    pushi 0
    conv.i.v
    call audio_play_sound 3
    call audio_is_playing 1
    call show_debug_message 1
    popz.v
    pushi 0
    conv.i.v
    push.d 10
    conv.d.v
    pushi 1
    conv.i.v
    call audio_play_sound 3
    call audio_is_playing 1
    call show_debug_message 1
    popz.v
    pushi 0
    conv.i.v
    push.d 10
    conv.d.v
    pushi 2
    conv.i.v
    call audio_play_sound 3
    call audio_is_playing 1
    call show_debug_message 1
    popz.v
    pushi 0
    conv.i.v
    call audio_sound_length 1
    call show_debug_message 1
    popz.v
    pushi 1
    conv.i.v
    call audio_sound_length 1
    call show_debug_message 1
    popz.v
    pushi 2
    conv.i.v
    call audio_sound_length 1
    call show_debug_message 1
    popz.v
    pushi 1
    conv.i.v
    call audio_group_load 1
    call show_debug_message 1
    popz.v
    pushi 1
    conv.i.v
    call audio_group_load 1
    call show_debug_message 1
    popz.v
    pushi 1
    conv.i.v
    call audio_group_is_loaded 1
    call show_debug_message 1
    popz.v
    push.d 0
    conv.d.v
    pop.v.v global.frames
$(step_timeout 600)
    exit.i
.event other 72
    push.s "event"
    conv.s.v
    call show_debug_message 1
    popz.v
    push.s "type"
    conv.s.v
    push.v builtin.async_load
    call ds_map_find_value 2
    call show_debug_message 1
    popz.v
    push.s "group_id"
    conv.s.v
    push.v builtin.async_load
    call ds_map_find_value 2
    call show_debug_message 1
    popz.v
    pushi 1
    conv.i.v
    call audio_group_is_loaded 1
    call show_debug_message 1
    popz.v
    pushi 1
    conv.i.v
    call audio_group_load_progress 1
    call show_debug_message 1
    popz.v
    pushi 0
    conv.i.v
    push.d 10
    conv.d.v
    pushi 3
    conv.i.v
    call audio_play_sound 3
    call audio_is_playing 1
    call show_debug_message 1
    popz.v
    call game_end 0
    popz.v
.room rm_main width=64 height=64
.instance obj_main x=0 y=0
EOF

"$build/gamebuild" "$dir/game.game" -o "$dir/assets/game.unx" 2>"$dir/err.txt" || fail "gamebuild rejected the game"
[ -f "$dir/assets/audiogroup1.dat" ] || fail "gamebuild wrote no audiogroup1.dat"
cmp -s "$dir/stream.ogg" "$dir/assets/stream.ogg" || fail "gamebuild did not put the streamed sound's file beside the game"
(cd "$dir" && timeout 60 env DISPLAY="$display" HOME="$dir" LANG=C.UTF-8 ./runner >out.txt 2>err.txt)
status=$?
[ $status -eq 0 ] || fail "exit status $status, expected 0"
! grep -qv '^Xlib: ' "$dir/err.txt" || fail "standard error is not empty"

# What the game printed, in order, among the runner's own lines.
printed=$(grep -x -E '[0-9.]+|event|audiogroup_load|timed out' "$dir/out.txt" | tr '\n' ' ')
[ "$printed" = "1 1 1 0.50 0.50 0.50 1 0 0 event audiogroup_load 1 1 100 1 " ] || fail "printed: $printed"
grep -q '^Decoding ogg whole.ogg \.\.\.$' "$dir/out.txt" || fail "the kind-103 sound was not decoded at preparation"
grep -q '^Audio group 1 -> Loaded$' "$dir/out.txt" || fail "no log line of the loaded group"
! grep -q '^([0-9]): ' "$dir/out.txt" || fail "a decoding thread reported a fault"
echo "PASS $name"
