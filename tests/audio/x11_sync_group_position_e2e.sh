#!/usr/bin/env bash
# A sync group's track position, read by a game every frame while the group plays through the
# system library's wave backend: it is the position of the sample being heard, so it never
# runs ahead of the time since the start, never steps back, and moves on with the sound.
set -u
build=$1
name=x11_sync_group_position_e2e
. "$(dirname "$0")/wave_backend.sh"

sox -q -n -r 48000 -c 1 "$dir/tone.ogg" synth 1.0 sine 440 vol 0.2 dcshift 0.25 || fail "sox"

print_it() {  # the value on top of the stack
  cat <<EOF
    call show_debug_message 1
    popz.v
EOF
}

cat >"$dir/game.game" <<EOF
.game name=syncposition format=2 speed=60
.options audio=1
.sound snd_tone file=tone.ogg kind=102 volume=1
.object obj_main
.event create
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
$(print_it)
    push.v global.group
    call audio_start_sync_group 1
    popz.v
    call get_timer 0
$(print_it)
    push.d 0
    conv.d.v
    pop.v.v global.frames
$(step_timeout 60)
    push.v global.group
    call audio_sync_group_get_track_pos 1
$(print_it)
    call get_timer 0
$(print_it)
    exit.i
.room rm_main width=64 height=64
.instance obj_main x=0 y=0
EOF

wave_play
grep -qx 'timed out' "$dir/out.txt" || fail "the game did not run its 60 frames"
/usr/bin/python3 - "$dir/out.txt" <<'PY' || fail "the track position is not the position being heard"
import re, sys

values = [float(l) for l in open(sys.argv[1]).read().split("\n") if re.fullmatch(r"-?[0-9]+(\.[0-9]+)?", l)]
if len(values) < 2 + 2 * 50 or values[0] != 0:
    sys.exit("printed: %s" % values[:8])
start, reads = values[1], values[2:]
positions, times = reads[0::2], [(t - start) / 1e6 for t in reads[1::2]]
slack = 0.03  # the two decimals printed and the frame's own time
last = 0.0
for frame, (p, t) in enumerate(zip(positions, times), 1):
    if p > t + slack:
        sys.exit("frame %d: position %.2f s, only %.3f s after the start" % (frame, p, t))
    if p < last:
        sys.exit("frame %d: position %.2f s after %.2f s" % (frame, p, last))
    last = p
if last < 0.3:
    sys.exit("the position stayed at %.2f s" % last)
print("positions: %s ... %s" % (positions[:4], positions[-2:]))
PY
echo "PASS $name"
