#!/usr/bin/env bash
# Standard error of a played game stays clean whatever the sound system says: on the machine's
# own configuration (no sound card here), and with ALSA's default pcm naming a card that does
# not exist, what the system library and ALSA report goes into the runner's log, which prints
# it only under -debugoutput. At exit the system device is closed: the library reports no
# device left open, and the wave backend's file gets its sizes. The game also plays a sound id
# that names no sound, which answers -1.
set -u
build=$1
name=x11_audio_stderr_e2e
. "$(dirname "$0")/wave_backend.sh"

sox -q -n -r 48000 -b 16 -c 1 "$dir/tone.wav" synth 0.3 sine 440 vol 0.4 dcshift 0.5 || fail "sox"
play() {  # the sound id $1, once
  cat <<EOF
    pushi 0
    conv.i.v
    push.d 10
    conv.d.v
    pushi $1
    conv.i.v
    call audio_play_sound 3
    call show_debug_message 1
    popz.v
EOF
}
cat >"$dir/game.game" <<EOF
.game name=audiostderr format=2 speed=60
.options audio=1
.sound snd_tone file=tone.wav kind=0 volume=1
.object obj_main
.event create
$(play 77)
$(play 0)
    push.d 0
    conv.d.v
    pop.v.v global.frames
$(step_timeout 30)
    exit.i
.room rm_main width=64 height=64
.instance obj_main x=0 y=0
EOF
"$build/gamebuild" "$dir/game.game" -o "$dir/assets/game.unx" 2>"$dir/err.txt" || fail "gamebuild rejected the game"

run() {  # $1: what the run is; the rest: the environment's changes and the runner's arguments
  local what=$1
  shift
  (cd "$dir" && timeout 60 env -u ALSOFT_DRIVERS -u ALSOFT_CONF -u ALSOFT_LOGLEVEL -u ALSOFT_LOGFILE \
    DISPLAY="$display" HOME="$dir" LANG=C.UTF-8 "$@" >out.txt 2>err.txt)
  local status=$?
  [ $status -eq 0 ] || fail "$what: exit status $status, expected 0"
  ! grep -qv '^Xlib: ' "$dir/err.txt" || fail "$what: standard error is not empty"
  grep -qx 'timed out' "$dir/out.txt" || fail "$what: the game did not run its frames"
  [ "$(grep -x -E -- '-1|400001' "$dir/out.txt" | tr '\n' ' ')" = "-1 400001 " ] || fail "$what: the plays answered otherwise"
}

run "the machine's own configuration" ./runner

printf 'pcm.!default "hw:nosuchcard"\n' >"$dir/.asoundrc"
run "a missing card" ALSOFT_DRIVERS=alsa ./runner
! grep -q 'ALSA lib' "$dir/out.txt" || fail "ALSA's messages printed without -debugoutput"
run "a missing card, -debugoutput" ALSOFT_DRIVERS=alsa ./runner -debugoutput log.txt
grep -q '^ALSA lib .*nosuchcard' "$dir/out.txt" || fail "-debugoutput: ALSA's messages are not in the runner's log"
rm "$dir/.asoundrc"

cat >"$dir/alsoft.conf" <<CONF
[general]
drivers = wave
[wave]
file = $dir/played.wav
CONF
run "the wave backend, its own log" ALSOFT_CONF="$dir/alsoft.conf" ALSOFT_LOGLEVEL=3 ALSOFT_LOGFILE="$dir/al.log" ./runner
grep -q 'AL lib' "$dir/al.log" || fail "the library wrote no log of its own"
! grep -q 'not closed' "$dir/al.log" || fail "the system device was left open: $(grep 'not closed' "$dir/al.log")"
/usr/bin/python3 - "$dir/played.wav" <<'PY' || fail "the wave file was not finished: the device was not closed"
import struct, sys

b = open(sys.argv[1], "rb").read()
riff = struct.unpack_from("<I", b, 4)[0]
if riff != len(b) - 8:
    sys.exit("RIFF size %d for %d bytes" % (riff, len(b)))
PY
echo "PASS $name"
