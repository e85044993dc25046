#!/usr/bin/env bash
# Without an X display the runner says so on standard error and ends with status 1.
set -u
build=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/assets"
ln "$build/runner" "$dir/runner" 2>/dev/null || cp "$build/runner" "$dir/"
# A sound game, so that start-up gets past loading to the window.
"$build/gamebuild" "$(dirname "$0")/../games/hello.game" -o "$dir/assets/game.unx" || exit 1
env -u DISPLAY "$dir/runner" >"$dir/out" 2>"$dir/err"
status=$?
if [ "$status" -ne 1 ]; then echo "expected status 1, got $status"; cat "$dir/out" "$dir/err"; exit 1; fi
if ! grep -qx 'Cannot open X Display' "$dir/err"; then echo "missing message on stderr:"; cat "$dir/err"; exit 1; fi
echo "no display: status 1 with the message"
