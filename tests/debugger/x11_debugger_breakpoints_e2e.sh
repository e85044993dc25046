#!/usr/bin/env bash
# The debugger link against the real runner: addresses that name no instruction patch nothing; a runtime error holds the game while a debugger is connected.
set -u
. "$(dirname "$0")/run_scenarios.sh"
run_scenarios "$1" addresses error
