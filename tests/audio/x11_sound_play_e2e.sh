#!/usr/bin/env bash
# A game built by gamebuild with a sox-made sound, played by the real runner through the system
# library's wave backend, which writes what was played to a file: the game plays the sound,
# pauses and resumes it, waits for its end and half a second more, then plays it again from a
# track position set before the play and stops it. What it prints is checked, and so is the recording: the first
# play is the whole sound x 0.7071 on both channels, cut by a gap of silence where it was
# paused; the second begins at the set position.
set -u
build=$1
name=x11_sound_play_e2e
. "$(dirname "$0")/wave_backend.sh"

# 1.5 s of 16-bit mono at 48 kHz that is never zero, so silence in the recording is a gap.
sox -n -r 48000 -b 16 -c 1 "$dir/tone.wav" synth 1.5 sine 440 vol 0.4 dcshift 0.5 || fail "sox"

cat >"$dir/game.game" <<EOF
.game name=soundplay format=2 speed=60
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
    push.v global.voice
    call audio_is_playing 1
    call show_debug_message 1
    popz.v
    push.s "length"
    conv.s.v
    call show_debug_message 1
    popz.v
    pushi 0
    conv.i.v
    call audio_sound_length 1
    call show_debug_message 1
    popz.v
    push.d 0
    conv.d.v
    pop.v.v global.frames
    push.d 0
    conv.d.v
    pop.v.v global.playat
    push.d 0
    conv.d.v
    pop.v.v global.stopat
$(step_timeout 900)
    push.v global.frames
    push.d 6
    conv.d.v
    cmp.v.v eq
    bf notpause
    push.v global.voice
    call audio_pause_sound 1
    popz.v
    push.s "paused"
    conv.s.v
    call show_debug_message 1
    popz.v
    push.v global.voice
    call audio_is_paused 1
    call show_debug_message 1
    popz.v
    push.v global.voice
    call audio_is_playing 1
    call show_debug_message 1
    popz.v
notpause:
    push.v global.frames
    push.d 21
    conv.d.v
    cmp.v.v eq
    bf notresume
    push.v global.voice
    call audio_resume_sound 1
    popz.v
    push.s "resumed"
    conv.s.v
    call show_debug_message 1
    popz.v
    push.v global.voice
    call audio_is_paused 1
    call show_debug_message 1
    popz.v
notresume:
    push.v global.frames
    push.d 21
    conv.d.v
    cmp.v.v gt
    bf done
    push.v global.playat
    push.d 0
    conv.d.v
    cmp.v.v eq
    bf waited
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
    push.d 30
    conv.d.v
    add.v.v
    pop.v.v global.playat
    exit.i
waited:
    push.v global.frames
    push.v global.playat
    cmp.v.v eq
    bf notplay
    push.d 0.75
    conv.d.v
    pushi 0
    conv.i.v
    call audio_sound_set_track_position 2
    popz.v
    pushi 1
    conv.i.v
    push.d 10
    conv.d.v
    pushi 0
    conv.i.v
    call audio_play_sound 3
    pop.v.v global.voice
    push.s "position"
    conv.s.v
    call show_debug_message 1
    popz.v
    push.v global.voice
    call audio_sound_get_track_position 1
    call show_debug_message 1
    popz.v
    push.v global.frames
    push.d 12
    conv.d.v
    add.v.v
    pop.v.v global.stopat
    exit.i
notplay:
    push.v global.frames
    push.v global.stopat
    cmp.v.v eq
    bf done
    push.v global.voice
    call audio_stop_sound 1
    popz.v
    push.s "stopped"
    conv.s.v
    call show_debug_message 1
    popz.v
    push.v global.voice
    call audio_is_playing 1
    call show_debug_message 1
    popz.v
    call game_end 0
    popz.v
done:
    exit.i
.room rm_main width=64 height=64
.instance obj_main x=0 y=0
EOF
wave_play

# The lines the game printed, in order, after the label each follows.
expect() { grep -A1 -x -- "$1" "$dir/out.txt" | sed -n 2p; }
[ "$(expect playing)" = 1 ] || fail "audio_is_playing after the play is not 1"
case $(expect length) in 1.5 | 1.50*) ;; *) fail "audio_sound_length is not 1.5" ;; esac
[ "$(expect paused)" = 1 ] || fail "audio_is_paused after the pause is not 1"
[ "$(grep -A2 -x paused "$dir/out.txt" | sed -n 3p)" = 1 ] || fail "a paused sound no longer counts as playing"
[ "$(expect resumed)" = 0 ] || fail "audio_is_paused after the resume is not 0"
grep -qx ended "$dir/out.txt" || fail "the sound never ended"
# Read in the frame of the play: the mixer's thread may have played a block or two of it by then
# on a loaded machine (the recording below checks where it began to the sample).
case $(expect position) in 0.75* | 0.76* | 0.77* | 0.78* | 0.79*) ;; *) fail "the second play does not start at 0.75 s" ;; esac
[ "$(expect stopped)" = 0 ] || fail "audio_is_playing after the stop is not 0"

PYTHONPATH="$audio_tests" /usr/bin/python3 - "$dir/tone.wav" "$dir/played.wav" <<'PY' || fail "the recording does not hold the plays"
import struct, sys

from wave_data import data

tone = data(sys.argv[1])
played = data(sys.argv[2])
left, right = played[0::2], played[1::2]
if any(l != r for l, r in zip(left, right)):
    sys.exit("the channels differ")
# What was played, without its silences, and where the silences of 100 ms or more were. A
# loaded machine may starve the system library's queue: that adds silence, never loses sound.
sound, gaps, zeros = [], [], 0
for s in left:
    if s == 0:
        zeros += 1
        continue
    if zeros >= 4800 and sound: gaps.append(len(sound))
    zeros = 0
    sound.append(s)
print("sound frames:", len(sound), "long silences after:", gaps)
# The mixer's float gains land within one step of the truncated product.
def matches(got, want):
    return len(got) <= len(want) and all(abs(g - int(w * 0.70710678)) <= 1 for g, w in zip(got, want))
if not matches(sound[:len(tone)], tone):
    sys.exit("the first play is not the whole sound x 0.7071")
if not any(0 < at < len(tone) for at in gaps):
    sys.exit("no silence where the first play was paused")
if len(tone) not in gaps:
    sys.exit("no silence between the two plays")
# The stop ramps the last block down: it is left out.
second = sound[len(tone):-800]
offset = int(0.75 * 48000)
if len(second) < 2400 or not matches(second, tone[offset:]):
    sys.exit("the second play does not begin at 0.75 s")
PY
echo "x11_sound_play_e2e: ok"
