#!/usr/bin/env bash
# A room's sequence with an audio track, played by the real runner through the system library's
# wave backend: the track's sound plays on the sequence's own emitter at the gain of node (1),
# instance (1) and sequence (0.5), so the recording holds the tone at half the level of a plain
# play (x 0.7071 on each channel), and it is heard once.
set -u
build=$1
name=x11_sequence_audio_e2e
. "$(dirname "$0")/../audio/wave_backend.sh"

# 0.5 s of 16-bit mono at 48 kHz that is never zero.
sox -n -r 48000 -b 16 -c 1 "$dir/tone.wav" synth 0.5 sine 440 vol 0.4 dcshift 0.5 || fail "sox"

cat >"$dir/game.game" <<EOF
.game name=seqaudio format=2 speed=60
.options audio=1
.sound snd_tone file=tone.wav kind=0 volume=1
.sequence seq_sound length=60 speed=60 volume=0.5
.track AudioTrack voice
.keyframe 0 length=60 sound=0 mode=1
.object obj_main
.event create
    push.d 0
    conv.d.v
    pop.v.v global.frames
$(step_timeout 200)
    push.v global.frames
    push.d 90
    conv.d.v
    cmp.v.v eq
    bf done
    push.s "done"
    conv.s.v
    call show_debug_message 1
    popz.v
    call game_end 0
    popz.v
done:
    exit.i
.room rm_main width=64 height=64 speed=60 sequences=0
.layer Main kind=instances depth=100
.instance obj_main x=0 y=0
EOF
wave_play
grep -qx done "$dir/out.txt" || fail "the game did not reach its end"

PYTHONPATH="$audio_tests" /usr/bin/python3 - "$dir/tone.wav" "$dir/played.wav" <<'PY' || fail "the recording does not hold the track's sound at its gain"
import sys

from wave_data import data, sound_frames

tone = data(sys.argv[1])
sound = sound_frames(sys.argv[2])
want = max(abs(s) for s in tone) * 0.5 * 0.7071
peak = max(abs(s) for s in sound) if sound else 0
print("peak", peak, "want", round(want))
if abs(peak - want) > 0.03 * want:
    sys.exit("the peak is %d, not %d" % (peak, want))
if not (0.9 * len(tone) <= len(sound) <= 1.1 * len(tone)):
    sys.exit("%d frames of sound for a tone of %d" % (len(sound), len(tone)))
PY
echo "PASS $name"
