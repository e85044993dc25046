#!/usr/bin/env bash
# The debugger link against the real runner: a blocking message box leaves the link served by the debugger thread until it is closed; a debugIP host elsewhere binds the server to the address that reaches it.
set -u
. "$(dirname "$0")/run_scenarios.sh"
run_scenarios "$1" dialog bind
