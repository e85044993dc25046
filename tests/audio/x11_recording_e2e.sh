#!/usr/bin/env bash
# Recording in a game built by gamebuild and played by the real runner: OpenAL Soft's ALSA
# backend records ALSA's default pcm, which an .asoundrc in the game's HOME makes the file
# plugin reading a raw file of 16-bit samples. The game lists the device, reads its
# information, starts it (a second start is refused), appends the buffer of every event 73 to
# a buffer of its own and, past 32000 bytes, stops recording (a second stop is refused) and
# saves what it got: the input file's samples, in order.
set -u
build=$1
name=x11_recording_e2e
. "$(dirname "$0")/wave_backend.sh"

/usr/bin/python3 - "$dir/in.raw" <<'PY'
import struct, sys
samples = [(i * 7919 + 3) % 30000 - 15000 for i in range(64000)]
open(sys.argv[1], "wb").write(struct.pack("<%dh" % len(samples), *samples))
PY
cat >"$dir/.asoundrc" <<EOF
pcm.!default {
 type file
 slave.pcm "null"
 file "/dev/null"
 infile "$dir/in.raw"
 format "raw"
}
EOF

cat >"$dir/game.game" <<EOF
.game name=recording format=2 speed=60
.options audio=1
.object obj_main
.event create
    push.s "count"
    conv.s.v
    call show_debug_message 1
    popz.v
    call audio_get_recorder_count 0
    call show_debug_message 1
    popz.v
    pushi 0
    conv.i.v
    call audio_get_recorder_info 1
    pop.v.v global.info
    push.s "rate"
    conv.s.v
    call show_debug_message 1
    popz.v
    push.s "sample_rate"
    conv.s.v
    push.v global.info
    call ds_map_find_value 2
    call show_debug_message 1
    popz.v
    push.s "start"
    conv.s.v
    call show_debug_message 1
    popz.v
    pushi 0
    conv.i.v
    call audio_start_recording 1
    pop.v.v global.r
    push.v global.r
    call show_debug_message 1
    popz.v
    push.s "again"
    conv.s.v
    call show_debug_message 1
    popz.v
    pushi 0
    conv.i.v
    call audio_start_recording 1
    call show_debug_message 1
    popz.v
    pushi 1
    conv.i.v
    pushi 1
    conv.i.v
    pushi 0
    conv.i.v
    call buffer_create 3
    pop.v.v global.out
    push.d 0
    conv.d.v
    pop.v.v global.got
    push.d 0
    conv.d.v
    pop.v.v global.frames
$(step_timeout 600)
    exit.i
.event other async_audio_recording
    push.v global.got
    push.d 32000
    conv.d.v
    cmp.v.v lt
    bf over
    push.s "data_len"
    conv.s.v
    push.v builtin.async_load
    call ds_map_find_value 2
    pop.v.v global.len
    push.v global.got
    push.v global.out
    push.v global.len
    pushi 0
    conv.i.v
    push.s "buffer_id"
    conv.s.v
    push.v builtin.async_load
    call ds_map_find_value 2
    call buffer_copy 5
    popz.v
    push.v global.got
    push.v global.len
    add.v.v
    pop.v.v global.got
    push.v global.got
    push.d 32000
    conv.d.v
    cmp.v.v lt
    bf stop
    exit.i
stop:
    push.s "stop"
    conv.s.v
    call show_debug_message 1
    popz.v
    push.v global.r
    call audio_stop_recording 1
    call show_debug_message 1
    popz.v
    push.s "stop again"
    conv.s.v
    call show_debug_message 1
    popz.v
    push.v global.r
    call audio_stop_recording 1
    call show_debug_message 1
    popz.v
    push.s "rec.raw"
    conv.s.v
    push.v global.out
    call buffer_save 2
    popz.v
    call game_end 0
    popz.v
over:
    exit.i
.room rm_main width=64 height=64
.instance obj_main x=0 y=0
EOF
wave_drivers=alsa wave_play

# The line printed after a label, or with a second argument of 2, after the label's log line.
expect() { grep -A"${2:-1}" -x -- "$1" "$dir/out.txt" | sed -n "$((${2:-1} + 1))p"; }
grep -qx "timed out" "$dir/out.txt" && fail "the recording events stopped coming"
[ "$(expect count)" -ge 1 ] 2>/dev/null || fail "audio_get_recorder_count lists no device"
[ "$(expect rate)" = 16000 ] || fail "the device's sample rate is not 16000"
[ "$(expect start)" = 0 ] || fail "the recording did not start in slot 0"
[ "$(expect again)" = "audio_start_recording: device 0 already recording" ] || fail "no line for the second start"
[ "$(expect again 2)" = -1 ] || fail "a second start of the device was not refused"
[ "$(expect stop)" = 0 ] || fail "audio_stop_recording did not answer 0"
[ "$(expect "stop again")" = "audio_stop_recording : recorder 0 is not currently recording" ] ||
  fail "no line for the second stop"
[ "$(expect "stop again" 2)" = -1 ] || fail "a second stop was not refused"
recorded=$(find "$dir" -name rec.raw | head -n 1)
[ -n "$recorded" ] || fail "the game saved no rec.raw"
/usr/bin/python3 - "$dir/in.raw" "$recorded" <<'PY' || fail "the recorded bytes are not the input file's samples in order"
import sys
want, got = open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read()
print("recorded bytes:", len(got))
if len(got) < 32000 or got != want[:len(got)]:
    sys.exit("recorded %d bytes, first difference at %s" % (len(got), next((i for i, (a, b) in enumerate(zip(got, want)) if a != b), None)))
PY
echo "x11_recording_e2e: ok"
