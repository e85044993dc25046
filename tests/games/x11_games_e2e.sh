#!/usr/bin/env bash
# Builds every game source in this folder with gamebuild and plays it with the real runner,
# as a player would: "assets/game.unx" beside a copy of the runner, on the test X server. A source
# states what it must print with "; expect: LINE" comments (in order, among the runner's
# own log lines), "; expect-line: LINE" for a line that must appear as the whole line (in the same order), and
# how it must end with "; expect-status: N" (0 when absent). A game whose
# end is a runtime error names "; options: -headless" so that no dialog waits for a click.
# "; expect-file: NAME GOLDEN [tolerance C,N]" names a PNG the game writes in its save area: it
# must pass pngcheck and hold the pixels of golden/GOLDEN beside this script, exactly or with at
# most N pixels off by more than C in a channel. With RUNNER_UPDATE_GOLDENS=1 the golden is
# written from the file instead.
# "; expect-bytes: NAME HEX" names a file the game leaves in its save area and the bytes it
# must hold when the game ends, in hexadecimal (empty for an empty file); NAME may start with
# folders inside the save area ("grp/a.bin").
# Every game runs with a new empty HOME, so no game sees what another saved.
# "; save-file: NAME [TEXT]" and "; bundle-file: NAME [TEXT]" put a file holding TEXT into the
# game's save area or its bundle ("assets/" beside the runner) before it runs; NAME may hold
# printf escapes such as \xe9. "; env: VAR=VALUE" sets a variable for the run (after LANG).
# "; bundle-copy: NAME FILE" puts a copy of FILE of the build folder (a test library) into
# the bundle under NAME. "; save-link: NAME" makes NAME in the save area a link to a folder
# outside it, which must still be empty when the game ends.
# A game may check its picture with "; expect-picture: FILE at X,Y [tolerance C,N]" (see
# picture.py): it prints "picture" once its window shows what is to be checked, the window
# is read and compared, and then closed, which ends the game. Sources name images of the
# test data (tests/data) as "data/...".
# Each built game is also given to the fuzz targets built as replay programs (the reader, a
# headless play within its budgets, the container text readers, and the payloads of its vector
# sprites): each must end without a report.
# A game that builds texts or arrays near the 1 GiB limit says "; memory: large": the test list
# never runs two such games at once and gives each the share of two processors.
# Then every damage knob of the builder is applied to hello.game: each must end in a load
# error with status 1 and nothing on standard error (no sanitizer report, no crash), except
# a short variable chunk, which is ignored; and so must single bytes changed in its code. A
# name that names nothing is a runtime error, reported as one.
# x11_games_e2e.sh BUILD [GAME.game | damaged[:K/N]]: all of it, one game (also one of a
# subfolder, http/GAME.game, which "all" leaves out), or the damaged forms only, all of them or
# every Nth from the Kth (the test list runs each game as a test of its own, and the damaged
# forms in a few parts).
set -u
build=$1 part=${2:-all}
. "$(dirname "$0")/../support/x11_display.sh"
x11_take_display || { echo "x11_games_e2e: no X server recorded"; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
# A game that needs something not built yet says so with "; expect-pending: TEXT": while the
# runner ends with status 1 and a line holding TEXT, the game is reported as pending instead
# of failing. Once the missing part exists the game is played and checked like any other.

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/assets"
ln "$build/runner" "$dir/runner" 2>/dev/null || cp "$build/runner" "$dir/"
# The sources are built from a copy beside a link to the test data and the games' own folders
# (font sheets, shader texts, images); only the games played are copied.
data=$(cd "$here/../data" && pwd)
mkdir -p "$dir/src"
cp -r "$here"/*/ "$dir/src/"
ln -s "$data" "$dir/src/data"
# Mesa's software renderer drawing the same way on every machine (tests/support/golden.h).
export LP_NUM_THREADS=1 LP_NATIVE_VECTOR_WIDTH=128
failures=0
fail() {
  echo "FAIL $1: $2"
  sed 's/^/    | /' "$dir/out.txt" "$dir/err.txt" | tail -n 25
  failures=$((failures + 1))
}

# Standard error must hold nothing but the X library's notes about the test server.
stderr_clean() { ! grep -qv '^Xlib: ' "$dir/err.txt"; }

# A new empty HOME (and so save area) for the next game, in $home, and a bundle holding only
# the game and the files $game_source asks for.
new_home() {
  [ -z "${home:-}" ] || rm -rf "$home"
  home=$(mktemp -d "$dir/home.XXXXXX")
  find "$dir/assets" -mindepth 1 ! -name game.unx -exec rm -rf {} +
  [ -n "$game_source" ] || return 0
  local project where name text
  project=$(sed -n 's/^\.game .*name=\([^ ]*\).*/\1/p' "$game_source" | head -n 1)
  while read -r where name text; do
    case $where in
      save-file:) where="$home/.config/$project" ;;
      bundle-file:) where="$dir/assets" ;;
      *) continue ;;
    esac
    name=$(printf '%b' "$name")
    mkdir -p "$(dirname "$where/$name")"
    printf '%s' "$text" >"$where/$name"
  done < <(sed -n 's/^; \(save-file: \|bundle-file: \)/\1/p' "$game_source")
  while read -r name text; do
    cp "$build/$text" "$dir/assets/$name"
  done < <(sed -n 's/^; bundle-copy: //p' "$game_source")
  while read -r name; do
    mkdir -p "$home/outside" "$home/.config/$project"
    ln -s "$home/outside" "$home/.config/$project/$name"
  done < <(sed -n 's/^; save-link: //p' "$game_source")
}

# The "; env:" settings of $game_source, one word each.
game_env() {
  [ -z "$game_source" ] || sed -n 's/^; env: //p' "$game_source"
}

# Runs the built game; leaves the output in out.txt and err.txt and the status in $status.
# Mesa's software renderer is pinned as for the golden images.
run_game() {
  new_home
  # shellcheck disable=SC2086,SC2046 # the options and the settings are words
  (cd "$dir" && env DISPLAY="$display" HOME="$home" LANG=C.UTF-8 LP_NUM_THREADS=1 LP_NATIVE_VECTOR_WIDTH=128 \
    $(game_env) ./runner -debugoutput log ${1:-} >out.txt 2>err.txt)
  status=$?
}

# Every "; expect-file:" PNG was written, passes pngcheck and has the golden's pixels.
check_expected_files() {
  local source=$1 name golden tolerance file hex got
  while read -r name golden tolerance; do
    file=$(find "$home/.config" -type f -name "$name" 2>/dev/null | head -n 1)
    [ -n "$file" ] || { echo "    no $name in the save area"; return 1; }
    pngcheck -q "$file" >/dev/null || { echo "    pngcheck refuses $name"; return 1; }
    if [ "${RUNNER_UPDATE_GOLDENS:-}" = 1 ]; then cp "$file" "$here/golden/$golden"; continue; fi
    /usr/bin/python3 - "$file" "$here/golden/$golden" "${tolerance#tolerance }" <<'PY' || { echo "    $name differs from $golden"; return 1; }
import sys
from PIL import Image
got, want = (Image.open(path).convert("RGBA") for path in sys.argv[1:3])
channel, pixels = (int(n) for n in (sys.argv[3] or "0,0").split(","))
if got.size != want.size:
    sys.exit(1)
off = sum(1 for a, b in zip(got.getdata(), want.getdata()) if max(abs(x - y) for x, y in zip(a, b)) > channel)
sys.exit(0 if off <= pixels else 1)
PY
  done < <(sed -n 's/^; expect-file: //p' "$source")
  while read -r name hex; do
    file=$(find "$home/.config" -type f -path "*/$name" 2>/dev/null | head -n 1)
    [ -n "$file" ] || { echo "    no $name in the save area"; return 1; }
    got=$(od -An -v -tx1 "$file" | tr -d ' \n')
    [ "$got" = "$hex" ] || { echo "    $name holds $got, expected $hex"; return 1; }
  done < <(sed -n 's/^; expect-bytes: //p' "$source")
  if grep -q '^; save-link: ' "$source" && [ -n "$(ls -A "$home/outside")" ]; then
    echo "    written through a link out of the save area: $(ls -A "$home/outside" | tr '\n' ' ')"
    return 1
  fi
  return 0
}

# As run_game for a game whose picture is checked: once it has printed "picture", the checks
# (one per line of $2) run against its window, which is then closed. $pictured says whether
# they all matched; a game that never pictures itself is ended after 60 seconds.
run_picture_game() {
  new_home
  # shellcheck disable=SC2086,SC2046 # the options and the settings are words
  (cd "$dir" && exec env DISPLAY="$display" HOME="$home" LANG=C.UTF-8 $(game_env) ./runner -debugoutput log ${1:-} >out.txt 2>err.txt) &
  local pid=$! tries=0 checks=()
  while IFS= read -r line; do checks+=("${line/#data\//$data/}"); done <<<"$2"
  pictured=false
  until grep -qx picture "$dir/out.txt"; do
    kill -0 $pid 2>/dev/null && [ $tries -lt 600 ] || break
    sleep 0.1; tries=$((tries + 1))
  done
  if grep -qx picture "$dir/out.txt"; then
    mkdir -p "$build/golden-output"
    (cd "$here" && DISPLAY="$display" /usr/bin/python3 "$here/picture.py" "$3" "$build/golden-output" "${checks[@]}" \
      >>"$dir/out.txt" 2>&1) && pictured=true
  fi
  local end=$((SECONDS + 120))
  while kill -0 $pid 2>/dev/null && [ $SECONDS -lt $end ]; do sleep 0.1; done
  kill $pid 2>/dev/null
  wait $pid
  status=$?
}

# The "; expect:" texts and "; expect-line:" lines must appear in the output in the order the
# source gives them, each on a later line than the one before; several "; expect:" texts may
# share a line.
check_expected_lines() {
  awk 'NR == FNR {
         if (sub(/^; expect: /, "")) { kind[++n] = "in"; want[n] = $0 }
         else if (sub(/^; expect-line: /, "")) { kind[++n] = "line"; want[n] = $0 }
         next
       }
       {
         while (done < n) {
           k = done + 1
           if (kind[k] == "in" && index($0, want[k]) > 0) { done = k; continue }
           if (kind[k] == "line" && $0 == want[k]) done = k
           break
         }
       }
       END { exit done == n ? 0 : 1 }' "$1" "$dir/out.txt"
}

# The fuzz targets over the game just built (assets/game.unx), as over their seeds: headless,
# with a home of their own, each input replayed without a report. fuzz_vector_payload also
# takes every fourth prefix of each vector payload and copies with one word changed.
replay=$dir/replay
replay_target() {  # TARGET INPUT (a file or a folder of them)
  local status count
  (cd "$replay" && env -u DISPLAY HOME="$replay/home" timeout 300 "$build/fuzz_$1" "$2") >"$dir/out.txt" 2>"$dir/err.txt"
  status=$?
  if [ -d "$2" ]; then count=$(ls "$2" | wc -l); else count=1; fi
  [ $status -eq 0 ] || { echo "fuzz_$1: exit status $status"; return 1; }
  [ "$(cat "$dir/err.txt")" = "replayed $count input(s)" ] || { echo "fuzz_$1: standard error"; return 1; }
}
replay_fuzz() {  # NAME
  local target
  rm -rf "$replay"
  mkdir -p "$replay/home" "$replay/kxs"
  cp "$dir/assets/game.unx" "$replay/game.unx"
  for target in game_file game_play ds_text; do
    replay_target $target "$replay/game.unx" || return 1
  done
  grep -q 'kind=1' "$game_source" || return 0
  "$build/gamebuild" "$dir/src/$1" -o "$replay/kxs.unx" --kxs "$replay/kxs" 2>"$dir/err.txt" ||
    { echo "gamebuild --kxs"; return 1; }
  /usr/bin/python3 - "$replay/kxs" <<'PY' || { echo "the payloads' prefixes and changed copies"; return 1; }
import glob, sys
for path in glob.glob(sys.argv[1] + "/*.kxs"):
    data = open(path, "rb").read()
    for n in range(0, len(data), 4):
        open("%s.prefix%d" % (path, n), "wb").write(data[:n])
    for k in (0, 8, 16, 24, 40, 64):
        if k < len(data):
            open("%s.flip%d" % (path, k), "wb").write(data[:k] + b"\xff\xff\xff\x7f" + data[k + 4:])
PY
  [ -z "$(ls -A "$replay/kxs")" ] || replay_target vector_payload "$replay/kxs"
}

finish() {
  [ $failures -eq 0 ] || { echo "x11_games_e2e: $failures failure(s)"; exit 1; }
  echo "x11_games_e2e: ok"
  exit 0
}

case $part in
  all) games=("$here"/*.game) ;;
  damaged | damaged:*) games=() ;;
  *) games=("$here/$part"); [ -f "$here/$part" ] || { echo "x11_games_e2e: no game $part"; exit 1; } ;;
esac
game_source=
for source in "${games[@]}"; do
  name=${source#"$here"/}
  game_source=$source
  mkdir -p "$(dirname "$dir/src/$name")"
  cp "$source" "$dir/src/$name"
  : >"$dir/out.txt"; : >"$dir/err.txt"
  if ! "$build/gamebuild" "$dir/src/$name" -o "$dir/assets/game.unx" 2>"$dir/err.txt"; then
    fail "$name" "gamebuild rejected it"; continue
  fi
  # The games of subfolders play against peers that wait for them: only these are replayed.
  if [[ $name != */* ]] && ! why=$(replay_fuzz "$name"); then fail "$name" "$why"; continue; fi
  want=$(sed -n 's/^; expect-status: //p' "$source" | head -n 1)
  want=${want:-0}
  options=$(sed -n 's/^; options: //p' "$source" | head -n 1)
  pictures=$(sed -n 's/^; expect-picture: //p' "$source")
  if [ -n "$pictures" ]; then
    run_picture_game "$options" "$pictures" "$(sed -n 's/^\.game .*display=\([^ ]*\).*/\1/p; s/^\.game .*name=\([^ ]*\).*/\1/p' "$source" | head -n 1)"
    $pictured || { fail "$name" "the picture does not match"; continue; }
  else
    run_game "$options"
  fi
  stderr_clean || { fail "$name" "standard error is not empty"; continue; }
  pending=$(sed -n 's/^; expect-pending: //p' "$source" | head -n 1)
  if [ -n "$pending" ] && [ $status -eq 1 ] && grep -qF "$pending" "$dir/out.txt"; then
    echo "PENDING $name: $pending"
    continue
  fi
  [ "$status" = "$want" ] || { fail "$name" "exit status $status, expected $want"; continue; }
  check_expected_lines "$source" || { fail "$name" "expected lines missing"; continue; }
  check_expected_files "$source" >"$dir/files.txt" || { cat "$dir/files.txt" >>"$dir/out.txt"; fail "$name" "expected files wrong"; }
done
case $part in all | damaged | damaged:*) ;; *) finish ;; esac
game_source=

# The damaged forms, one case each: a damage knob, a changed byte ("patch:offset:was:new") or
# the short variable chunk. "damaged:K/N" takes every Nth case from the Kth (0-based).
cases=()
for damage in container-length unknown-tag zero-length-chunk truncated-chunk offset-out-of-range \
              unknown-function texture-before-pages sprite-outside-file \
              sprite-frames-past-chunk sprite-unknown-page path-outside-file path-points-past-file \
              path-without-name room-order-unknown room-at-file-start; do
  cases+=("$damage")
done
# Single bytes of hello.game's code changed, as a careless tool or an attacker would: each must
# end in a load or runtime error with status 1 and a clean standard error. "offset:was:new";
# a case marked pending (still the interpreter's to mend) is reported, not failed.
for patch in 1543:07:56 1543:07:1a 1543:07:1b 1534:06:a9 1535:c0:35 1545:00:b6; do
  cases+=("patch:$patch")
done
cases+=(short-variables)
first=0 step=1
if [[ $part == damaged:* ]]; then
  IFS=/ read -r first step <<<"${part#damaged:}"
  [[ $first =~ ^[0-9]+$ && $step =~ ^[1-9][0-9]*$ ]] || { echo "x11_games_e2e: no part $part"; exit 1; }
fi

for ((i = first; i < ${#cases[@]}; i += step)); do
  item=${cases[$i]}
  : >"$dir/out.txt"; : >"$dir/err.txt"
  case $item in
    patch:*)
      patch=${item#patch:}
      "$build/gamebuild" "$here/hello.game" -o "$dir/hello.unx" || { fail "$patch" "gamebuild"; continue; }
      IFS=: read -r offset was new <<<"${patch#pending-}"
      cp "$dir/hello.unx" "$dir/assets/game.unx"
      [ "$(od -An -tx1 -j "$offset" -N1 "$dir/assets/game.unx" | tr -d ' ')" = "$was" ] ||
        { fail "$patch" "hello.unx no longer holds $was at $offset"; continue; }
      printf "\\x$new" | dd of="$dir/assets/game.unx" bs=1 seek="$offset" conv=notrunc status=none
      run_game -headless
      if [ $status -eq 1 ] && stderr_clean && grep -qE '^Failed to load the game: |ERROR' "$dir/out.txt"; then continue; fi
      case $patch in
        pending-*) echo "PENDING $patch: exit status $status" ;;
        *) fail "$patch" "exit status $status, expected 1 with an error and a clean standard error" ;;
      esac
      ;;
    short-variables)
      # A variable chunk too short to hold a table is ignored: hello.game uses no variable and plays.
      if "$build/gamebuild" "$here/hello.game" -o "$dir/assets/game.unx" --damage short-variables; then
        run_game
        if [ $status -ne 0 ] || ! stderr_clean || ! grep -qx 'hello' "$dir/out.txt"; then
          fail short-variables "exit status $status, expected hello and 0"
        fi
      else
        fail short-variables "gamebuild"
      fi
      ;;
    *)
      damage=$item
      "$build/gamebuild" "$here/hello.game" -o "$dir/assets/game.unx" --damage $damage || { fail "$damage" "gamebuild"; continue; }
      run_game -headless
      [ $status -eq 1 ] || { fail "$damage" "exit status $status, expected 1"; continue; }
      stderr_clean || { fail "$damage" "standard error is not empty"; continue; }
      case $damage in
        unknown-function) loaded='^ERROR!!! :: ' ;;
        room-order-unknown) loaded='^Failed to load the game.*room order names room 1\b' ;;
        room-at-file-start) loaded='^Failed to load the game.*room order names room 0, whose entry points at the start' ;;
        *) loaded='^Failed to load the game' ;;
      esac
      grep -q "$loaded" "$dir/out.txt" || fail "$damage" "no load error"
      ;;
  esac
done

finish
