#!/usr/bin/env bash
# Soak run: the application through a long night (default 10 minutes) in its own application-data
# folder (never your settings or cache): a four-deck feed that loses 20 % of its datagrams (and
# repeats and reorders some) with gaps of 1 s and 5 s, tracks changing every 30-60 s, the Live
# deck's pauses and ridden pitch, a settings change every few minutes through the settings window,
# three overlay clients (one never reads), OSC announcements and the set list. scripts/soak.py
# says what it checks.
#
#   scripts/soak.sh [minutes]
#
# Prints the program's resident memory, threads and open files every minute; exits non-zero when
# the program crashed or stopped, grew by more than ZV_SOAK_MAX_GROWTH_MIB (default 64) MiB, more
# than ZV_SOAK_MAX_NEW_THREADS (default 4) threads or ZV_SOAK_MAX_NEW_FILES (default 8) open files
# from the start (after a one-minute warm-up) to the end, or lost anything (a cached waveform, a
# set list row, a track announcement, an overlay reader).
# Needs UDP port 7000 free (the simulator answers waveform requests there) and a display of its
# own (it clicks into the windows): run it as tests/support/netns-display-run.sh scripts/soak.sh.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

minutes="${1:-10}"
if ! [[ "$minutes" =~ ^[0-9]+$ ]] || [ "$minutes" -lt 2 ]; then
  echo "usage: scripts/soak.sh [minutes, at least 2]" >&2
  exit 2
fi

"$ZV_ROOT/scripts/install-deps.sh"
zv_configure_and_build --target ZorvaneViewerLite feed_simulator

if [ -z "${DISPLAY:-}" ]; then
  zv_start_xvfb
  echo "virtual display $DISPLAY"
fi
export XAUTHORITY="${XAUTHORITY:-$HOME/.Xauthority}"

# A copy of the program with its resources beside it: a build during a long run must not change it.
copy="$(mktemp -d /tmp/zv-soak-program-XXXXXX)"
trap 'rm -rf "$copy"' EXIT
mkdir -p "$copy/bin"
cp "$ZV_BUILD/bin/ZorvaneViewerLite" "$ZV_BUILD/bin/feed_simulator" "$copy/bin/"
cp -r "$ZV_BUILD/Resources" "$copy/"
/usr/bin/python3 "$ZV_ROOT/scripts/soak.py" "$copy/bin/ZorvaneViewerLite" "$copy/bin/feed_simulator" "$minutes"
