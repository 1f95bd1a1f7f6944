#!/usr/bin/env bash
# Installs what is needed, builds, and starts Zorvane Viewer Lite. On a machine without a
# display it starts a virtual one (Xvfb) and says so.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

"$ZV_ROOT/scripts/install-deps.sh"
zv_configure_and_build --target ZorvaneViewerLite

if [ -z "${DISPLAY:-}" ]; then
  zv_start_xvfb
  trap zv_stop_xvfb EXIT
  echo "No display found: running on the virtual display $DISPLAY (Xvfb)."
  echo "Take a screenshot with: DISPLAY=$DISPLAY import -window root shot.png"
fi

echo "Starting $ZV_BUILD/bin/ZorvaneViewerLite"
"$ZV_BUILD/bin/ZorvaneViewerLite"
