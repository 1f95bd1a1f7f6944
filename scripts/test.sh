#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test on a virtual display.
# Exits non-zero on any failure. Extra arguments go to ctest (e.g. -L feed).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

"$ZV_ROOT/scripts/install-deps.sh"
zv_configure_and_build

# Tests always get their own virtual display, whatever display the caller has.
unset DISPLAY
zv_start_xvfb
trap zv_stop_xvfb EXIT

cd "$ZV_BUILD"
ctest --output-on-failure -j "$(nproc)" "$@"
