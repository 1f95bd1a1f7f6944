#!/usr/bin/env bash
# Starts the Windows program under Wine on a virtual display of its own, waits for its main
# window, closes it the way Windows' shell does (WM_CLOSE, taskkill without /F) and fails unless
# the program then ends by itself with exit code 0.
#
#   program-smoke.sh <prefix> <program.exe>
#
# Needs Xvfb and xdotool (scripts/windows/install-deps.sh). Not registered with CTest (README, "Windows").
#
# The prefix is this check's own (made on the first run, wine.sh); its wineserver is started with
# the virtual display and stopped at the end, so nothing outlives the check. The bounds below only
# give up on a program that hangs; they measure nothing.
set -euo pipefail

prefix="$1"
program="$2"
wine_sh="$(dirname "${BASH_SOURCE[0]}")/wine.sh"
title="Zorvane Viewer Lite"
work="$(mktemp -d)"
xvfb_pid=""
program_pid=""

finish() {
  if [ -n "$program_pid" ]; then kill "$program_pid" 2>/dev/null || true; fi
  "$wine_sh" stop "$prefix" || true
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap finish EXIT

# A free display number, chosen by Xvfb itself.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 1 300); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
  sleep 0.1
done
export DISPLAY=":$(head -n1 "$work/display")"

"$wine_sh" start "$prefix"

"$wine_sh" run "$prefix" "$program" >"$work/program.log" 2>&1 &
program_pid=$!

window=""
for _ in $(seq 1 240); do
  kill -0 "$program_pid" 2>/dev/null || break
  window="$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -n1 || true)"
  [ -n "$window" ] && break
  sleep 0.5
done
if [ -z "$window" ]; then
  echo "the program showed no window \"$title\"" >&2
  cat "$work/program.log" >&2
  exit 1
fi
echo "main window shown ($window)"

"$wine_sh" run "$prefix" taskkill /IM "$(basename "$program")"

status=""
for _ in $(seq 1 120); do
  if ! kill -0 "$program_pid" 2>/dev/null; then
    set +e
    wait "$program_pid"
    status=$?
    set -e
    program_pid=""
    break
  fi
  sleep 0.5
done
if [ -z "$status" ]; then
  echo "the program did not end after its window was asked to close" >&2
  xdotool search --name "^$title\$" >&2 && echo "(its window is still there)" >&2
  cat "$work/program.log" >&2
  exit 1
fi
if [ "$status" -ne 0 ]; then
  echo "the program ended with exit code $status after closing" >&2
  cat "$work/program.log" >&2
  exit 1
fi
echo "the program ended with exit code 0 after WM_CLOSE"
