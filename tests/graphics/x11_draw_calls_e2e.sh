#!/usr/bin/env bash
# The draw calls of a frame full of quads, counted from outside: apitrace records the GL
# calls of each X11 test that draws two frames of 5,000 quads (untextured quads, and sprites
# of one texture), and the second frame (between the first and second buffer swap) holds at
# most 6N / 16,384 + 2 glDrawArrays calls. Where apitrace is not installed the check is skipped with a note,
# except under CI, which installs it.
set -u
build=$1
. "$(dirname "$0")/../support/x11_display.sh"
x11_take_display || { echo "x11_draw_calls_e2e: no X server recorded"; exit 1; }
if ! command -v apitrace >/dev/null; then
  [ -z "${CI:-}" ] || { echo "FAIL: apitrace is not installed"; exit 1; }
  echo "x11_draw_calls_e2e: skipped, apitrace is not installed (scripts/install-deps installs it)"
  exit 0
fi
quads=5000
limit=$((6 * quads / 16384 + 2))
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; sed 's/^/    | /' "$dir/out.txt" | tail -n 25; exit 1; }
# The tracer is preloaded ahead of the sanitizer's runtime, which must not object to that,
# and keeps blocks of its own to the end (the untraced run checks the test's leaks).
for test in X11Graphics.FromTheSecondFrameOnAFrameOfQuadsTakesFewDrawCalls \
            X11SpriteDraw.FromTheSecondFrameAFrameOfSpritesOfOneTextureTakesFewDrawCalls; do
  env DISPLAY="$display" LANG=C.UTF-8 ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0:detect_leaks=0" \
    apitrace trace --api gl --output "$dir/quads.trace" \
    "$build/tests_x11" --gtest_filter=$test >"$dir/out.txt" 2>&1 || fail "$test: the traced test failed"
  grep -q '\[  PASSED  \] 1 test' "$dir/out.txt" || fail "$test: the traced test did not run"
  apitrace dump --color=never "$dir/quads.trace" >"$dir/dump.txt" 2>>"$dir/out.txt" || fail "apitrace dump"
  read -r swaps draws < <(awk '/glXSwapBuffers\(/ { swaps++ } /glDrawArrays\(/ && swaps == 1 { draws++ }
    END { print swaps + 0, draws + 0 }' "$dir/dump.txt")
  [ "$swaps" -ge 2 ] || fail "$test: expected two swapped frames in the trace, found $swaps"
  [ "$draws" -ge 1 ] || fail "$test: the second frame drew nothing"
  [ "$draws" -le "$limit" ] || fail "$test: the second frame took $draws glDrawArrays calls, more than $limit"
  rm -f "$dir/quads.trace"
  echo "$test: $draws draw calls for $quads quads"
done
echo "x11_draw_calls_e2e: ok"
