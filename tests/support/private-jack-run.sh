#!/bin/sh
# Runs a command in a JACK world of its own: a private /dev/shm (JACK's registry, shared memory,
# semaphores and sockets) and System V IPC namespace (the registry's lock). A test may fill the
# registry or kill servers there without touching any other run's servers. Needs root, as CI has.
exec unshare -i -m sh -c 'mount -t tmpfs -o mode=1777 tmpfs /dev/shm && exec "$0" "$@"' "$@"
