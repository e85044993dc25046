#!/usr/bin/env bash
# The debugger link against the real runner: hostile clients, and one that never reads its replies, leave the game running and the server usable; the debug-file reply without a file.
set -u
. "$(dirname "$0")/run_scenarios.sh"
run_scenarios "$1" hostile stalled no_kxdebug
