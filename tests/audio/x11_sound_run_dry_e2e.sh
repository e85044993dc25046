#!/usr/bin/env bash
# Output that runs dry while a sound plays, played by the real runner through the system
# library's wave backend, which writes what was played: the runner of a test build, asked by
# RUNNER_TEST_RUN_DRY, holds its refill three times while a 1 s sound plays until the system
# source has played its queue out and stopped, so the output runs dry on every machine, fast or
# loaded. The recording must hold the sound once, whole and in order (x 0.7071 on each channel),
# with silence inserted where it ran dry: nothing heard before it stopped is heard again.
set -u
build=$1
name=x11_sound_run_dry_e2e
. "$(dirname "$0")/wave_backend.sh"

# 1 s of 16-bit mono at 48 kHz that is never zero, so silence in the recording is a gap.
sox -n -r 48000 -b 16 -c 1 "$dir/tone.wav" synth 1 sine 440 vol 0.4 dcshift 0.5 || fail "sox"

cat >"$dir/game.game" <<EOF
.game name=rundry format=2 speed=60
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
    pop.v.v global.voice
    push.s "playing"
    conv.s.v
    call show_debug_message 1
    popz.v
    push.d 0
    conv.d.v
    pop.v.v global.frames
    push.d 0
    conv.d.v
    pop.v.v global.endat
$(step_timeout 1200)
    push.v global.endat
    push.d 0
    conv.d.v
    cmp.v.v eq
    bf ending
    push.v global.voice
    call audio_is_playing 1
    push.d 0
    conv.d.v
    cmp.v.v eq
    bf done
    push.s "ended"
    conv.s.v
    call show_debug_message 1
    popz.v
    push.v global.frames
    pop.v.v global.endat
ending:
    push.v global.frames
    push.v global.endat
    push.d 30
    conv.d.v
    add.v.v
    cmp.v.v gt
    bf done
    call game_end 0
    popz.v
done:
    exit.i
.room rm_main width=64 height=64 speed=60
.instance obj_main x=0 y=0
EOF
RUNNER_TEST_RUN_DRY=3 wave_play
[ "$(grep -c '^The output ran dry, held for a test$' "$dir/out.txt")" -eq 3 ] || fail "the output did not run dry three times"
grep -qx ended "$dir/out.txt" || fail "the sound never ended"
PYTHONPATH="$audio_tests" /usr/bin/python3 - "$dir/tone.wav" "$dir/played.wav" <<'PY' || fail "the recording does not hold the sound once, whole and in order"
import sys

from wave_data import data, sound_frames

tone = data(sys.argv[1])
sound = sound_frames(sys.argv[2])
# The mixer's float gains land within one step of the truncated product.
want = [int(s * 0.70710678) for s in tone]
if len(sound) != len(want):
    sys.exit("%d frames of sound for a sound of %d: %s" % (len(sound), len(want),
             "some played twice" if len(sound) > len(want) else "some lost"))
bad = next((i for i, (g, w) in enumerate(zip(sound, want)) if abs(g - w) > 1), None)
if bad is not None:
    sys.exit("frame %d of the sound is %d, not %d" % (bad, sound[bad], want[bad]))
PY
echo "PASS $name"
