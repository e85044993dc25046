#!/usr/bin/env bash
# audio_gaps.sh BUILD KIND [SECONDS]: a measurement, not a test. Plays a game built by BUILD's
# gamebuild with BUILD's runner that loops one sound for SECONDS (default 20): streamed music
# (KIND 100), Ogg kept in memory (102) or decoded at load (103), all 44.1 kHz stereo, or a 1 s
# WAV (KIND 0). OpenAL Soft's wave backend writes what was played; the sound never holds a zero
# sample, so every run of zeros inside it is a gap, where the output ran dry. Prints the gaps.
# Needs sox and an X display in DISPLAY; load the machine as you like while it plays.
set -eu
build=$(cd "$1" && pwd) kind=$2 seconds=${3:-20}
audio_tests=$(cd "$(dirname "$0")/../tests/audio" && pwd)  # wave_data.py reads the recording
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/assets"
if [ "$kind" = 0 ]; then
  file=loop.wav
  sox -q -n -r 44100 -b 16 -c 2 "$dir/$file" synth 1 pinknoise vol 0.3 dcshift 0.5
else
  file=music.ogg
  sox -q -n -r 44100 -c 2 "$dir/$file" synth $((seconds + 5)) pinknoise vol 0.3 dcshift 0.5
fi
cat >"$dir/game.game" <<EOF
.game name=audiogaps format=2 speed=60
.options audio=1
.sound snd file=$file kind=$kind volume=1
.object obj_main
.event create
    pushi 1
    conv.i.v
    push.d 10
    conv.d.v
    pushi 0
    conv.i.v
    call audio_play_sound 3
    popz.v
    call get_timer 0
    pop.v.v global.start
.event step
    call get_timer 0
    push.v global.start
    sub.v.v
    push.d $((seconds * 1000000))
    conv.d.v
    cmp.v.v lt
    bt done
    call game_end 0
    popz.v
done:
.room rm_main width=64 height=64 speed=60
.instance obj_main x=0 y=0
EOF
"$build/gamebuild" "$dir/game.game" -o "$dir/assets/game.unx"
cp "$build/runner" "$dir/"
printf '[general]\ndrivers = wave\nfrequency = 48000\nsample-type = int16\nchannels = stereo\ndither = false\n[wave]\nfile = %s\n' \
  "$dir/played.wav" >"$dir/alsoft.conf"
(cd "$dir" && env -u ALSOFT_DRIVERS ALSOFT_CONF="$dir/alsoft.conf" ALSOFT_LOGLEVEL=0 HOME="$dir" LANG=C.UTF-8 \
  timeout $((seconds * 3 + 30)) ./runner >out.txt 2>&1) || { tail "$dir/out.txt"; exit 1; }
PYTHONPATH="$audio_tests" /usr/bin/python3 - "$dir/played.wav" <<'PY'
import sys

import wave_data

left = wave_data.data(sys.argv[1])[0::2]
first = next(i for i, s in enumerate(left) if s != 0)
last = len(left) - next(i for i, s in enumerate(reversed(left)) if s != 0)
gaps, i = [], first
while i < last:
    j = i
    while j < last and left[j] == 0:
        j += 1
    if j > i:
        gaps.append((i - first) / 48.0)
        gaps.append((j - i) / 48.0)
    i = j + 1
print("%.2f s of sound, %d gaps%s" % ((last - first) / 48000.0, len(gaps) // 2,
      "".join(" (at %.0f ms: %.1f ms)" % (gaps[k], gaps[k + 1]) for k in range(0, len(gaps), 2))))
PY
