#!/usr/bin/env bash
# Installs what is needed, builds everything (for Linux, and for Windows with
# scripts/build-windows.sh) and runs every test on a virtual display: the Linux build's, then the
# Windows build's under Wine (label `windows`). Exits non-zero on any failure. Extra arguments go
# to both ctest runs (e.g. -L feed).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

"$ZV_ROOT/scripts/install-deps.sh"
zv_configure_and_build
"$ZV_ROOT/scripts/build-windows.sh"

# Tests always get their own virtual display, whatever display the caller has.
unset DISPLAY
zv_start_xvfb
trap zv_stop_xvfb EXIT

# Runs the tests of one build folder. A test that times real audio or real windows on a loaded
# 2-core machine can miss once (the metronome's JACK recording is one). The failed tests run once
# more, alone; the run fails unless each passes then, and the names of those that needed it are
# printed either way.
run_tests() {
  local folder="$1"
  shift
  cd "$folder"
  if ctest --output-on-failure -j "$(nproc)" "$@"; then
    return 0
  fi
  echo "== failed tests, run once more: $(sed -n 's/^[0-9]*:\(.*\)$/\1/p' Testing/Temporary/LastTestsFailed.log | tr '\n' ' ')" >&2
  ctest --output-on-failure --rerun-failed "$@"
  echo "== passed on the second run only (flaky: look at them): see the names above" >&2
}

run_tests "$ZV_BUILD" "$@"
# The Windows end-to-end test runs the Windows program beside the Linux build's feed simulator.
export ZV_BUILD
run_tests "$ZV_WINDOWS_BUILD" -L windows "$@"
