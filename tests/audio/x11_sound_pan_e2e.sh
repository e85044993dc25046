#!/usr/bin/env bash
# A game built by gamebuild with a sox-made sound, played by the real runner through the system
# library's wave backend: a plain play, a play at x = 10 with the falloff model left at none,
# and a looping play on an emitter the game moves from right to left of the listener over one
# second. The recording shows the plain play on both channels at 0.7071, the positional play
# whole on the one channel the listener's right vector gives, and the emitter's play panning
# across.
set -u
build=$1
name=x11_sound_pan_e2e
. "$(dirname "$0")/wave_backend.sh"

# 0.5 s of 16-bit mono at 48 kHz that is never zero, so silence in the recording is a gap.
sox -n -r 48000 -b 16 -c 1 "$dir/tone.wav" synth 0.5 sine 440 vol 0.4 dcshift 0.5 || fail "sox"

cat >"$dir/game.game" <<'EOF'
.game name=soundpan format=2 speed=60
.options audio=1
.sound snd_tone file=tone.wav kind=0 volume=1
.object obj_main
.event create
    pushi 0
    conv.i.v
    push.d 10
    conv.d.v
    pushi 0
    conv.i.v
    call audio_play_sound 3
    popz.v
    push.d 0
    conv.d.v
    pop.v.v global.frames
.event step
    push.v global.frames
    push.d 1
    conv.d.v
    add.v.v
    pop.v.v global.frames
    push.v global.frames
    push.d 60
    conv.d.v
    cmp.v.v eq
    bf notat
    push.d 10
    conv.d.v
    pushi 0
    conv.i.v
    push.d 1
    conv.d.v
    push.d 1000
    conv.d.v
    push.d 1
    conv.d.v
    push.d 0
    conv.d.v
    push.d 0
    conv.d.v
    push.d 10
    conv.d.v
    pushi 0
    conv.i.v
    call audio_play_sound_at 9
    popz.v
notat:
    push.v global.frames
    push.d 120
    conv.d.v
    cmp.v.v eq
    bf notcreate
    call audio_emitter_create 0
    pop.v.v global.em
notcreate:
    push.v global.frames
    push.d 120
    conv.d.v
    cmp.v.v lt
    bt done
    push.v global.frames
    push.d 180
    conv.d.v
    cmp.v.v gt
    bt notmove
    push.d 50
    conv.d.v
    push.d 0
    conv.d.v
    push.v global.frames
    push.d 10
    conv.d.v
    mul.v.v
    push.d 1500
    conv.d.v
    sub.v.v
    push.v global.em
    call audio_emitter_position 4
    popz.v
notmove:
    push.v global.frames
    push.d 120
    conv.d.v
    cmp.v.v eq
    bf noton
    push.d 10
    conv.d.v
    pushi 1
    conv.i.v
    pushi 0
    conv.i.v
    push.v global.em
    call audio_play_sound_on 4
    pop.v.v global.voice
    push.s "name"
    conv.s.v
    call show_debug_message 1
    popz.v
    push.v global.voice
    call audio_get_name 1
    call show_debug_message 1
    popz.v
noton:
    push.v global.frames
    push.d 180
    conv.d.v
    cmp.v.v eq
    bf notstop
    push.v global.voice
    call audio_stop_sound 1
    popz.v
    push.s "ResourceCounts"
    conv.s.v
    call debug_event 1
    popz.v
notstop:
    push.v global.frames
    push.d 200
    conv.d.v
    cmp.v.v eq
    bf done
    call game_end 0
    popz.v
done:
    exit.i
.room rm_main width=64 height=64
.instance obj_main x=0 y=0
EOF
wave_play
[ "$(grep -A1 -x name "$dir/out.txt" | sed -n 2p)" = snd_tone ] || fail "audio_get_name of the emitter's voice is not snd_tone"
grep -qx 'Audio Emitters: 1' "$dir/out.txt" || fail "the resource counts do not show one emitter"

PYTHONPATH="$audio_tests" /usr/bin/python3 - "$dir/tone.wav" "$dir/played.wav" <<'PY' || fail "the recording does not hold the three plays"
import struct, sys

from wave_data import data

tone = data(sys.argv[1])
played = data(sys.argv[2])
frames = list(zip(played[0::2], played[1::2]))
# The plays, split at silences of 100 ms or more on both channels. A loaded machine may starve
# the system library's queue: that adds silence, never loses sound.
plays, current, zeros = [], [], 0
for f in frames:
    if f == (0, 0):
        zeros += 1
        continue
    if zeros >= 4800 and current:
        plays.append(current)
        current = []
    zeros = 0
    current.append(f)
if current: plays.append(current)
print("plays:", [len(p) for p in plays])
if len(plays) != 3:
    sys.exit("expected three plays, found %d" % len(plays))

def close(got, want):
    return len(got) == len(want) and all(abs(g - w) <= 1 for g, w in zip(got, want))

plain, at, moving = plays
if not close([l for l, _ in plain], [int(s * 0.70710678) for s in tone]) or any(l != r for l, r in plain):
    sys.exit("the plain play is not the whole sound x 0.7071 on both channels")

# Where the play at (10, 0, 0) with reference distance 1 lands: in listener space x is along the
# listener's right vector, at x up with at = (0, 0, 1) and up = (0, 1, 0) as start-up sets them,
# and z is against at. Beyond the reference distance the direction is all there is (no ambient
# share); a source on the positive side of right is heard on the right channel alone, on the
# negative side on the left alone.
at_v, up_v, pos, reference = (0, 0, 1), (0, 1, 0), (10, 0, 0), 1
right = (at_v[1] * up_v[2] - at_v[2] * up_v[1], at_v[2] * up_v[0] - at_v[0] * up_v[2], at_v[0] * up_v[1] - at_v[1] * up_v[0])
side = sum(p * r for p, r in zip(pos, right))
ahead = -sum(p * a for p, a in zip(pos, at_v))
reach = max((side * side + ahead * ahead) ** 0.5, reference)
if abs(ahead) > 0 or abs(side) / reach != 1:
    sys.exit("the test's position is not straight to one side beyond the reference distance")
heard, silent = (1, 0) if side > 0 else (0, 1)
if not close([f[heard] for f in at], list(tone)) or any(f[silent] != 0 for f in at):
    print("first frames of the play at x = 10:", at[:4], "tone:", tone[:4])
    sys.exit("the play at x = 10 is not the whole sound on channel %d alone" % heard)

# The emitter moves from x = -290 to x = 290 in front of the listener: it starts on the side of
# negative x and ends on the other.
start_side = 0 if -1 * right[0] < 0 else 1  # the channel that hears negative x
window = 4800
def energy(part, channel): return sum(abs(f[channel]) for f in part)
first, last = moving[:window], moving[-3 * window:-window]
if not (energy(first, start_side) > 2 * energy(first, 1 - start_side)):
    sys.exit("the emitter's play does not start on channel %d" % start_side)
if not (energy(last, 1 - start_side) > 2 * energy(last, start_side)):
    sys.exit("the emitter's play does not end on channel %d" % (1 - start_side))
PY
echo "x11_sound_pan_e2e: ok"
