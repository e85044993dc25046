#!/usr/bin/env bash
# Output that runs dry while a sound plays, played by the real runner through the system
# library's wave backend: the whole runner is stopped three times for 300 ms (as job control
# or a debugger stops a process) while a 1 s sound plays. The library's writer keeps time by
# the clock, so on waking it plays the stopped time at once, through more than the runner's
# queue of blocks, before the runner's playback thread wakes from its sleep to refill it: the
# output runs dry. The recording must hold the sound once, whole and in order (x 0.7071 on
# each channel), with silence inserted where it ran dry: nothing heard before it stopped is
# heard again.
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
wave_start
# One play with its three stops; answers 0 when the recording holds the sound once, whole and in
# order, with the output run dry inside it, 3 when it never ran dry, and fails on anything else.
play_with_stops() {
  rm -f "$dir/out.txt" "$dir/played.wav"
  (cd "$dir" && exec timeout 60 env -u ALSOFT_DRIVERS ALSOFT_CONF="$dir/alsoft.conf" ALSOFT_LOGLEVEL=0 \
    DISPLAY="$display" HOME="$dir" LANG=C.UTF-8 ./runner >out.txt 2>err.txt) &
  pid=$!
  for _ in $(seq 2000); do
    grep -qx playing "$dir/out.txt" 2>/dev/null && break
    kill -0 $pid 2>/dev/null || break
    sleep 0.01
  done
  grep -qx playing "$dir/out.txt" || { kill $pid 2>/dev/null; fail "the game never played its sound"; }
  # The runner is the child of timeout, which a stop signal would not reach.
  runner=$(pgrep -P $pid)
  [ -n "$runner" ] || fail "no runner under timeout"
  for _ in 1 2 3; do
    sleep 0.2
    kill -STOP "$runner"
    sleep 0.3
    kill -CONT "$runner"
  done
  wait $pid
  wave_checks $?
  grep -qx ended "$dir/out.txt" || fail "the sound never ended"
  PYTHONPATH="$audio_tests" /usr/bin/python3 - "$dir/tone.wav" "$dir/played.wav" <<'PY'
import sys

from wave_data import data, sound_frames

tone = data(sys.argv[1])
left = data(sys.argv[2])[0::2]
sound = sound_frames(sys.argv[2])
# The mixer's float gains land within one step of the truncated product.
want = [int(s * 0.70710678) for s in tone]
if len(sound) != len(want):
    sys.exit("%d frames of sound for a sound of %d: %s" % (len(sound), len(want),
             "some played twice" if len(sound) > len(want) else "some lost"))
bad = next((i for i, (g, w) in enumerate(zip(sound, want)) if abs(g - w) > 1), None)
if bad is not None:
    sys.exit("frame %d of the sound is %d, not %d" % (bad, sound[bad], want[bad]))
# The stops reached the output: silence of more than one block of the runner lies inside.
first = next(i for i, s in enumerate(left) if s != 0)
last = len(left) - next(i for i, s in enumerate(reversed(left)) if s != 0)
inside = (last - first) - len(sound)
print("silence inside the sound:", inside, "frames")
if inside < 800:
    print("the output never ran dry")
    sys.exit(3)
PY
}

# Whether the output runs dry depends on how the threads are scheduled on waking: a busy
# machine can let the runner refill in time. A play that never ran dry proves nothing and is
# played again; one that lost or repeated sound fails at once.
for attempt in $(seq 8); do
  play_with_stops
  case $? in
    0) echo "PASS $name (play $attempt)"; exit 0 ;;
    3) ;;
    *) fail "the recording does not hold the sound once, whole and in order" ;;
  esac
done
fail "the output never ran dry in eight plays"
