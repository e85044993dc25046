#!/usr/bin/env bash
# A play queue in a game built by gamebuild and played by the real runner through the system
# library's wave backend: the game fills a buffer_s16 buffer with a raised sine, queues it as
# four sections, plays the queue and queues each section again from its event 74 (which must
# name the queue and the buffer), watching that the queue never stops playing. After 12
# finished sections it ends. The recording must hold the buffer's samples x 0.7071, section
# after section in order, with nothing lost and nothing repeated.
set -u
build=$1
name=x11_play_queue_e2e
. "$(dirname "$0")/wave_backend.sh"

# 4 sections of 9600 samples (0.2 s at 48 kHz); a sine of period 480 samples around 12000.
cat >"$dir/game.game" <<EOF
.game name=playqueue format=2 speed=60
.options audio=1
.object obj_main
.event create
    pushi 2
    conv.i.v
    pushi 0
    conv.i.v
    push.d 76800
    conv.d.v
    call buffer_create 3
    pop.v.v global.b
    push.d 0
    conv.d.v
    pop.v.v global.i
fill:
    push.v global.i
    push.d 38400
    conv.d.v
    cmp.v.v lt
    bf filled
    push.v global.i
    push.d 0.013089969389957471
    conv.d.v
    mul.v.v
    call sin 1
    push.d 8000
    conv.d.v
    mul.v.v
    call round 1
    push.d 12000
    conv.d.v
    add.v.v
    pushi 4
    conv.i.v
    push.v global.b
    call buffer_write 3
    popz.v
    push.v global.i
    push.d 1
    conv.d.v
    add.v.v
    pop.v.v global.i
    b fill
filled:
    push.s "sine.raw"
    conv.s.v
    push.v global.b
    call buffer_save 2
    popz.v
    pushi 0
    conv.i.v
    push.d 48000
    conv.d.v
    pushi 4
    conv.i.v
    call audio_create_play_queue 3
    pop.v.v global.q
    push.d 0
    conv.d.v
    pop.v.v global.next
queue:
    push.v global.next
    push.d 4
    conv.d.v
    cmp.v.v lt
    bf queued
    push.d 19200
    conv.d.v
    push.v global.next
    push.d 19200
    conv.d.v
    mul.v.v
    push.v global.b
    push.v global.q
    call audio_queue_sound 4
    popz.v
    push.v global.next
    push.d 1
    conv.d.v
    add.v.v
    pop.v.v global.next
    b queue
queued:
    pushi 0
    conv.i.v
    push.d 10
    conv.d.v
    push.v global.q
    call audio_play_sound 3
    popz.v
    push.d 0
    conv.d.v
    pop.v.v global.events
    push.d 0
    conv.d.v
    pop.v.v global.stops
    push.d 0
    conv.d.v
    pop.v.v global.frames
$(step_timeout 600)
    push.v global.q
    call audio_is_playing 1
    push.d 0
    conv.d.v
    cmp.v.v eq
    bf playing
    push.v global.stops
    push.d 1
    conv.d.v
    add.v.v
    pop.v.v global.stops
playing:
    exit.i
.event other async_audio_playback
    push.v global.events
    push.d 1
    conv.d.v
    add.v.v
    pop.v.v global.events
    push.s "queue_id"
    conv.s.v
    push.v builtin.async_load
    call ds_map_find_value 2
    push.v global.q
    cmp.v.v ne
    bf rightqueue
    push.s "wrong queue"
    conv.s.v
    call show_debug_message 1
    popz.v
rightqueue:
    push.s "buffer_id"
    conv.s.v
    push.v builtin.async_load
    call ds_map_find_value 2
    push.v global.b
    cmp.v.v ne
    bf rightbuffer
    push.s "wrong buffer"
    conv.s.v
    call show_debug_message 1
    popz.v
rightbuffer:
    push.v global.events
    push.d 12
    conv.d.v
    cmp.v.v lt
    bf finish
    push.d 19200
    conv.d.v
    push.v global.next
    push.d 4
    conv.d.v
    mod.v.v
    push.d 19200
    conv.d.v
    mul.v.v
    push.v global.b
    push.v global.q
    call audio_queue_sound 4
    popz.v
    push.v global.next
    push.d 1
    conv.d.v
    add.v.v
    pop.v.v global.next
    exit.i
finish:
    push.s "stops"
    conv.s.v
    call show_debug_message 1
    popz.v
    push.v global.stops
    call show_debug_message 1
    popz.v
    call game_end 0
    popz.v
.room rm_main width=64 height=64
.instance obj_main x=0 y=0
EOF
wave_play

grep -qx "timed out" "$dir/out.txt" && fail "the queue's events stopped coming"
grep -qx "wrong queue" "$dir/out.txt" && fail "an event 74 named another queue"
grep -qx "wrong buffer" "$dir/out.txt" && fail "an event 74 named another buffer"
[ "$(grep -A1 -x stops "$dir/out.txt" | sed -n 2p)" = 0 ] || fail "the queue ran dry while sections were queued"

sine=$(find "$dir" -name sine.raw | head -n 1)
[ -n "$sine" ] || fail "the game saved no sine.raw"
PYTHONPATH="$audio_tests" /usr/bin/python3 - "$sine" "$dir/played.wav" <<'PY' || fail "the recording does not hold the sections in order"
import struct, sys

from wave_data import sound_frames

raw = open(sys.argv[1], "rb").read()
sine = struct.unpack("<%dh" % (len(raw) // 2), raw)
if len(sine) != 38400 or min(sine) <= 0:
    sys.exit("the game's buffer is not the raised sine")
# The game checked that the queue itself never ran dry.
sound = sound_frames(sys.argv[2])
if len(sound) < 10 * 9600:
    sys.exit("fewer than 10 sections were played")
for i, got in enumerate(sound):
    want = int(sine[i % len(sine)] * 0.70710678)
    if abs(got - want) > 1:
        sys.exit("sample %d (section %d) is %d, not %d" % (i, i // 9600, got, want))
PY
echo "x11_play_queue_e2e: ok"
