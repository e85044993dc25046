# Sourced by the x11_debugger_*_e2e.sh scripts: run_scenarios BUILD NAME... takes an X server
# of the test set and plays the named scenarios of debugger_scenarios.py on it.
run_scenarios() {
  local build=$1
  shift
  . "$(dirname "${BASH_SOURCE[0]}")/../support/x11_display.sh"
  x11_take_display || { echo "debugger e2e: no X server recorded"; return 1; }
  /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/debugger_scenarios.py" "$build" "$display" "$@"
}
