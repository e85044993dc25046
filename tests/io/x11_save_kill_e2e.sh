#!/usr/bin/env bash
# A game writing files over and over (buffer_save, buffer_save_async, ini_close,
# ds_map_secure_save; games/save_kill.game) is killed with SIGKILL at random moments, twelve
# times: each file must then hold, byte for byte, one of the two contents the game writes
# (the old or the new one), never a torn mix or a cut-short file, and each start removes
# the temporaries the kills before it left. An asynchronous save without a group goes to
# the folder "default".
set -u
build=$1
. "$(dirname "$0")/../support/x11_display.sh"
x11_take_display || { echo "x11_save_kill_e2e: no X server recorded"; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d)
trap 'kill -9 $pid 2>/dev/null; rm -rf "$dir"' EXIT
pid=
mkdir -p "$dir/assets"
cp "$build/runner" "$dir/"
"$build/gamebuild" "$here/games/save_kill.game" -o "$dir/assets/game.unx" || exit 1
area="$dir/.config/savekill"
fail() { echo "FAIL: $*"; sed 's/^/    | /' "$dir/out.txt" "$dir/err.txt" | tail -n 15; exit 1; }

rounds=12
for round in $(seq $rounds); do
  rm -f "$area/ref_b.dat"  # written again by this run's first step
  (cd "$dir" && exec env DISPLAY="$display" HOME="$dir" LANG=C.UTF-8 ALSOFT_DRIVERS=null \
    ./runner -headless >out.txt 2>err.txt) &
  pid=$!
  # Until this run's first step has written the references and every file is there.
  for _ in $(seq 600); do
    [ -f "$area/ref_b.dat" ] && [ -f "$area/sec.dat" ] && [ -f "$area/default/async.bin" ] && break
    kill -0 $pid 2>/dev/null || fail "round $round: the game ended by itself"
    sleep 0.05
  done
  [ -f "$area/sec.dat" ] && [ -f "$area/default/async.bin" ] || fail "round $round: the files never appeared"
  # The start of this run removed what the killed ones left half written.
  stale=$(find "$area" -name '.tmp\\*' -printf '%f\n' | sed -n 's/^\.tmp\\0*\([0-9]*\)\.[0-9]*$/\1/p' | grep -vx "$pid" | head -n 1)
  [ -z "$stale" ] || fail "round $round: a temporary of the killed writer $stale is still there"
  # A moment within the next few steps, different each round.
  sleep "0.$(printf '%03d' $((RANDOM % 400)))"
  kill -9 $pid
  wait $pid 2>/dev/null
  pid=
  for pair in buf.bin:bin default/async.bin:bin cfg.ini:ini sec.dat:dat; do
    file=${pair%%:*} ref=${pair##*:}
    cmp -s "$area/$file" "$area/ref_a.$ref" || cmp -s "$area/$file" "$area/ref_b.$ref" ||
      fail "round $round: $file is neither whole content ($(stat -c %s "$area/$file" 2>&1) bytes)"
  done
done
echo "x11_save_kill_e2e: $rounds kills, every file whole, no temporary left behind"
