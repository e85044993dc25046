#!/usr/bin/env bash
# The image decoders' fuzz target, built as a replay program, over its seeds: the JPEG and GIF
# fixtures and PngSuite. Each input runs under the
# sanitizers without a report.
set -u
build=$1
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/seeds"
cp "$here"/data/*.jpg "$here"/data/*.gif "$dir/seeds/"
cp "$here"/../data/pngsuite/png/*.png "$dir/seeds/"
count=$(ls "$dir/seeds" | wc -l)
timeout 300 "$build/fuzz_image_decode" "$dir/seeds" >"$dir/out.txt" 2>"$dir/err.txt"
status=$?
if [ $status -ne 0 ] || [ "$(cat "$dir/err.txt")" != "replayed $count input(s)" ]; then
  echo "FAIL: fuzz_image_decode: exit status $status"
  tail -n 20 "$dir/err.txt"
  exit 1
fi
echo "image_fuzz_replay_e2e: ok ($count inputs)"
