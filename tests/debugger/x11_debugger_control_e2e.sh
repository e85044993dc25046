#!/usr/bin/env bash
# The debugger link against the real runner: pause, resume, breakpoints, the three step kinds, restart, disconnect and quit.
set -u
. "$(dirname "$0")/run_scenarios.sh"
run_scenarios "$1" control
