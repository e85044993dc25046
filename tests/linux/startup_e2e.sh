#!/usr/bin/env bash
# The runner alone in an empty folder, with no display: it announces itself, looks for
# its game, reports that there is none and exits with status 1 without touching X.
set -u
build=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
ln "$build/runner" "$dir/runner" 2>/dev/null || cp "$build/runner" "$dir/"
cd "$dir"
fail() { echo "FAIL: $*"; echo "--- output:"; cat out.txt; exit 1; }

env -u DISPLAY HOME="$dir" ./runner >out.txt 2>err.txt
status=$?
[ $status -eq 1 ] || fail "exit status $status, expected 1"
[ ! -s err.txt ] || fail "unexpected standard error: $(cat err.txt)"
expected=$(printf '%s\n' \
  '' \
  '***************************************' \
  '*     Ruvo Games Linux Runner V1.3    *' \
  $'***************************************\t ' \
  'CommandLine: -game game.unx' \
  "ExeName= $dir/runner")
[ "$(head -n 6 out.txt)" = "$expected" ] || fail "banner and command line"
# Blocks taken before the pools are on (the executable's name among them) are system blocks.
sed -n 7p out.txt | grep -qE '^MemoryManager allocated: [0-9]+$' || fail "memory total line"
grep -qx 'ShowMessage: Unable to find game!!: game.unx' out.txt || fail "missing the not-found message"
grep -q 'Create Error Form' out.txt && fail "debug console printed without -debugoutput"

# With -debugoutput the start-up steps appear in order before the failure.
env -u DISPLAY HOME="$dir" ./runner -debugoutput x >out.txt 2>&1
[ $? -eq 1 ] || fail "exit status with -debugoutput"
grep -qx 'CommandLine: -debugoutput x -game game.unx' out.txt || fail "joined command line"
steps=$(grep -E '^(Create Error Form|\*     Ruvo Games Runner v1\.0\(999\)\[r32908\]    \*|RunnerLoadGame: game\.unx|RunnerLoadGame\(\) - game\.unx|KXG Game launching\. Game file: game\.unx|Reading File game\.unx|FAILED to load File game\.unx|ShowMessage: Unable to find game!!: game\.unx)$' out.txt)
want=$(printf '%s\n' 'Create Error Form' '*     Ruvo Games Runner v1.0(999)[r32908]    *' 'RunnerLoadGame: game.unx' \
  'RunnerLoadGame() - game.unx' 'KXG Game launching. Game file: game.unx' 'Reading File game.unx' \
  'FAILED to load File game.unx' 'ShowMessage: Unable to find game!!: game.unx')
[ "$steps" = "$want" ] || fail "start-up steps out of order"
echo "startup_e2e: ok"
