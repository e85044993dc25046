# Sourced by the audio end-to-end scripts once build and name are set: a display, a temporary
# folder holding the runner and its assets folder, fail, and wave_play, which builds
# $dir/game.game and plays it through the system library's wave backend, which writes what was
# played to $dir/played.wav (with wave_drivers=alsa it plays through ALSA's default pcm instead,
# which can also record; $wave_options are the runner's options). wave_data.py (on PYTHONPATH as $audio_tests) reads the recordings.
audio_tests=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$audio_tests/../support/x11_display.sh"
x11_take_display || { echo "$name: no X server recorded"; exit 1; }
dir=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$dir"' EXIT
mkdir -p "$dir/assets"
ln "$build/runner" "$dir/runner" 2>/dev/null || cp "$build/runner" "$dir/"
fail() {
  echo "FAIL $name: $1"
  sed 's/^/    | /' "$dir/out.txt" "$dir/err.txt" 2>/dev/null | tail -n 25
  exit 1
}

# The head of a step event counting frames in global.frames (which the create event sets to 0):
# past $1 frames it prints "timed out" and ends the game; the event goes on at notlate.
step_timeout() {
  cat <<EOF
.event step
    push.v global.frames
    push.d 1
    conv.d.v
    add.v.v
    pop.v.v global.frames
    push.v global.frames
    push.d $1
    conv.d.v
    cmp.v.v gt
    bf notlate
    push.s "timed out"
    conv.s.v
    call show_debug_message 1
    popz.v
    call game_end 0
    popz.v
notlate:
EOF
}

# wave_start builds $dir/game.game (then runs wave_built when the test defines it) and writes the
# library's configuration; wave_checks STATUS fails on a bad exit status or anything on standard error.
wave_start() {
  "$build/gamebuild" "$dir/game.game" -o "$dir/assets/game.unx" 2>"$dir/err.txt" || fail "gamebuild rejected the game"
  ! declare -F wave_built >/dev/null || wave_built
  cat >"$dir/alsoft.conf" <<CONF
[general]
drivers = ${wave_drivers:-wave}
frequency = 48000
sample-type = int16
channels = stereo
dither = false
[wave]
file = $dir/played.wav
CONF
}

wave_checks() {
  [ "$1" -eq 0 ] || fail "exit status $1, expected 0"
  ! grep -qv '^Xlib: ' "$dir/err.txt" || fail "standard error is not empty"
}

# A play in which the machine let the output run dry while sound played (the runner says so)
# recorded a gap the game did not make, and a position ahead of what was heard: the game is
# played again, up to five times.
wave_play() {
  wave_start
  local try
  for try in 1 2 3 4 5; do
    rm -f "$dir/played.wav"
    (cd "$dir" && timeout 60 env -u ALSOFT_DRIVERS ALSOFT_CONF="$dir/alsoft.conf" ALSOFT_LOGLEVEL=0 \
      DISPLAY="$display" HOME="$dir" LANG=C.UTF-8 ./runner ${wave_options:-} >out.txt 2>err.txt)
    wave_checks $?
    grep -q '^g_context is set as current$' "$dir/out.txt" || fail "the system library did not play"
    grep -qx 'The output ran dry' "$dir/out.txt" || return 0
    [ "$try" -lt 5 ] || break
    echo "$name: the output ran dry in play $try (a busy machine); playing again"
  done
  fail "the output ran dry in each of five plays"
}
