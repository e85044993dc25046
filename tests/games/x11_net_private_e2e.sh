#!/usr/bin/env bash
# The games of games/netns, played as x11_net_e2e.sh plays those of games/net but inside a
# network namespace of their own, with the loopback up and the default route through it, so
# that a broadcast reaches the listeners of this machine only. Where no namespace can be made
# (it takes root) the test reports itself skipped (status 77).
set -u
build=$1
here=$(cd "$(dirname "$0")" && pwd)
if ! why=$(unshare -n true 2>&1); then
  echo "SKIP x11_net_private: cannot make a private network namespace: $why"
  exit 77
fi
# shellcheck disable=SC2016 # expanded by the inner shell
exec unshare -n bash -c 'ip link set lo up && ip route add default dev lo && exec bash "$1" "$2" netns' \
  x11_net_private "$here/x11_net_e2e.sh" "$build"
