#!/usr/bin/env bash
# A sync group in a game built by gamebuild and played by the real runner through the system
# library's wave backend: two compressed sounds of 1.0 s and 0.3 s (raised tones, so that no
# sample is silent) start together; the recording holds their sum, the shorter one at the
# common position modulo its own length, at full gain on both channels (the group's source is non-spatial).
set -u
build=$1
name=x11_sync_group_e2e
. "$(dirname "$0")/wave_backend.sh"

sox -q -n -r 48000 -c 1 "$dir/long.ogg" synth 1.0 sine 440 vol 0.2 dcshift 0.25 || fail "sox"
sox -q -n -r 48000 -c 1 "$dir/short.ogg" synth 0.3 sine 660 vol 0.15 dcshift 0.2 || fail "sox"
for s in long short; do
  sox -q -D "$dir/$s.ogg" -t raw -e signed-integer -b 16 "$dir/$s.raw" || fail "sox decode"
done

play_in_group() {  # $1: the sound; the last two arguments are not read
  cat <<EOF
    push.d 7
    conv.d.v
    push.d 9
    conv.d.v
    pushi $1
    conv.i.v
    push.v global.group
    call audio_play_in_sync_group 4
    call show_debug_message 1
    popz.v
EOF
}

cat >"$dir/game.game" <<EOF
.game name=syncgroup format=2 speed=60
.options audio=1
.sound snd_long file=long.ogg kind=102 volume=1
.sound snd_short file=short.ogg kind=102 volume=1
.object obj_main
.event create
    pushi 1
    conv.i.v
    call audio_create_sync_group 1
    pop.v.v global.group
$(play_in_group 0)
$(play_in_group 1)
    push.v global.group
    call audio_start_sync_group 1
    popz.v
    push.v global.group
    call audio_sync_group_is_playing 1
    call show_debug_message 1
    popz.v
    push.d 0
    conv.d.v
    pop.v.v global.frames
$(step_timeout 90)
    exit.i
.room rm_main width=64 height=64
.instance obj_main x=0 y=0
EOF

wave_play
# The game ends through the frame bound after 1.5 s.
printed=$(grep -x -E '[0-9.]+|timed out' "$dir/out.txt" | tr '\n' ' ')
[ "$printed" = "0 1 1 timed out " ] || fail "printed: $printed"
! grep -q '^([0-9]*): ' "$dir/out.txt" || fail "the group's thread reported a fault"

PYTHONPATH="$audio_tests" /usr/bin/python3 - "$dir/long.raw" "$dir/short.raw" "$dir/played.wav" <<'PY' || fail "the recording is not the sum of the two sounds"
import struct, sys

from wave_data import sound_frames


def raw(path):
    b = open(path, "rb").read()
    return struct.unpack("<%dh" % (len(b) // 2), b)


a, b = raw(sys.argv[1]), raw(sys.argv[2])
if len(a) != 48000 or len(b) != 14400:
    sys.exit("the references are %d and %d frames" % (len(a), len(b)))
sound = sound_frames(sys.argv[3])
if len(sound) < 60000:
    sys.exit("less than 1.25 s was played")


def want(f):
    return max(-32767, min(32767, a[f % len(a)] + b[f % len(b)]))


# The source may start during a block at its gain of 0 and ramp up: the timeline is found in
# the first block, then every later frame must match.
lead = 8192
shift = next((s for s in range(lead) if all(abs(sound[lead + i] - want(lead + i + s)) <= 3 for i in range(200))), None)
if shift is None:
    sys.stderr.write("first: %s\nwant: %s\n" % (sound[lead:lead + 12], [want(lead + i) for i in range(12)]))
    sys.exit("no alignment of the recording with the sum")
for i in range(lead, len(sound) - 1):
    if abs(sound[i] - want(i + shift)) > 3:
        sys.exit("frame %d is %d, not %d" % (i + shift, sound[i], want(i + shift)))
PY
echo "PASS $name"
