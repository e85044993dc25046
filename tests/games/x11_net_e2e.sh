#!/usr/bin/env bash
# The games of games/net (or of the folder given after the build; or only the game named after
# the folder), built and played as x11_games_e2e.sh plays every game, each against the peer
# that net/peer.py plays for it (the mode is the game's name up to its first "_"), started by
# this script and stopped by its pid. The game finds its ports in RUNNER_NET_PORT and
# RUNNER_NET_PORT2; it starts once the peer says it is ready (a peer that serves listens by then).
set -u
build=$1 folder=${2:-net} only=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
ready=$(mktemp -u)
trap 'rm -f "$ready"' EXIT
status=0
[ -z "$only" ] || [ -f "$here/$folder/$only.game" ] || { echo "x11_net_e2e: no game $folder/$only.game"; exit 1; }
for game in "$here/$folder"/*.game; do
  name=$(basename "$game" .game)
  [ -z "$only" ] || [ "$name" = "$only" ] || continue
  read -r port port2 < <(/usr/bin/python3 -c '
import socket
held = []
for _ in range(2):
    s = socket.socket(); s.bind(("127.0.0.1", 0)); held.append(s)
print(*(s.getsockname()[1] for s in held))')
  export RUNNER_NET_PORT=$port RUNNER_NET_PORT2=$port2 RUNNER_NET_READY=$ready
  rm -f "$ready"
  /usr/bin/python3 "$here/net/peer.py" "${name%%_*}" "$port" "$port2" &
  peer=$!
  end=$((SECONDS + 120))
  until [ -e "$ready" ] || ! kill -0 $peer 2>/dev/null || [ $SECONDS -ge $end ]; do sleep 0.05; done
  bash "$here/x11_games_e2e.sh" "$build" "$folder/$name.game" || status=1
  wait $peer || { echo "x11_net_e2e: the peer of $name failed"; status=1; }
done
exit $status
