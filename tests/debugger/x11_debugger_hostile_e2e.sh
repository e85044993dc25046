#!/usr/bin/env bash
# The debugger link against the real runner: hostile clients leave the game running and the server usable; a client that asks for more than a frame answers and reads late is answered over several frames while the game runs on, and once it goes another is served; a client whose requests outrun the answers is closed, said once; the debug-file reply without a file.
set -u
. "$(dirname "$0")/run_scenarios.sh"
run_scenarios "$1" hostile stalled flood no_kxdebug
