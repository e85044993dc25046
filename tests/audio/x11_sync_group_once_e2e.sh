#!/usr/bin/env bash
# A sync group made not looping, in a game built by gamebuild and played by the real runner
# through the system library's wave backend: its 0.3 s sound plays once and the group stops
# (audio_sync_group_is_playing 0), its track position staying at the end; the recording holds
# the sound once and silence after it.
set -u
build=$1
name=x11_sync_group_once_e2e
. "$(dirname "$0")/wave_backend.sh"

sox -q -n -r 48000 -c 1 "$dir/short.ogg" synth 0.3 sine 660 vol 0.15 dcshift 0.2 || fail "sox"
sox -q -D "$dir/short.ogg" -t raw -e signed-integer -b 16 "$dir/short.raw" || fail "sox decode"

print_group() {  # $1: the built-in asked about the group
  cat <<EOF
    push.v global.group
    call $1 1
    call show_debug_message 1
    popz.v
EOF
}

# at_frame N LABEL: the code up to LABEL runs in frame N only.
at_frame() {
  cat <<EOF
    push.v global.frames
    push.d $1
    conv.d.v
    cmp.v.v eq
    bf $2
EOF
}

cat >"$dir/game.game" <<EOF
.game name=synconce format=2 speed=60
.options audio=1
.sound snd_short file=short.ogg kind=102 volume=1
.object obj_main
.event create
    pushi 0
    conv.i.v
    call audio_create_sync_group 1
    pop.v.v global.group
    push.d 0
    conv.d.v
    push.d 0
    conv.d.v
    pushi 0
    conv.i.v
    push.v global.group
    call audio_play_in_sync_group 4
    popz.v
    push.v global.group
    call audio_start_sync_group 1
    popz.v
$(print_group audio_sync_group_is_playing)
    push.d 0
    conv.d.v
    pop.v.v global.frames
$(step_timeout 120)
$(at_frame 90 later)
$(print_group audio_sync_group_is_playing)
$(print_group audio_sync_group_get_track_pos)
later:
$(at_frame 110 done)
$(print_group audio_sync_group_get_track_pos)
done:
    exit.i
.room rm_main width=64 height=64
.instance obj_main x=0 y=0
EOF

wave_play
printed=$(grep -x -E '[0-9.]+|timed out' "$dir/out.txt" | tr '\n' ' ')
[ "$printed" = "1 0 0.30 0.30 timed out " ] || fail "printed: $printed"
! grep -q '^([0-9]*): ' "$dir/out.txt" || fail "the group's thread reported a fault"

PYTHONPATH="$audio_tests" /usr/bin/python3 - "$dir/short.raw" "$dir/played.wav" <<'PY' || fail "the recording is not the sound once"
import struct, sys

from wave_data import sound_frames

b = open(sys.argv[1], "rb").read()
want = struct.unpack("<%dh" % (len(b) // 2), b)
sound = sound_frames(sys.argv[2])
# The source may start at its gain of 0 and ramp up: the first frames may be quieter or silent.
if not len(want) - 400 <= len(sound) <= len(want):
    sys.exit("%d frames of sound, the sound has %d" % (len(sound), len(want)))
tail = 4000
if any(abs(x - y) > 3 for x, y in zip(sound[-tail:], want[-tail:])):
    sys.exit("the end of the recording is not the end of the sound")
PY
echo "PASS $name"
