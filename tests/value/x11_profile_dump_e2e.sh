#!/usr/bin/env bash
# "-profiledump FILE SECONDS": a game calling abs three times a frame and a script twice (by
# number and as a value) writes the profiler's report at its end (an interval of 0 writes
# nothing before), a bare name in the save area;
# a game that passes every runner stage finds each of them in the report.
set -u
build=$1
. "$(dirname "$0")/../support/x11_display.sh"
x11_take_display || { echo "x11_profile_dump_e2e: no X server recorded"; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/assets"
ln "$build/runner" "$dir/runner" 2>/dev/null || cp "$build/runner" "$dir/"
"$build/gamebuild" "$here/games/profiled.game" -o "$dir/assets/game.unx" || exit 1
fail() { echo "FAIL: $*"; sed 's/^/    | /' "$dir/out.txt" "$dir/err.txt" | tail -n 25; exit 1; }
run() {
  (cd "$dir" && timeout 60 env DISPLAY="$display" HOME="$dir" LANG=C.UTF-8 ALSOFT_DRIVERS=null \
    ./runner -headless -profiledump "$@" >out.txt 2>err.txt)
  status=$?
}

run "$dir/report.txt" 0
[ $status -eq 0 ] || fail "exit status $status"
report="$dir/report.txt"
[ -f "$report" ] || fail "no report at the path given"
[ "$(grep -c "^Dumping profile data to $report\$" "$dir/out.txt")" -eq 1 ] || fail "interval 0 wrote more than once"
[ "$(sed -n 1p "$report")" = "profiled (Linux)" ] || fail "first line: $(sed -n 1p "$report")"
grep -Eq '^Frame Count: +[0-9]+$' "$report" || fail "no frame count"
grep -Eq '^Frame total ms: +[0-9]+$' "$report" || fail "no frame total"
grep -Eq '^Average frame time\(ms\): +[0-9]+\.[0-9]{2}$' "$report" || fail "no average frame time"
grep -Eq '^Average step time\(ms\): +[0-9]+\.[0-9]{2}$' "$report" || fail "no average step time"
grep -Eq '^CALL +MS/FRAME +MS/CALL +CALLS/FRAME$' "$report" || fail "no heading"
grep -Eq '^abs +[0-9.]+ +[0-9.]+ +3\.000$' "$report" || fail "abs is not at 3 calls a frame"
grep -Eq '^vll_Script_scr_twice +[0-9.]+ +[0-9.]+ +2\.000$' "$report" || fail "scr_twice is not at 2 calls a frame"
grep -Eq '^\[DoAStep\] +[0-9.]+ +[0-9.]+ +1\.000$' "$report" || fail "no step line"
! grep -qv '^Xlib: ' "$dir/err.txt" || fail "unexpected standard error"

run report.txt 0
[ -f "$dir/.config/profiled/report.txt" ] || fail "a bare name is not in the save area: $(ls -R "$dir/.config" 2>&1 | head)"

# Every runner stage has its marker somewhere on the way of a game that collides, draws and
# steps a physics world (the debugger's tick, which needs a debugger, is the debugger tests').
"$build/gamebuild" "$here/games/profiled_stages.game" -o "$dir/assets/game.unx" || exit 1
run "$dir/stages.txt" 0
[ $status -eq 0 ] || fail "stages: exit status $status"
for stage in HandleCollision Collision_Instance Compute_BoundingBox PreciseCollision HandleStep \
  HandleInstanceMovement PhysicsWorldUpdate UpdateActiveLists HandleAlarm HandleMouse HandleOther \
  ParticleSystem_UpdateAll DrawRoom DrawTheRoom GraphicsFlush SpriteDraw SpriteDrawSimple SoundTick \
  ProcessMessages Mainloop_Process RoomSpeedSync DoAStep RoundTrip ProfileCode Start_Frame End_Frame; do
  grep -Eq "^\[$stage\] +[0-9.]+ +[0-9.]+ +[0-9.]+$" "$dir/stages.txt" || missing="${missing:-} $stage"
done
[ -z "${missing:-}" ] || { cat "$dir/stages.txt" >>"$dir/out.txt"; fail "stages never marked:$missing"; }
echo "x11_profile_dump_e2e: ok"
