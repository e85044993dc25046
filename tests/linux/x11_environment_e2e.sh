#!/usr/bin/env bash
# Played games in bad environments: an empty HOME is no home (no save folder at the root of
# the file system); a save folder that cannot be made is logged once with the reason; what
# was printed is in the output file before the process is killed; a game named by "-exit"
# that the save-area confinement refuses, or that is not UTF-8, is named in the message.
set -u
build=$1
. "$(dirname "$0")/../support/x11_display.sh"
x11_take_display || { echo "x11_environment_e2e: no X server recorded"; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d)
name=savecheck$$  # the game's save folder: its own, so that none made by someone else counts
trap 'rm -rf "$dir"; [ -d "/.config/$name" ] && rm -rf "/.config/$name"' EXIT
chmod 755 "$dir"  # the read-only case runs the runner as another user
mkdir -p "$dir/assets"
ln "$build/runner" "$dir/runner" 2>/dev/null || cp "$build/runner" "$dir/"
failures=0
fail() {
  echo "FAIL $1: $2"
  sed 's/^/    | /' "$dir/out.txt" "$dir/err.txt" | tail -n 20
  failures=$((failures + 1))
}

# Reads the save folder twice, prints it and ends.
cat >"$dir/save_id.game" <<EOF
.game name=$name format=2 speed=0
.object obj_main
.event create
    pushbltn game_save_id
    call show_debug_message 1
    popz.v
    pushbltn game_save_id
    call show_debug_message 1
    popz.v
    call game_end 0
    popz.v
.room rm_main width=320 height=240
.instance obj_main x=0 y=0
EOF
# Prints a line and goes on playing.
cat >"$dir/alive.game" <<EOF
.game name=alive format=2 speed=0
.object obj_main
.event create
    push.s "alive"
    conv.s.v
    call show_debug_message 1
    popz.v
.room rm_main width=320 height=240
.instance obj_main x=0 y=0
EOF

build_game() { "$build/gamebuild" "$1" -o "$dir/assets/game.unx" || { echo "gamebuild failed on $1"; exit 1; }; }

run() {  # HOME, then the command; status in $status
  local home=$1
  shift
  (cd "$dir" && timeout 60 env DISPLAY="$display" HOME="$home" LANG=C.UTF-8 "$@" >out.txt 2>err.txt)
  status=$?
}

build_game "$dir/save_id.game"

run "" ./runner
[ $status -eq 0 ] || fail "empty HOME" "exit status $status"
grep -q '^SavePrePend' "$dir/out.txt" && fail "empty HOME" "a save folder was made"
[ -e "/.config/$name" ] && fail "empty HOME" "/.config/$name was made at the root"

# The save folder's parent or the folder itself is a file.
for blocked in ".config" ".config/$name"; do
  home="$dir/home-$(echo "$blocked" | tr -c 'a-z\n' '_')"
  mkdir -p "$(dirname "$home/$blocked")" && : >"$home/$blocked"
  run "$home" ./runner
  [ $status -eq 0 ] || { fail "$blocked a file" "exit status $status"; continue; }
  want="Unable to create the save folder $home/.config/$name//: Not a directory"
  [ "$(grep -cxF "$want" "$dir/out.txt")" -eq 1 ] || fail "$blocked a file" "expected the line '$want' once"
done

# A HOME the player cannot write to.
home="$dir/home-readonly"
mkdir -p "$home" && chmod 555 "$home"
if [ "$(id -u)" -eq 0 ]; then  # root writes anywhere: play as nobody
  run "$home" setpriv --reuid=65534 --regid=65534 --clear-groups ./runner
else
  run "$home" ./runner
fi
want="Unable to create the save folder $home/.config/$name//: Permission denied"
[ $status -eq 0 ] || fail "read-only HOME" "exit status $status"
[ "$(grep -cxF "$want" "$dir/out.txt")" -eq 1 ] || fail "read-only HOME" "expected the line '$want' once"

# A game that goes on playing, its output in a file, killed once its line is there.
build_game "$dir/alive.game"
(cd "$dir" && exec env DISPLAY="$display" HOME="$dir" LANG=C.UTF-8 ./runner >out.txt 2>err.txt) &
pid=$!
for _ in $(seq 1 300); do
  grep -qx alive "$dir/out.txt" && break
  sleep 0.1
done
kill -KILL $pid 2>/dev/null
wait $pid 2>/dev/null
grep -qx alive "$dir/out.txt" || fail "killed" "the printed line was not in the file"

# A next game named by "-exit" that the mapping refuses, or that is not UTF-8.
build_game "$here/../games/hello.game"
run "$dir" ./runner -exit ../outside.unx
[ $status -eq 1 ] || fail "-exit ../outside.unx" "exit status $status, expected 1"
grep -qx 'hello' "$dir/out.txt" || fail "-exit ../outside.unx" "the first game did not play"
grep -x -A1 'ShowMessage: Unable to find game!!: ../outside.unx' "$dir/out.txt" |
  grep -qx "The name ../outside.unx is refused: it leads outside the game's folders or is too long" ||
  fail "-exit ../outside.unx" "the refused name is not named"
run "$dir" ./runner -exit $'caf\xe9.unx'
[ $status -eq 1 ] || fail "-exit non-UTF-8" "exit status $status, expected 1"
grep -qxF 'ShowMessage: Unable to find game!!: caf\xe9.unx' "$dir/out.txt" || fail "-exit non-UTF-8" "the name is not escaped"

[ $failures -eq 0 ] || { echo "x11_environment_e2e: $failures failure(s)"; exit 1; }
echo "x11_environment_e2e: ok"
