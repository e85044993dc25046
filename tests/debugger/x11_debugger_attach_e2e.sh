#!/usr/bin/env bash
# The debugger link against the real runner: the debugger attaches before any game code runs, on loopback, one client at a time; the game-data and debug-file packets.
set -u
. "$(dirname "$0")/run_scenarios.sh"
run_scenarios "$1" attach game_data
