#!/usr/bin/env bash
# Plays one of the collector's soak games (tools/gc_soak/*.game) headless for a while and
# samples, every few seconds, the objects of generation 0 the game last printed (every 100
# frames), the collections ended so far and the runner's resident size. Run by hand:
#
#   tools/gc_soak.sh BUILD GAME SPEED SECONDS [LOG]
#
# BUILD is a build folder holding runner and gamebuild (a Release build is what to measure),
# GAME "errors" or "plain", SPEED the frames a second (0: unpaced). Each sample is a line
# "t=SECONDS frame=N gen0=OBJECTS gc_frame=N rss_kb=KB load=1MIN" on standard output (and
# in LOG); the last line sums up the largest generation 0 and resident size after the first
# 30 seconds against those of the first minute.
set -euo pipefail
export LANG=C.UTF-8

if [ $# -lt 4 ]; then
  sed -n '2,12p' "$0" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
game=$2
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
sed "s/^\(\.game .*\)speed=[0-9]*/\1speed=$speed/" "$source" >"$dir/game.game"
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
peak_gen0_late=0 peak_rss_late=0 peak_gen0_early=0 peak_rss_early=0
while :; do
  sleep 5
  kill -0 "$pid" 2>/dev/null || { echo "runner ended early" >&2; tail -n 5 "$dir/out.txt" >&2; exit 1; }
  t=$(($(date +%s) - start))
  rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")
  last=$(grep '^soak frame ' "$dir/out.txt" | tail -n 1 || true)
  read -r frame gen0 gcframe < <(echo "$last" | awk '{print $3, $5, $7}')
  load=$(cut -d' ' -f1 /proc/loadavg)
  line="t=$t frame=${frame:-0} gen0=${gen0:-0} gc_frame=${gcframe:-0} rss_kb=$rss load=$load"
  echo "$line" | tee -a "$log"
  g=${gen0:-0}
  if [ "$t" -le 60 ]; then
    [ "$g" -le "$peak_gen0_early" ] || peak_gen0_early=$g
    [ "$rss" -le "$peak_rss_early" ] || peak_rss_early=$rss
  fi
  if [ "$t" -gt 30 ]; then
    [ "$g" -le "$peak_gen0_late" ] || peak_gen0_late=$g
    [ "$rss" -le "$peak_rss_late" ] || peak_rss_late=$rss
  fi
  [ "$t" -lt "$seconds" ] || break
done
echo "summary game=$game speed=$speed seconds=$t frames=${frame:-0} gen0_max_first_minute=$peak_gen0_early" \
  "gen0_max_after_30s=$peak_gen0_late rss_kb_max_first_minute=$peak_rss_early rss_kb_max_after_30s=$peak_rss_late" | tee -a "$log"
