#!/usr/bin/env bash
# The debugger's read commands against the real runner: status, instances, data-structure windows and edits, buffer pages, a batch, the state views.
set -u
. "$(dirname "$0")/run_scenarios.sh"
run_scenarios "$1" reads state
