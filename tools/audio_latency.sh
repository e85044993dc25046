#!/usr/bin/env bash
# audio_latency.sh BUILD [KIND] [PLAYS]: a measurement, not a test. Plays a game built by BUILD's
# gamebuild with BUILD's runner that plays a 50 ms sound PLAYS times (default 10), half a second
# apart: a WAV (KIND 0, the default), streamed from its file (100) or Ogg kept in memory (102).
# Prints, for each play, the time from the play to its first sample in what OpenAL Soft's wave
# backend wrote. The backend writes each frame once its time has come, so the recording's frame
# f was heard at (its start + f / 48000); that start is found from the file's growth, watched
# every half millisecond, and the game's clock from the arrival of the lines it prints at each
# play (the earliest of each is nearest the truth). The library's own device buffer, which a
# sound card adds, is not in it. Needs sox, stdbuf and an X display in DISPLAY.
set -eu
build=$(cd "$1" && pwd) kind=${2:-0} plays=${3:-10}
audio_tests=$(cd "$(dirname "$0")/../tests/audio" && pwd)  # wave_data.py reads the recording
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/assets"
# Raised, so that no sample of it is zero: its first one is where it begins.
if [ "$kind" = 0 ]; then
  file=click.wav
  sox -q -n -r 48000 -b 16 -c 1 "$dir/$file" synth 0.05 sine 1000 vol 0.3 dcshift 0.5
else
  file=click.ogg
  sox -q -n -r 48000 -c 1 "$dir/$file" synth 0.05 sine 1000 vol 0.3 dcshift 0.5
fi
cat >"$dir/game.game" <<EOF
.game name=audiolatency format=2 speed=60
.options audio=1
.sound snd file=$file kind=$kind volume=1
.object obj_main
.event create
    push.d 0
    conv.d.v
    pop.v.v global.plays
    call get_timer 0
    push.d 1000000
    conv.d.v
    add.v.v
    pop.v.v global.next
.event step
    call get_timer 0
    push.v global.next
    cmp.v.v lt
    bt done
    push.v global.plays
    push.d $plays
    conv.d.v
    cmp.v.v lt
    bt play
    call game_end 0
    popz.v
    exit.i
play:
    call get_timer 0
    pop.v.v global.at
    pushi 0
    conv.i.v
    push.d 10
    conv.d.v
    pushi 0
    conv.i.v
    call audio_play_sound 3
    popz.v
    push.s "play "
    conv.s.v
    push.v global.at
    call string 1
    add.v.v
    call show_debug_message 1
    popz.v
    push.v global.next
    push.d 500000
    conv.d.v
    add.v.v
    pop.v.v global.next
    push.v global.plays
    push.d 1
    conv.d.v
    add.v.v
    pop.v.v global.plays
done:
.room rm_main width=64 height=64 speed=60
.instance obj_main x=0 y=0
EOF
"$build/gamebuild" "$dir/game.game" -o "$dir/assets/game.unx"
cp "$build/runner" "$dir/"
printf '[general]\ndrivers = wave\nfrequency = 48000\nsample-type = int16\nchannels = stereo\ndither = false\n[wave]\nfile = %s\n' \
  "$dir/played.wav" >"$dir/alsoft.conf"
cd "$dir"
env -u ALSOFT_DRIVERS ALSOFT_CONF="$dir/alsoft.conf" ALSOFT_LOGLEVEL=0 HOME="$dir" LANG=C.UTF-8 \
  PYTHONPATH="$audio_tests" /usr/bin/python3 - "$dir" <<'PY'
import os, re, struct, subprocess, sys, threading, time

import wave_data

RATE, FRAME_BYTES = 48000, 4
folder = sys.argv[1]
wav = os.path.join(folder, "played.wav")
runner = subprocess.Popen(["stdbuf", "-oL", "./runner"], cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
lines = []


def read():
    for line in runner.stdout:
        lines.append((time.monotonic(), line.decode(errors="replace").rstrip("\n")))


reader = threading.Thread(target=read)
reader.start()
growth = []  # (time, bytes of the file)
deadline = time.monotonic() + 120
while runner.poll() is None and time.monotonic() < deadline:
    try:
        growth.append((time.monotonic(), os.stat(wav).st_size))
    except FileNotFoundError:
        pass
    time.sleep(0.0005)
if runner.poll() is None:
    runner.kill()
reader.join()


def data_offset(path):
    b = open(path, "rb").read(4096)
    at = 12
    while at + 8 <= len(b):
        tag, size = b[at:at + 4], struct.unpack_from("<I", b, at + 4)[0]
        if tag == b"data":
            return at + 8
        at += 8 + size + (size & 1)
    sys.exit("no data chunk")


header = data_offset(wav)
start = min(t - (size - header) / FRAME_BYTES / RATE for t, size in growth if size > header)
played = [(t, int(m.group(1))) for t, text in lines for m in [re.fullmatch(r"play (\d+)", text)] if m]
if not played:
    sys.exit("the game printed no play:\n" + "\n".join(text for _, text in lines[-20:]))
clock = min(t - at / 1e6 for t, at in played)  # the game's time 0 on this clock
left = wave_data.data(wav)[0::2]
result = []
for _, at in played:
    heard_from = (clock + at / 1e6 - start) * RATE
    f = max(0, int(heard_from) - RATE // 100)  # 10 ms before, for the estimates' error
    while f < len(left) and left[f] == 0:
        f += 1
    result.append((f - heard_from) / RATE * 1000 if f < len(left) else float("nan"))
print("%d plays, play to first sample (ms): %s; median %.1f" % (
    len(result), " ".join("%.1f" % r for r in result), sorted(result)[len(result) // 2]))
PY
