#!/usr/bin/env bash
# The runner with a Steam application id: over the stand-in library it writes "480" to
# steam_appid.txt beside itself, initialises, plays the game and shuts Steam down; without
# the library it logs the failure once and plays on; without an id it never opens the library.
set -u
build=$1
. "$(dirname "$0")/../support/x11_display.sh"
x11_take_display || { echo "x11_steam_lifecycle_e2e: no X server recorded"; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/assets"
ln "$build/runner" "$dir/runner" 2>/dev/null || cp "$build/runner" "$dir/"
"$build/gamebuild" "$here/steam_app.game" -o "$dir/steam.unx" || exit 1
"$build/gamebuild" "$here/../games/hello.game" -o "$dir/hello.unx" || exit 1
fail() { echo "FAIL: $*"; sed 's/^/    | /' "$dir/out.txt" | tail -n 40; exit 1; }
# play GAME LIBRARY-DIR: the runner's output in out.txt, the stand-in's calls in calls.log
play() {
  rm -f "$dir/calls.log" "$dir/steam_appid.txt"
  cp "$dir/$1" "$dir/assets/game.unx"
  (cd "$dir" && env DISPLAY="$display" HOME="$dir" LANG=C.UTF-8 LD_LIBRARY_PATH="$2" \
    STEAM_STANDIN_LOG="$dir/calls.log" ./runner >out.txt 2>err.txt)
  [ $? -eq 0 ] || fail "$1: exit status"
  grep -qx hello "$dir/out.txt" || fail "$1: the game did not play"
}
# in_order FILE LINE...: the lines appear in FILE in this order
in_order() {
  local file=$1
  shift
  python3 - "$file" "$@" <<'PY' || fail "lines out of order: $*"
import sys
lines = open(sys.argv[1]).read().split("\n")
at = 0
for want in sys.argv[2:]:
    at = lines.index(want, at) + 1
PY
}

play steam.unx "$build/steam-standin"
[ "$(cat "$dir/steam_appid.txt")" = 480 ] && [ "$(stat -c %s "$dir/steam_appid.txt")" = 3 ] || fail "steam_appid.txt"
in_order "$dir/out.txt" "steamfile:$dir/steam_appid.txt" Steam_Init "Steam - SteamAPI_InitSafe" \
  "Steam - SteamClient()->SetWarningMessageHook()" "Steam - Steam_UserStats_Init()" \
  "Steam - Steam_UGC_Init()" "LoadSteamLib and _steamInit both ok" hello \
  Steam_Shutdown1 Steam_Shutdown2 Steam_Shutdown3 Steam_Shutdown4 Steam_Shutdown5 Steam_Shutdown6 \
  Steam_Shutdown7 Steam_Shutdown8 Steam_Shutdown9
[ "$(grep -c '^GetISteam' "$dir/calls.log")" -eq 20 ] || fail "twenty interfaces asked"
grep -qx 'SteamAPI_Shutdown()' "$dir/calls.log" || fail "library shut down"

play steam.unx "$dir/none"
[ "$(grep -c '^Error: Failed to load libsteam_api.so: ' "$dir/out.txt")" -eq 1 ] || fail "load failure once"
[ "$(grep -cx 'SteamInit failed: Error loading libsteam_api.so' "$dir/out.txt")" -eq 1 ] || fail "init failure once"
grep -qx 'Not shutting down steam as it is not initialised' "$dir/out.txt" || fail "shutdown when off"

play hello.unx "$build/steam-standin"
[ ! -e "$dir/steam_appid.txt" ] || fail "an id file without an id"
[ ! -s "$dir/calls.log" ] || fail "the library was used without an id"
grep -qx 'Not shutting down steam as it is not initialised' "$dir/out.txt" || fail "shutdown without an id"
echo "x11_steam_lifecycle_e2e: ok"
