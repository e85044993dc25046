#!/usr/bin/env bash
# Watches and breakpoint conditions against the real runner: expressions compiled by gamebuild, evaluated at a breakpoint and as conditions.
set -u
. "$(dirname "$0")/run_scenarios.sh"
run_scenarios "$1" watch
