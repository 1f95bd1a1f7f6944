#!/usr/bin/env bash
# Measures the program's drawing load: the main component with four decks playing on a
# virtual display (Mesa's software renderer), fed by a loopback deck feed, with a ten-minute
# waveform cached for every deck and a reader taking the published frames. Prints frames per
# second of each GL context, CPU per thread group, resident memory, and the CPU the virtual
# display itself spent. Usage: scripts/measure-waveforms.sh [seconds]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

seconds="${1:-20}"
zv_configure_and_build --target AppLoadMeasure >/dev/null

zv_start_xvfb

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# The program's socket folder: the runtime folder, else its private folder in /tmp.
runtime_dir="${XDG_RUNTIME_DIR:-}"
[ -n "$runtime_dir" ] && [ -d "$runtime_dir" ] || runtime_dir="/tmp/zorvane-viewer-$(id -u)"
socket="$runtime_dir/zorvane-viewer-lite.shm"

/usr/bin/python3 "$ZV_ROOT/bench/waveform/feed_four_decks.py" --seconds $((seconds + 10)) >/dev/null &
feed=$!
"$ZV_BUILD/bin/AppLoadMeasure" "$seconds" > /tmp/zv-measure-$$.txt 2>/dev/null &
app=$!

# A reader of the published frames for the whole measurement (the app warms up for 3 s).
sleep 2
gst-launch-1.0 -q shmsrc socket-path="$socket" is-live=true ! fakesink sync=false >/dev/null 2>&1 &
reader=$!
sleep 1
xvfb_before=$(cpu_ticks "$ZV_XVFB_PID")
wait "$app" || true
xvfb_after=$(cpu_ticks "$ZV_XVFB_PID")

kill "$reader" "$feed" 2>/dev/null || true
wait "$reader" "$feed" 2>/dev/null || true
zv_stop_xvfb

grep -A40 "^Whole" /tmp/zv-measure-$$.txt
rm -f /tmp/zv-measure-$$.txt
awk -v t=$((xvfb_after - xvfb_before)) -v hz="$(getconf CLK_TCK)" -v s="$seconds" \
    'BEGIN { printf "  Xvfb (the virtual display, outside the program) %.1f %% of one core\n", 100 * t / hz / s }'
echo "  load average while measuring: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
