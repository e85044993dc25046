#!/usr/bin/env bash
# Game files and options that cannot be used, with no display: the runner never waits on a
# FIFO, says after the "Unable to find game!!" line why a game file that exists cannot be
# read, and logs an option given last without its value. Each case ends with status 1 in
# good time.
set -u
build=$1
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
chmod 755 "$dir"  # the permission case runs the runner as another user
ln "$build/runner" "$dir/runner" 2>/dev/null || cp "$build/runner" "$dir/"
"$build/gamebuild" "$here/../games/hello.game" -o "$dir/hello.unx" || exit 1
failures=0
fail() {
  echo "FAIL $1: $2"
  sed 's/^/    | /' "$dir/out.txt" "$dir/err.txt" | tail -n 20
  failures=$((failures + 1))
}

# Runs the runner in a fresh assets folder prepared by the caller; status in $status.
run() {
  (cd "$dir" && timeout 60 env -u DISPLAY HOME="$dir" LANG=C.UTF-8 "$@" >out.txt 2>err.txt)
  status=$?
}
fresh() { rm -rf "$dir/assets" && mkdir -p "$dir/assets" && chmod 755 "$dir/assets"; }

# The message's two lines, the specified one first.
expect_message() {  # case, first line, second line ("" when there is none)
  local shown
  shown=$(grep -x -A1 "ShowMessage: $2" "$dir/out.txt")
  if [ $status -ne 1 ]; then fail "$1" "exit status $status, expected 1"; return; fi
  if [ -z "$shown" ]; then fail "$1" "no line 'ShowMessage: $2'"; return; fi
  if [ -n "$3" ] && [ "$(printf '%s\n' "$shown" | sed -n 2p)" != "$3" ]; then fail "$1" "no line '$3' after it"; fi
  if [ -z "$3" ]; then
    case "$(printf '%s\n' "$shown" | sed -n 2p)" in
      "The game file "* | "The name "*) fail "$1" "a reason for a file that is only missing" ;;
    esac
  fi
}

fresh; mkfifo "$dir/assets/game.unx"
run ./runner
expect_message fifo 'Unable to find game!!: assets/game.unx' \
  'The game file assets/game.unx cannot be read: it is not a regular file'

fresh; mkdir "$dir/assets/game.unx"
run ./runner
expect_message folder 'Unable to find game!!: assets/game.unx' 'The game file assets/game.unx cannot be read: it is a folder'

fresh; truncate -s 3G "$dir/assets/game.unx"  # sparse: takes no room
run ./runner
expect_message too-large 'Unable to find game!!: assets/game.unx' \
  'The game file assets/game.unx cannot be read: it is larger than the runner reads (2 GB)'

fresh; cp "$dir/hello.unx" "$dir/assets/game.unx"; chmod 000 "$dir/assets/game.unx"
if [ "$(id -u)" -eq 0 ]; then  # root reads any file: play as nobody
  run setpriv --reuid=65534 --regid=65534 --clear-groups ./runner
else
  run ./runner
fi
expect_message no-permission 'Unable to find game!!: assets/game.unx' \
  'The game file assets/game.unx cannot be read: permission denied'

fresh
run ./runner
expect_message missing 'Unable to find game!!: game.unx' ''
grep -qx 'FAILED to load File game.unx' "$dir/out.txt" || fail missing "no FAILED line"

# A FIFO beside a sound game, where options.ini or the debug file is looked for: start-up
# gets past loading to the window, which there is no display for.
for name in options.ini game.kxdebug; do
  fresh; cp "$dir/hello.unx" "$dir/assets/game.unx"; mkfifo "$dir/assets/$name"
  run ./runner
  [ $status -eq 1 ] || { fail "fifo $name" "exit status $status, expected 1"; continue; }
  grep -qx 'Cannot open X Display' "$dir/err.txt" || fail "fifo $name" "did not get to the window"
done

# An option that reads a value, given last: it would take the appended "-game" as its value.
fresh; cp "$dir/hello.unx" "$dir/assets/game.unx"
for option in -exit -record -profiledump -debugoutput; do
  run ./runner "$option"
  [ $status -eq 1 ] || { fail "$option" "exit status $status, expected 1"; continue; }
  grep -qx "Option $option given without its value" "$dir/out.txt" || fail "$option" "no line about the missing value"
done
run ./runner -profiledump dump.txt
grep -qx "Option -profiledump given without its value" "$dir/out.txt" || fail "-profiledump FILE" "no line about the frame count"
run ./runner -exit game.unx -record
[ "$(grep -c 'given without its value' "$dir/out.txt")" -eq 1 ] || fail "-exit game.unx -record" "one line, for -record"

[ $failures -eq 0 ] || { echo "game_file_e2e: $failures failure(s)"; exit 1; }
echo "game_file_e2e: ok"
