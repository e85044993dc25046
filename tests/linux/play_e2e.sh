#!/usr/bin/env bash
# The play command as the README gives it, on a machine without a display, with the runner and
# the game builder the suite built: the example is built and played on one Xvfb that the
# command starts and stops again; the game says hello and the command ends with status 0.
set -u
build=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; echo "--- output:"; cat "$dir/out"; exit 1; }
ln "$build/runner" "$dir/runner" 2>/dev/null || cp "$build/runner" "$dir/"
# Each server the command starts is noted by its pid (exec keeps it) before it becomes Xvfb.
mkdir "$dir/bin"
real=$(command -v Xvfb) || fail "Xvfb is not installed"
printf '#!/bin/sh\necho $$ >>"%s"\nexec "%s" "$@"\n' "$dir/servers" "$real" >"$dir/bin/Xvfb"
chmod +x "$dir/bin/Xvfb"

env -u DISPLAY PATH="$dir/bin:$PATH" HOME="$dir" \
  "$root/scripts/play-built" "$dir/runner" "$build/gamebuild" "$root/examples/hello.game" >"$dir/out" 2>&1
status=$?
[ $status -eq 0 ] || fail "status $status"
grep -qx hello "$dir/out" || fail "the example never said hello"
grep -qx 'runner exited with status 0' "$dir/out" || fail "no word of the runner's status"
[ "$(wc -l <"$dir/servers")" -eq 1 ] || fail "$(wc -l <"$dir/servers") X servers started, not one"
pid=$(cat "$dir/servers")
end=$((SECONDS + 120))
while kill -0 "$pid" 2>/dev/null && [ $SECONDS -lt $end ]; do sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "the X server is left running"
echo "PASS play_e2e"
