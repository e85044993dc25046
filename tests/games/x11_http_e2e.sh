#!/usr/bin/env bash
# The games of games/http, built and played as x11_games_e2e.sh plays every game, against a
# local HTTP server (http/server.py) that this script starts and stops by its pid. The games
# find it through RUNNER_HTTP_URL, and a port nothing listens on through RUNNER_HTTP_REFUSED.
set -u
build=$1
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d)
/usr/bin/python3 "$here/http/server.py" "$dir/ports" &
server=$!
trap 'kill $server 2>/dev/null; wait $server 2>/dev/null; rm -rf "$dir"' EXIT
end=$((SECONDS + 120))
until [ -f "$dir/ports" ] || ! kill -0 $server 2>/dev/null || [ $SECONDS -ge $end ]; do sleep 0.1; done
[ -f "$dir/ports" ] || { echo "x11_http_e2e: the server did not start"; exit 1; }
read -r port closed <"$dir/ports"
export RUNNER_HTTP_URL="http://127.0.0.1:$port/" RUNNER_HTTP_REFUSED="http://127.0.0.1:$closed/"
status=0
for game in "$here"/http/*.game; do
  bash "$here/x11_games_e2e.sh" "$build" "http/$(basename "$game")" || status=1
done
exit $status
