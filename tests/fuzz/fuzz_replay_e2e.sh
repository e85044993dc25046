#!/usr/bin/env bash
# The fuzz targets, built as replay programs, over their seeds: fuzz/corpus and the games of
# tests/games this script names, built by gamebuild, plus a game whose create event never ends
# and one that keeps going to the next room, which the play target's budgets must stop. Each
# input runs under the sanitizers without a report. Every game of tests/games is replayed
# where the games harness plays it (games/x11_games_e2e.sh), so that no test here grows with
# their number.
set -u
build=$1
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/seeds"
fail() { echo "FAIL: $*"; sed 's/^/    | /' "$dir/out.txt" "$dir/err.txt" | tail -n 20; exit 1; }

# Games that name images of the test data ("data/...") are built from a copy beside a link to
# it, as the games harness builds them.
mkdir -p "$dir/games"
ln -s "$(cd "$here/../data" && pwd)" "$dir/games/data"
for folder in "$here"/../games/*/; do  # the games' own folders: font sheets, shader texts, images
  ln -s "$(cd "$folder" && pwd)" "$dir/games/$(basename "$folder")"
done
for game in hello struct_dispose nine_slice_struct_access function_globals sequence_tracks; do
  cp "$here/../games/$game.game" "$dir/games/"
  "$build/gamebuild" "$dir/games/$game.game" -o "$dir/seeds/$game.unx" || fail "gamebuild $game"
done
# fuzz/corpus also keeps what fuzzing found: stack_below_frame.unx is struct_methods with four
# bytes changed, whose code then takes more from the value stack than it pushed (once an
# abort on the overwritten frame record, now refused at load); dispose_error_leak.unx is
# struct_dispose whose dispose method ends in a runtime error (once a leak of the
# collector's list of structs to dispose); budget_string_leak.unx is sequence_script spending
# its step budget with strings on the stack, end_entries_leak.unx outside_view_camera whose
# code leaves a string on the stack at its end, refused_call_leak.unx a call of a function
# that does not exist with a string argument (each once a leak of those strings);
# two_sequence_chunks.unx is sequence_script with a second SEQN chunk (once an abort on the
# sequence table's check, its entries given indices the first chunk's had taken);
# root_container_overwritten.unx is collector_game_end whose code writes the global object's
# root container property and restarts twice (once the restart's full collection freed the
# container, then every room instance); break_word_in_code.unx is skeleton_bbox whose called
# script holds a break word with operand bits where an instruction was (once the run went on
# 4 bytes after it, through words the load's check never saw, and leaked two strings);
# wide_sprite_strip.unx saves the strip of a sprite whose frames would make it wider than a
# bitmap can be (once a signed overflow in the strip's width); json_encode_error.unx has
# json_encode raise an error while it writes (once a leak of its text buffer);
# store_error_loop_leak.unx is asset_tags whose catch code stores a string on an instance
# that does not exist, inside the try again, until the step budget stops it before a store
# (once a leak of each stored string and of the last one's entries);
# sequence_cleanup_teardown.unx frees a room whose sequence's clean-up method raises (once an
# abort: the error left the room's destructor).
cp "$here"/../../fuzz/corpus/* "$dir/seeds/"
cat >"$dir/endless.game" <<'GAME'
.game name=endless format=2 speed=0
.object obj_main
.event create
top:
    b top
.room rm_main width=320 height=240
.instance obj_main x=0 y=0
GAME
cat >"$dir/rooms.game" <<'GAME'
.game name=rooms format=2 speed=0
.object obj_main
.event create
    push.s "room"
    conv.s.v
    call show_debug_message 1
    popz.v
    call room_restart 0
    popz.v
.room rm_main width=320 height=240
.instance obj_main x=0 y=0
GAME
cat >"$dir/loose.game" <<'GAME'
.game name=loose format=2 speed=0
.object obj_main
.event create
    push.s "left on the stack by the error"
    conv.s.v
    push.v global.never_set
    add.v.v
    call show_debug_message 1
    popz.v
.room rm_main width=320 height=240
.instance obj_main x=0 y=0
GAME
"$build/gamebuild" "$dir/loose.game" -o "$dir/loose.unx" || fail "gamebuild loose"
# The same inside a with over three instances: the with state (and the array of instances it
# holds) lies between the entries the error leaves.
cat >"$dir/withloose.game" <<'GAME'
.game name=withloose format=2 speed=0
.object obj_helper
.object obj_main
.event create
    push.s "below the with"
    conv.s.v
    push.i 0
    pushenv skip
body:
    push.s "inside the with"
    conv.s.v
    push.v global.never_set
    add.v.v
    call show_debug_message 1
    popz.v
skip:
    popenv body
    call show_debug_message 1
    popz.v
.room rm_main width=320 height=240
.instance obj_helper x=0 y=0
.instance obj_helper x=0 y=0
.instance obj_helper x=0 y=0
.instance obj_main x=0 y=0
GAME
"$build/gamebuild" "$dir/withloose.game" -o "$dir/withloose.unx" || fail "gamebuild withloose"
for game in endless rooms; do
  "$build/gamebuild" "$dir/$game.game" -o "$dir/seeds/$game.unx" || fail "gamebuild $game"
done

# An empty input first, alone: nothing has been loaded or collected before it.
: >"$dir/empty.unx"
for target in game_file game_play; do
  timeout 60 "$build/fuzz_$target" "$dir/empty.unx" >"$dir/out.txt" 2>"$dir/err.txt"
  status=$?
  [ $status -eq 0 ] || fail "fuzz_$target over an empty input: exit status $status"
done

# Past its limit on resident memory a replay stops at the input that took it there, named: a
# limit below what any play needs stops the first.
timeout 60 "$build/fuzz_game_play" -rss_limit_mb=1 "$dir/empty.unx" "$dir/empty.unx" >"$dir/out.txt" 2>"$dir/err.txt"
status=$?
[ $status -eq 1 ] || fail "fuzz_game_play over its memory limit: exit status $status"
grep -q "exceeds: 1Mb) on $dir/empty.unx\$" "$dir/err.txt" || fail "fuzz_game_play over its memory limit: no report"

# A game played twice in one process: a struct with a "dispose" that the first play keeps to
# its end leaves nothing that runs in the second, whose scripts are others.
timeout 60 "$build/fuzz_game_play" "$dir/seeds/struct_dispose.unx" "$dir/seeds/struct_dispose.unx" >"$dir/out.txt" 2>"$dir/err.txt"
status=$?
[ $status -eq 0 ] || fail "fuzz_game_play over struct_dispose twice: exit status $status"

# A game whose sprites name texture pages it has none of (fuzz/corpus/earlier_game_textures.unx)
# after one that had some: the first game's textures go with it, not read from its freed image.
timeout 60 "$build/fuzz_game_play" "$dir/seeds/nine_slice_struct_access.unx" "$dir/seeds/earlier_game_textures.unx" >"$dir/out.txt" 2>"$dir/err.txt"
status=$?
[ $status -eq 0 ] || fail "fuzz_game_play over a game after one with textures: exit status $status"

# An event ended by a runtime error, played twice: the string it had pushed is released.
timeout 60 "$build/fuzz_game_play" "$dir/loose.unx" "$dir/loose.unx" >"$dir/out.txt" 2>"$dir/err.txt"
status=$?
[ $status -eq 0 ] || fail "fuzz_game_play over a game whose event fails, twice: exit status $status"

timeout 60 "$build/fuzz_game_play" "$dir/withloose.unx" "$dir/withloose.unx" >"$dir/out.txt" 2>"$dir/err.txt"
status=$?
[ $status -eq 0 ] || fail "fuzz_game_play over a game whose event fails inside a with, twice: exit status $status"

# text_form_error with its room changed (fuzz/corpus/caught_string_leak.unx): the catch code's
# own error, with no try left, leaves the string it had pushed (once kept by the check's
# probe, which did not look into catch code).
timeout 60 "$build/fuzz_game_play" "$dir/seeds/caught_string_leak.unx" "$dir/seeds/caught_string_leak.unx" >"$dir/out.txt" 2>"$dir/err.txt"
status=$?
[ $status -eq 0 ] || fail "fuzz_game_play over caught_string_leak twice: exit status $status"

# A game that ends by an uncaught throw, played twice: the throw's argument, left on the stack by
# the error that ends the game, is released with it (a leak the second play made visible).
timeout 60 "$build/fuzz_game_play" "$dir/seeds/function_globals.unx" "$dir/seeds/function_globals.unx" >"$dir/out.txt" 2>"$dir/err.txt"
status=$?
[ $status -eq 0 ] || fail "fuzz_game_play over function_globals twice: exit status $status"

count=$(ls "$dir/seeds" | wc -l)
for target in game_file game_play; do
  timeout 300 "$build/fuzz_$target" "$dir/seeds" >"$dir/out.txt" 2>"$dir/err.txt"
  status=$?
  [ $status -eq 0 ] || fail "fuzz_$target: exit status $status"
  [ "$(cat "$dir/err.txt")" = "replayed $count input(s)" ] || fail "fuzz_$target: standard error"
done
# The play target played: hello printed its line, the restarting room ran a bounded number of frames.
grep -qx hello "$dir/out.txt" || fail "hello was not played"
rooms=$(grep -cx room "$dir/out.txt")
[ "$rooms" -ge 2 ] && [ "$rooms" -le 16 ] || fail "the restarting game printed its line $rooms times"
# The WAV reader over sox-made files of each sample size and channel count, and every prefix of
# one (an exact-size copy each, so that a read past the end is seen).
mkdir -p "$dir/wav"
for shape in "1 8" "1 16" "2 8" "2 16" "2 24"; do
  set -- $shape
  sox -n -r 44100 -c "$1" -b "$2" "$dir/wav/c$1b$2.wav" synth 0.01 sine 440 || fail "sox"
done
for n in 0 4 11 12 20 35 36 43 44 45 100; do
  head -c "$n" "$dir/wav/c2b16.wav" >"$dir/wav/prefix$n.wav"
done
timeout 60 "$build/fuzz_wav_load" "$dir/wav" >"$dir/out.txt" 2>"$dir/err.txt"
status=$?
[ $status -eq 0 ] || fail "fuzz_wav_load: exit status $status"
[ "$(cat "$dir/err.txt")" = "replayed $(ls "$dir/wav" | wc -l) input(s)" ] || fail "fuzz_wav_load: standard error"
# The sound chunk readers over a game with sounds of each kind and group, built from sox-made
# files, over every prefix of it and over copies with one byte changed in the sound chunks.
mkdir -p "$dir/sound"
sox -n -r 22050 -c 1 -b 16 "$dir/beep.wav" synth 0.01 sine 440 || fail "sox"
sox -n -r 22050 -c 2 "$dir/tune.ogg" synth 0.05 sine 220 || fail "sox"
cat >"$dir/sounds.game" <<'GAME'
.game name=sounds format=2
.options audio=1
.audiogroup audiogroup_default
.audiogroup music
.sound snd_beep file=beep.wav volume=0.5
.sound snd_stream file=tune.ogg kind=100 group=music
.sound snd_packed file=tune.ogg kind=102
.sound snd_beep file=beep.wav kind=104
.room rm_main
GAME
"$build/gamebuild" "$dir/sounds.game" -o "$dir/sound/sounds.unx" || fail "gamebuild sounds.game"
size=$(stat -c %s "$dir/sound/sounds.unx")
for n in 8 100 $((size / 2)) $((size - 1)); do head -c "$n" "$dir/sound/sounds.unx" >"$dir/sound/prefix$n.unx"; done
sond=$(grep -abo SOND "$dir/sound/sounds.unx" | head -n 1 | cut -d: -f1)
for k in 4 8 12 16 20 40 60 80; do
  cp "$dir/sound/sounds.unx" "$dir/sound/flip$k.unx"
  printf '\xff' | dd of="$dir/sound/flip$k.unx" bs=1 seek=$((sond + 8 + k)) conv=notrunc status=none
done
timeout 60 "$build/fuzz_sound_chunks" "$dir/sound" >"$dir/out.txt" 2>"$dir/err.txt"
status=$?
[ $status -eq 0 ] || fail "fuzz_sound_chunks: exit status $status"
[ "$(cat "$dir/err.txt")" = "replayed $(ls "$dir/sound" | wc -l) input(s)" ] || fail "fuzz_sound_chunks: standard error"
# The sequence chunk readers over the sequence game, every prefix of it at a few sizes and
# copies with one word changed in the SEQN and ACRV chunks.
mkdir -p "$dir/sequence"
"$build/gamebuild" "$dir/games/sequence_tracks.game" -o "$dir/sequence/sequences.unx" || fail "gamebuild sequence_tracks.game"
size=$(stat -c %s "$dir/sequence/sequences.unx")
for n in 8 100 $((size / 2)) $((size - 1)); do head -c "$n" "$dir/sequence/sequences.unx" >"$dir/sequence/prefix$n.unx"; done
for tag in SEQN ACRV; do
  at=$(grep -abo $tag "$dir/sequence/sequences.unx" | head -n 1 | cut -d: -f1)
  for k in 8 12 16 40 44 48 52 60 72 84 96 120 160; do
    cp "$dir/sequence/sequences.unx" "$dir/sequence/$tag$k.unx"
    printf '\xff\xff\xff\x7f' | dd of="$dir/sequence/$tag$k.unx" bs=1 seek=$((at + 8 + k)) conv=notrunc status=none
  done
done
timeout 60 "$build/fuzz_sequence_chunks" "$dir/sequence" >"$dir/out.txt" 2>"$dir/err.txt"
status=$?
[ $status -eq 0 ] || fail "fuzz_sequence_chunks: exit status $status"
[ "$(cat "$dir/err.txt")" = "replayed $(ls "$dir/sequence" | wc -l) input(s)" ] || fail "fuzz_sequence_chunks: standard error"
# The container text readers over the written and old forms, and over the game seeds too.
timeout 60 "$build/fuzz_ds_text" "$here/../../fuzz/ds_text_corpus" "$dir/seeds" >"$dir/out.txt" 2>"$dir/err.txt"
status=$?
[ $status -eq 0 ] || fail "fuzz_ds_text: exit status $status"
count=$(( $(ls "$here/../../fuzz/ds_text_corpus" | wc -l) + $(ls "$dir/seeds" | wc -l) ))
[ "$(cat "$dir/err.txt")" = "replayed $count input(s)" ] || fail "fuzz_ds_text: standard error"
# The JSON parser and built-ins over our seeds and JSONTestSuite's cases.
json_seeds=("$here/../../fuzz/json_corpus" "$here/../data/jsontestsuite/test_parsing")
timeout 120 "$build/fuzz_json" "${json_seeds[@]}" >"$dir/out.txt" 2>"$dir/err.txt"
status=$?
[ $status -eq 0 ] || fail "fuzz_json: exit status $status"
count=0
for d in "${json_seeds[@]}"; do count=$((count + $(ls "$d" | wc -l))); done
[ "$(cat "$dir/err.txt")" = "replayed $count input(s)" ] || fail "fuzz_json: standard error"
# The saved-game loader over saves of its own game (fuzz/save_corpus) and the empty input.
timeout 120 "$build/fuzz_game_load" "$here/../../fuzz/save_corpus" "$dir/empty.unx" >"$dir/out.txt" 2>"$dir/err.txt"
status=$?
[ $status -eq 0 ] || fail "fuzz_game_load: exit status $status"
count=$(( $(ls "$here/../../fuzz/save_corpus" | wc -l) + 1 ))
[ "$(cat "$dir/err.txt")" = "replayed $count input(s)" ] || fail "fuzz_game_load: standard error"
# The CSV reader over its seeds.
timeout 60 "$build/fuzz_csv" "$here/../../fuzz/csv_corpus" >"$dir/out.txt" 2>"$dir/err.txt"
status=$?
[ $status -eq 0 ] || fail "fuzz_csv: exit status $status"
[ "$(cat "$dir/err.txt")" = "replayed $(ls "$here/../../fuzz/csv_corpus" | wc -l) input(s)" ] || fail "fuzz_csv: standard error"
# The packet splitter, the WebSocket decoder and the upgrade request reader over their seeds.
timeout 60 "$build/fuzz_net" "$here/../../fuzz/net_corpus" >"$dir/out.txt" 2>"$dir/err.txt"
status=$?
[ $status -eq 0 ] || fail "fuzz_net: exit status $status"
[ "$(cat "$dir/err.txt")" = "replayed $(ls "$here/../../fuzz/net_corpus" | wc -l) input(s)" ] || fail "fuzz_net: standard error"
# The atlas and skeleton JSON readers over their seeds (what fuzzing found stays there too).
timeout 60 "$build/fuzz_skeleton_text" "$here/../../fuzz/skeleton_corpus" >"$dir/out.txt" 2>"$dir/err.txt"
status=$?
[ $status -eq 0 ] || fail "fuzz_skeleton_text: exit status $status"
[ "$(cat "$dir/err.txt")" = "replayed $(ls "$here/../../fuzz/skeleton_corpus" | wc -l) input(s)" ] || fail "fuzz_skeleton_text: standard error"
echo "fuzz_replay_e2e: ok"
