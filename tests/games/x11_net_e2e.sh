#!/usr/bin/env bash
# The games of games/net, built and played as x11_games_e2e.sh plays every game, each against
# the peer that net/peer.py plays for it (the mode is the game's name up to its first "_"),
# started by this script and stopped by its pid. The game finds its port in RUNNER_NET_PORT.
set -u
build=$1
here=$(cd "$(dirname "$0")" && pwd)
status=0
for game in "$here"/net/*.game; do
  name=$(basename "$game" .game)
  port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  export RUNNER_NET_PORT=$port
  /usr/bin/python3 "$here/net/peer.py" "${name%%_*}" "$port" &
  peer=$!
  bash "$here/x11_games_e2e.sh" "$build" "net/$name.game" || status=1
  wait $peer || { echo "x11_net_e2e: the peer of $name failed"; status=1; }
done
exit $status
