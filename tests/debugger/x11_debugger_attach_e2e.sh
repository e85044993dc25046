#!/usr/bin/env bash
# The debugger link against the real runner: the debugger attaches before any game code runs, on loopback, one client at a time, and a debugger gone before its breakpoint list leaves the game running; the game-data and debug-file packets.
set -u
. "$(dirname "$0")/run_scenarios.sh"
run_scenarios "$1" attach attach_left game_data
