#!/usr/bin/env bash
# The image decoders' fuzz target, built as a replay program, over its seeds: the JPEG and GIF
# fixtures and, when the shared data is there, PngSuite. Each input runs under the
# sanitizers without a report.
set -u
build=$1
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/seeds"
cp "$here"/data/*.jpg "$here"/data/*.gif "$dir/seeds/"
shared=$(sed -n 's/^RUNNER_SHARED_DATA:PATH=//p' "$build/CMakeCache.txt")
suite="${shared:-$here/../../../shared/data}/pngsuite/png"
if [ -d "$suite" ]; then
  cp "$suite"/*.png "$dir/seeds/"
elif [ -n "${CI:-}" ]; then
  echo "FAIL: PngSuite missing"
  exit 1
fi
count=$(ls "$dir/seeds" | wc -l)
timeout 300 "$build/fuzz_image_decode" "$dir/seeds" >"$dir/out.txt" 2>"$dir/err.txt"
status=$?
if [ $status -ne 0 ] || [ "$(cat "$dir/err.txt")" != "replayed $count input(s)" ]; then
  echo "FAIL: fuzz_image_decode: exit status $status"
  tail -n 20 "$dir/err.txt"
  exit 1
fi
echo "image_fuzz_replay_e2e: ok ($count inputs)"
