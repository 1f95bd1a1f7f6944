#!/usr/bin/env bash
# Runs a Windows test program under Wine in namespaces of its own, for a program that needs what
# the tests' shared prefix cannot give it:
#   --net    a network namespace with only the loopback, up and with multicast on (a program that
#            broadcasts or multicasts);
#   always   a temporary folder that is a small file system of its own (a 16 MB tmpfs in a mount
#            namespace), which a test may fill to the last byte (tests/support/FullDisk.h).
# Wine opens files and creates sockets in its wineserver, so the program runs in a prefix of its
# own, cloned from the tests' prefix (scripts/windows/wine.sh clone), whose wineserver is started
# inside the namespaces. A PID namespace of its own ends every Wine process with the run.
#
# usage: wine-private-run.sh [--net] <tests' prefix> <own prefix> <program.exe> [args...]
set -euo pipefail

if [ "${ZV_WINE_PRIVATE:-}" != inside ]; then
  net=()
  if [ "${1:-}" = --net ]; then
    net=(--net)
    shift
  fi
  exec unshare "${net[@]}" --mount --propagation private --pid --fork --mount-proc \
    env ZV_WINE_PRIVATE=inside ZV_WINE_PRIVATE_NET="${#net[@]}" "$0" "$@"
fi

wine_sh="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../scripts/windows" && pwd)/wine.sh"
template="$1"
own="$2"
shift 2

if [ "$ZV_WINE_PRIVATE_NET" = 1 ]; then
  ip link set lo up
  ip link set lo multicast on
fi

mkdir -p "$(dirname "$own")"
"$wine_sh" clone "$template" "$own"
temp=("$own"/drive_c/users/*/Temp)
if [ "${#temp[@]}" -ne 1 ] || [ ! -d "${temp[0]}" ]; then
  echo "wine-private-run.sh: no single user's Temp folder in $own" >&2
  exit 2
fi
mount -t tmpfs -o size=16m,mode=1777 zv-wine-temp "${temp[0]}"

"$wine_sh" start "$own"
set +e
"$wine_sh" run "$own" "$@"
result=$?
set -e
"$wine_sh" stop "$own"
exit "$result"
