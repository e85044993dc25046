#!/usr/bin/env bash
# The debugger link against the real runner: the debug port taken moves the server to the next, five taken leave the game without one; the UDP ping until a debugger connects.
set -u
. "$(dirname "$0")/run_scenarios.sh"
run_scenarios "$1" ports ping
