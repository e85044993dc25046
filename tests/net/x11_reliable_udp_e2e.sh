#!/usr/bin/env bash
# Two runners play reliable_relay.game, each sending the numbers 0 to 19 to the other through
# reliable_relay.py, which drops, duplicates, holds back and damages packets for a while: each
# runner must print every number exactly once, the runners must log a duplicate and a damaged
# packet, and the relay must see the resends stop once it passes packets unchanged.
set -u
build=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/x11_display.sh"
x11_take_display || { echo "x11_reliable_udp_e2e: no X server recorded"; exit 1; }
# Beside the build, so that each runner can be a hard link rather than a copy.
dir=$(mktemp -d "$build/reliable_udp.XXXXXX")
trap 'rm -rf "$dir"' EXIT
free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
relay=$(free_port) port_a=$(free_port) port_b=$(free_port)
"$build/gamebuild" "$here/reliable_relay.game" -o "$dir/game.unx" || { echo "gamebuild rejected the game"; exit 1; }
for side in a b; do
  mkdir -p "$dir/$side/assets" "$dir/$side/home"
  ln "$build/runner" "$dir/$side/runner" 2>/dev/null || cp "$build/runner" "$dir/$side/"
  cp "$dir/game.unx" "$dir/$side/assets/"
done
/usr/bin/python3 "$here/reliable_relay.py" "$relay" "$port_a" "$port_b" >"$dir/relay.txt" 2>&1 &
relay_pid=$!
play() {  # side, own port
  (cd "$dir/$1" && exec env DISPLAY="$display" HOME="$dir/$1/home" LANG=C.UTF-8 RUNNER_UDP_PORT=$2 RUNNER_RELAY_PORT=$relay \
    ./runner -debugoutput log -headless >out.txt 2>err.txt)
}
play a "$port_a" & pid_a=$!
play b "$port_b" & pid_b=$!
wait $pid_a; status_a=$?
wait $pid_b; status_b=$?
wait $relay_pid; status_relay=$?

failures=0
fail() { echo "FAIL: $1"; failures=$((failures + 1)); }
[ $status_relay -eq 0 ] || fail "the relay: $(cat "$dir/relay.txt")"
for side in a b; do
  eval "status=\$status_$side"
  [ "$status" -eq 0 ] || fail "runner $side ended with status $status"
  ! grep -qv '^Xlib: ' "$dir/$side/err.txt" || fail "runner $side wrote to standard error: $(head -n 20 "$dir/$side/err.txt")"
  got=$(grep -x 'got [0-9]*' "$dir/$side/out.txt" | sort -t' ' -k2n | tr '\n' ' ')
  want=$(seq 0 19 | sed 's/^/got /' | tr '\n' ' ')
  [ "$got" = "$want" ] || fail "runner $side received: $got"
done
cat "$dir/a/out.txt" "$dir/b/out.txt" >"$dir/both.txt"
grep -qE "^Already received packet [0-9]+ from 127\.0\.0\.1:$relay\$" "$dir/both.txt" || fail "no duplicate was logged"
grep -qxF "RELY: crc on incoming packet from 127.0.0.1:$relay does not match, discarding!" "$dir/both.txt" ||
  fail "no damaged packet was logged"
if [ $failures -ne 0 ]; then
  for side in a b; do echo "runner $side:"; tail -n 30 "$dir/$side/out.txt" | sed 's/^/    | /'; done
  exit 1
fi
echo "x11_reliable_udp_e2e: ok; $(cat "$dir/relay.txt")"
