#!/bin/sh
# Runs a command in a network namespace of its own with only the loopback, up and with multicast
# on: what tests that enable Ableton Link (which announces itself on every interface) run in.
exec unshare -n sh -c 'ip link set lo up && ip link set lo multicast on && exec "$0" "$@"' "$@"
