#!/usr/bin/env bash
# Runs a command in a network namespace of its own (only the loopback, up, with multicast on) on
# a virtual display of its own, started inside. A display started outside cannot be relied on from
# in here: the X server's abstract socket belongs to the network namespace it was started in, so a
# client in a new namespace can only use the socket file in /tmp/.X11-unix, which every namespace
# shares. Xvfb -displayfd takes no lock file and picks the lowest number that is free in its own
# namespace, so servers started in other namespaces take the same number, replace that file and
# remove it when they end: the client would reach another server, or none.
# The display started here puts its socket file into a private /tmp/.X11-unix (a mount namespace
# of its own), so it disturbs nobody else's either.
#
# usage: netns-display-run.sh <command...>
set -euo pipefail

if [ "${ZV_NETNS_DISPLAY:-}" != inside ]; then
  mkdir -p /tmp/.X11-unix
  exec unshare --net --mount --propagation private env ZV_NETNS_DISPLAY=inside "$0" "$@"
fi

ip link set lo up
ip link set lo multicast on
mount -t tmpfs -o mode=1777 zv-x11-sockets /tmp/.X11-unix

source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/common.sh"
unset DISPLAY
zv_start_xvfb
trap zv_stop_xvfb EXIT
"$@"
