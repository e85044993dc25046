#!/usr/bin/env bash
# "-exit GAME" plays GAME in a second pass of the restart loop once the first game ends:
# the hello game is played twice, each pass printing its line, and the process ends with 0;
# a next game of another name saves in a folder of its own name.
set -u
build=$1
. "$(dirname "$0")/../support/x11_display.sh"
x11_take_display || { echo "x11_restart_e2e: no X server recorded"; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/assets"
ln "$build/runner" "$dir/runner" 2>/dev/null || cp "$build/runner" "$dir/"
"$build/gamebuild" "$here/../games/hello.game" -o "$dir/assets/game.unx" || exit 1
(cd "$dir" && env DISPLAY="$display" HOME="$dir" LANG=C.UTF-8 ./runner -exit game.unx >out.txt 2>err.txt)
status=$?
fail() { echo "FAIL: $*"; sed 's/^/    | /' "$dir/out.txt" "$dir/err.txt" | tail -n 25; exit 1; }
[ $status -eq 0 ] || fail "exit status $status"
[ "$(grep -cx hello "$dir/out.txt")" -eq 2 ] || fail "expected two passes printing hello"
grep -qx 'CommandLine: -exit game.unx -game game.unx' "$dir/out.txt" || fail "joined command line"
! grep -qv '^Xlib: ' "$dir/err.txt" || fail "unexpected standard error"

# The next game has a name of its own, and so a save folder of its own: the first game's is
# not kept for it.
cat >"$dir/second.game" <<'GAME'
.game name=restartsecond format=2 speed=0
.object obj_main
.event create
    push.s "saves in "
    conv.s.v
    push.v builtin.game_save_id
    add.v.v
    call show_debug_message 1
    popz.v
    call game_end 0
    popz.v
.room rm_main width=64 height=64
.instance obj_main x=0 y=0
GAME
"$build/gamebuild" "$dir/second.game" -o "$dir/assets/second.unx" || exit 1
(cd "$dir" && env DISPLAY="$display" HOME="$dir" LANG=C.UTF-8 ./runner -exit second.unx >out.txt 2>err.txt)
status=$?
[ $status -eq 0 ] || fail "exit status $status"
[ "$(grep -cx hello "$dir/out.txt")" -eq 1 ] || fail "the first game did not play"
grep -qx "saves in $dir/.config/restartsecond//" "$dir/out.txt" || fail "the next game's save folder: $(grep '^saves in' "$dir/out.txt")"
! grep -qv '^Xlib: ' "$dir/err.txt" || fail "unexpected standard error"
echo "x11_restart_e2e: ok"
