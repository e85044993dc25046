#!/usr/bin/env bash
# A game that makes 2,000 closures a frame and collects every frame keeps a flat memory: the
# memory manager's total at frame 80 is within 1 MB of the total at frame 20 (each closure's
# scope left for ever would add about 30 MB in between).
set -u
build=$1
. "$(dirname "$0")/../support/x11_display.sh"
x11_take_display || { echo "x11_closure_memory_e2e: no X server recorded"; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/assets"
ln "$build/runner" "$dir/runner" 2>/dev/null || cp "$build/runner" "$dir/"
"$build/gamebuild" "$here/games/closures_every_frame.game" -o "$dir/assets/game.unx" || exit 1
fail() { echo "FAIL: $*"; sed 's/^/    | /' "$dir/out.txt" "$dir/err.txt" | tail -n 25; exit 1; }
(cd "$dir" && env DISPLAY="$display" HOME="$dir" LANG=C.UTF-8 ALSOFT_DRIVERS=null ./runner -noaudio >out.txt 2>err.txt)
status=$?
[ $status -eq 0 ] || fail "exit status $status"
mapfile -t totals < <(sed -n 's/^Total memory used = \([0-9]*\)(.*/\1/p' "$dir/out.txt" | tail -n 2)
[ ${#totals[@]} -eq 2 ] || fail "the game printed ${#totals[@]} totals"
growth=$((totals[1] - totals[0]))
[ $growth -lt 1000000 ] || fail "memory grew by $growth bytes from frame 20 to frame 80 (${totals[0]} to ${totals[1]})"
! grep -qv '^Xlib: ' "$dir/err.txt" || fail "unexpected standard error"
echo "x11_closure_memory_e2e: ok (frame 20: ${totals[0]} bytes, frame 80: ${totals[1]} bytes)"
