#!/usr/bin/env bash
# Secure map files belong to the machine, not to the game's name: a release that renames the
# game (and so its save area, into which the player carries the file) loads what the earlier
# release saved; a file from another machine's header is refused.
set -u
build=$1
. "$(dirname "$0")/../support/x11_display.sh"
x11_take_display || { echo "x11_secure_map_release_e2e: no X server recorded"; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/assets" "$dir/home"
cp "$build/runner" "$dir/"
fail() { echo "FAIL: $*"; sed 's/^/    | /' "$dir/out.txt" "$dir/err.txt" | tail -n 25; exit 1; }
# Builds the game under the project name $1 and plays it once.
play() {
  sed "s/^\.game name=secure_release /.game name=$1 /" "$here/games/secure_release.game" >"$dir/game.game"
  "$build/gamebuild" "$dir/game.game" -o "$dir/assets/game.unx" || fail "gamebuild"
  (cd "$dir" && timeout 60 env DISPLAY="$display" HOME="$dir/home" LANG=C.UTF-8 ALSOFT_DRIVERS=null \
    ./runner -headless >out.txt 2>err.txt)
  status=$?
  [ $status -eq 0 ] || fail "$1: exit status $status"
  ! grep -qv '^Xlib: ' "$dir/err.txt" || fail "$1: unexpected standard error"
}

play saga_one
grep -qx 'saved' "$dir/out.txt" || fail "the first release did not save"
saved="$dir/home/.config/saga_one/slot.sav"
[ -f "$saved" ] || fail "no file at $saved"
mkdir -p "$dir/home/.config/saga_two"
cp "$saved" "$dir/home/.config/saga_two/slot.sav"
play saga_two
grep -qx 'loaded Ada' "$dir/out.txt" || fail "the renamed release did not load the earlier save"

# Another machine's header (one digit changed): the file is refused and saved anew.
printf '%s' "$(head -c 80 "$saved" | tr '0-9a-f' '1-9a-f0')$(tail -c +81 "$saved")" >"$dir/home/.config/saga_two/slot.sav"
play saga_two
grep -qx 'saved' "$dir/out.txt" || fail "a file with another header was read"
echo "x11_secure_map_release_e2e: ok"
