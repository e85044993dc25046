#!/usr/bin/env bash
# Plays one of the collector's soak games (tools/gc_soak/*.game) headless for a while and
# samples, every few seconds, the objects of each generation the game last printed (every 100
# frames), the collections ended so far and the runner's resident size. Run by hand:
#
#   [SOAK_FLAGS=N] tools/gc_soak.sh BUILD GAME[:LIFETIME] SPEED SECONDS [LOG]
#
# BUILD is a build folder holding runner and gamebuild (a Release build is what to measure),
# GAME "errors", "plain", "ring" (LIFETIME: the frames each of the ring's structs lives,
# 50 when not given) or "instances", SPEED the frames a second (0: unpaced); SOAK_FLAGS, when
# set, replaces the game's header flags (32770 plays a game's instances as objects). Each sample is a line
# "t=SECONDS frame=N gc_frame=N gen0=OBJECTS ... gen4=OBJECTS alive=OBJECTS rss_kb=KB
# load=1MIN" on standard output (and in LOG); the last line sums up the frames a second and
# the main thread's CPU time a frame (what bounds the frame rate on an idle machine), and the
# largest count of objects alive and resident size after the first 30 seconds against those
# of the first minute.
set -euo pipefail
export LANG=C.UTF-8

if [ $# -lt 4 ]; then
  sed -n '2,16p' "$0" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
game=${2%%:*}
lifetime=50
[ "$game" = "$2" ] || lifetime=${2#*:}
case $lifetime in '' | *[!0-9]* | 0) echo "bad lifetime $lifetime" >&2; exit 2 ;; esac
speed=$3
seconds=$4
log=${5:-/dev/null}
here=$(cd "$(dirname "$0")" && pwd)
source="$here/gc_soak/$game.game"
[ -f "$source" ] || { echo "no game $source" >&2; exit 2; }

dir=$(mktemp -d)
pid= xvfb=
stop() {
  [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
  [ -z "$pid" ] || wait "$pid" 2>/dev/null || true
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  rm -rf "$dir"
}
trap stop EXIT
flags=${SOAK_FLAGS:-}
case $flags in *[!0-9]*) echo "bad flags $flags" >&2; exit 2 ;; esac
sed -e "s/^\(\.game .*\)speed=[0-9]*/\1speed=$speed/" -e "${flags:+s/^\(\.game .*\)flags=[0-9]*/\1flags=$flags/}" -e "s/^\( *push.i \)[0-9]*\( *; lifetime\)/\1$lifetime\2/" \
  "$source" >"$dir/game.game"
# The game is played as a player would: "assets/game.unx" beside a copy of the runner.
mkdir -p "$dir/assets" "$dir/home"
"$build/gamebuild" "$dir/game.game" -o "$dir/assets/game.unx"
cp "$build/runner" "$dir/runner"
# The runner still opens its (small) window: on an X server of its own.
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$dir/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do [ -s "$dir/display" ] && break; sleep 0.1; done
# The software rasterizer draws on the runner's own thread (0 workers): with a worker, Mesa
# 22's fence can be freed by the drawing thread while the worker still unlocks it, and an
# unpaced soak draws enough frames (about one in a million) to damage the heap that way.
export DISPLAY=:$(cat "$dir/display") LP_NUM_THREADS=0
(cd "$dir" && HOME="$dir/home" exec ./runner -headless -debugoutput log >out.txt 2>&1) &
pid=$!

: >"$log"
start=$(date +%s)
peak_alive_late=0 peak_rss_late=0 peak_alive_early=0 peak_rss_early=0 t30= frame30= cpu30=
ticks=$(getconf CLK_TCK)
while :; do
  sleep 5
  kill -0 "$pid" 2>/dev/null || { echo "runner ended early" >&2; tail -n 5 "$dir/out.txt" >&2; exit 1; }
  t=$(($(date +%s) - start))
  rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")
  # the main thread's user and system time (the thread that runs the frames), in ticks
  cpu=$(sed 's/.*) //' "/proc/$pid/task/$pid/stat" | awk '{print $12 + $13}')
  last=$(grep '^soak frame ' "$dir/out.txt" | tail -n 1 || true)
  # "soak frame N gc_frame N gen0 N ... gen4 N": the fields by name
  counts=$(echo "$last" | awk '{ alive = 0; out = "frame=" ($3 == "" ? 0 : $3)
    for (i = 4; i < NF; i += 2) { out = out " " $i "=" $(i + 1); if ($i ~ /^gen/) alive += $(i + 1) }
    print out " alive=" alive }')
  alive=${counts##*alive=}
  load=$(cut -d' ' -f1 /proc/loadavg)
  line="t=$t $counts rss_kb=$rss load=$load"
  echo "$line" | tee -a "$log"
  if [ "$t" -le 60 ]; then
    [ "$alive" -le "$peak_alive_early" ] || peak_alive_early=$alive
    [ "$rss" -le "$peak_rss_early" ] || peak_rss_early=$rss
  fi
  frame=${counts%% *}
  frame=${frame#frame=}
  if [ "$t" -gt 30 ]; then
    [ -n "$t30" ] || { t30=$t; frame30=$frame; cpu30=$cpu; }
    [ "$alive" -le "$peak_alive_late" ] || peak_alive_late=$alive
    [ "$rss" -le "$peak_rss_late" ] || peak_rss_late=$rss
  fi
  [ "$t" -lt "$seconds" ] || break
done
fps=0 cpu_us=0
[ -z "$t30" ] || [ "$t" -le "$t30" ] || fps=$(((frame - frame30) / (t - t30)))
[ -z "$t30" ] || [ "$frame" -le "$frame30" ] || cpu_us=$(((cpu - cpu30) * 1000000 / ticks / (frame - frame30)))
echo "summary game=$2 speed=$speed seconds=$t frame=$frame fps_after_30s=$fps main_thread_cpu_us_per_frame=$cpu_us" \
  "alive_max_first_minute=$peak_alive_early" \
  "alive_max_after_30s=$peak_alive_late rss_kb_max_first_minute=$peak_rss_early rss_kb_max_after_30s=$peak_rss_late" | tee -a "$log"
