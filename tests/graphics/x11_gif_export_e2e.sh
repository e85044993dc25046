#!/usr/bin/env bash
# Animated GIFs written by a game, read by other programs: tests/games/gif_export.game records
# two frames of 100 x 50 (red for 0.10 s, then green for 0.25 s) into a file with gif_save and
# into a buffer with gif_save_buffer, which it saves. giftext must show both frames with the
# loop block and their delays, Pillow must decode both frames in their colours, and the two
# files must hold the same bytes.
set -u
build=$1
. "$(dirname "$0")/../support/x11_display.sh"
x11_take_display || { echo "x11_gif_export_e2e: no X server recorded"; exit 1; }
if ! command -v giftext >/dev/null; then
  [ -z "${CI:-}" ] || { echo "FAIL: giftext is not installed"; exit 1; }
  echo "x11_gif_export_e2e: skipped, giftext is not installed (scripts/install-deps installs it)"
  exit 0
fi
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; sed 's/^/    | /' "$dir/out.txt" "$dir/err.txt" 2>/dev/null | tail -n 25; exit 1; }

mkdir -p "$dir/assets" "$dir/home"
ln "$build/runner" "$dir/runner" 2>/dev/null || cp "$build/runner" "$dir/"
"$build/gamebuild" "$here/../games/gif_export.game" -o "$dir/assets/game.unx" 2>"$dir/err.txt" || fail "gamebuild"
(cd "$dir" && env DISPLAY="$display" HOME="$dir/home" LANG=C.UTF-8 LP_NUM_THREADS=1 ./runner -headless \
  >out.txt 2>err.txt) || fail "the game ended with status $?"
grep -qx 'gif saved' "$dir/out.txt" || fail "the game did not save its GIFs"
area=$dir/home/.config/gifexport
[ -f "$area/anim.gif" ] || fail "no anim.gif in the save area"
[ ! -e "$area/again.gif" ] || fail "a GIF saved twice wrote again.gif"
cmp -s "$area/anim.gif" "$area/buffer.gif" || fail "gif_save and gif_save_buffer gave different bytes"

giftext "$area/anim.gif" >"$dir/giftext.txt" 2>&1 || { cat "$dir/giftext.txt" >>"$dir/out.txt"; fail "giftext refuses anim.gif"; }
# Per frame: an application block (giftext does not print its bytes; Pillow checks them
# below), then the graphics control block with the frame's delay, then the image.
awk '
  /Screen Size - Width = 100, Height = 50\./ { screen = 1 }
  /GIF89 application block/ { application[images + 0]++ }
  /DelayTime:/ { delay[images + 0] = $2 }
  /Image #[0-9]+:/ { images++ }
  END {
    exit !(screen && images == 2 && application[0] == 1 && application[1] == 1 && delay[0] == 10 && delay[1] == 25)
  }
' "$dir/giftext.txt" || { cat "$dir/giftext.txt" >>"$dir/out.txt"; fail "giftext shows no two-frame looping 100 x 50 GIF"; }

/usr/bin/python3 - "$area/anim.gif" >>"$dir/out.txt" 2>&1 <<'PY' || fail "Pillow reads other frames"
import sys
from PIL import Image
gif = Image.open(sys.argv[1])
assert gif.size == (100, 50), gif.size
assert gif.n_frames == 2, gif.n_frames
assert gif.info.get("loop") == 0, gif.info
# Every frame carries the loop block: NETSCAPE2.0, then sub-block 1 with the count 0.
loop = b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"
assert open(sys.argv[1], "rb").read().count(loop) == 2
want = [((255, 0, 0), 100), ((0, 255, 0), 250)]
for frame, (colour, duration) in enumerate(want):
    gif.seek(frame)
    rgb = gif.convert("RGB")
    assert gif.info["duration"] == duration, (frame, gif.info)
    assert set(rgb.getdata()) == {colour}, (frame, set(rgb.getdata()))
PY
echo "x11_gif_export_e2e: ok"
